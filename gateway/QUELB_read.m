%QUELB_READ  Read a data file of lines "label index:value ..." for QUELB.
%   [label, instance] = QUELB_read('file')
%
%   reads a file in the common sparse text format, one instance a line:
%
%      label index:value index:value ...
%
%   with 1-based, strictly ascending indices; fields are separated by
%   spaces or tabs, and blank lines, trailing spaces and CRLF line ends are
%   tolerated.  Lines may be of any length.  Returns:
%
%   label    : a m*1 column vector, one label per non-blank line
%   instance : a d*m sparse matrix, each column is an instance (d is the
%              largest index in the file), ready for QUELB
%
%   Entries are kept as written.  A file that cannot be read, or a
%   malformed line (no label, an index that is 0, negative or not
%   ascending, a value that is not a number), prints one "Error: ..." line
%   naming the file and the line number, and returns empty results.
%
%   Example:
%      [y, X] = QUELB_read('demo/data/breast_cancer.train');
%      [y_test, X_test] = QUELB_read('demo/data/breast_cancer.test');
%      acc = QUELB(y, X, y_test, X_test, [10, 0.5, 0.5], '-q');
%
%   See also QUELB, QUELB_write.
