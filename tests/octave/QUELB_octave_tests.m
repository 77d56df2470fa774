## Octave tests of the QUELB module: calls as a user makes them.  Run by
## run_tests.m with the module's directory on the path.

%!shared y, X, yt, Xt, p
%! y = [1; 1; 1; -1; -1; -1];
%! X = sparse([1 0.8 0.9 -1 -0.7 -0.9; 0.2 -0.1 0 0.1 -0.3 0]);
%! yt = [1; -1; 1; -1];
%! Xt = sparse([0.5 -0.6 0.7 -0.4; 0.5 0.2 -0.2 0]);
%! p = [1, 0.5, 0.2];

%!test
%! ## linear model, default solver
%! [acc, pre, pre_value, alpha, beta, w] = QUELB (y, X, yt, Xt, p, '-q');
%! assert (acc, 1);
%! assert (pre, yt);
%! assert (size (pre_value), [4, 1]);
%! assert (sign (pre_value), yt);
%! assert (size (alpha), [0, 0]);
%! assert (size (beta), [0, 0]);
%! assert (size (w), [2, 1]);
%! assert (pre_value, Xt' * w, 1e-12);

%!test
%! ## the primal solvers give linear models too
%! for opt = {'-s 1 -q', '-s 2 -q', '-s 1 -k 2 -q'}
%!   [acc, pre, ~, alpha, ~, w] = QUELB (y, X, yt, Xt, p, opt{1});
%!   assert (acc, 1);
%!   assert (size (alpha), [0, 0]);
%!   assert (size (w), [2, 1]);
%! endfor

%!test
%! ## RBF kernel: dual solution, no weights
%! [acc, pre, pre_value, alpha, beta, w] = QUELB (y, X, yt, Xt, p, '-k 2 -q');
%! assert (acc, 1);
%! assert (size (pre), [4, 1]);
%! assert (size (alpha), [6, 1]);
%! assert (size (beta), [6, 1]);
%! assert (isempty (w));

%!test
%! ## quiet mode silences training output, not the errors
%! out = evalc ("QUELB (y, X, yt, Xt, p);");
%! assert (! isempty (strfind (out, "Accuracy = 100% (4/4)")));
%! assert (evalc ("QUELB (y, X, yt, Xt, p, '-q');"), "");
%! out = evalc ("r = QUELB (y(1:5), X, yt, Xt, p, '-q');");
%! assert (out, "Length of training label vector does not match # of training instances\n");
%! assert (size (r), [0, 0]);

%!test
%! ## two calls in a row: the second is not influenced by the first's options
%! [~, ~, ~, alpha1, ~, w1] = QUELB (y, X, yt, Xt, p, '-k 2 -q');
%! out = evalc ("[~, ~, ~, alpha2, ~, w2] = QUELB (y, X, yt, Xt, p);");
%! assert (! isempty (strfind (out, "Solver: Dual Coordinate Descent method")));
%! assert (size (alpha1), [6, 1]);
%! assert (isempty (w1));
%! assert (isempty (alpha2));
%! assert (size (w2), [2, 1]);

%!test
%! ## malformed calls: a message and six empty results, the session goes on
%! out = evalc ("[a, b, c, d, e, f] = QUELB (y, X, yt, Xt);");
%! usage = "Usage: [acc, pre, pre_value, alpha, beta, w] = QUELB(";
%! assert (strncmp (out, usage, numel (usage)));
%! assert (numel (strsplit (out, "\n")), 31);
%! assert (all (cellfun (@isempty, {a, b, c, d, e, f})));
%! out = evalc ("r = QUELB (single (y), X, yt, Xt, p);");
%! assert (out, "Error: label vector and instance matrix must be double\n");
%! out = evalc ("r = QUELB (y, full (X), yt, Xt, p, '-q');");
%! assert (out, "Error: instance matrix must be sparse\n");
%! out = evalc ("r = QUELB (y, X, yt, Xt, p, '-k 5 -q');");
%! assert (out, "Error: unknown kernel type (-k must be 0, 1, 2 or 3)\n");
%! out = evalc ("r = QUELB (y, X, yt, Xt, p, 3);");
%! refused = "Error: option string must be a character row\nUsage:";
%! assert (strncmp (out, refused, numel (refused)));
%! out = evalc ("r = QUELB (y, X, yt, Xt, [1 2], '-q');");
%! assert (out, "Error: parameters must be a double vector [lambda, mu, theta]\n");
%! out = evalc ("r = QUELB (zeros (6, 0), X, yt, Xt, p, '-q');");
%! assert (out, "Error: training label vector must be a column vector\n");
%! acc = QUELB (y, X, yt, Xt, p, '-q');
%! assert (acc, 1);

%!test
%! ## sparse labels and parameters are read as full (...) of them: the same
%! ## results bit for bit, and the same printed text (the trust-region
%! ## solver draws no random numbers, so two calls can be compared)
%! bits = @(r) cellfun (@(v) typecast (v(:), "uint64"), r, "UniformOutput", false);
%! ys = y;
%! ys(2) = 0;   # a label the sparse form does not store
%! ps = [10, 0.5, 0];
%! full_r = cell (1, 6);
%! sparse_r = cell (1, 6);
%! full_out = evalc ("[full_r{:}] = QUELB (ys, X, yt, Xt, ps, '-s 1');");
%! sparse_out = evalc ("[sparse_r{:}] = QUELB (sparse (ys), X, sparse (yt), Xt, sparse (ps), '-s 1');");
%! assert (sparse_out, full_out);
%! assert (isempty (strfind (full_out, "Error")));
%! assert (bits (sparse_r), bits (full_r));
%! assert (cellfun (@size, sparse_r, "UniformOutput", false), cellfun (@size, full_r, "UniformOutput", false));

%!test
%! ## each of the three alone as sparse, and the odd shapes a sparse input
%! ## can take: the results of full (...) of it, bit for bit, and the same
%! ## printed text (trust-region solver: no random numbers drawn)
%! bits = @(r) cellfun (@(v) typecast (v(:), "uint64"), r, "UniformOutput", false);
%! ## {training labels, test labels, parameters} given as full arrays, and
%! ## which of them the second call passes as sparse (...)
%! cases = {
%!   {y, yt, p, [true false false]}
%!   {y, yt, p, [false true false]}
%!   {y, yt, p, [false false true]}
%!   {[0; 1; 1; -1; 0; -1], [1; 0; 0; -1], p, [true true false]}   # unstored labels
%!   {y, yt, [10; 0.5; 0.2], [false false true]}                  # parameter column
%!   {y, yt, [10, 0.5, 0], [false false true]}                    # theta not stored
%!   {y, yt, [10, 0, 0.2, 7], [false false true]}                 # four values, mu not stored
%!   {y, yt, [10 0.2; 0.5 0], [false false true]}                 # values across columns
%! };
%! for c = 1:numel (cases)
%!   full_in = cases{c}(1:3);
%!   sparse_in = full_in;
%!   which = cases{c}{4};
%!   sparse_in(which) = cellfun (@sparse, full_in(which), "UniformOutput", false);
%!   full_r = cell (1, 6);
%!   sparse_r = cell (1, 6);
%!   full_out = evalc ("[full_r{:}] = QUELB (full_in{1}, X, full_in{2}, Xt, full_in{3}, '-s 1');");
%!   sparse_out = evalc ("[sparse_r{:}] = QUELB (sparse_in{1}, X, sparse_in{2}, Xt, sparse_in{3}, '-s 1');");
%!   assert (isempty (strfind (full_out, "Error")), sprintf ("case %d: %s", c, full_out));
%!   assert (strcmp (sparse_out, full_out), sprintf ("case %d: printed text differs", c));
%!   assert (isequal (bits (sparse_r), bits (full_r)), sprintf ("case %d: result bits differ", c));
%!   assert (cellfun (@size, sparse_r, "UniformOutput", false),
%!           cellfun (@size, full_r, "UniformOutput", false));
%! endfor

%!test
%! ## a sparse input is refused exactly where its full form is
%! refusals = {
%!   {y', yt, p, "Length of training label vector does not match # of training instances\n"}
%!   {y, yt(1:3), p, "Length of testing label vector does not match # of testing instances\n"}
%!   {y, yt, [1 2], "Error: parameters must be a double vector [lambda, mu, theta]\n"}
%! };
%! for c = 1:numel (refusals)
%!   [ty, tyt, tp, message] = refusals{c}{:};
%!   assert (evalc ("r = QUELB (ty, X, tyt, Xt, tp, '-q');"), message);
%!   assert (evalc ("r = QUELB (sparse (ty), X, sparse (tyt), Xt, sparse (tp), '-q');"), message);
%!   assert (size (r), [0, 0]);
%! endfor

%!test
%! ## fewer results than six
%! [acc, pre] = QUELB (y, X, yt, Xt, p, '-q');
%! assert (acc, 1);
%! assert (pre, yt);
%! QUELB (y, X, yt, Xt, p, '-q');
%! assert (ans, 1);

%!test
%! ## no test instances: empty columns, accuracy not a number
%! [acc, pre, pre_value] = QUELB (y, X, zeros (0, 1), sparse (2, 0), p, '-q');
%! assert (isnan (acc));
%! assert (size (pre), [0, 1]);
%! assert (size (pre_value), [0, 1]);

%!test
%! ## SVRG on thousands of features takes its logged dense pass, on threads;
%! ## one instance draws no random numbers, so two calls can be compared:
%! ## the thread count changes no bit of the weights or decision values
%! n = 5000;
%! Xs = sparse ((1:n)', 1, cos (1:n)' / 10);
%! Xst = sparse ([1; 7; 4000], [1; 2; 3], [0.5; -0.2; 1], n, 3);
%! old = getenv ("QUELB_THREADS");
%! unwind_protect
%!   setenv ("QUELB_THREADS", "1");
%!   [~, ~, v1, ~, ~, w1] = QUELB (1, Xs, [1; -1; 1], Xst, p, '-s 2 -t 40 -q');
%!   setenv ("QUELB_THREADS", "4");
%!   [~, ~, v4, ~, ~, w4] = QUELB (1, Xs, [1; -1; 1], Xst, p, '-s 2 -t 40 -q');
%! unwind_protect_cleanup
%!   setenv ("QUELB_THREADS", old);
%! end_unwind_protect
%! assert (any (w1 != 0));
%! assert (typecast (w4, "uint64"), typecast (w1, "uint64"));
%! assert (typecast (v4, "uint64"), typecast (v1, "uint64"));

%!test
%! ## help text beside the module
%! out = evalc ("help QUELB");
%! assert (! isempty (strfind (out, "QUELB  Train a margin-distribution classifier")));
%! assert (! isempty (strfind (out, "See also")));
