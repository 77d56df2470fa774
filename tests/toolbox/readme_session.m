## Runs a session of the README in a scratch folder, with the paths of this
## build, and checks that it prints what the README shows and writes the
## files it names.
## Usage: octave-cli readme_session.m README MODULE_DIR SOURCE_DIR [SECTION [FILE ...]]
## SECTION is the heading of the README section whose first matlab block
## is the session and whose first text block after "The session prints:"
## is its output ("A complete session" with its three files by default).
## The session writes its files into build/ (of the scratch folder here).
args = argv ();
if (numel (args) < 3)
  error ("readme_session.m: give the README, the module directory and the source directory");
endif
[readme, modules, source] = args{1:3};
section = "A complete session";
files = {"build/margins.png", "build/margins.txt", "build/subset.txt"};
if (numel (args) > 3)
  section = args{4};
  files = args(5:end);
endif
text = fileread (readme);
body = regexp (text, ["\n## " regexptranslate("escape", section) "\n(.*?)(\n## |$)"], "tokens", "once");
assert (! isempty (body), "the README has no section %s", section);
code = regexp (body{1}, "```matlab\n(.*?)```", "tokens", "once");
shown = regexp (body{1}, "The session\\s+prints:\\s*```text\n(.*?)```", "tokens", "once");
assert (! isempty (code) && ! isempty (shown), "no session or no output in the README section %s", section);
code = code{1};
shown = shown{1};

## The session's own paths are relative to the checkout: its first line
## puts build/octave (and toolbox) on the path.
first = regexp (code, "^addpath ([^\n]*)\n", "tokens", "once");
assert (! isempty (first), "the session does not start with addpath");
dirs = strsplit (strtrim (first{1}), " ");
places = struct ("build_octave", modules, "toolbox", fullfile (source, "toolbox"));
for i = 1:numel (dirs)
  key = strrep (dirs{i}, "/", "_");
  assert (isfield (places, key), "the session puts %s on the path", dirs{i});
  dirs{i} = ["'" places.(key) "'"];
endfor
code = [sprintf("addpath (%s);", strjoin (dirs, ", ")), code(numel (first{1}) + 9:end)];
code = strrep (code, "'demo/data/", ["'" fullfile(source, "demo", "data") "/"]);

scratch = tempname ();
mkdir (scratch);
mkdir (fullfile (scratch, "build"));
here = pwd ();
unwind_protect
  cd (scratch);
  out = evalc (code);
  for f = files(:)'
    assert (exist (fullfile (scratch, f{1}), "file") == 2, "the session wrote no %s", f{1});
  endfor
  ## Nothing beside build/: the checkout stays as git keeps it.
  left = setdiff ({dir(scratch).name}, {".", "..", "build"});
  assert (isempty (left), "the session wrote %s outside build/", strjoin (left, ", "));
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
