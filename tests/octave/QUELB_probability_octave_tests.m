## Octave tests of the probability estimates: QUELB_train's -b 1 keeps the
## model, its text and the random sequence of later calls as without it;
## QUELB_predict's fourth result sums to 1 over the classes; the sigmoids
## survive save/load and the model file, and match the program's.  Run by
## run_tests.m with the modules' directory and helpers/ (fresh_session,
## bits) on the path, QUELB_DEMO_DATA naming the demo data folder and
## QUELB_PROGRAM the program.

%!shared y, X, yt, Xt, p
%! data = getenv ("QUELB_DEMO_DATA");
%! [y, X] = QUELB_read (fullfile (data, "breast_cancer.train"));
%! [yt, Xt] = QUELB_read (fullfile (data, "breast_cancer.test"));
%! p = [10, 0.5, 0.5];

%!test
%! ## with -b 1: the same text, the same model and the same next training,
%! ## each side in a fresh session; the sigmoids do not depend on the session
%! for o = {"-s 0", "-s 2", "-k 2 -g 0.5"}
%!   code = "r.text = evalc ('m = QUELB_train (y, X, p, ''%s''); n = QUELB_train (y, X, p, ''%s'');'); r.m = m; r.next = n;";
%!   want = fresh_session (sprintf (code, o{1}, o{1}));
%!   got = fresh_session (sprintf (code, [o{1} " -b 1"], o{1}));
%!   assert (strcmp (got.text, want.text), o{1});
%!   for name = setdiff (fieldnames (want.m), {"prob_A", "prob_B"})'
%!     assert (isequal (bits (got.m.(name{1})), bits (want.m.(name{1}))), [o{1} " " name{1}]);
%!     assert (isequal (bits (got.next.(name{1})), bits (want.next.(name{1}))), [o{1} " next " name{1}]);
%!   endfor
%!   assert (isempty (want.m.prob_A) && isempty (want.m.prob_B), o{1});
%!   assert (size (got.m.prob_A), [1, 1]);
%!   assert (got.m.prob_A < 0, o{1});
%!   again = QUELB_train (y, X, p, [o{1} " -b 1 -q"]);
%!   assert (bits (again.prob_A), bits (got.m.prob_A), o{1});
%!   assert (bits (again.prob_B), bits (got.m.prob_B), o{1});
%! endfor

%!test
%! ## the fourth result: m-by-K, rows summing to 1, P(positive) the sigmoid
%! m = QUELB_train (y, X, p, "-s 1 -b 1 -q");
%! [pre, value, acc, prob] = QUELB_predict (yt, Xt, m, "-q");
%! assert (size (prob), [numel(yt), 2]);
%! assert (sum (prob, 2), ones (numel (yt), 1), 1e-15);
%! assert (prob(:, 2), 1 ./ (1 + exp (m.prob_A * value + m.prob_B)), 1e-15);
%! [pre0, value0] = QUELB_predict (yt, Xt, m, "-q");
%! assert (bits (value0), bits (value));
%! ## three classes, one-vs-rest: normalised over the classes
%! y3 = y + (y > 0 & X(1, :)' > 0);
%! m3 = QUELB_train (y3, X, p, "-s 1 -b 1 -q");
%! assert (size (m3.prob_A), [3, 1]);
%! [pre3, value3, acc3, prob3] = QUELB_predict ([], Xt, m3);
%! assert (size (prob3), [columns(Xt), 3]);
%! assert (sum (prob3, 2), ones (columns (Xt), 1), 1e-15);
%! raw = 1 ./ (1 + exp (value3 .* m3.prob_A' + m3.prob_B'));
%! assert (prob3, raw ./ sum (raw, 2), 1e-15);

%!test
%! ## refusals: a fourth result of a model without probabilities; -b's value;
%! ## QUELB keeps its own options
%! m = QUELB_train (y, X, p, "-s 1 -q");
%! text = evalc ("[a, b, c, d] = QUELB_predict (yt, Xt, m);");
%! assert (! isempty (strfind (text, "Error: the model holds no probability estimates")), text);
%! assert (isempty (a) && isempty (d));
%! [a, b, c] = QUELB_predict (yt, Xt, m, "-q");
%! assert (numel (a), numel (yt));
%! fail ("QUELB_train (y, X, p, '-b 2 -q')", "no model was trained");
%! assert (! isempty (strfind (evalc ("try, QUELB_train (y, X, p, '-b 2'); end"), "Error: -b needs 0 or 1, not '2'")));
%! text = evalc ("acc = QUELB (y, X, yt, Xt, p, '-b 1');");
%! assert (isempty (acc));
%! assert (! isempty (strfind (text, "unknown option")), text);

%!test
%! ## save/load, the model file and the program: the same sigmoids
%! scratch = tempname ();
%! mkdir (scratch);
%! m = QUELB_train (y, X, p, "-k 2 -b 1 -q");
%! file = fullfile (scratch, "model.txt");
%! QUELB_model_write (file, m);
%! back = QUELB_model_read (file);
%! assert (isequal (bits (back.prob_A), bits (m.prob_A)) && isequal (bits (back.prob_B), bits (m.prob_B)));
%! [~, ~, ~, prob] = QUELB_predict (yt, Xt, m);
%! [~, ~, ~, prob_back] = QUELB_predict (yt, Xt, back);
%! assert (bits (prob_back), bits (prob));
%! ## a structure saved before the fields existed reads as one without
%! old = rmfield (m, {"prob_A", "prob_B"});
%! [pre_old] = QUELB_predict (yt, Xt, old, "-q");
%! assert (numel (pre_old), numel (yt));
%! bad = m;
%! bad.prob_B = [1; 2];
%! text = evalc ("pre_bad = QUELB_predict (yt, Xt, bad);");
%! assert (! isempty (strfind (text, "Error: model field prob_B has the wrong size")), text);
%! assert (isempty (pre_bad));
%! ## the program trains the same sigmoids: the cross-validation draws from
%! ## its own generator, whatever the session's rand() did
%! data = getenv ("QUELB_DEMO_DATA");
%! program_file = fullfile (scratch, "program.txt");
%! [status, text] = system (sprintf ("'%s' train -q -b 1 -k 2 -p 10,0.5,0.5 '%s' '%s'", getenv ("QUELB_PROGRAM"), fullfile (data, "breast_cancer.train"), program_file));
%! assert (status, 0, text);
%! program = QUELB_model_read (program_file);
%! assert (bits (program.prob_A), bits (m.prob_A));
%! assert (bits (program.prob_B), bits (m.prob_B));
%! confirm_recursive_rmdir (false, "local");
%! rmdir (scratch, "s");
