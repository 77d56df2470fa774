function quelb_write_text (caller, file, text)
%QUELB_WRITE_TEXT  Write TEXT to FILE without ever losing the old FILE.
%   The text goes to a new file beside FILE, every step checked, and that
%   file is renamed over FILE only when it holds every byte; on any failure
%   FILE is as it was, the new file is removed and an error names FILE.
%   A FILE that exists but is not a plain file (a device, a pipe) is
%   written in place and never removed.
  is_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if isfolder(file)
    error('QUELB:io', '%s: cannot open %s for writing: it is a folder', caller, file);
  end
  if is_octave
    % A link is followed, so that the file it names is replaced.
    [info, err] = lstat(file);
    if err == 0 && S_ISLNK(info.mode)
      file = canonicalize_file_name(file);
    end
  end
  if ~plain_or_new(file, is_octave)
    write_special(caller, file, text, is_octave);
    return;
  end

  [folder, name, ext] = fileparts(file);
  if isempty(folder)
    folder = '.';
  end
  % A hidden name of its own beside the target (tempname's own folder
  % argument falls back to the system's folder where this one is missing).
  [~, unique] = fileparts(tempname());
  temp = fullfile(folder, ['.' name ext '.' unique]);
  [fid, msg] = fopen(temp, 'w');
  if fid < 0
    error('QUELB:io', '%s: cannot open %s for writing: %s', caller, file, msg);
  end
  ok = write_checked(fid, temp, text, is_octave);
  if ok
    ok = replace(temp, file, is_octave);
  end
  if ~ok
    remove(temp, is_octave);
    error('QUELB:io', '%s: cannot write %s (it is left as it was)', caller, file);
  end
end

function ok = plain_or_new (file, is_octave)
  if is_octave
    [info, err] = stat(file);
    ok = err ~= 0 || S_ISREG(info.mode);
  else
    f = java.io.File(file);
    ok = ~f.exists() || f.isFile();
  end
end

% Writes the text to the open file fid at path and closes it: true when
% every step succeeded and the closed file holds every byte (Octave drops
% the error of a write that only its final flush attempts).
function ok = write_checked (fid, path, text, is_octave)
  ok = fwrite(fid, text, 'char') == numel(text);
  if is_octave
    ok = fflush(fid) == 0 && ok;
  end
  [~, errnum] = ferror(fid);
  ok = errnum == 0 && ok;
  ok = fclose(fid) == 0 && ok;
  if ok && is_octave
    [info, err] = stat(path);
    ok = err == 0 && info.size == numel(text);
  elseif ok
    listing = dir(path);
    ok = numel(listing) == 1 && listing.bytes == numel(text);
  end
end

function ok = replace (temp, file, is_octave)
  if is_octave
    ok = rename(temp, file) == 0;
  else
    ok = movefile(temp, file, 'f');
  end
end

function remove (path, is_octave)
  if is_octave
    [~, err] = stat(path);
    if err == 0
      unlink(path);
    end
  elseif exist(path, 'file')
    delete(path);
  end
end

% A device or a pipe.  Octave cannot see a failed write there (it drops
% the error of its final flush), so it writes a checked temporary file and
% copies that in with copyfile, which reports a failed write; MATLAB writes
% in place.  The target is never removed.
function write_special (caller, file, text, is_octave)
  if is_octave
    temp = tempname();
    fid = fopen(temp, 'w');
    ok = fid >= 0 && write_checked(fid, temp, text, true);
    if ok
      ok = copyfile(temp, file);
    end
    remove(temp, true);
  else
    [fid, msg] = fopen(file, 'w');
    if fid < 0
      error('QUELB:io', '%s: cannot open %s for writing: %s', caller, file, msg);
    end
    ok = fwrite(fid, text, 'char') == numel(text);
    [~, errnum] = ferror(fid);
    ok = fclose(fid) == 0 && errnum == 0 && ok;
  end
  if ~ok
    error('QUELB:io', '%s: cannot write %s', caller, file);
  end
end
