function quelb_check_data (caller, label, instance)
%QUELB_CHECK_DATA  Refuse labels and instances that QUELB cannot learn from.
%   quelb_check_data(CALLER, LABEL, INSTANCE) raises an error naming CALLER
%   unless LABEL is a nonempty full double column of finite numbers (the
%   class labels: +1 and -1, or any others for QUELB_train's classes) and
%   INSTANCE is a sparse double matrix with one column per label.
  if ~(isa(label, 'double') && isreal(label) && ~issparse(label) ...
       && ~isempty(label) && size(label, 2) == 1 && ndims(label) == 2)
    error('QUELB:badArgument', ...
          '%s: label must be a nonempty double column vector of class labels', caller);
  end
  if ~all(isfinite(label))
    error('QUELB:badArgument', '%s: label must hold finite numbers only', caller);
  end
  if ~(issparse(instance) && isa(instance, 'double') && isreal(instance))
    error('QUELB:badArgument', ...
          '%s: instance must be a real sparse double matrix, one instance per column', caller);
  end
  if size(instance, 2) ~= numel(label)
    error('QUELB:badArgument', ...
          '%s: instance has %d columns but there are %d labels', ...
          caller, size(instance, 2), numel(label));
  end
end
