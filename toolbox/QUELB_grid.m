function [best, best_acc, table] = QUELB_grid (label, instance, lambdas, mus, thetas, options, k, seed, verbose)
%QUELB_GRID  Choose [lambda, mu, theta] for QUELB by cross-validation.
%   [BEST, BEST_ACC] = QUELB_grid(LABEL, INSTANCE, LAMBDAS, MUS, THETAS)
%   cross-validates QUELB (QUELB_cv, 5 folds, seed 1) at every triple of
%   the grid LAMBDAS x MUS x THETAS and returns the triple BEST =
%   [lambda, mu, theta] with the highest mean accuracy BEST_ACC.  Every
%   triple is scored on the same folds; on a tie the first triple in the
%   order of TABLE wins.
%
%   [BEST, BEST_ACC, TABLE] = QUELB_grid(LABEL, INSTANCE, LAMBDAS, MUS,
%       THETAS, OPTIONS, K, SEED, VERBOSE)
%
%   input (an empty [] stands for the default):
%   LABEL, INSTANCE : the data, as for QUELB_cv (any number of classes)
%   LAMBDAS         : the values of lambda to try, each > 0
%   MUS             : the values of mu to try, each >= 0
%   THETAS          : the values of theta to try, each in [0, 1)
%   OPTIONS, K, SEED: as for QUELB_cv (defaults '', 5 and 1)
%   VERBOSE         : true prints one line per triple and the best
%                     (default false: nothing is printed)
%
%   output:
%   BEST     : 1-by-3, the best [lambda, mu, theta]
%   BEST_ACC : its mean cross-validation accuracy (a fraction)
%   TABLE    : one row [lambda, mu, theta, mean_acc] per triple, lambda
%              varying slowest and theta fastest
%
%   Example:
%      best = QUELB_grid(y, X, 10.^(-1:2), [0.1 0.5 1], [0.1 0.3 0.5], '-s 1');
%      [acc, pre] = QUELB(y, X, y_test, X_test, best, '-s 1');
%
%   See also QUELB_cv, QUELB, QUELB_margins.
  if nargin < 5
    error('QUELB:badArgument', ...
          'QUELB_grid: usage: [best, best_acc, table] = QUELB_grid(label, instance, lambdas, mus, thetas, options, k, seed, verbose)');
  end
  if nargin < 6, options = []; end
  if nargin < 7, k = []; end
  if nargin < 8, seed = []; end
  if nargin < 9 || isempty(verbose), verbose = false; end

  quelb_check_data('QUELB_grid', label, instance);
  check_values('lambdas', lambdas, @(v) v > 0, 'positive numbers');
  check_values('mus', mus, @(v) v >= 0, 'numbers >= 0');
  check_values('thetas', thetas, @(v) v >= 0 & v < 1, 'numbers from 0 to below 1');
  [k, seed] = quelb_check_folds('QUELB_grid', k, seed, numel(label));
  verbose = quelb_flag('QUELB_grid', 'verbose', verbose);
  quelb_options('QUELB_grid', options, false);

  [t, u, l] = ndgrid(thetas(:), mus(:), lambdas(:));
  table = [l(:), u(:), t(:), zeros(numel(t), 1)];
  for r = 1:size(table, 1)
    table(r, 4) = QUELB_cv(label, instance, table(r, 1:3), options, k, seed, false);
    if verbose
      fprintf('lambda = %g, mu = %g, theta = %g: accuracy = %g%%\n', table(r, 1:3), ...
              100 * table(r, 4));
    end
  end
  [best_acc, r] = max(table(:, 4));
  best = table(r, 1:3);
  if verbose
    fprintf('Best: lambda = %g, mu = %g, theta = %g, accuracy = %g%%\n', best, 100 * best_acc);
  end
end

function check_values (name, values, ok, what)
  if ~(isa(values, 'double') && isreal(values) && ~issparse(values) && ~isempty(values) ...
       && isvector(values) && all(isfinite(values)) && all(ok(values)))
    error('QUELB:badArgument', 'QUELB_grid: %s must be a nonempty vector of %s', name, what);
  end
end
