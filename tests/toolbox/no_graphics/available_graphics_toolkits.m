function toolkits = available_graphics_toolkits ()
  ## Test stand-in: a session with no graphics toolkit at all.
  toolkits = cell (1, 0);
end
