## Runs the Octave tests of QUELB; exits non-zero on any failure.
## Usage: octave-cli run_tests.m MODULE_DIR
args = argv ();
if (numel (args) < 1)
  error ("run_tests.m: give the directory of QUELB.mex");
endif
addpath (args{end});
here = fileparts (mfilename ("fullpathext"));
if (isempty (here))
  here = pwd ();
endif
[passed, total] = test (fullfile (here, "QUELB_octave_tests.m"), "quiet", stdout);
printf ("%d passed, %d failed\n", passed, total - passed);
if (total == 0 || passed != total)
  exit (1);
endif
