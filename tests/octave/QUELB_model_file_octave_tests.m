## Octave tests of QUELB_model_write and QUELB_model_read, and of model
## files shared with the command-line program in both directions: either
## side's file predicts the same bits through QUELB_predict and `quelb
## predict`, and where training draws no random numbers both sides write
## the same text.  Run by run_tests.m with the
## modules' directory and helpers/ on the path, QUELB_DEMO_DATA naming the
## demo data folder and QUELB_PROGRAM the program.

%!function [labels, values] = program_predict (test_file, model_file, P)
%!  ## quelb predict's output file as a label column and an m-by-P matrix.
%!  out = [tempname() ".txt"];
%!  run_program (sprintf ("predict -q '%s' '%s' '%s'", test_file, model_file, out));
%!  table = reshape (sscanf (fileread (out), "%f"), P + 1, [])';
%!  delete (out);
%!  labels = table(:, 1);
%!  values = table(:, 2:end);
%!endfunction

%!function run_program (args)
%!  [status, text] = system (sprintf ("'%s' %s", getenv ("QUELB_PROGRAM"), args));
%!  assert (status == 0, "%s", text);
%!endfunction

%!function expect_same_model (a, b, what)
%!  assert (isequal (fieldnames (b), fieldnames (a)), what);
%!  for name = fieldnames (a)'
%!    f = name{1};
%!    assert (isequal (size (b.(f)), size (a.(f))), [what " " f]);
%!    assert (issparse (b.(f)) == issparse (a.(f)), [what " " f]);
%!    assert (isequal (bits (full (b.(f))), bits (full (a.(f)))), [what " " f]);
%!    if (issparse (a.(f)))
%!      [ia, ja] = find (a.(f));
%!      [ib, jb] = find (b.(f));
%!      assert (isequal ([ib, jb], [ia, ja]), [what " " f]);
%!    endif
%!  endfor
%!endfunction

%!shared y, X, yt, Xt, p, yc, ytc, scratch
%! data = getenv ("QUELB_DEMO_DATA");
%! [y, X] = QUELB_read (fullfile (data, "breast_cancer.train"));
%! [yt, Xt] = QUELB_read (fullfile (data, "breast_cancer.test"));
%! p = [10, 0.5, 0.5];
%! ## four classes -15, -5, 5, 15 from the signs of two features
%! yc = 10 * ((X(1, :)' > 0) + 2 * (X(2, :)' > 0)) - 15;
%! ytc = 10 * ((Xt(1, :)' > 0) + 2 * (Xt(2, :)' > 0)) - 15;
%! scratch = tempname ();
%! mkdir (scratch);

%!test
%! ## written and read back: every field's bits, the same predictions, and
%! ## the same text when written again
%! cases = {y, "-q"; y, "-s 2 -q"; y, "-k 2 -q"; yc, "-s 1 -q"; yc, "-k 1 -d 2 -q"};
%! for i = 1:rows (cases)
%!   [labels, opt] = cases{i, :};
%!   m = QUELB_train (labels, X, p, opt);
%!   file = fullfile (scratch, "model.txt");
%!   QUELB_model_write (file, m);
%!   text = fileread (file);
%!   assert (strncmp (text, "QUELB model 1\n", 14), opt);
%!   back = QUELB_model_read (file);
%!   expect_same_model (m, back, opt);
%!   [pre, value] = QUELB_predict ([], Xt, m);
%!   [pre2, value2] = QUELB_predict ([], Xt, back);
%!   assert (isequal (bits (pre2), bits (pre)), opt);
%!   assert (isequal (bits (value2), bits (value)), opt);
%!   QUELB_model_write (file, back);
%!   assert (strcmp (fileread (file), text), opt);
%! endfor

%!test
%! ## the program and the modules share model files in both directions
%! data = getenv ("QUELB_DEMO_DATA");
%! binary = {y, X, Xt, fullfile(data, "breast_cancer.train"), fullfile(data, "breast_cancer.test"), 1};
%! classes = {yc, X, Xt, fullfile(scratch, "classes.train"), fullfile(scratch, "classes.test"), 4};
%! QUELB_write (classes{4}, yc, X);
%! QUELB_write (classes{5}, ytc, Xt);
%! cases = {binary, "-s 0"; binary, "-s 1"; binary, "-s 2 -t 2"; binary, "-k 2 -g 0.5"; binary, "-k 3 -c 0.1";
%!          classes, "-s 1"; classes, "-k 2"};
%! from_program = fullfile (scratch, "program.model");
%! from_octave = fullfile (scratch, "octave.model");
%! for i = 1:rows (cases)
%!   [files, opt] = cases{i, :};
%!   [labels, Xtrain, Xtest, train_file, test_file, P] = files{:};
%!   ## program -> Octave: quelb predict and QUELB_predict on the program's file
%!   run_program (sprintf ("train %s -q -p 10,0.5,0.5 '%s' '%s'", opt, train_file, from_program));
%!   [pre, value] = QUELB_predict ([], Xtest, QUELB_model_read (from_program));
%!   assert (size (value, 2) == P, opt);
%!   [pre2, value2] = program_predict (test_file, from_program, P);
%!   assert (isequal (bits (pre2), bits (pre)), opt);
%!   assert (isequal (bits (value2), bits (value)), opt);
%!   ## Octave -> program: quelb predict on QUELB_model_write's file
%!   m = QUELB_train (labels, Xtrain, p, [opt " -q"]);
%!   QUELB_model_write (from_octave, m);
%!   [pre, value] = QUELB_predict ([], Xtest, m);
%!   [pre2, value2] = program_predict (test_file, from_octave, P);
%!   assert (isequal (bits (pre2), bits (pre)), opt);
%!   assert (isequal (bits (value2), bits (value)), opt);
%!   ## The trust-region solver draws no random numbers: both sides train
%!   ## the same model and write the same text.
%!   if (strcmp (opt, "-s 1"))
%!     assert (strcmp (fileread (from_octave), fileread (from_program)), opt);
%!   endif
%! endfor

