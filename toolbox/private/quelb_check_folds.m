function [k, seed] = quelb_check_folds (caller, k, seed, m)
%QUELB_CHECK_FOLDS  The fold count and the seed, defaults filled in.
%   [K, SEED] = quelb_check_folds(CALLER, K, SEED, M) gives 5 folds for an
%   empty K and seed 1 for an empty SEED, and raises an error naming
%   CALLER unless K is an integer from 2 to M and SEED a nonnegative
%   integer.
  if isempty(k), k = 5; end
  if isempty(seed), seed = 1; end
  if ~(isnumeric(k) && isreal(k) && isscalar(k) && k == fix(k) && k >= 2 && k <= m)
    error('QUELB:badArgument', ...
          '%s: k must be an integer from 2 to the number of instances (%d)', caller, m);
  end
  if ~(isnumeric(seed) && isreal(seed) && isscalar(seed) && isfinite(seed) ...
       && seed == fix(seed) && seed >= 0)
    error('QUELB:badArgument', '%s: seed must be a nonnegative integer', caller);
  end
  k = double(k);
  seed = double(seed);
end
