function options = quelb_options (caller, options, verbose)
%QUELB_OPTIONS  The option string handed to QUELB.
%   OPTIONS = quelb_options(CALLER, OPTIONS, VERBOSE) checks that OPTIONS
%   is a character row (or empty) and, unless VERBOSE, puts -q in front of
%   it.  In front rather than behind: QUELB stops reading options at the
%   first word that is not one, and a trailing -q could be taken as the
%   value of an option that lacks one.
  if isempty(options)
    options = '';
  elseif ~(ischar(options) && size(options, 1) == 1)
    error('QUELB:badArgument', ...
          '%s: options must be a character string such as ''-s 1''', caller);
  end
  if ~verbose
    options = strtrim(['-q ' options]);
  end
end
