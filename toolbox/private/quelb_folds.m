function fold = quelb_folds (label, k, seed)
%QUELB_FOLDS  Stratified fold assignment drawn from a seed.
%   FOLD = quelb_folds(LABEL, K, SEED) gives each instance a fold from 1
%   to K.  Within each class (in ascending label order) the instances are
%   put in a random order and dealt round the folds, each class starting
%   where the previous one stopped, so every fold holds floor(m/K) or
%   ceil(m/K) instances and each class is spread over the folds to within
%   one instance.
%
%   The order comes from a 32-bit linear congruential generator of our
%   own, in exact double arithmetic, so the folds depend on SEED alone:
%   the same on MATLAB and Octave, and neither reading nor changing the
%   state of rand.
  m = numel(label);
  a = 1664525;
  c = 1013904223;
  modulus = 4294967296;
  % a * s + c stays below 2^53 for every s < 2^32: no rounding.
  s = mod(seed, modulus);
  for i = 1:4
    s = mod(a * s + c, modulus);
  end
  key = zeros(m, 1);
  for i = 1:m
    s = mod(a * s + c, modulus);
    key(i) = s;
  end

  fold = zeros(m, 1);
  classes = unique(label);
  offset = 0;
  for j = 1:numel(classes)
    members = find(label == classes(j));
    [~, order] = sort(key(members));
    members = members(order);
    n = numel(members);
    fold(members) = mod(offset + (0:n-1)', k) + 1;
    offset = mod(offset + n, k);
  end
end
