## r = reference_block (file, header)
## The verbose run of the case HEADER ("case <options> | <lambda> <mu>
## <theta>") in the reference record FILE (tests/reference): r.options,
## r.params (the three numbers as written), r.text (what the call printed)
## and the results' bits (r.acc, r.pre, r.pre_value, r.alpha, r.beta, r.w,
## uint64 columns).
function r = reference_block (file, header)
  lines = strsplit (fileread (file), "\n");
  k = find (strcmp (lines, header), 1);
  assert (! isempty (k), "no block '%s' in %s", header, file);
  parts = strsplit (header(6:end), " | ");
  r.options = parts{1};
  r.params = strsplit (parts{2}, " ");
  assert (strcmp (lines{k + 1}, "run verbose"));
  count = sscanf (lines{k + 2}, "text %d");
  pieces = lines(k + 3:k + 2 + count);
  assert (all (cellfun (@(p) p(1) == "|" && ! any (p == "\\"), pieces)),
          "escaped text in block '%s'", header);
  r.text = strjoin (cellfun (@(p) p(2:end), pieces, "UniformOutput", false), "\n");
  k += 3 + count;
  for name = {"acc", "pre", "pre_value", "alpha", "beta", "w"}
    shape = sscanf (lines{k}, [name{1} " %d %d"]);
    words = strsplit (strjoin (lines(k + 1:k + ceil (prod (shape) / 4)), " "), " ");
    words = words(! cellfun (@isempty, words));
    r.(name{1}) = cellfun (@hex_bits, words(:));
    k += 1 + ceil (prod (shape) / 4);
  endfor
endfunction

## Sixteen hex digits to the uint64 they spell.
function b = hex_bits (word)
  b = bitor (bitshift (uint64 (hex2dec (word(1:8))), 32), uint64 (hex2dec (word(9:16))));
endfunction
