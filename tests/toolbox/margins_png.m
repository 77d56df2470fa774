## Draws the margin histogram off screen into a PNG and checks the file.
## Exits 77 (skipped) when this Octave has no graphics toolkit, as on a
## machine without gnuplot.
## Usage: octave-cli margins_png.m MODULE_DIR TOOLBOX_DIR DEMO_DIR OUTPUT_PNG
args = argv ();
if (numel (args) < 4)
  error ("margins_png.m: give the module, toolbox and demo directories and the PNG to write");
endif
if (isempty (available_graphics_toolkits ()))
  printf ("no graphics toolkit: skipped\n");
  exit (77);
endif
addpath (args{end-3});
addpath (args{end-2});
addpath (args{end-1});
png = args{end};
if (exist (png, "file"))
  unlink (png);
endif

data = fullfile (args{end-1}, "data");
[y, X] = QUELB_read (fullfile (data, "breast_cancer.train"));
[yt, Xt] = QUELB_read (fullfile (data, "breast_cancer.test"));
[~, ~, f] = QUELB (y, X, yt, Xt, [10, 0.5, 0.5], "-q");
figures = get (0, "children");
out = evalc ("table = QUELB_margins (yt, f, 0.5, 'print', png);");

## Nothing on the console (the toolkit's own warnings are silenced), no
## figure left open, and a 640 x 420 PNG.
assert (out, "");
assert (get (0, "children"), figures);
fid = fopen (png, "r");
assert (fid >= 0, ["no PNG written: " png]);
head = fread (fid, 24, "uint8=>double")';
fclose (fid);
assert (head(1:8), [137 80 78 71 13 10 26 10]);
assert (char (head(13:16)), "IHDR");
width = head(17:20) * 256 .^ (3:-1:0)';
height = head(21:24) * 256 .^ (3:-1:0)';
assert ([width, height], [640, 420]);
assert (sum (table(:, 3)), numel (yt));
printf ("%s: %d x %d PNG of %d bins\n", png, width, height, rows (table));
printf ("1 passed, 0 failed\n");
