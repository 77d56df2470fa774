## r = fresh_session (code)
## Runs CODE in a new octave-cli (rand() of the C library at its first
## state there) with the modules on the path and the demo data (y, X, yt,
## Xt) and p = [10, 0.5, 0.5] at hand; returns the variable r it leaves.
function r = fresh_session (code)
  dir = fileparts (which ("QUELB_train"));
  data = getenv ("QUELB_DEMO_DATA");
  script = [tempname() ".m"];
  out = [tempname() ".bin"];
  fid = fopen (script, "w");
  fprintf (fid, "addpath ('%s');\n", dir);
  fprintf (fid, "[y, X] = QUELB_read ('%s');\n", fullfile (data, "breast_cancer.train"));
  fprintf (fid, "[yt, Xt] = QUELB_read ('%s');\n", fullfile (data, "breast_cancer.test"));
  fprintf (fid, "p = [10, 0.5, 0.5];\n%s\nsave ('-binary', '%s', 'r');\n", code, out);
  fclose (fid);
  cli = fullfile (OCTAVE_HOME (), "bin", "octave-cli");
  [status, text] = system (sprintf ("'%s' --no-gui --no-init-file --no-site-file --quiet '%s'", cli, script));
  delete (script);
  assert (status == 0, "%s", text);
  r = load (out).r;
  delete (out);
endfunction
