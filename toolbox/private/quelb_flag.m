function flag = quelb_flag (caller, name, value)
%QUELB_FLAG  A true/false argument: a logical or numeric scalar.
  if ~((islogical(value) || isnumeric(value)) && isscalar(value) && isreal(value) && ~isnan(value))
    error('QUELB:badArgument', '%s: %s must be true or false', caller, name);
  end
  flag = logical(value);
end
