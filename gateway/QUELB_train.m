%QUELB_TRAIN  Train a margin-distribution classifier and keep the model.
%   model = QUELB_train(training_label, training_instance,
%       [lambda, mu, theta], 'QUELB_options')
%   model = QUELB_train(..., 'QUELB_options', instance_weights)
%
%   trains as QUELB does (the same data conventions, options, checks,
%   messages and training output) and returns the model as a structure,
%   for QUELB_predict, the host's own save/load and QUELB_model_write.
%   No test set is given and no accuracy line is printed.
%   Unlike QUELB, which takes the real parts, it refuses complex labels,
%   instances or parameters with a message.
%
%   input:
%   training_label    : a m*1 column vector of finite labels
%   training_instance : a d*m sparse matrix, each column is an instance
%   lambda, mu, theta : parameters, as for QUELB
%   QUELB_options     : those of QUELB (-s -k -d -g -c -e -t -q), and
%   -B bias           : with bias > 0 every instance gets one more feature
%                       of value bias, training and prediction alike (an
%                       intercept, as the common linear tools have it);
%                       linear kernel only: ignored with a kernel.
%                       Default -1: none.
%   -b 1              : fit probability estimates as well (-b 0, the
%                       default, fits none)
%   -wLABEL weight    : the weight of every instance of
%                       class LABEL (repeatable, as in -w1 5 -w-1 0.5;
%                       other classes weigh 1)
%   instance_weights  : optional, a m*1 vector of finite weights >= 0, or
%                       [] for none
%
%   weights:
%   a weight c_i >= 0 (class weight times instance weight) multiplies
%   instance i's loss, in every binary problem:
%      1/2 |w|^2 + C1 sum c_i (z_i - (1-theta))^2 + C2 sum c_i (...)^2
%   with C1 and C2 as without weights (C1 counts all m instances); in the
%   dual solver instance i's diagonal terms are divided by c_i, and an
%   instance of weight 0 keeps alpha = beta = 0.  A class weight whose
%   label no instance has is named in a warning and not used.
%
%   classes:
%   labels that are all +1 or -1 give QUELB's own binary problem.  Any
%   other two labels give one problem with the larger label as the
%   positive class.  With K > 2 labels, one-vs-rest: K problems, class k
%   (+1) against all the others (-1), in ascending label order; each is
%   announced by a line "Class <label> against the rest (<k> of <K>)".
%   The problems train one after another in that order, drawing from one
%   random sequence, so a call continues it just as K consecutive QUELB
%   calls would.  NaN or infinite labels are refused with a message.
%
%   model (a 1-by-1 structure; P is 1 with one or two classes, else K):
%   solver      : the solver type (-s)
%   kernel      : the kernel type (-k)
%   degree      : the polynomial degree (-d)
%   gamma       : the kernel gamma used (its default 1/d applied)
%   coef0       : the kernel constant (-c)
%   eps         : the stopping tolerance (-e)
%   times       : the SVRG passes per outer iteration (-t)
%   parameters  : [lambda, mu, theta] as given
%   nr_feature  : d, the rows of the training instance matrix
%   nr_instance : m, the training instances
%   labels      : the class labels, ascending (a column; {-1; +1} for
%                 QUELB's own problem)
%   w           : linear kernel: the d*P weights, one column per problem;
%                 with -B the (d+1)*P weights, the last row that of the
%                 bias feature; empty with a kernel
%   SVs         : a kernel: the training instances whose coefficient is
%                 not zero in at least one problem, a d*nSV sparse matrix,
%                 one per column, in training order; empty (d*0) when linear
%   sv_coef     : a nSV*P matrix: problem k's coefficient alpha - beta of
%                 each column of SVs
%   sv_label    : a nSV*1 column: the class label of each column of SVs
%                 (its side in problem k is +1 for class k, else -1)
%   sv_index    : a nSV*1 column: the 1-based training position of each
%                 column of SVs, ascending
%   idle        : a kernel: the other training instances (coefficient zero
%                 in every problem), a d*nIdle sparse matrix in training
%                 order; kept so that a kernel value that is not finite
%                 (Inf or NaN in the data) gives the prediction QUELB gives
%   idle_index  : a nIdle*1 column: the 1-based training positions of idle
%   bias        : only in a model trained with -B bias (bias > 0, linear):
%                 the bias feature's value.  The decision value of x is
%                 then w(1:d,k)' * x + w(d+1,k) * bias.  A structure
%                 without it, or with a value not above 0, has no bias
%                 (the field comes after prob_A and prob_B)
%   prob_A      : with -b 1 a P*1 column, problem k's sigmoid
%                 1 / (1 + exp(prob_A(k) f + prob_B(k))) of its decision
%                 value f; empty (0*0) without -b 1
%   prob_B      : the sigmoids' B, as prob_A
%
%   Probability estimates (-b 1): each problem's sigmoid is fitted to the
%   decision values of a 5-fold cross-validation of that problem on the
%   training set (each fold trained as the problem is, the classes spread
%   evenly over the folds).  The cross-validation prints nothing and draws
%   from a generator of its own, so the model itself, the text printed and
%   the random sequence of later calls are those of a training without -b,
%   and the same call gives the same sigmoids.  It costs five trainings
%   per problem.
%
%   Exactness: for labels +1/-1,
%      [pre, pre_value, acc] = QUELB_predict(yt, Xt, QUELB_train(y, X, p, opts))
%   gives the bits of [acc, pre, pre_value] = QUELB(y, X, yt, Xt, p, opts)
%   run in a fresh session, and prints the same text.
%
%   A call that trains no model (a malformed call, a refused option or
%   data set, not enough memory) raises an error carrying the message,
%   or, where QUELB prints the usage or an import message, after printing
%   it; no model is returned.
%
%   Example:
%      [y, X] = QUELB_read('demo/data/breast_cancer.train');
%      model = QUELB_train(y, X, [10, 0.5, 0.5], '-k 2 -q');
%      save('model.mat', 'model');
%      model = QUELB_train(y, X, [10, 0.5, 0.5], '-s 1 -b 1 -q');
%      weighted = QUELB_train(y, X, [10, 0.5, 0.5], '-s 1 -w1 5 -q');
%
%   See also QUELB_predict, QUELB_model_write, QUELB_model_read, QUELB.
