%QUELB_DEMO  Train and test QUELB on the breast cancer data in demo/data.
%   Runs the three solvers with the linear kernel and the dual solver with
%   the RBF kernel, and prints the test accuracy of each.  QUELB and
%   QUELB_read must be on the path (scripts/demo.sh builds them and runs
%   this script).
%
%   See also QUELB, QUELB_read.

data_dir = fullfile(fileparts(mfilename('fullpath')), 'data');
[y, X] = QUELB_read(fullfile(data_dir, 'breast_cancer.train'));
[y_test, X_test] = QUELB_read(fullfile(data_dir, 'breast_cancer.test'));
if isempty(y) || isempty(y_test)
  error('QUELB_demo: the demo data could not be read (see the message above)');
end
fprintf('breast cancer data: %d training and %d test instances, %d features\n', ...
        numel(y), numel(y_test), size(X, 1));

% [lambda, mu, theta]
params = [10, 0.5, 0.5];
runs = {
  '-s 0',  'dual coordinate descent, linear'
  '-s 1',  'trust region Newton (primal), linear'
  '-s 2',  'SVRG (primal), linear'
  '-k 2',  'dual coordinate descent, RBF kernel'
};

fprintf('\n%-46s %10s %8s\n', 'solver', 'accuracy', 'time');
for k = 1:size(runs, 1)
  tic;
  [acc, pre] = QUELB(y, X, y_test, X_test, params, [runs{k, 1} ' -q']);
  elapsed = toc;
  if isempty(acc)
    error('QUELB_demo: QUELB refused the call with options %s', runs{k, 1});
  end
  fprintf('%-46s %9.2f%% %7.2fs\n', sprintf('%s (%s)', runs{k, 2}, runs{k, 1}), 100 * acc, elapsed);
end

% The same call with its training output, for the look of it.
fprintf('\nOne call with its console output (-s 1):\n');
QUELB(y, X, y_test, X_test, params, '-s 1');
