## Octave tests of the m-code around the module: QUELB_cv, QUELB_grid and
## QUELB_margins on the demo data.  Run by run_tests.m with the module, the
## toolbox and the demo on the path.

%!function msg = refusal (call)
%!  ## The message of the error that the function handle CALL raises (one
%!  ## of ours, QUELB:...), with QUELB's console output swallowed.
%!  msg = "";
%!  try
%!    evalc ("call ()");
%!  catch err
%!    assert (strncmp (err.identifier, "QUELB:", 6), err.identifier);
%!    msg = err.message;
%!  end_try_catch
%!  assert (! isempty (msg), ["no error from: " func2str(call)]);
%!endfunction

%!function check_refusals (cases)
%!  ## cases: rows {function handle, expected message}
%!  for i = 1:rows (cases)
%!    assert (refusal (cases{i, 1}), cases{i, 2});
%!  endfor
%!endfunction

%!shared y, X, yt, Xt, p, here
%! here = fileparts (which ("toolbox_tests"));
%! data = fullfile (fileparts (which ("QUELB_demo")), "data");
%! [y, X] = QUELB_read (fullfile (data, "breast_cancer.train"));
%! [yt, Xt] = QUELB_read (fullfile (data, "breast_cancer.test"));
%! p = [10, 0.5, 0.5];

## ---------------------------------------------------------------- QUELB_cv

%!test
%! ## folds: balanced, stratified, from the seed alone
%! rand ("state", 11);
%! randn ("state", 12);
%! before = {rand("state"), randn("state")};
%! [acc, fold_acc, fold] = QUELB_cv (y, X, p, "-s 1", 10, 7);
%! assert ({rand("state"), randn("state")}, before);
%! assert (size (fold), [398, 1]);
%! sizes = accumarray (fold, 1);
%! assert (sort (sizes), [39; 39; 40 * ones(8, 1)]);
%! for c = [-1, 1]
%!   per_class = accumarray (fold(y == c), 1, [10, 1]);
%!   assert (max (per_class) - min (per_class) <= 1);
%! endfor
%! rand ("state", 99);
%! [~, ~, again] = QUELB_cv (y, X, p, "-s 1", 10, 7);
%! assert (again, fold);
%! [~, ~, other] = QUELB_cv (y, X, p, "-s 1", 10, 8);
%! assert (any (other != fold));
%! assert (sort (accumarray (other, 1)), sort (sizes));

%!test
%! ## each fold is a plain QUELB call; the mean is over the folds
%! [acc, fold_acc, fold] = QUELB_cv (y, X, p, "-s 1", 4, 3);
%! assert (size (fold_acc), [4, 1]);
%! for f = 1:4
%!   held = fold == f;
%!   expected = QUELB (y(! held), X(:, ! held), y(held), X(:, held), p, "-s 1 -q");
%!   assert (fold_acc(f), expected);
%! endfor
%! assert (acc, mean (fold_acc));
%! assert (acc > 0.9);

%!test
%! ## defaults: 5 folds, seed 1, the dual solver
%! [acc, fold_acc, fold] = QUELB_cv (y, X, p);
%! assert (size (fold_acc), [5, 1]);
%! [~, ~, fold1] = QUELB_cv (y, X, p, [], [], 1);
%! assert (fold, fold1);
%! assert (all (fold_acc > 0.85));

%!test
%! ## quiet unless asked: -q goes in front, so a word QUELB stops at does
%! ## not undo it
%! assert (evalc ("QUELB_cv (y, X, p);"), "");
%! assert (evalc ("QUELB_cv (y, X, p, '-s 1 stop');"), "");
%! out = evalc ("QUELB_cv (y, X, p, '-s 1', 3, 1, true);");
%! assert (! isempty (strfind (out, "Solver: Trust Region Newton method")));
%! assert (numel (strfind (out, "Accuracy = ")), 3);
%! assert (! isempty (regexp (out, "Fold 3 of 3: accuracy = [0-9.]+% \\(\\d+/132\\)")));
%! assert (! isempty (regexp (out, "Cross-validation accuracy = [0-9.]+% \\(3 folds\\)\n$")));

