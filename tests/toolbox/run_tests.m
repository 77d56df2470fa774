## Runs the Octave tests of the m-code toolbox; exits non-zero on any failure.
## Usage: octave-cli run_tests.m MODULE_DIR TOOLBOX_DIR DEMO_DIR
args = argv ();
if (numel (args) < 3)
  error ("run_tests.m: give the directories of QUELB.mex, the toolbox and the demo");
endif
here = fileparts (mfilename ("fullpathext"));
## The tests find their own directory (and its stand-ins) through the path.
addpath (here);
addpath (args{end});
addpath (args{end-1});
addpath (args{end-2});
[passed, total] = test ("toolbox_tests", "quiet", stdout);
printf ("%d passed, %d failed\n", passed, total - passed);
if (total == 0 || passed != total)
  exit (1);
endif
