## Octave tests of what the model modules make of inputs that QUELB takes
## without a word: complex data (refused by QUELB_train and QUELB_predict,
## while QUELB reads the real parts), unknown options (named) and test
## features beyond the model's (one warning line).  Run by run_tests.m
## with QUELB_DEMO_DATA naming the demo data folder.

%!shared y, X, yt, Xt, p, m
%! data = getenv ("QUELB_DEMO_DATA");
%! [y, X] = QUELB_read (fullfile (data, "breast_cancer.train"));
%! [yt, Xt] = QUELB_read (fullfile (data, "breast_cancer.test"));
%! p = [10, 0.5, 0.5];
%! m = QUELB_train (y, X, p, "-s 1 -q");

%!test
%! ## complex data are refused, also with imaginary parts of zero
%! not_real = "label vector and instance matrix must be real";
%! cases = {"QUELB_train (y + 1i, X, p, '-q')", not_real;
%!          "QUELB_train (y, X + 1i * X, p, '-q')", not_real;
%!          "QUELB_train (y, complex (X, 0 * X), p, '-q')", not_real;
%!          "QUELB_train (y, X, p + 1i, '-q')", "parameters must be a real vector [lambda, mu, theta]"};
%! for k = 1:rows (cases)
%!   msg = "";
%!   try
%!     evalc (["model = " cases{k, 1} ";"]);
%!   catch err
%!     msg = err.message;
%!   end_try_catch
%!   assert (msg, ["QUELB_train: " cases{k, 2}]);
%! endfor
%! for call = {"QUELB_predict (yt, 1i * Xt, m)", "QUELB_predict (complex (yt, 0), Xt, m)"}
%!   out = evalc (["[pre, value, acc] = " call{1} ";"]);
%!   assert (out, ["Error: " not_real "\n"]);
%!   assert (isempty (pre) && isempty (value) && isempty (acc));
%! endfor

%!test
%! ## QUELB keeps its import: the real parts, the real data's results
%! [acc, pre, value] = QUELB (y, X, yt, Xt, p, "-s 1 -q");
%! [acc2, pre2, value2] = QUELB (y, X + 1i * X, yt, 2i * Xt + Xt, p, "-s 1 -q");
%! assert (bits (acc2), bits (acc));
%! assert (bits (pre2), bits (pre));
%! assert (bits (value2), bits (value));

%!test
%! ## an unknown option is named, then the usage follows
%! out = evalc ("try; QUELB_train (y, X, p, '-q -z 1'); catch; end");
%! assert (strncmp (out, "Error: unknown option -z\nUsage: model = QUELB_train(", 50), out);
%! out = evalc ("pre = QUELB_predict (yt, Xt, m, '-x');");
%! assert (strncmp (out, "Error: unknown option -x\nUsage: [predicted_label", 48), out);
%! assert (isempty (pre));

%!test
%! ## test features beyond the model's: one warning line, quiet or not,
%! ## and the predictions of the features the model has
%! [pre, value] = QUELB_predict (yt, Xt, m, "-q");
%! wide = [Xt; sparse(9, columns (Xt))];
%! wide(35, 1) = 2;
%! said = sprintf ("Warning: the test instances hold feature indices up to 35, beyond the %d features the model was trained on (to the model those features are zero)\n", rows (X));
%! out = evalc ("[pre2, value2] = QUELB_predict (yt, wide, m, '-q');");
%! assert (out, said);
%! assert (bits (value2), bits (value));
%! assert (bits (pre2), bits (pre));
%! out = evalc ("QUELB_predict (yt, wide, m);");
%! assert (strncmp (out, [said "Accuracy = "], numel (said) + 11), out);
%! assert (evalc ("QUELB_predict (yt, [Xt; sparse(9, columns (Xt))], m, '-q');"), "");
