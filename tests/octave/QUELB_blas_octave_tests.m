## The trust region's results with a BLAS other than the reference one in
## the process (ctest loads OpenBLAS, at a given thread count, through
## LD_PRELOAD and LD_LIBRARY_PATH): the module and the program give the
## recorded reference bits of the -s 1 cases all the same, as they call
## their own level-1 routines.  QUELB_REFERENCE_RECORD names the record,
## QUELB_PROGRAM the program, QUELB_DEMO_DATA the demo data.

## Fails naming the results and the first value that differs from the
## recorded bits.
%!function same_bits (got, want, what)
%!  b = bits (got);
%!  assert (numel (b) == numel (want), "%s: %d values, recorded %d", what, numel (b), numel (want));
%!  differ = find (b != want);
%!  if (! isempty (differ))
%!    error ("%s: %d of %d values differ from the record, the first (%d) is %.17g, recorded %.17g",
%!           what, numel (differ), numel (b), differ(1), got(differ(1)), typecast (want(differ(1)), "double"));
%!  endif
%!endfunction

%!shared record, headers, train, test, y, X, yt, Xt
%! record = getenv ("QUELB_REFERENCE_RECORD");
%! headers = regexp (fileread (record), "case -s 1 \\|[^\n]*", "match");
%! data = getenv ("QUELB_DEMO_DATA");
%! train = fullfile (data, "breast_cancer.train");
%! test = fullfile (data, "breast_cancer.test");
%! [y, X] = QUELB_read (train);
%! [yt, Xt] = QUELB_read (test);

%!test
%! ## the other BLAS is really there
%! assert (numel (headers), 2);
%! assert (! isempty (strfind (fileread ("/proc/self/maps"), "openblas")));
%! assert (! isempty (strfind (getenv ("LD_PRELOAD"), "openblas")));

%!test
%! ## the module: printed text and every result bit
%! for k = 1:numel (headers)
%!   r = reference_block (record, headers{k});
%!   p = cellfun (@str2double, r.params);
%!   text = evalc ("[acc, pre, pre_value, alpha, beta, w] = QUELB (y, X, yt, Xt, p, r.options);");
%!   assert (strcmp (text, r.text), "%s: the module printed\n%s\nrecorded:\n%s", headers{k}, text, r.text);
%!   same_bits (acc, r.acc, [headers{k} ", acc"]);
%!   same_bits (pre, r.pre, [headers{k} ", pre"]);
%!   same_bits (pre_value, r.pre_value, [headers{k} ", pre_value"]);
%!   same_bits (w, r.w, [headers{k} ", w"]);
%! endfor

%!test
%! ## the program: its standard output and the decision values it writes
%! out = [tempname() ".txt"];
%! unwind_protect
%!   for k = 1:numel (headers)
%!     r = reference_block (record, headers{k});
%!     [status, text] = system (sprintf ("'%s' %s -p %s '%s' '%s' '%s'", getenv ("QUELB_PROGRAM"),
%!                                       r.options, strjoin (r.params, ","), train, test, out));
%!     assert (status == 0, "%s: the program's exit status %d\n%s", headers{k}, status, text);
%!     assert (strcmp (text, r.text), "%s: the program printed\n%s\nrecorded:\n%s", headers{k}, text, r.text);
%!     ## label and value on each line, read with correct rounding
%!     values = str2double (regexp (strtrim (fileread (out)), "\\s+", "split"));
%!     same_bits (values(1:2:end), r.pre, [headers{k} ", program's labels"]);
%!     same_bits (values(2:2:end), r.pre_value, [headers{k} ", program's values"]);
%!   endfor
%! unwind_protect_cleanup
%!   if (exist (out, "file"))
%!     delete (out);
%!   endif
%! end_unwind_protect
