## The modules of the MATLAB build, loaded by octave-cli, give the results
## of the Octave build bit for bit: training in one call and kept, a model
## file written by one and read by the other, the data files.
## Usage: octave-cli same_results.m MATLAB_MODULES OCTAVE_MODULES DATA_DIR
args = argv ();
[matlab, octave, data] = args{1:3};
bits = @(v) typecast (full (v(:)), "uint64");
function r = run_modules (dir, data, model_file)
  ## The trust-region solver draws no random numbers: both builds train
  ## the same models in one process.
  addpath (dir);
  [r.y, r.X] = QUELB_read (fullfile (data, "breast_cancer.train"));
  [yt, Xt] = QUELB_read (fullfile (data, "breast_cancer.test"));
  [r.acc, r.pre, r.value, ~, ~, r.w] = QUELB (r.y, r.X, yt, Xt, [10 0.5 0.5], "-s 1 -q");
  yc = r.y + 4 * (mod (1:numel (r.y), 3) == 0)';
  r.model = QUELB_train (yc, r.X, [10 0.5 0.5], "-s 1 -q");
  QUELB_model_write (model_file, r.model);
  [r.kept_pre, r.kept_value] = QUELB_predict ([], Xt, r.model);
  rmpath (dir);
  clear -f QUELB QUELB_read QUELB_train QUELB_predict QUELB_model_write;
endfunction
scratch = tempname ();
mkdir (scratch);
a = run_modules (matlab, data, fullfile (scratch, "matlab.txt"));
b = run_modules (octave, data, fullfile (scratch, "octave.txt"));
for f = {"acc", "pre", "value", "w", "kept_pre", "kept_value", "y", "X"}
  assert (isequal (bits (a.(f{1})), bits (b.(f{1}))), f{1});
endfor
assert (isequal (a.model, b.model));
assert (strcmp (fileread (fullfile (scratch, "matlab.txt")), fileread (fullfile (scratch, "octave.txt"))));
## A file of the Octave build read by the MATLAB build's reader.
addpath (matlab);
assert (isequal (QUELB_model_read (fullfile (scratch, "octave.txt")), b.model));
QUELB_write (fullfile (scratch, "copy.txt"), a.y, a.X);
[y2, X2] = QUELB_read (fullfile (scratch, "copy.txt"));
assert (isequal ({y2, X2}, {a.y, a.X}));
confirm_recursive_rmdir (false, "local");
rmdir (scratch, "s");
printf ("the MATLAB build's modules: %s\n", strjoin (cellfun (@(f) f(1:end-4), {dir(fullfile (matlab, "*.mex")).name}, "uniformoutput", false), ", "));
