function quelb_check_params (caller, params)
%QUELB_CHECK_PARAMS  Refuse a parameter vector other than [lambda, mu, theta].
%   quelb_check_params(CALLER, PARAMS) raises an error naming CALLER unless
%   PARAMS holds three finite numbers with lambda > 0, mu >= 0 and
%   0 <= theta < 1 (the loss divides by (1 - theta)^2).
  if ~(isa(params, 'double') && isreal(params) && ~issparse(params) ...
       && numel(params) == 3 && all(isfinite(params(:))))
    error('QUELB:badArgument', ...
          '%s: params must be a vector of three numbers [lambda, mu, theta]', caller);
  end
  if ~(params(1) > 0 && params(2) >= 0 && params(3) >= 0 && params(3) < 1)
    error('QUELB:badArgument', ...
          '%s: params [lambda, mu, theta] need lambda > 0, mu >= 0 and 0 <= theta < 1', caller);
  end
end
