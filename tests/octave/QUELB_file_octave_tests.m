## Octave tests of the file modules QUELB_read and QUELB_write, called as a
## user calls them.  Run by run_tests.m with the modules' directory on the
## path; QUELB_DEMO_DATA names the directory of the demo data.

%!shared data
%! data = getenv ("QUELB_DEMO_DATA");

%!function write_text (file, text)
%!  fid = fopen (file, "w");
%!  fputs (fid, text);
%!  fclose (fid);
%!endfunction

%!test
%! ## the demo data: read, write, read again gives the same arrays
%! [y, X] = QUELB_read (fullfile (data, "breast_cancer.train"));
%! assert (size (y), [398, 1]);
%! assert (issparse (X) && isa (X, "double"));
%! assert (size (X), [30, 398]);
%! assert (nnz (X), 11939);
%! assert (sum (y == 1), 148);
%! assert (sum (y == -1), 250);
%! assert (full (X(1, 1)), -0.5720652334);
%! file = [tempname() ".txt"];
%! assert (QUELB_write (file, y, X), 398);
%! [y2, X2] = QUELB_read (file);
%! assert (isequal (y2, y));
%! assert (isequal (X2, X));
%! ## and once more: the written text is a fixed point
%! text = fileread (file);
%! QUELB_write (file, y2, X2);
%! assert (fileread (file), text);
%! delete (file);

%!test
%! ## what QUELB_read returns goes straight into QUELB
%! [y, X] = QUELB_read (fullfile (data, "breast_cancer.train"));
%! [yt, Xt] = QUELB_read (fullfile (data, "breast_cancer.test"));
%! [acc, pre] = QUELB (y, X, yt, Xt, [10, 0.5, 0.5], "-s 1 -q");
%! assert (acc > 0.9);
%! assert (size (pre), [171, 1]);
%! ## sparse labels and parameters give the same bits as the full ones
%! full_r = cell (1, 6);
%! sparse_r = cell (1, 6);
%! [full_r{:}] = QUELB (y, X, yt, Xt, [10, 0.5, 0.5], "-s 1 -q");
%! [sparse_r{:}] = QUELB (sparse (y), X, sparse (yt), Xt, sparse ([10, 0.5, 0.5]), "-s 1 -q");
%! for k = 1:6
%!   assert (size (sparse_r{k}), size (full_r{k}));
%!   assert (typecast (sparse_r{k}(:), "uint64"), typecast (full_r{k}(:), "uint64"));
%! endfor

%!test
%! ## a small file: blank lines, a label alone, CRLF; stored zeros are kept
%! file = [tempname() ".txt"];
%! write_text (file, "+1 1:0.5 3:-2\n\n-1\r\n  0.25\t2:0 3:4  \n");
%! [y, X] = QUELB_read (file);
%! assert (y, [1; -1; 0.25]);
%! assert (size (X), [3, 3]);
%! assert (nzmax (X), 4);
%! assert (full (X), [0.5 0 0; 0 0 0; -2 0 4]);
%! QUELB_write (file, y, X);
%! assert (fileread (file), "1 1:0.5 3:-2\n-1\n0.25 2:0 3:4\n");
%! delete (file);

%!test
%! ## malformed files: one line naming the file and the line, empty results
%! cases = {"1 1:1\n1:2 3:4\n", 2;
%!          "1 1:1\n\n-1 0:2\n", 3;
%!          "1 -3:2\n", 1;
%!          "1 1:1\n-1 2:1 1:1\n", 2;
%!          "1 1:1\n-1 1:abc\n", 2;
%!          "yes 1:1\n", 1};
%! file = [tempname() ".txt"];
%! for k = 1:rows (cases)
%!   write_text (file, cases{k, 1});
%!   out = evalc ("[y, X] = QUELB_read (file);");
%!   where = sprintf ("Error: %s line %d: ", file, cases{k, 2});
%!   assert (strncmp (out, where, numel (where)), out);
%!   assert (sum (out == "\n"), 1);
%!   assert (size (y), [0, 0]);
%!   assert (size (X), [0, 0]);
%! endfor
%! delete (file);
%! out = evalc ("[y, X] = QUELB_read (file);");
%! assert (strncmp (out, ["Error: cannot open " file ": "], numel (file) + 19), out);
%! assert (isempty (y) && isempty (X));

%!test
%! ## malformed calls of QUELB_read
%! usage = "Usage: [label, instance] = QUELB_read('file');";
%! out = evalc ("[y, X] = QUELB_read ();");
%! assert (strncmp (out, usage, numel (usage)));
%! assert (isempty (y) && isempty (X));
%! out = evalc ("[a, b, c] = QUELB_read ('x');");
%! assert (strncmp (out, usage, numel (usage)));
%! assert (isempty (a) && isempty (b) && isempty (c));
%! out = evalc ("y = QUELB_read (3);");
%! assert (out, "Error: file name must be a non-empty character row\n");
%! assert (isempty (y));

%!test
%! ## refusals of QUELB_write: a message, an empty result, no file
%! y = [1; -1; 1];
%! X = sparse ([1 0 2; 0 3 0]);
%! file = [tempname() ".txt"];
%! cases = {"n = QUELB_write (file, y, full (X));", "Error: instance matrix must be sparse\n";
%!          "n = QUELB_write (file, single (y), X);", "Error: label vector and instance matrix must be double\n";
%!          "n = QUELB_write (file, y, X > 0);", "Error: label vector and instance matrix must be double\n";
%!          "n = QUELB_write (file, y, X * 1i);", "Error: label vector and instance matrix must be real\n";
%!          "n = QUELB_write (file, sparse (y), X);", "Error: label vector must be a full (not sparse) vector\n";
%!          "n = QUELB_write (file, y(1:2), X);", "Error: 2 labels do not match the 3 instances (columns of the instance matrix)\n";
%!          "n = QUELB_write (3, y, X);", "Error: file name must be a non-empty character row\n"};
%! for k = 1:rows (cases)
%!   out = evalc (cases{k, 1});
%!   assert (out, cases{k, 2});
%!   assert (size (n), [0, 0]);
%!   assert (! exist (file, "file"));
%! endfor
%! out = evalc ("QUELB_write (file, y);");
%! assert (strncmp (out, "Usage: QUELB_write('file', label, instance);", 44));
%! missing = fullfile (tempname (), "x.txt");
%! out = evalc ("n = QUELB_write (missing, y, X);");
%! assert (strncmp (out, ["Error: cannot open " missing " for writing: "], numel (missing) + 32), out);
%! assert (isempty (n));

%!test
%! ## help texts beside the modules
%! out = evalc ("help QUELB_read");
%! assert (! isempty (strfind (out, "QUELB_READ  Read a data file")));
%! assert (! isempty (strfind (out, "See also QUELB, QUELB_write.")));
%! out = evalc ("help QUELB_write");
%! assert (! isempty (strfind (out, "QUELB_WRITE  Write labels and instances")));
%! assert (! isempty (strfind (out, "See also QUELB, QUELB_read.")));
