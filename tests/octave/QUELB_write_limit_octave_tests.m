## Octave tests of QUELB_write's failed writes, run by run_tests.m in a
## process whose files may not grow past 16 KiB (ulimit -f, with SIGXFSZ
## ignored, so that a write past it fails with EFBIG); QUELB_DEMO_DATA
## names the directory of the demo data, whose training file is larger.

%!test
%! ## an existing file is kept byte for byte, and nothing is left beside it
%! [y, X] = QUELB_read (fullfile (getenv ("QUELB_DEMO_DATA"), "breast_cancer.train"));
%! folder = tempname ();
%! mkdir (folder);
%! unwind_protect
%!   file = fullfile (folder, "old.txt");
%!   fid = fopen (file, "w");
%!   fputs (fid, "1 1:1\n");
%!   fclose (fid);
%!   out = evalc ("n = QUELB_write (file, y, X);");
%!   assert (out, sprintf ("Error: %s: write failed: File too large\n", file));
%!   assert (isempty (n));
%!   assert (fileread (file), "1 1:1\n");
%!   listed = dir (folder);
%!   assert (sort ({listed.name}), {".", "..", "old.txt"});
%!   ## a new file is not made at all
%!   out = evalc ("QUELB_write (fullfile (folder, 'new.txt'), y, X);");
%!   assert (strncmp (out, "Error: ", 7), out);
%!   assert (! exist (fullfile (folder, "new.txt"), "file"));
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect

%!test
%! ## a full device: the error names it, and the device stays
%! if (exist ("/dev/full", "file"))
%!   [y, X] = QUELB_read (fullfile (getenv ("QUELB_DEMO_DATA"), "breast_cancer.test"));
%!   out = evalc ("n = QUELB_write ('/dev/full', y, X);");
%!   assert (out, "Error: /dev/full: write failed: No space left on device\n");
%!   assert (isempty (n));
%!   assert (exist ("/dev/full", "file") != 0);
%! endif
