## Octave tests of the bias of QUELB_train's option -B: training with -B b
## is training on the instances with an explicit last feature of value b;
## the model structure gains its field `bias` (w one row more) only then;
## model files keep it, shared with the program; kernels ignore it; QUELB
## itself refuses the option as before.  Run by run_tests.m with
## QUELB_DEMO_DATA naming the demo data folder and QUELB_PROGRAM the
## program.

%!shared y, X, yt, Xt, p, yc, scratch
%! data = getenv ("QUELB_DEMO_DATA");
%! [y, X] = QUELB_read (fullfile (data, "breast_cancer.train"));
%! [yt, Xt] = QUELB_read (fullfile (data, "breast_cancer.test"));
%! p = [10, 0.5, 0.5];
%! ## three classes -1, 1, 2 from the labels and the first feature
%! yc = y + (y > 0 & X(1, :)' > 0);
%! scratch = tempname ();
%! mkdir (scratch);

%!test
%! ## the trust region (which draws no random numbers): -B b is the
%! ## explicit feature b, weights and decision values bit for bit
%! for labels = {y, yc}
%!   for b = [1, 0.5]
%!     m = QUELB_train (labels{1}, X, p, sprintf ("-s 1 -B %g -q", b));
%!     e = QUELB_train (labels{1}, [X; b * ones(1, columns (X))], p, "-s 1 -q");
%!     assert (m.bias, b);
%!     assert (m.nr_feature, rows (X));
%!     assert (bits (m.w), bits (e.w));
%!     [pre, value] = QUELB_predict ([], Xt, m);
%!     [pre_e, value_e] = QUELB_predict ([], [Xt; b * ones(1, columns (Xt))], e);
%!     assert (bits (value), bits (value_e));
%!     assert (bits (pre), bits (pre_e));
%!   endfor
%! endfor

%!test
%! ## every linear solver keeps a bias, and it counts: the decision values
%! ## are the weights' sums plus the bias term
%! for opt = {"-s 0", "-s 1", "-s 2"}
%!   m = QUELB_train (y, X, p, [opt{1} " -B 2 -q"]);
%!   assert (isequal (size (m.w), [rows(X) + 1, 1]), opt{1});
%!   [~, value] = QUELB_predict ([], Xt, m);
%!   assert (value, Xt' * m.w(1:end-1) + 2 * m.w(end), 1e-12);
%!   assert (m.w(end) != 0, opt{1});
%! endfor

%!test
%! ## without -B (or with a value not above 0) and with a kernel the
%! ## structure is today's: no field bias
%! plain = fieldnames (QUELB_train (y, X, p, "-s 1 -q"));
%! assert (plain{end}, "prob_B");
%! for opt = {"-s 1 -B -1 -q", "-s 1 -B 0 -q", "-k 2 -B 1 -q", "-k 1 -B 3 -q"}
%!   assert (fieldnames (QUELB_train (y, X, p, opt{1})), plain, opt{1});
%! endfor
%! with = fieldnames (QUELB_train (y, X, p, "-s 1 -B 1 -q"));
%! assert (with, [plain; {"bias"}]);

%!test
%! ## a model file keeps the bias in its line "bias", and the program
%! ## predicts the same bits from it; a file without a bias has no such line
%! file = fullfile (scratch, "bias.model");
%! out = fullfile (scratch, "predictions.txt");
%! for labels = {y, yc}
%!   m = QUELB_train (labels{1}, X, p, "-s 1 -B 1 -q");
%!   QUELB_model_write (file, m);
%!   assert (! isempty (regexp (fileread (file), "\nbias 1 [^\n]*\nend\n$", "once")));
%!   back = QUELB_model_read (file);
%!   assert (fieldnames (back), fieldnames (m));
%!   assert (bits (back.w), bits (m.w));
%!   assert (back.bias, 1);
%!   [pre, value] = QUELB_predict ([], Xt, m);
%!   test_file = fullfile (scratch, "test.txt");
%!   QUELB_write (test_file, yt, Xt);
%!   [status, text] = system (sprintf ("'%s' predict -q '%s' '%s' '%s'", getenv ("QUELB_PROGRAM"), test_file, file, out));
%!   assert (status, 0, text);
%!   table = reshape (sscanf (fileread (out), "%f"), columns (value) + 1, [])';
%!   assert (bits (table(:, 2:end)), bits (value));
%! endfor
%! QUELB_model_write (file, QUELB_train (y, X, p, "-s 1 -q"));
%! assert (isempty (strfind (fileread (file), "bias")));

%!test
%! ## older structures and hand-made ones: bias absent or not above 0 is
%! ## none; a bias with a w of the wrong size, or in a kernel model, is refused
%! m = QUELB_train (y, X, p, "-s 1 -B 1 -q");
%! plain = QUELB_train (y, X, p, "-s 1 -q");
%! [~, v] = QUELB_predict ([], Xt, plain);
%! none = plain;
%! none.bias = -1;
%! [~, v2] = QUELB_predict ([], Xt, none);
%! assert (bits (v2), bits (v));
%! out = evalc ("pre = QUELB_predict ([], Xt, rmfield (m, 'bias'));");
%! assert (out, "Error: model field w has the wrong size\n");
%! assert (isempty (pre));
%! k = QUELB_train (y, X, p, "-k 2 -q");
%! k.bias = 1;
%! out = evalc ("pre = QUELB_predict ([], Xt, k);");
%! assert (out, "Error: model field bias is above 0 in a kernel model, which has no bias\n");
%! m.bias = Inf;
%! out = evalc ("pre = QUELB_predict ([], Xt, m);");
%! assert (out, "Error: model field bias is not a finite number\n");

%!test
%! ## QUELB refuses -B exactly as any unknown option; QUELB_train refuses a
%! ## bias that is not finite
%! out = evalc ("[acc, pre] = QUELB (y, X, yt, Xt, p, '-B 1');");
%! assert (strncmp (out, "unknown option\nUsage: [acc, pre, pre_value", 40), out);
%! assert (isempty (acc) && isempty (pre));
%! out = evalc ("try; QUELB_train (y, X, p, '-B inf'); catch err; end");
%! assert (strncmp (out, "Error: -B needs a finite number, not inf\nUsage: model = QUELB_train(", 66), out);