%!test
%! ## refusals, each with the argument it is about
%! usage = "QUELB_cv: usage: [mean_acc, fold_acc, fold] = QUELB_cv(label, instance, params, options, k, seed, verbose)";
%! lab = "QUELB_cv: label must be a nonempty double column vector of class labels";
%! par = "QUELB_cv: params [lambda, mu, theta] need lambda > 0, mu >= 0 and 0 <= theta < 1";
%! kk = "QUELB_cv: k must be an integer from 2 to the number of instances (398)";
%! sd = "QUELB_cv: seed must be a nonnegative integer";
%! check_refusals ({
%!   @() QUELB_cv(y, X),                            usage
%!   @() QUELB_cv(y', X, p),                        lab
%!   @() QUELB_cv(single(y), X, p),                lab
%!   @() QUELB_cv(zeros(0, 1), sparse(30, 0), p), lab
%!   @() QUELB_cv([y(1:end-1); NaN], X, p),        "QUELB_cv: label must hold finite numbers only"
%!   @() QUELB_cv([y(1:end-1); -Inf], X, p),       "QUELB_cv: label must hold finite numbers only"
%!   @() QUELB_cv(y, full(X), p),                  "QUELB_cv: instance must be a real sparse double matrix, one instance per column"
%!   @() QUELB_cv(y, X(:, 2:end), p),               "QUELB_cv: instance has 397 columns but there are 398 labels"
%!   @() QUELB_cv(y, X, [1, 2]),                    "QUELB_cv: params must be a vector of three numbers [lambda, mu, theta]"
%!   @() QUELB_cv(y, X, [1, NaN, 0.5]),             "QUELB_cv: params must be a vector of three numbers [lambda, mu, theta]"
%!   @() QUELB_cv(y, X, [0, 0.5, 0.5]),             par
%!   @() QUELB_cv(y, X, [1, -1, 0.5]),              par
%!   @() QUELB_cv(y, X, [1, 0.5, 1]),               par
%!   @() QUELB_cv(y, X, p, 3),                      "QUELB_cv: options must be a character string such as '-s 1'"
%!   @() QUELB_cv(y, X, p, '', 1),                  kk
%!   @() QUELB_cv(y, X, p, '', 2.5),                kk
%!   @() QUELB_cv(y, X, p, '', 399),                kk
%!   @() QUELB_cv(y, X, p, '', [2 3]),              kk
%!   @() QUELB_cv(y, X, p, '', 5, -1),              sd
%!   @() QUELB_cv(y, X, p, '', 5, 0.5),             sd
%!   @() QUELB_cv(y, X, p, '', 5, Inf),             sd
%!   @() QUELB_cv(y, X, p, '', 5, 1, 'yes'),        "QUELB_cv: verbose must be true or false"
%! });

%!test
%! ## an option string QUELB refuses: its message, then our error
%! out = "";
%! try
%!   out = evalc ("QUELB_cv (y, X, p, '-z 1')");
%! catch err
%!   assert (err.identifier, "QUELB:refused");
%!   assert (err.message, "QUELB_cv: QUELB refused the call of fold 1 (its message is above)");
%! end_try_catch
%! assert (exist ("err", "var") == 1);

%!test
%! ## more than two classes: folds stratified per class, each fold is a
%! ## QUELB_train and QUELB_predict call, the accuracy over all classes
%! yc = y + 2 * (X(1, :)' > median (X(1, :)));   # classes -1, 1, 3
%! [acc, fold_acc, fold] = QUELB_cv (yc, X, p, "-s 1", 4, 3);
%! for c = [-1, 1, 3]
%!   per_class = accumarray (fold(yc == c), 1, [4, 1]);
%!   assert (max (per_class) - min (per_class) <= 1);
%! endfor
%! for f = 1:4
%!   held = fold == f;
%!   m = QUELB_train (yc(! held), X(:, ! held), p, "-s 1 -q");
%!   pre = QUELB_predict ([], X(:, held), m);
%!   assert (fold_acc(f), mean (pre == yc(held)));
%! endfor
%! assert (acc, mean (fold_acc));
%! assert (acc > 0.6);
%! ## two labels other than +1/-1 are one problem, the larger positive
%! assert (QUELB_cv ((y + 1) * 2.5, X, p, "-s 1", 4, 3), QUELB_cv (y, X, p, "-s 1", 4, 3));
%! ## verbose: the class lines and the accuracy line of every fold
%! out = evalc ("QUELB_cv (yc, X, p, '-s 1', 2, 1, true);");
%! assert (numel (strfind (out, "Class 3 against the rest (3 of 3)")), 2);
%! assert (numel (strfind (out, "Accuracy = ")), 2);
%! ## an option string QUELB_train refuses: its message, then our error
%! try
%!   out = evalc ("QUELB_cv (yc, X, p, '-k 7')");
%! catch err
%!   assert (err.message, "QUELB_cv: QUELB refused the call of fold 1 (its message is above)");
%! end_try_catch
%! assert (exist ("err", "var") == 1);

## -------------------------------------------------------------- QUELB_grid

%!test
%! ## every triple on the same folds, lambda slowest, theta fastest
%! lambdas = [1, 10];
%! mus = [0.1, 0.5];
%! thetas = [0.2, 0.5];
%! [best, best_acc, table] = QUELB_grid (y, X, lambdas, mus, thetas, "-s 1", 4, 5);
%! assert (size (table), [8, 4]);
%! assert (table(:, 1:3), [1 0.1 0.2; 1 0.1 0.5; 1 0.5 0.2; 1 0.5 0.5;
%!                         10 0.1 0.2; 10 0.1 0.5; 10 0.5 0.2; 10 0.5 0.5]);
%! for r = 1:8
%!   assert (table(r, 4), QUELB_cv (y, X, table(r, 1:3), "-s 1", 4, 5));
%! endfor
%! assert (best_acc, max (table(:, 4)));
%! assert (best, table(find (table(:, 4) == best_acc, 1), 1:3));

%!test
%! ## a tie goes to the first triple; one value per axis is a grid too
%! [best, best_acc, table] = QUELB_grid (y, X, [10, 10], 0.5, [0.5; 0.5], "-s 1");
%! assert (rows (table), 4);
%! assert (all (table(:, 4) == table(1, 4)));
%! assert (best, [10, 0.5, 0.5]);
%! assert (best_acc, QUELB_cv (y, X, [10, 0.5, 0.5], "-s 1"));

%!test
%! ## quiet by default; verbose prints a line per triple and the best
%! assert (evalc ("QUELB_grid (y, X, [1 10], 0.5, 0.5, '-s 1', 3);"), "");
%! out = evalc ("QUELB_grid (y, X, [1 10], 0.5, 0.5, '-s 1', 3, 1, true);");
%! lines = strsplit (strtrim (out), "\n");
%! assert (numel (lines), 3);
%! assert (strncmp (lines{1}, "lambda = 1, mu = 0.5, theta = 0.5: accuracy = ", 46));
%! assert (strncmp (lines{3}, "Best: lambda = ", 15));

%!test
%! check_refusals ({
%!   @() QUELB_grid(y, X, 1, 0.5),             "QUELB_grid: usage: [best, best_acc, table] = QUELB_grid(label, instance, lambdas, mus, thetas, options, k, seed, verbose)"
%!   @() QUELB_grid(y, full(X), 1, 0.5, 0.5), "QUELB_grid: instance must be a real sparse double matrix, one instance per column"
%!   @() QUELB_grid(y, X, [], 0.5, 0.5),       "QUELB_grid: lambdas must be a nonempty vector of positive numbers"
%!   @() QUELB_grid(y, X, [1 0], 0.5, 0.5),    "QUELB_grid: lambdas must be a nonempty vector of positive numbers"
%!   @() QUELB_grid(y, X, 1, -0.5, 0.5),       "QUELB_grid: mus must be a nonempty vector of numbers >= 0"
%!   @() QUELB_grid(y, X, 1, 0.5, [0.5 1]),    "QUELB_grid: thetas must be a nonempty vector of numbers from 0 to below 1"
%!   @() QUELB_grid(y, X, 1, 0.5, ones(2)),   "QUELB_grid: thetas must be a nonempty vector of numbers from 0 to below 1"
%!   @() QUELB_grid(y, X, 1, 0.5, 0.5, 7),     "QUELB_grid: options must be a character string such as '-s 1'"
%!   @() QUELB_grid(y, X, 1, 0.5, 0.5, '', 1), "QUELB_grid: k must be an integer from 2 to the number of instances (398)"
%!   @() QUELB_grid(y, X, 1, 0.5, 0.5, '', 5, -2), "QUELB_grid: seed must be a nonnegative integer"
%! });

%!test
%! ## more than two classes: the grid scores multi-class cross-validation
%! yc = y + 2 * (X(1, :)' > median (X(1, :)));
%! [best, best_acc, table] = QUELB_grid (yc, X, [1 10], 0.5, 0.5, "-s 1", 3, 2);
%! assert (table(:, 4), [QUELB_cv(yc, X, [1 0.5 0.5], "-s 1", 3, 2); QUELB_cv(yc, X, [10 0.5 0.5], "-s 1", 3, 2)]);
%! assert (best_acc, max (table(:, 4)));

## ----------------------------------------------------------- QUELB_margins

%!test
%! ## more than two classes: every problem's margins s_k .* f_k, pooled
%! yc = y + 2 * (X(1, :)' > median (X(1, :)));
%! [table, margins, band] = QUELB_margins (yc, X, p, "-s 1", "bins", 12);
%! m = QUELB_train (yc, X, p, "-s 1 -q");
%! [~, f] = QUELB_predict ([], X, m);
%! assert (margins, (2 * (yc == [-1 1 3]) - 1) .* f);
%! assert (sum (table(:, 3)), numel (yc) * 3);
%! assert (sum (band), numel (yc) * 3);
%! ## the same from decision values, with the model or its classes
%! [table2, margins2] = QUELB_margins (yc, f, m, "bins", 12);
%! assert (margins2, margins);
%! assert (table2, table);
%! [~, margins3] = QUELB_margins (yc, f, 0.5, "bins", 12);
%! assert (margins3, margins);
%! ## two other labels: one problem, the larger positive
%! [~, m2] = QUELB_margins ((y + 1) * 2.5, X, p, "-s 1");
%! [~, m1] = QUELB_margins (y, X, p, "-s 1");
%! assert (m2, m1);
%! check_refusals ({
%!   @() QUELB_margins(yc, f(:, 1:2), m),            "QUELB_margins: the decision values must be a full double matrix of 3 columns, one per class"
%!   @() QUELB_margins(yc + 1, f, m),                "QUELB_margins: label must hold the classes of the model"
%!   @() QUELB_margins(yc', f, m),                   "QUELB_margins: label must be a nonempty double column vector of finite class labels"
%!   @() QUELB_margins(yc, f(1:end-1, :), m),        "QUELB_margins: 397 decision values for 398 labels"
%!   @() QUELB_margins(yc, f, struct("labels", 1)),  "QUELB_margins: the structure must be a model from QUELB_train"
%!   @() QUELB_margins([yc(1:end-1); NaN], X, p),    "QUELB_margins: label must hold finite numbers only"
%! });

%!test
%! ## training form: the margins of the training set under its own model
%! [table, margins, band] = QUELB_margins (y, X, p, "-s 1");
%! [~, ~, f] = QUELB (y, X, y, X, p, "-s 1 -q");
%! assert (margins, y .* f);
%! assert (band, [nnz(margins < 0.5), nnz(margins >= 0.5 & margins <= 1.5), nnz(margins > 1.5)]);
%! assert (sum (band), 398);
%! ## 20 even bins from the smallest to the largest of margins and band
%! assert (size (table), [20, 4]);
%! assert (table(1, 1), min ([margins; 0.5]));
%! assert (table(end, 2), max ([margins; 1.5]));
%! assert (table(2:end, 1), table(1:end-1, 2));
%! assert (diff (table(:, 1)), (table(end, 2) - table(1, 1)) / 20 * ones (19, 1), 1e-12);
%! for i = 1:20
%!   expected = nnz (margins >= table(i, 1) & margins < table(i, 2));
%!   if (i == 20)
%!     expected += nnz (margins == table(i, 2));
%!   endif
%!   assert (table(i, 3), expected);
%! endfor
%! assert (table(:, 4), table(:, 3) / 398);

%!test
%! ## decision values of a test set; theta alone or in [lambda, mu, theta]
%! [~, ~, f] = QUELB (y, X, yt, Xt, p, "-q");
%! [table, margins, band] = QUELB_margins (yt, f, 0.5);
%! assert (margins, yt .* f);
%! assert (QUELB_margins (yt, f, p), table);
%! assert (rows (table), 14);
%! assert (sum (table(:, 3)), 171);
%! ## given edges: what falls outside is not counted
%! edges = [0, 0.5, 1, 1.5];
%! t = QUELB_margins (yt, f, 0.5, "bins", edges);
%! assert (t(:, 1:2), [0 0.5; 0.5 1; 1 1.5]);
%! assert (t(:, 3), [nnz(margins >= 0 & margins < 0.5); nnz(margins >= 0.5 & margins < 1);
%!                   nnz(margins >= 1 & margins <= 1.5)]);
%! assert (rows (QUELB_margins (yt, f, 0.5, "bins", 3)), 3);
%! ## all margins equal to 1 and theta 0: one point, still a histogram
%! t = QUELB_margins ([1; -1], [1; -1], 0, "bins", 4);
%! assert (t(:, 1:3), [0.5 0.75 0; 0.75 1 0; 1 1.25 2; 1.25 1.5 0]);

%!test
%! ## the table as a file that load reads back; no figure drawn meanwhile
%! [~, ~, f] = QUELB (y, X, yt, Xt, p, "-q");
%! file = [tempname() ".txt"];
%! unwind_protect
%!   figures = get (0, "children");
%!   [table, ~, band] = QUELB_margins (yt, f, 0.5, "file", file);
%!   QUELB_margins (yt, f, 0.5, "file", file);
%!   assert (get (0, "children"), figures);
%!   assert (load (file), table);
%!   text = fileread (file);
%!   head = sprintf ("%% QUELB margins y*f(x) of 171 instances; band [1-theta, 1+theta] = [0.5, 1.5]\n%% below the band: %d, inside: %d, above: %d\n%% lower upper count fraction\n", band);
%!   assert (strncmp (text, head, numel (head)));
%!   QUELB_margins (yt, f, 0.5, "file", file, "bins", [0 1]);
%!   assert (! isempty (strfind (fileread (file), sprintf ("%% outside the bin edges: %d\n", nnz (yt .* f < 0 | yt .* f > 1)))));
%! unwind_protect_cleanup
%!   unlink (file);
%! end_unwind_protect

%!test
%! ## a failed write keeps the old file and leaves nothing beside it: a
%! ## full device, and a size limit (ulimit -f with SIGXFSZ ignored) in a
%! ## child Octave that fails at the first byte or in the middle
%! if (exist ("/dev/full", "file"))
%!   [~, ~, f] = QUELB (y, X, yt, Xt, p, "-q");
%!   assert (refusal (@() QUELB_margins (yt, f, 0.5, "file", "/dev/full")),
%!           "QUELB_margins: cannot write /dev/full");
%! endif
%! folder = tempname ();
%! mkdir (folder);
%! unwind_protect
%!   target = fullfile (folder, "margins.txt");
%!   child = fullfile (folder, "child.m");
%!   fid = fopen (child, "w");
%!   ## 200 margins in 50 bins: a table of about 3 KB
%!   fprintf (fid, "addpath ('%s');\ntry\n  QUELB_margins (ones (200, 1), linspace (-1, 2, 200)', 0.5, 'file', '%s', 'bins', 50);\n  disp ('written');\ncatch err\n  disp (err.message);\nend\n",
%!            fileparts (which ("QUELB_margins")), target);
%!   fclose (fid);
%!   octave = fullfile (OCTAVE_HOME (), "bin", "octave-cli");
%!   refused = sprintf ("QUELB_margins: cannot write %s (it is left as it was)\n", target);
%!   ## {size limit in blocks, target exists before, expected output}
%!   cases = {0, true, refused; 1, true, refused; 1, false, refused; "unlimited", true, "written\n"};
%!   for i = 1:rows (cases)
%!     [limit, exists, expected] = cases{i, :};
%!     if (exists)
%!       fid = fopen (target, "w");
%!       fputs (fid, "the old table\n");
%!       fclose (fid);
%!     elseif (exist (target, "file"))
%!       unlink (target);
%!     endif
%!     [status, out] = system (sprintf ('ulimit -f %s; trap "" XFSZ; "%s" --no-gui --no-init-file --no-site-file --quiet --no-history "%s"',
%!                                      num2str (limit), octave, child));
%!     assert (status, 0);
%!     assert (out, expected);
%!     listing = dir (folder);
%!     names = sort ({listing(! [listing.isdir]).name});
%!     if (! exists)
%!       assert (names, {"child.m"});
%!     else
%!       assert (names, {"child.m", "margins.txt"});
%!       if (strcmp (expected, refused))
%!         assert (fileread (target), "the old table\n");
%!       else
%!         assert (strncmp (fileread (target), "% QUELB margins y*f(x) of 200 instances", 39));
%!       endif
%!     endif
%!   endfor
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect

%!test
%! ## without a graphics toolkit: the table on the console, and a clear
%! ## refusal to draw a PNG
%! [~, ~, f] = QUELB (y, X, yt, Xt, p, "-q");
%! stub = fullfile (here, "no_graphics");
%! state = warning ("off", "Octave:shadowed-function");
%! addpath (stub);
%! unwind_protect
%!   out = evalc ("QUELB_margins (yt, f, 0.5)");
%!   assert (strncmp (out, "% QUELB margins y*f(x) of 171 instances", 39));
%!   assert (numel (strfind (out, "\n")), 3 + 14);
%!   assert (refusal (@() QUELB_margins (yt, f, 0.5, "print", "x.png")),
%!           "QUELB_margins: no graphics toolkit is available to draw x.png (the table can be written with 'file')");
%! unwind_protect_cleanup
%!   rmpath (stub);
%!   warning (state);
%! end_unwind_protect

%!test
%! ## in a terminal (a toolkit, but no display): the table, as without a
%! ## toolkit, never the figure drawn in characters, and no figure left
%! [~, ~, f] = QUELB (y, X, yt, Xt, p, "-q");
%! saved = {getenv("DISPLAY"), getenv("WAYLAND_DISPLAY")};
%! unsetenv ("DISPLAY");
%! unsetenv ("WAYLAND_DISPLAY");
%! figures = get (0, "children");
%! unwind_protect
%!   out = evalc ("QUELB_margins (yt, f, 0.5)");
%!   table = QUELB_margins (yt, f, 0.5);
%!   assert (strncmp (out, "% QUELB margins y*f(x) of 171 instances", 39), out);
%!   assert (numel (strfind (out, "\n")), 3 + rows (table));
%!   assert (str2num (strjoin (strsplit (out, "\n")(4:end), ";")), table, 1e-15);
%!   assert (get (0, "children"), figures);
%! unwind_protect_cleanup
%!   if (! isempty (saved{1}))
%!     setenv ("DISPLAY", saved{1});
%!   endif
%!   if (! isempty (saved{2}))
%!     setenv ("WAYLAND_DISPLAY", saved{2});
%!   endif
%! end_unwind_protect

%!test
%! [~, ~, f] = QUELB (y, X, yt, Xt, p, "-q");
%! check_refusals ({
%!   @() QUELB_margins(y, X),                       "QUELB_margins: usage: [table, margins, band] = QUELB_margins(label, instance, params, options, name, value, ...) or QUELB_margins(label, f, theta, name, value, ...)"
%!   @() QUELB_margins(y, X, [0 1 0.5]),            "QUELB_margins: params [lambda, mu, theta] need lambda > 0, mu >= 0 and 0 <= theta < 1"
%!   @() QUELB_margins(y, X, p, 5),                 "QUELB_margins: options must be a character string such as '-s 1'"
%!   @() QUELB_margins(y, X, p, '-s 9 -z 1'),       "QUELB_margins: QUELB refused the call (its message is above)"
%!   @() QUELB_margins(yt, f, 0.5, '-s 1'),         "QUELB_margins: an option string is taken only with an instance matrix (to train on); with decision values give name/value pairs"
%!   @() QUELB_margins(yt * 2, f, 0.5),             "QUELB_margins: label must be a nonempty double column vector of +1 and -1"
%!   @() QUELB_margins(yt, f', 0.5),                "QUELB_margins: the decision values must be a full double column (or give a sparse instance matrix to train on)"
%!   @() QUELB_margins(yt, f(2:end), 0.5),          "QUELB_margins: 170 decision values for 171 labels"
%!   @() QUELB_margins(yt, [NaN; f(2:end)], 0.5),   "QUELB_margins: the decision values must be finite"
%!   @() QUELB_margins(yt, f, [1 2]),               "QUELB_margins: theta must be a number or the vector [lambda, mu, theta]"
%!   @() QUELB_margins(yt, f, 1),                   "QUELB_margins: theta must be from 0 to below 1"
%!   @() QUELB_margins(yt, f, 0.5, 'colour', 'r'),  "QUELB_margins: unknown option name 'colour'"
%!   @() QUELB_margins(yt, f, 0.5, 3, 4),           "QUELB_margins: expected an option name (a string), got a double"
%!   @() QUELB_margins(yt, f, 0.5, 'bins', 0),      "QUELB_margins: bins must be a positive integer or a vector of ascending edges"
%!   @() QUELB_margins(yt, f, 0.5, 'bins', [1 1]),  "QUELB_margins: bins must be a positive integer or a vector of ascending edges"
%!   @() QUELB_margins(yt, f, 0.5, 'file', ''),     "QUELB_margins: file must be a file name"
%!   @() QUELB_margins(yt, f, 0.5, 'plot', 'on'),   "QUELB_margins: plot must be true or false"
%! });
%! msg = refusal (@() QUELB_margins (yt, f, 0.5, "file", fullfile (tempname (), "m.txt")));
%! assert (strncmp (msg, "QUELB_margins: cannot open ", 27));

## ------------------------------------------------------------------- help

%!test
%! ## first line: the name and a summary; "See also" last
%! for name = {"QUELB_cv", "QUELB_grid", "QUELB_margins"}
%!   txt = get_help_text (name{1});
%!   lines = strsplit (strtrim (txt), "\n");
%!   assert (strncmp (lines{1}, [upper(name{1}) "  "], numel (name{1}) + 2), lines{1});
%!   assert (strncmp (strtrim (lines{end}), "See also ", 9), lines{end});
%! endfor
