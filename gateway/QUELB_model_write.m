%QUELB_MODEL_WRITE  Save a model from QUELB_train as a model file.
%   QUELB_model_write('file', model)
%
%   writes the model (a structure from QUELB_train or QUELB_model_read) to
%   a text file that QUELB_model_read and the command-line program
%   (quelb predict) read back with every bit of every number, on every
%   build (Linux, Windows).  The README describes the format: a first line
%   "QUELB model 1", one line per setting, the class labels, then the
%   weights of a linear model or the kept training instances of a kernel
%   model, and a last line "end"; every double is written in the shortest
%   form that reads back to the same bits.
%
%   The file is written to a temporary beside it and renamed over it, so a
%   failed write leaves an existing file as it was.  A link is followed to
%   the file it names, which is replaced (the link stays); a read-only
%   file is refused.  A structure that is no
%   valid model, or a file that cannot be written, raises an error with
%   the reason; nothing is written then.
%
%   Example:
%      model = QUELB_train(y, X, [10, 0.5, 0.5], '-k 2 -q');
%      QUELB_model_write('breast_cancer.model', model);
%
%   The structure's fields (help QUELB_train describes each): solver,
%   kernel, degree, gamma, coef0, eps, times, parameters, nr_feature,
%   nr_instance, labels, w, SVs, sv_coef, sv_label, sv_index, idle,
%   idle_index, prob_A and prob_B (the probability estimates' sigmoids,
%   empty for a model trained without -b 1; the file then has no
%   "probability" line); a model trained with a bias (-B) has the field
%   bias last.
%
%   See also QUELB_model_read, QUELB_train, QUELB_predict.
