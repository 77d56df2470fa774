%QUELB_PREDICT  Predict a test set with a model from QUELB_train.
%   [predicted_label, decision_value, accuracy, probability] = QUELB_predict(
%       testing_label, testing_instance, model, 'QUELB_options')
%
%   predicts every test instance with the model, and with known labels
%   prints QUELB's accuracy line "Accuracy = <percent>% (<correct>/<m>)".
%
%   input:
%   testing_label    : a m*1 column vector, or [] when the labels are
%                      unknown (then no accuracy line is printed)
%   testing_instance : a d*m sparse matrix, each column is an instance;
%                      features beyond the model's are zero to the
%                      model, and one "Warning: ..." line says when the
%                      instances hold any (also with -q)
%   model            : a structure from QUELB_train or QUELB_model_read
%                      (also after save and load)
%   QUELB_options    : -q quiet mode (no accuracy line)
%
%   output:
%   predicted_label : a m*1 column vector of class labels
%   decision_value  : with one or two classes a m*1 column (the positive
%                     class when >= 0); with K > 2 classes a m*K matrix,
%                     one column per class in ascending label order, and
%                     the label is the class with the largest value (ties
%                     to the smaller label)
%   accuracy        : the fraction of labels predicted exactly, between 0
%                     and 1; NaN when testing_label is empty
%   probability     : a m*K matrix (K classes, ascending; K = 2 for
%                     QUELB's own problem): each class's probability, for
%                     a model trained with -b 1.  Two classes: the
%                     sigmoid of the decision value for the larger label,
%                     1 minus it for the other; K > 2: each class's
%                     sigmoid divided by their sum.  Asked of a model
%                     without probabilities, the call is refused.
%
%   For labels +1/-1 the results and the printed text are bit for bit
%   those of QUELB after the same training (see QUELB_train), but for the
%   warning line about features beyond the model's.
%
%   A malformed call, complex labels or instances, a structure that is no
%   valid model or a test set that cannot be read prints the usage or one
%   "Error: ..." line and returns empty results.
%
%   Example:
%      model = QUELB_train(y, X, [10, 0.5, 0.5], '-q');
%      [pre, pre_value, acc] = QUELB_predict(y_test, X_test, model);
%      pre = QUELB_predict([], X_new, model, '-q');
%      model = QUELB_train(y, X, [10, 0.5, 0.5], '-b 1 -q');
%      [pre, pre_value, acc, prob] = QUELB_predict(y_test, X_test, model);
%
%   See also QUELB_train, QUELB_model_read, QUELB.
