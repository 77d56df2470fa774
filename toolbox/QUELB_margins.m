function [table, margins, band] = QUELB_margins (label, data, params, varargin)
%QUELB_MARGINS  Histogram of the margins y.*f(x), with the band [1-theta, 1+theta].
%   QUELB_margins(LABEL, INSTANCE, [LAMBDA, MU, THETA]) trains QUELB on the
%   instances, computes the decision values f(x) of the same instances and
%   draws the histogram of the margins LABEL.*f(x), with the band
%   [1-THETA, 1+THETA] shaded and the decision boundary (margin 0) marked.
%   QUELB shapes this distribution: margins inside the band cost nothing,
%   margins below it pay a squared shortfall, margins above it a squared
%   excess.  In a terminal (no display, or no graphics toolkit) the
%   histogram is printed as the table that TABLE and 'file' hold below.
%
%   QUELB_margins(LABEL, INSTANCE, PARAMS, OPTIONS) trains with QUELB's
%   option string OPTIONS ('-s 1', '-k 2 -g 0.5', ...).
%
%   QUELB_margins(LABEL, F, THETA) takes the decision values F (a full
%   column, one per label) instead of training: for the margins of a test
%   set, F is the third result of QUELB.  THETA may be theta itself or the
%   vector [lambda, mu, theta].
%
%   More than two classes (labels other than +1 and -1 train through
%   QUELB_train): each binary problem k has margins s_k.*f_k(x), s_k = +1
%   for the instances of its positive class and -1 for the others (class k
%   against the rest with K > 2 classes, the larger of two other labels),
%   and the histogram pools the margins of every problem.  With decision
%   values, F is then m-by-K (the second result of QUELB_predict) and
%   THETA may be the model itself, whose classes name F's columns (else
%   the classes are unique(LABEL), which must be K of them).
%
%   [TABLE, MARGINS, BAND] = QUELB_margins(...) returns, and draws nothing
%   unless 'plot' is true:
%   TABLE   : the histogram, one row [lower, upper, count, fraction] per
%             bin; a bin holds lower <= margin < upper (the last bin also
%             its upper edge), fraction is count / numel(MARGINS)
%   MARGINS : the m-by-1 margins LABEL.*F (m-by-K with K problems)
%   BAND    : [below, inside, above], the numbers of margins below
%             1-THETA, inside [1-THETA, 1+THETA] and above 1+THETA
%
%   Name/value pairs, after the other arguments:
%   'bins'    : the number of bins (default min(50, max(10, ceil(sqrt(m)))),
%               spread evenly over the margins and the band), or a vector
%               of ascending bin edges
%   'file'    : the name of a file to write the table to: plain text,
%               '%' comment lines, then one line per bin, so that
%               load(FILE) returns TABLE
%   'plot'    : true or false, draw the figure (default true when no
%               result is requested and no 'file' or 'print' is given)
%   'print'   : the name of a PNG file to save the figure to; the figure
%               is drawn off screen unless 'plot' is true
%   'verbose' : true shows QUELB's training output (default false)
%
%   Example:
%      [~, ~, f] = QUELB(y, X, y_test, X_test, [10, 0.5, 0.5], '-q');
%      QUELB_margins(y_test, f, 0.5, 'print', 'margins.png');
%
%   See also QUELB, QUELB_cv, QUELB_grid.
  if nargin < 3
    error('QUELB:badArgument', ...
          'QUELB_margins: usage: [table, margins, band] = QUELB_margins(label, instance, params, options, name, value, ...) or QUELB_margins(label, f, theta, name, value, ...)');
  end
  options = [];
  if issparse(data)
    % Training form: an option string may come first, then pairs.
    if mod(numel(varargin), 2) == 1
      options = varargin{1};
      varargin(1) = [];
    end
  elseif mod(numel(varargin), 2) == 1
    error('QUELB:badArgument', ...
          'QUELB_margins: an option string is taken only with an instance matrix (to train on); with decision values give name/value pairs');
  end
  opt = parse_pairs(varargin, nargout == 0);

  if issparse(data)
    quelb_check_data('QUELB_margins', label, data);
    quelb_check_params('QUELB_margins', params);
    options = quelb_options('QUELB_margins', options, opt.verbose);
    theta = params(3);
    [~, f, classes] = quelb_fit_predict('QUELB_margins: QUELB refused the call (its message is above)', ...
                                        label, data, label, data, params(:)', options);
  else
    f = data;
    if isstruct(params)
      % A model from QUELB_train: its classes name the columns of F.
      if ~(isscalar(params) && isfield(params, 'labels') && isfield(params, 'parameters') ...
           && numel(params.parameters) == 3)
        error('QUELB:badArgument', 'QUELB_margins: the structure must be a model from QUELB_train');
      end
      classes = params.labels(:);
      params = params.parameters;
      check_labels(label, numel(classes) == 2 && all(classes == [-1; 1]));
    elseif size(f, 2) > 1
      check_labels(label, false);
      classes = unique(label);
    else
      check_labels(label, true);
      classes = [-1; 1];
    end
    if ~all(ismember(label, classes))
      error('QUELB:badArgument', 'QUELB_margins: label must hold the classes of the model');
    end
    P = problems(classes);
    if ~(isa(f, 'double') && isreal(f) && ~issparse(f) && size(f, 2) == P && ndims(f) == 2)
      if P == 1
        error('QUELB:badArgument', ...
              'QUELB_margins: the decision values must be a full double column (or give a sparse instance matrix to train on)');
      end
      error('QUELB:badArgument', ...
            'QUELB_margins: the decision values must be a full double matrix of %d columns, one per class', P);
    end
    if size(f, 1) ~= numel(label)
      error('QUELB:badArgument', ...
            'QUELB_margins: %d decision values for %d labels', size(f, 1), numel(label));
    end
    if ~all(isfinite(f))
      error('QUELB:badArgument', 'QUELB_margins: the decision values must be finite');
    end
    if ~(isa(params, 'double') && isreal(params) && (numel(params) == 1 || numel(params) == 3))
      error('QUELB:badArgument', ...
            'QUELB_margins: theta must be a number or the vector [lambda, mu, theta]');
    end
    theta = params(end);
    if ~(isfinite(theta) && theta >= 0 && theta < 1)
      error('QUELB:badArgument', 'QUELB_margins: theta must be from 0 to below 1');
    end
  end

  margins = sides(label, classes) .* f;
  low = 1 - theta;
  high = 1 + theta;
  band = [nnz(margins < low), nnz(margins >= low & margins <= high), nnz(margins > high)];
  edges = bin_edges(opt.bins, margins(:), low, high);
  counts = bin_counts(margins(:), edges);
  table = [edges(1:end-1), edges(2:end), counts, counts / numel(margins)];

  if ~isempty(opt.file)
    quelb_write_text('QUELB_margins', opt.file, table_text(table, theta, band, numel(margins)));
  end

  if ~isempty(opt.print) && ~graphics_available()
    error('QUELB:noGraphics', ...
          'QUELB_margins: no graphics toolkit is available to draw %s (the table can be written with ''file'')', ...
          opt.print);
  end
  % A window needs a display as well: in a terminal the table is the
  % picture (gnuplot would draw the figure in characters there).
  shown = opt.plot && graphics_available() && display_available();
  if shown || ~isempty(opt.print)
    opt.plot = shown;
    draw(table, theta, band, opt);
  end
  if opt.plot && ~shown
    fprintf('%s', table_text(table, theta, band, numel(margins)));
  end
  if nargout == 0
    clear table;
  end
end

function opt = parse_pairs (pairs, no_results)
  opt = struct('bins', [], 'file', '', 'plot', [], 'print', '', 'verbose', false);
  for i = 1:2:numel(pairs)
    name = pairs{i};
    value = pairs{i + 1};
    if ~(ischar(name) && size(name, 1) == 1)
      error('QUELB:badArgument', 'QUELB_margins: expected an option name (a string), got a %s', class(name));
    end
    switch lower(name)
      case 'bins'
        ok = isa(value, 'double') && isreal(value) && isvector(value) && all(isfinite(value));
        if ok && isscalar(value)
          ok = value >= 1 && value == fix(value);
        elseif ok
          ok = numel(value) >= 2 && all(diff(value) > 0);
        end
        if ~ok
          error('QUELB:badArgument', ...
                'QUELB_margins: bins must be a positive integer or a vector of ascending edges');
        end
        opt.bins = value(:);
      case {'file', 'print'}
        if ~(ischar(value) && size(value, 1) == 1 && ~isempty(value))
          error('QUELB:badArgument', 'QUELB_margins: %s must be a file name', lower(name));
        end
        opt.(lower(name)) = value;
      case {'plot', 'verbose'}
        opt.(lower(name)) = quelb_flag('QUELB_margins', lower(name), value);
      otherwise
        error('QUELB:badArgument', 'QUELB_margins: unknown option name ''%s''', name);
    end
  end
  if isempty(opt.plot)
    opt.plot = no_results && isempty(opt.file) && isempty(opt.print);
  end
end

function p = problems (classes)
  % One binary problem for two classes, one per class for more.
  p = numel(classes);
  if p <= 2
    p = 1;
  end
end

function s = sides (label, classes)
  % The side (+1 or -1) of each instance in each binary problem, as
  % QUELB_train forms them: the larger of two classes is positive; with
  % more, problem k puts class k against the rest.
  if numel(classes) <= 2
    s = 2 * (label == classes(end)) - 1;
  else
    s = 2 * (label == classes(:)') - 1;
  end
end

function check_labels (label, binary)
  % BINARY: the labels must be +1 and -1, else any finite numbers.
  if ~(isa(label, 'double') && isreal(label) && ~issparse(label) && ~isempty(label) ...
       && size(label, 2) == 1 && ndims(label) == 2)
    ok = false;
  elseif binary
    ok = all(label == 1 | label == -1);
  else
    ok = all(isfinite(label));
  end
  if ~ok && binary
    error('QUELB:badArgument', ...
          'QUELB_margins: label must be a nonempty double column vector of +1 and -1');
  elseif ~ok
    error('QUELB:badArgument', ...
          'QUELB_margins: label must be a nonempty double column vector of finite class labels');
  end
end

function edges = bin_edges (bins, margins, low, high)
  % Even bins over the margins and the band, unless the caller gave edges.
  if numel(bins) > 1
    edges = bins;
    return;
  end
  if isempty(bins)
    bins = min(50, max(10, ceil(sqrt(numel(margins)))));
  end
  lo = min([margins; low]);
  hi = max([margins; high]);
  if lo == hi
    % One point (every margin 1, theta 0): bins of width 1 / bins around it.
    lo = lo - 0.5;
    hi = hi + 0.5;
  end
  edges = linspace(lo, hi, bins + 1)';
  % Exact end points, whatever linspace rounds.
  edges(1) = lo;
  edges(end) = hi;
end

function counts = bin_counts (values, edges)
  % Bin i holds edges(i) <= v < edges(i+1); the last bin also its upper edge.
  v = values(values >= edges(1) & values <= edges(end));
  n = numel(edges) - 1;
  below = zeros(n + 1, 1);
  for i = 1:n
    below(i) = nnz(v < edges(i));
  end
  below(n + 1) = numel(v);
  counts = diff(below);
end

function text = table_text (table, theta, band, m)
  text = sprintf('%% QUELB margins y*f(x) of %d instances; band [1-theta, 1+theta] = [%.10g, %.10g]\n', ...
                 m, 1 - theta, 1 + theta);
  text = [text, sprintf('%% below the band: %d, inside: %d, above: %d\n', band)];
  outside = m - sum(table(:, 3));
  if outside > 0
    text = [text, sprintf('%% outside the bin edges: %d\n', outside)];
  end
  text = [text, sprintf('%% lower upper count fraction\n'), sprintf('%.17g %.17g %d %.17g\n', table')];
end

function ok = graphics_available ()
  if exist('OCTAVE_VERSION', 'builtin')
    ok = ~isempty(available_graphics_toolkits());
  else
    ok = usejava('jvm');
  end
end

function ok = display_available ()
  % Windows and macOS always have one; elsewhere an X or Wayland display
  % must be named (MATLAB started with -nodisplay has no AWT).
  if exist('OCTAVE_VERSION', 'builtin')
    ok = ispc() || ismac() || ~isempty(getenv('DISPLAY')) || ~isempty(getenv('WAYLAND_DISPLAY'));
  else
    ok = usejava('awt');
  end
end

function draw (table, theta, band, opt)
  is_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if is_octave
    % gnuplot, the toolkit that works without a display, warns that it is
    % discouraged, and print warns about a missing Ghostscript that the
    % PNG path below does not use.
    saved = warning();
    warning('off', 'Octave:gnuplot-graphics');
    warning('off', 'print:nogs');
    restore = onCleanup(@() warning(saved));
    % Without a locale (LANG unset, a fresh machine's default) gnuplot
    % warns on every plot that iconv cannot convert its degree sign:
    % give the gnuplot it starts for this figure a UTF-8 character set.
    if isempty(getenv('LC_ALL')) && isempty(getenv('LC_CTYPE')) && isempty(getenv('LANG'))
      setenv('LC_CTYPE', 'C.UTF-8');
      unset_ctype = onCleanup(@() unsetenv('LC_CTYPE'));
    end
  end
  visible = 'off';
  if opt.plot
    visible = 'on';
  end
  fig = figure('visible', visible, 'name', 'QUELB margins', 'numbertitle', 'off');
  if ~opt.plot
    closer = onCleanup(@() close(fig));
  end
  % A little room left of and below the axes, and the print's own font
  % size from the start, so that gnuplot neither clips the x-axis label
  % nor lays the y-axis label over the ticks.
  ax = axes('parent', fig, 'outerposition', [0.02 0.05 0.98 0.95], 'fontsize', 8);
  low = 1 - theta;
  high = 1 + theta;
  top = max([table(:, 3); 1]) * 1.1;
  % The band first; the bars over it are translucent, so that it shows
  % through them.
  patch([low high high low], [0 0 top top], [1 0.85 0.4], 'edgecolor', 'none', 'parent', ax);
  hold(ax, 'on');
  % All bars as the faces of one patch, empty bins left out.
  full = table(:, 3) > 0;
  x = [table(full, 1), table(full, 2), table(full, 2), table(full, 1)]';
  y = [zeros(nnz(full), 2), table(full, [3 3])]';
  patch(x, y, [0.25 0.45 0.75], 'edgecolor', [0.1 0.2 0.4], 'facealpha', 0.55, 'parent', ax);
  plot(ax, [low low], [0 top], 'r--', [high high], [0 top], 'r--', 'linewidth', 1.5);
  plot(ax, [0 0], [0 top], 'k:', 'linewidth', 1);
  hold(ax, 'off');
  xlim(ax, [min([table(1, 1), 0, low]), max(table(end, 2), high)]);
  ylim(ax, [0 top]);
  xlabel(ax, sprintf('margin y f(x)  (band [%g, %g] shaded, f(x) = 0 dotted)', low, high));
  ylabel(ax, 'instances');
  title(ax, sprintf('QUELB margins: %d below the band, %d inside, %d above', band), 'fontweight', 'normal');
  if ~isempty(opt.print)
    % 640 by 420 pixels.
    if is_octave
      device = '-dpng';
      if strcmp(graphics_toolkit(fig), 'gnuplot')
        % gnuplot writes PNG itself (cairo); -dpng would go through Ghostscript.
        device = '-dpngcairo';
      end
      print(fig, device, '-S640,420', opt.print);
    else
      set(fig, 'paperunits', 'inches', 'paperposition', [0 0 6.4 4.2]);
      print(fig, '-dpng', '-r100', opt.print);
    end
  end
  if opt.plot
    % Now, while the environment above holds for the gnuplot it starts.
    drawnow();
  end
end
