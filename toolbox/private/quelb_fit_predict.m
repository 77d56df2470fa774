function [acc, f, classes] = quelb_fit_predict (refusal, label, instance, test_label, test_instance, params, options)
%QUELB_FIT_PREDICT  Train on one set and predict another, any number of classes.
%   [ACC, F, CLASSES] = quelb_fit_predict(REFUSAL, LABEL, INSTANCE,
%       TEST_LABEL, TEST_INSTANCE, PARAMS, OPTIONS)
%   gives the test accuracy ACC (the fraction predicted right, over all
%   classes), the decision values F (one column per binary problem) and
%   the model's CLASSES.  Labels of +1 and -1 go through QUELB itself, as
%   before; any others through QUELB_train and QUELB_predict, which give
%   the same bits for +1/-1.  A refused call prints its message and raises
%   QUELB:refused with the text REFUSAL.
  if all(label == 1 | label == -1)
    [acc, ~, f] = QUELB(label, instance, test_label, test_instance, params, options);
    if isempty(acc)
      error('QUELB:refused', '%s', refusal);
    end
    classes = [-1; 1];
    return;
  end
  try
    model = QUELB_train(label, instance, params, options);
  catch err
    fprintf('%s\n', err.message);
    error('QUELB:refused', '%s', refusal);
  end
  quiet = '';
  if ~isempty(regexp([' ' options ' '], '\s-q\s', 'once'))
    quiet = '-q';
  end
  [~, f, acc] = QUELB_predict(test_label, test_instance, model, quiet);
  if isempty(acc)
    error('QUELB:refused', '%s', refusal);
  end
  classes = model.labels;
end
