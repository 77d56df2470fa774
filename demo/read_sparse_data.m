function [labels, instances] = read_sparse_data (filename, nr_features)
%READ_SPARSE_DATA  Read a data file of lines "label index:value ...".
%   [labels, instances] = read_sparse_data(filename) returns the labels as
%   an m-by-1 column and the instances as a d-by-m sparse matrix, one
%   instance per column, d being the largest index in the file.
%   read_sparse_data(filename, nr_features) makes the matrix at least
%   nr_features rows high (for a test set read against a training set).
%
%   See also QUELB, QUELB_demo.
  if (nargin < 2)
    nr_features = 0;
  end
  text = fileread(filename);
  lines = regexp(text, '\r?\n', 'split');
  lines = lines(~cellfun(@(s) all(isspace(s)), lines));
  m = numel(lines);
  labels = zeros(m, 1);
  rows = cell(m, 1);
  cols = cell(m, 1);
  vals = cell(m, 1);
  for i = 1:m
    [label, ~, ~, next] = sscanf(lines{i}, '%f', 1);
    if isempty(label)
      error('read_sparse_data: %s line %d: no label', filename, i);
    end
    labels(i) = label;
    pairs = sscanf(lines{i}(next:end), ' %d:%f', [2, Inf]);
    rows{i} = pairs(1, :)';
    vals{i} = pairs(2, :)';
    cols{i} = repmat(i, size(pairs, 2), 1);
  end
  rows = vertcat(rows{:});
  cols = vertcat(cols{:});
  vals = vertcat(vals{:});
  d = max([nr_features; rows(:)]);
  instances = sparse(rows, cols, vals, d, m);
end
