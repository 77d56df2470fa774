## msg = raised_message (f): the message of the error that calling the
## function handle F raises ("" when it raises none), its output silenced.
function msg = raised_message (f)
  msg = "";
  try
    evalc ("f ();");
  catch err
    msg = err.message;
  end_try_catch
endfunction
