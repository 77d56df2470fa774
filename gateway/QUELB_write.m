%QUELB_WRITE  Write labels and instances to a data file for QUELB.
%   QUELB_write('file', label, instance)
%   count = QUELB_write('file', label, instance)
%
%   writes one line per instance in the common sparse text format:
%
%      label index:value index:value ...
%
%   label    : a m*1 column vector of doubles
%   instance : a d*m sparse double matrix, each column is an instance
%
%   Every stored entry of a column is written, in ascending index order,
%   and numbers take the shortest form that reads back to the same double,
%   so QUELB_read returns exactly what was written.  An existing file is
%   replaced, but only once the new text is written whole: a write that
%   fails (a full disk, say) leaves it as it was.  With one result, returns
%   the number of instances written.
%
%   A dense, complex or non-double instance matrix, a label vector whose
%   length differs from the number of columns, or a file that cannot be
%   written prints one "Error: ..." line and writes nothing (the result is
%   then empty).
%
%   Example:
%      [y, X] = QUELB_read('demo/data/breast_cancer.train');
%      QUELB_write('first_ten.txt', y(1:10), X(:, 1:10));
%
%   See also QUELB, QUELB_read.
