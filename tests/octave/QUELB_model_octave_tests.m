## Octave tests of the model modules QUELB_train and QUELB_predict: the
## exactness contract against QUELB (each side in a fresh octave-cli, as
## rand() starts there), unknown labels, errors, save and load, more than
## two classes.  Run by run_tests.m with the modules' directory and helpers/
## (fresh_session, bits) on the path and QUELB_DEMO_DATA naming the demo
## data folder.

%!shared y, X, yt, Xt, p
%! data = getenv ("QUELB_DEMO_DATA");
%! [y, X] = QUELB_read (fullfile (data, "breast_cancer.train"));
%! [yt, Xt] = QUELB_read (fullfile (data, "breast_cancer.test"));
%! p = [10, 0.5, 0.5];

%!test
%! ## QUELB_predict (yt, Xt, QUELB_train (y, X, p, o)) is QUELB (y, X, yt, Xt, p, o)
%! ## bit for bit, printed text included, for every solver and kernel
%! for o = {"-s 0", "-s 1", "-s 2", "-k 1", "-k 2", "-k 3 -c 0.1", "-k 2 -q"}
%!   opt = o{1};
%!   quiet = "";
%!   if (! isempty (strfind (opt, "-q")))
%!     quiet = "-q";
%!   endif
%!   want = fresh_session (sprintf ("r.text = evalc ('[r.acc, r.pre, r.pre_value] = QUELB (y, X, yt, Xt, p, ''%s'');');", opt));
%!   got = fresh_session (sprintf ("r.text = evalc ('m = QUELB_train (y, X, p, ''%s''); [r.pre, r.pre_value, r.acc] = QUELB_predict (yt, Xt, m, ''%s'');');", opt, quiet));
%!   assert (isequal (bits (got.acc), bits (want.acc)), opt);
%!   assert (isequal (bits (got.pre), bits (want.pre)), opt);
%!   assert (isequal (bits (got.pre_value), bits (want.pre_value)), opt);
%!   assert (strcmp (got.text, want.text), opt);
%! endfor

%!test
%! ## unknown labels: accuracy NaN and no accuracy line; the predictions stay
%! m = QUELB_train (y, X, p, "-k 2 -q");
%! [pre, value, acc] = QUELB_predict (yt, Xt, m, "-q");
%! text = evalc ("[pre2, value2, acc2] = QUELB_predict ([], Xt, m);");
%! assert (text, "");
%! assert (isnan (acc2));
%! assert (bits (pre2), bits (pre));
%! assert (bits (value2), bits (value));
%! assert (! isempty (strfind (evalc ("QUELB_predict (yt, Xt, m);"), "Accuracy = ")));

%!test
%! ## a training that gives no model raises an error with the message
%! X3 = sparse ([1 0 -1; 0 1 0]);
%! cases = {{[1; NaN; -1], X3, p, "-q"}, "training labels must be finite numbers (no NaN or Inf)";
%!          {[1; -1; 2], X3, p, "-k 7"}, "unknown kernel type (-k must be 0, 1, 2 or 3)";
%!          {[1; -1; 2], full(X3), p, ""}, "instance matrix must be sparse";
%!          {[1; -1], X3, p, "-q"}, "no model was trained (see the message above)"};
%! for i = 1:rows (cases)
%!   args = cases{i, 1};
%!   msg = "";
%!   try
%!     evalc ("m = QUELB_train (args{:});");
%!   catch err
%!     msg = err.message;
%!   end_try_catch
%!   assert (! isempty (strfind (msg, cases{i, 2})), msg);
%!   assert (! exist ("m", "var"));
%! endfor

