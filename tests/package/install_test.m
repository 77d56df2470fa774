## Installs the package archive with pkg into a scratch prefix (its own
## package lists too, so the user's and the system's packages are neither
## read nor changed), loads it, and calls what it installed.
## Usage: octave-cli install_test.m ARCHIVE SCRATCH_DIR DEMO_DIR MODULE_DIR
## (MODULE_DIR: the module built by CMake, which the installed one must
## match bit for bit.)
args = argv ();
if (numel (args) < 4)
  error ("install_test.m: give the archive, a scratch directory, the demo directory and the CMake-built module directory");
endif
## Absolute: pkg install works in a directory of its own.
args = cellfun (@make_absolute_filename, args(end-3:end), "uniformoutput", false);
[archive, scratch, demo, built] = args{:};
data = fullfile (demo, "data");
if (exist (scratch, "dir"))
  confirm_recursive_rmdir (false, "local");
  rmdir (scratch, "s");
endif
mkdir (scratch);

## The reference: the CMake-built module on the demo data, with the
## trust-region solver (it draws no random numbers, so runs repeat).
addpath (built);
[y, X] = QUELB_read (fullfile (data, "breast_cancer.train"));
[yt, Xt] = QUELB_read (fullfile (data, "breast_cancer.test"));
p = [10, 0.5, 0.5];
[ref_acc, ~, ref_values, ~, ~, ref_w] = QUELB (y, X, yt, Xt, p, "-s 1 -q");
## and kept models of three classes: the trust-region solver's (it draws
## no random numbers) and an RBF kernel model
yc = y + 4 * (mod (1:numel (y), 3) == 0)';
ref_model = QUELB_train (yc, X, p, "-s 1 -q");
ref_kernel = QUELB_train (yc, X, p, "-k 2 -q");
[ref_pre, ref_kernel_values] = QUELB_predict ([], Xt, ref_kernel);
rmpath (built);
clear QUELB QUELB_read QUELB_train QUELB_predict;

pkg ("prefix", fullfile (scratch, "share"), fullfile (scratch, "lib"));
pkg ("local_list", fullfile (scratch, "octave_packages"));
pkg ("global_list", fullfile (scratch, "octave_packages_global"));
pkg ("install", "-local", "-nodeps", archive);
pkg ("load", "quelb");

[desc, loaded] = pkg ("describe", "quelb");
assert (desc{1}.name, "quelb");
assert (loaded{1}, "Loaded");

## Everything comes from the scratch prefix, modules beside their help files.
for name = {"QUELB", "QUELB_cv", "QUELB_grid", "QUELB_margins"}
  where = which (name{1});
  assert (strncmp (where, scratch, numel (scratch)), [name{1} " from " where]);
endfor
assert (exist ("QUELB"), 3);
installed_dir = fileparts (which ("QUELB"));
assert (! isempty (strfind (evalc ("help QUELB"), "QUELB  Train a margin-distribution classifier")));
assert (! isempty (strfind (evalc ("help QUELB_cv"), "QUELB_CV  K-fold cross-validation")));

## The installed module computes what the CMake-built one does, bit for bit.
[acc, ~, values, ~, ~, w] = QUELB (y, X, yt, Xt, p, "-s 1 -q");
assert (acc > 0.9);
assert (acc, ref_acc);
assert (values, ref_values);
assert (w, ref_w);
## Each module exports mexFunction alone, under the version MEX.
for name = {"QUELB", "QUELB_read", "QUELB_write", "QUELB_train", "QUELB_predict", "QUELB_model_write", "QUELB_model_read"}
  if (exist (name{1}) != 3)
    continue;
  endif
  [status, symbols] = system (sprintf ("nm -D --defined-only '%s'", which (name{1})));
  if (status == 0)
    defined = regexp (symbols, "[0-9a-f]+ [TDBRWV] (\\S+)", "tokens");
    defined = cellfun (@(t) t{1}, defined, "uniformoutput", false);
    assert (isequal (defined, {"mexFunction@@MEX"}), name{1});
  endif
endfor

## The m-code runs over the installed module.
assert (QUELB_cv (y, X, p, "-s 1", 5, 1) > 0.9);
[table, ~, band] = QUELB_margins (yt, values, p);
assert (sum (table(:, 3)), numel (yt));

## The file modules, when this checkout has them: the demo files read
## through the installed QUELB_read give the same data and the same model.
if (exist ("QUELB_read") == 3)
  [y2, X2] = QUELB_read (fullfile (data, "breast_cancer.train"));
  [yt2, Xt2] = QUELB_read (fullfile (data, "breast_cancer.test"));
  assert ({y2, X2, yt2, Xt2}, {y, X, yt, Xt});
  [~, ~, ~, ~, ~, w2] = QUELB (y2, X2, yt2, Xt2, p, "-s 1 -q");
  assert (w2, ref_w);
  if (exist ("QUELB_write") == 3)
    file = fullfile (scratch, "copy.txt");
    QUELB_write (file, yt, Xt);
    [y3, X3] = QUELB_read (file);
    assert ({y3, X3}, {yt, Xt});
  endif
  printf ("QUELB_read and QUELB_write installed and working\n");
endif

## The model modules: the installed ones train and predict the bits of the
## CMake-built ones, and a model file reads back whole.
names = {"QUELB_train", "QUELB_predict", "QUELB_model_write", "QUELB_model_read"};
assert (all (cellfun (@(n) exist (n) == 3, names)));
assert (all (cellfun (@(n) strncmp (which (n), scratch, numel (scratch)), names)));
assert (! isempty (strfind (evalc ("help QUELB_train"), "idle_index")));
assert (isequal (QUELB_train (yc, X, p, "-s 1 -q"), ref_model));
[pre, kernel_values] = QUELB_predict ([], Xt, ref_kernel);
assert (isequal (typecast (kernel_values(:), "uint64"), typecast (ref_kernel_values(:), "uint64")));
assert (isequal (pre, ref_pre));
file = fullfile (scratch, "model.txt");
QUELB_model_write (file, ref_kernel);
assert (isequal (QUELB_model_read (file), ref_kernel));
printf ("the model modules installed and working\n");

pkg ("unload", "quelb");
pkg ("uninstall", "-local", "quelb");
assert (isempty (pkg ("list")));
assert (! exist (installed_dir, "dir"));
printf ("1 passed, 0 failed\n");
