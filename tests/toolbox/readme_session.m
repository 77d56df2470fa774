## Runs the README's complete session in a scratch folder, with the paths
## of this build, and checks that it prints what the README shows.
## Usage: octave-cli readme_session.m README MODULE_DIR SOURCE_DIR
args = argv ();
if (numel (args) < 3)
  error ("readme_session.m: give the README, the module directory and the source directory");
endif
[readme, modules, source] = args{end-2:end};
text = fileread (readme);
code = regexp (text, "## A complete session.*?```matlab\n(.*?)```", "tokens", "once");
shown = regexp (text, "The session\\s+prints:\\s*```text\n(.*?)```", "tokens", "once");
assert (! isempty (code) && ! isempty (shown), "no session or no output in the README");
code = code{1};
shown = shown{1};

## The session's own paths are relative to the checkout.
first = "addpath build/octave toolbox";
assert (strncmp (code, first, numel (first)), "the session does not start with: %s", first);
code = [sprintf("addpath ('%s', '%s');", modules, fullfile (source, "toolbox")), code(numel (first) + 1:end)];
code = strrep (code, "'demo/data/", ["'" fullfile(source, "demo", "data") "/"]);

scratch = tempname ();
mkdir (scratch);
here = pwd ();
unwind_protect
  cd (scratch);
  out = evalc (code);
  for f = {"margins.png", "margins.txt", "subset.txt"}
    assert (exist (fullfile (scratch, f{1}), "file") == 2, "the session wrote no %s", f{1});
  endfor
unwind_protect_cleanup
  cd (here);
  close all;
  confirm_recursive_rmdir (false, "local");
  rmdir (scratch, "s");
end_unwind_protect

if (! strncmp (out, shown, numel (shown)))
  printf ("The README shows:\n%s\nThe session printed:\n%s\n", shown, out);
  error ("readme_session.m: the session's output differs from the README's");
endif
printf ("1 passed, 0 failed\n");
