%QUELB  Train a margin-distribution classifier and predict a test set.
%   [acc, pre, pre_value, alpha, beta, w] = QUELB(training_label,
%       training_instance, testing_label, testing_instance,
%       [lambda, mu, theta], 'QUELB_options')
%
%   trains a binary classifier on the training set, predicts every test
%   instance, prints its progress and the test accuracy, and returns:
%
%   input:
%   training_label    : a m*1 column vector of +1 and -1
%   training_instance : a d*m sparse matrix, each column is an instance
%   testing_label     : a m_test*1 column vector
%   testing_instance  : a d*m_test sparse matrix, each column is an instance
%   lambda, mu, theta : parameters (margins below 1-theta and above
%                       1+theta are penalised; mu weighs the upper side)
%   Complex inputs are taken by their real parts: the imaginary parts are
%   ignored without a message (QUELB_train, QUELB_predict and QUELB_write
%   refuse complex data instead).
%
%   QUELB_options:
%   -s type: set type of solver (default 0)
%      0 -- Coordinate Descent (dual)
%      1 -- Trust Region (primal)
%      2 -- SVRG (primal)
%   -k kernel_type: set type of kernel function (default 0)
%      0 -- linear     : u'*v
%      1 -- polynomial : (gamma*u'*v + coef0)^degree
%      2 -- RBF        : exp(-gamma*|u-v|^2)
%      3 -- sigmoid    : tanh(gamma*u'*v + coef0)
%      (kernels are used with solver 0 only)
%   -d degree  : set degree in kernel function (default 3)
%   -g gamma   : set gamma in kernel function (default 1/num_features)
%   -c coef0   : set coef0 in kernel function (default 0)
%   -t times   : set the times to scan data for SVRG in each outer
%                iteration (default 1)
%   -e epsilon : set tolerance of termination criterion (default 0.1)
%   -q         : quiet mode (no outputs)
%
%   output:
%   accuracy   : testing accuracy, a fraction between 0 and 1
%   pre        : predicted labels for testing instances
%   pre_value  : predicted values for testing instances
%   alpha      : dual solution (with a kernel; else empty)
%   beta       : dual solution (with a kernel; else empty)
%   w          : primal solution for linear kernel only (else empty)
%
%   A malformed call prints the usage or an "Error: ..." line and returns
%   six empty results.
%
%   Example:
%      acc = QUELB(y, X, y_test, X_test, [1, 0.5, 0.2], '-s 1 -q');
%
%   In the source tree, demo/QUELB_demo.m runs every solver on the bundled
%   breast cancer data (scripts/demo.sh builds the modules and runs it).
%
%   See also QUELB_read, QUELB_write, QUELB_cv, QUELB_grid, QUELB_margins.