%!test
%! ## an entry beyond the features its file declares is refused with the
%! ## line; whatever QUELB_model_read returns, QUELB_predict takes and the
%! ## host can use (full, transpose, save and load)
%! m = QUELB_train (y, X, p, "-k 2 -g 0.5 -q");
%! file = fullfile (scratch, "edited.txt");
%! QUELB_model_write (file, m);
%! text = fileread (file);
%! n = rows (X);
%! beyond = regexprep (text, sprintf (" %d:([^ \n]*)\n", n), " 2000000:$1\n");
%! assert (! strcmp (beyond, text));
%! saved = fullfile (scratch, "saved.bin");
%! variants = {beyond, strrep(text, sprintf("features %d\n", n), sprintf("features %d\n", n - 1)), ...
%!             strrep(text, sprintf("features %d\n", n), "features 2000000\n"), text};
%! read_back = 0;
%! for i = 1:numel (variants)
%!   fid = fopen (file, "w"); fputs (fid, variants{i}); fclose (fid);
%!   try
%!     back = QUELB_model_read (file);
%!   catch err
%!     assert (! isempty (regexp (err.message, "edited.txt line [0-9]+: index [0-9]+ above the feature count [0-9]+$")),
%!             err.message);
%!     continue;
%!   end_try_catch
%!   read_back++;
%!   [pre, value] = QUELB_predict ([], Xt, back);
%!   assert (size (value), [columns(Xt), 1]);
%!   assert (size (full (back.SVs)), [back.nr_feature, rows(back.sv_coef)]);
%!   assert (size (back.SVs'), [rows(back.sv_coef), back.nr_feature]);
%!   save ("-binary", saved, "back");
%!   loaded = load (saved);
%!   [pre2, value2] = QUELB_predict ([], Xt, loaded.back);
%!   assert (isequal (bits (value2), bits (value)));
%! endfor
%! assert (read_back, 2);
%! fid = fopen (file, "w"); fputs (fid, beyond); fclose (fid);
%! fail ("QUELB_model_read (file)", sprintf ("index 2000000 above the feature count %d", n));

%!test
%! ## refusals: the file, the line and the reason; a refused structure or a
%! ## failed write leaves an existing file as it was
%! m = QUELB_train (y, X, p, "-k 2 -q");
%! file = fullfile (scratch, "model.txt");
%! QUELB_model_write (file, m);
%! text = fileread (file);
%! lines = strsplit (text, "\n");
%! cut = fullfile (scratch, "cut.txt");
%! other = fullfile (scratch, "other.txt");
%! fid = fopen (other, "w"); fputs (fid, ["QUELB model 2\n" strjoin(lines(2:end), "\n")]); fclose (fid);
%! fid = fopen (cut, "w"); fputs (fid, text(1:floor (end / 2))); fclose (fid);
%! cases = {cut, [cut " line "]; other, [other " line 1: "]; fullfile(scratch, "none.txt"), "none.txt"};
%! for i = 1:rows (cases)
%!   msg = "";
%!   try
%!     back = QUELB_model_read (cases{i, 1});
%!   catch err
%!     msg = err.message;
%!   end_try_catch
%!   assert (! isempty (strfind (msg, cases{i, 2})), msg);
%!   assert (! any (msg == "\n"), msg);
%! endfor
%! bad = m;
%! bad.labels = [1; 1];
%! fail ("QUELB_model_write (file, bad)", "labels not finite and strictly ascending");
%! fail ("QUELB_model_write (file, 1)", "model must be a 1-by-1 structure");
%! fail ("QUELB_model_write (fullfile (scratch, 'no', 'such', 'model.txt'), m)", "model.txt");
%! assert (fileread (file), text);
%! confirm_recursive_rmdir (false, "local");
%! rmdir (scratch, "s");

%!test
%! ## the help text names every field the file holds
%! for name = {"QUELB_model_write", "QUELB_model_read"}
%!   text = evalc (["help " name{1}]);
%!   for f = fieldnames (QUELB_train (y, X, p, "-q"))'
%!     assert (! isempty (regexp (text, ["\\<" f{1} "\\>"], "once")), [name{1} " " f{1}]);
%!   endfor
%! endfor
