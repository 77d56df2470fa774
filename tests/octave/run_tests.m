## Runs Octave test files of the QUELB modules; exits non-zero on any
## failure.
## Usage: octave-cli run_tests.m MODULE_DIR [TEST_FILE ...]
## (test files beside this script; QUELB_octave_tests.m when none is given)
args = argv ();
if (numel (args) < 1)
  error ("run_tests.m: give the directory of QUELB.mex");
endif
addpath (args{1});
files = args(2:end);
if (isempty (files))
  files = {"QUELB_octave_tests.m"};
endif
here = fileparts (mfilename ("fullpathext"));
if (isempty (here))
  here = pwd ();
endif
addpath (fullfile (here, "helpers"));
passed = 0;
total = 0;
for k = 1:numel (files)
  [p, t] = test (fullfile (here, files{k}), "quiet", stdout);
  passed += p;
  total += t;
endfor
printf ("%d passed, %d failed\n", passed, total - passed);
if (total == 0 || passed != total)
  exit (1);
endif
