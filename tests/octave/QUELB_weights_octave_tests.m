## Octave tests of QUELB_train's weights: the class weights of its options
## (-wLABEL weight) and its fifth argument of instance weights, held to
## what they mean, and their refusals.  Run by run_tests.m with
## QUELB_DEMO_DATA naming the demo data folder.

%!shared y, X, p
%! data = getenv ("QUELB_DEMO_DATA");
%! [y, X] = QUELB_read (fullfile (data, "breast_cancer.train"));
%! y = y(1:150);
%! X = X(:, 1:150);
%! p = [10, 0.5, 0.5];

%!test
%! ## weights of one are no weights, bit for bit, in every solver (each
%! ## run in a fresh session: the same random sequence)
%! for opts = {"-s 0 -q", "-s 1 -q", "-s 2 -q", "-k 2 -q"}
%!   plain = fresh_session (sprintf ("m = QUELB_train (y, X, p, '%s'); r = [m.w; m.sv_coef];", opts{1}));
%!   ones_ = fresh_session (sprintf ("m = QUELB_train (y, X, p, '%s -w1 1', ones (rows (y), 1)); r = [m.w; m.sv_coef];", opts{1}));
%!   assert (isequal (bits (plain), bits (ones_)), opts{1});
%!   assert (numel (plain) > 0);
%! endfor

%!test
%! ## a class weight is that weight on every instance of the class, alone
%! ## or times the instance weights
%! c = 1 + 2 * (y == 1);
%! by_class = QUELB_train (y, X, p, "-s 1 -q -w1 3");
%! by_instance = QUELB_train (y, X, p, "-s 1 -q", c);
%! assert (bits (by_class.w), bits (by_instance.w));
%! own = linspace (0.5, 2, 150)';
%! both = QUELB_train (y, X, p, "-w1 3 -s 1 -q -w-1 1", own);
%! assert (both.w, QUELB_train (y, X, p, "-s 1 -q", own .* c).w, 1e-12 * norm (both.w));
%! assert (norm (by_class.w - QUELB_train (y, X, p, "-s 1 -q").w) > 1e-3);

%!test
%! ## an integer weight is that many copies of the instance (0: none), with
%! ## lambda scaled so that lambda / l stays the same
%! counts = mod (0:149, 4)';
%! at = repelem ((1:150)', counts);
%! weighted = QUELB_train (y, X, p, "-s 1 -e 1e-6 -q", counts);
%! copies = QUELB_train (y(at), X(:, at), [p(1) * numel(at) / 150, p(2:3)], "-s 1 -e 1e-6 -q");
%! assert (weighted.w, copies.w, 1e-6 * norm (copies.w));

%!test
%! ## a class weight of a label the training set lacks: one warning line
%! out = evalc ("QUELB_train (y, X, p, '-s 1 -q -w7 2');");
%! assert (out, "Warning: no training instance has the label 7 of a -w option; its weight is not used\n");

%!test
%! ## refused weights, named
%! cases = {@() QUELB_train (y, X, p, "-q", ones (149, 1)), "give one instance weight per training instance (149 for 150 instances)";
%!          @() QUELB_train (y, X, p, "-q", [-1; ones(149, 1)]), "instance weights must be finite numbers of at least 0 (weight 1 is -1)";
%!          @() QUELB_train (y, X, p, "-q", [ones(149, 1); NaN]), "instance weights must be finite numbers of at least 0 (weight 150 is nan)";
%!          @() QUELB_train (y, X, p, "-q", [Inf; ones(149, 1)]), "instance weights must be finite numbers of at least 0 (weight 1 is inf)";
%!          @() QUELB_train (y, X, p, "-q", sparse (ones (150, 1))), "instance weights must be a real, full vector of doubles";
%!          @() QUELB_train (y, X, p, "-q", ones (150, 1) * 1i), "instance weights must be a real, full vector of doubles";
%!          @() QUELB_train (y, X, p, "-q", ones (150, 2)), "instance weights must be a real, full vector of doubles";
%!          @() QUELB_train (y, X, p, "-q -w1"), "option -w1 needs a weight";
%!          @() QUELB_train (y, X, p, "-wx 2 -q"), "-wx needs a finite label after -w, as in -w1 or -w-1";
%!          @() QUELB_train (y, X, p, "-w1 -2"), "the weight of -w1 must be a finite number of at least 0, not '-2'"};
%! for k = 1:rows (cases)
%!   assert (raised_message (cases{k, 1}), ["QUELB_train: " cases{k, 2}]);
%! endfor

%!test
%! ## QUELB keeps its options: -w is unknown to it, as before
%! out = evalc ("QUELB (y, X, y, X, p, '-w1 2 -q');");
%! assert (strncmp (out, "unknown option\nUsage: [acc, pre", 31), out);

%!test
%! ## [] for no instance weights
%! assert (bits (QUELB_train (y, X, p, "-s 1 -q", []).w), bits (QUELB_train (y, X, p, "-s 1 -q").w));
