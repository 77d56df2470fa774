## b = bits (v): the bits of every element of the double array V, a column.
function b = bits (v)
  b = typecast (v(:), "uint64");
endfunction