%!test
%! ## the structure saves and loads with save/load, bit for bit, in every
%! ## format that keeps doubles whole
%! for o = {"-q", "-k 2 -q"}
%!   m = QUELB_train (y, X, p, o{1});
%!   [pre, value] = QUELB_predict ([], Xt, m);
%!   for fmt = {"-binary", "-text", "-v7", "-v6"}
%!     f = [tempname() ".mat"];
%!     save (fmt{1}, f, "m");
%!     loaded = load (f).m;
%!     delete (f);
%!     assert (fieldnames (loaded), fieldnames (m));
%!     for name = fieldnames (m)'
%!       assert (isequal (bits (full (loaded.(name{1}))), bits (full (m.(name{1})))), [fmt{1} " " name{1}]);
%!       assert (size (loaded.(name{1})), size (m.(name{1})));
%!       assert (issparse (loaded.(name{1})), issparse (m.(name{1})));
%!     endfor
%!     [pre2, value2] = QUELB_predict ([], Xt, loaded);
%!     assert (bits (pre2), bits (pre));
%!     assert (bits (value2), bits (value));
%!   endfor
%! endfor

%!test
%! ## a structure that is no model is refused with a message
%! m = QUELB_train (y, X, p, "-k 2 -q");
%! m.labels = [1; -1];
%! text = evalc ("[pre, value, acc] = QUELB_predict (yt, Xt, m);");
%! assert (text, "Error: model: labels not finite and strictly ascending\n");
%! assert (isempty (pre) && isempty (value) && isempty (acc));
%! m = rmfield (QUELB_train (y, X, p, "-q"), "w");
%! assert (evalc ("QUELB_predict (yt, Xt, m);"), "Error: model field w is missing or not a full real double array\n");

%!test
%! ## more than two classes: one column per class, ascending; the largest wins
%! yc = 1 + (X(1, :)' > 0) + (X(2, :)' > 0) * 2;   # classes 1..4 from two features
%! ytc = 1 + (Xt(1, :)' > 0) + (Xt(2, :)' > 0) * 2;
%! for o = {"-q", "-k 2 -q", "-s 1 -q"}
%!   m = QUELB_train (yc * 10 - 25, X, p, o{1});
%!   assert (m.labels, unique (yc * 10 - 25));
%!   [pre, value, acc] = QUELB_predict (ytc * 10 - 25, Xt, m, "-q");
%!   assert (size (value), [rows(Xt') 4]);
%!   [~, best] = max (value, [], 2);
%!   assert (pre, m.labels(best));
%!   assert (acc, mean (pre == ytc * 10 - 25));
%!   assert (acc > 0.5, o{1});
%! endfor
%! text = evalc ("QUELB_train (yc, X, p, '-s 1');");
%! assert (! isempty (strfind (text, "Class 3 against the rest (3 of 4)")));

%!test
%! ## K classes train as K consecutive QUELB calls of one class against the
%! ## rest would: one random sequence from a fresh session, bit for bit
%! classes = "yc = 1 + (X(1, :)' > 0) + (X(2, :)' > 0) * 2;";
%! for o = {"-s 0", "-s 2", "-k 2"}
%!   kept = fresh_session (sprintf ("%s r = QUELB_train (yc, X, p, '%s -q');", classes, o{1}));
%!   ## each call's w (linear) or alpha - beta (kernel), one column per class
%!   calls = fresh_session (sprintf (["%s r = [];\n for k = 1:4\n" ...
%!     "[~, ~, ~, alpha, beta, w] = QUELB (2 * (yc == k) - 1, X, yt, Xt, p, '%s -q');\n" ...
%!     "r = [r, [w; alpha - beta]];\n end"], classes, o{1}));
%!   if (isempty (kept.w))
%!     assert (isequal (bits (kept.sv_coef), bits (calls(kept.sv_index, :))), o{1});
%!     assert (all (calls(kept.idle_index, :)(:) == 0), o{1});
%!   else
%!     assert (isequal (bits (kept.w), bits (calls)), o{1});
%!   endif
%! endfor

%!test
%! ## help text: the structure field by field
%! text = evalc ("help QUELB_train");
%! for name = fieldnames (QUELB_train (y, X, p, "-q"))'
%!   assert (! isempty (regexp (text, ["\n%?\\s*" name{1} "\\s+:"], "once")), name{1});
%! endfor
%! assert (! isempty (strfind (evalc ("help QUELB_predict"), "decision_value")));
