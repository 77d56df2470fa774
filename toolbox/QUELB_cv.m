function [mean_acc, fold_acc, fold] = QUELB_cv (label, instance, params, options, k, seed, verbose)
%QUELB_CV  K-fold cross-validation of QUELB, stratified by class.
%   MEAN_ACC = QUELB_cv(LABEL, INSTANCE, [LAMBDA, MU, THETA]) splits the
%   instances into 5 folds, trains QUELB on four of them and tests it on
%   the fifth, once for each fold, and returns the mean of the five test
%   accuracies (fractions between 0 and 1, like the first result of QUELB).
%
%   [MEAN_ACC, FOLD_ACC, FOLD] = QUELB_cv(LABEL, INSTANCE, PARAMS, OPTIONS,
%       K, SEED, VERBOSE)
%
%   input (an empty [] stands for the default):
%   LABEL    : an m-by-1 column of class labels: +1 and -1 (QUELB), or
%              any finite numbers (QUELB_train's classes: one-vs-rest
%              with more than two, the larger positive with two others)
%   INSTANCE : a d-by-m sparse matrix, each column is an instance
%   PARAMS   : [lambda, mu, theta], lambda > 0, mu >= 0, 0 <= theta < 1
%   OPTIONS  : QUELB's option string, such as '-s 1' or '-k 2 -g 0.5'
%              (default '')
%   K        : the number of folds, 2 to m (default 5)
%   SEED     : a nonnegative integer choosing the folds (default 1)
%   VERBOSE  : true shows QUELB's training output and one line per fold
%              (default false: QUELB runs with -q and nothing is printed;
%              QUELB's error messages always appear)
%
%   output:
%   MEAN_ACC : mean(FOLD_ACC)
%   FOLD_ACC : K-by-1, the test accuracy of each fold: the fraction of its
%              instances whose class is predicted right, over all classes
%   FOLD     : m-by-1, the fold (1 to K) each instance was tested in
%
%   Labels of +1 and -1 are trained and tested by QUELB, others by
%   QUELB_train and QUELB_predict (which give QUELB's bits for +1/-1).
%   The folds are stratified: each class is spread evenly over the folds,
%   and every fold holds floor(m/K) or ceil(m/K) instances.  They depend on
%   SEED alone, not on the state of rand, which QUELB_cv leaves untouched.
%   (The dual solver, -s 0, visits the instances in an order drawn from the
%   C library's generator, which nothing here seeds, so its accuracies can
%   vary slightly between calls even for the same folds; the primal
%   trust-region solver, -s 1, repeats exactly.)
%
%   Example:
%      [acc, fold_acc] = QUELB_cv(y, X, [10, 0.5, 0.5], '-s 1', 10, 7);
%
%   See also QUELB, QUELB_grid, QUELB_margins.
  if nargin < 3
    error('QUELB:badArgument', ...
          'QUELB_cv: usage: [mean_acc, fold_acc, fold] = QUELB_cv(label, instance, params, options, k, seed, verbose)');
  end
  if nargin < 4, options = []; end
  if nargin < 5, k = []; end
  if nargin < 6, seed = []; end
  if nargin < 7 || isempty(verbose), verbose = false; end

  quelb_check_data('QUELB_cv', label, instance);
  quelb_check_params('QUELB_cv', params);
  [k, seed] = quelb_check_folds('QUELB_cv', k, seed, numel(label));
  verbose = quelb_flag('QUELB_cv', 'verbose', verbose);
  options = quelb_options('QUELB_cv', options, verbose);

  fold = quelb_folds(label, k, seed);
  fold_acc = zeros(k, 1);
  params = params(:)';
  for f = 1:k
    held_out = (fold == f);
    kept = ~held_out;
    refusal = sprintf('QUELB_cv: QUELB refused the call of fold %d (its message is above)', f);
    acc = quelb_fit_predict(refusal, label(kept), instance(:, kept), ...
                            label(held_out), instance(:, held_out), params, options);
    fold_acc(f) = acc;
    if verbose
      fprintf('Fold %d of %d: accuracy = %g%% (%d/%d)\n', f, k, 100 * acc, ...
              round(acc * nnz(held_out)), nnz(held_out));
    end
  end
  mean_acc = mean(fold_acc);
  if verbose
    fprintf('Cross-validation accuracy = %g%% (%d folds)\n', 100 * mean_acc, k);
  end
end
