%QUELB_MODEL_READ  Read a model file into a model structure.
%   model = QUELB_model_read('file')
%
%   reads a model file written by QUELB_model_write or by the command-line
%   program (quelb train) and returns the structure QUELB_train returns
%   (its fields are described in help QUELB_train), ready for
%   QUELB_predict.  Every number reads back with the bits it was written
%   with, so predictions are those of the model as it was trained.
%
%   A file that cannot be opened, is malformed or is cut short raises an
%   error naming the file, the line and the reason, for example
%      model.txt line 14: support position 7 is not after 9
%
%   Example:
%      model = QUELB_model_read('breast_cancer.model');
%      [pre, value, acc] = QUELB_predict(y_test, X_test, model);
%
%   The structure's fields (help QUELB_train describes each): solver,
%   kernel, degree, gamma, coef0, eps, times, parameters, nr_feature,
%   nr_instance, labels, w, SVs, sv_coef, sv_label, sv_index, idle,
%   idle_index, prob_A and prob_B (the probability estimates' sigmoids,
%   empty for a model trained without -b 1; the file then has no
%   "probability" line); a model trained with a bias (-B) has the field
%   bias last.
%
%   See also QUELB_model_write, QUELB_train, QUELB_predict.
