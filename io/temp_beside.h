// The new file that is to replace a target, made in the target's folder so
// that a rename can put it in place.
//
// Where the system offers it (Linux's O_TMPFILE, with /proc mounted) the
// file has no name while it is written: however the process ends, killed
// or past a file size limit, it leaves nothing behind.  It gets a name
// only once complete, just before the rename.  Elsewhere it is a hidden
// file ".NAME.PID-N-T" from the start.  Such names of processes that no
// longer run (a kill in between) are removed by the next output beside the
// same target; those of a live process, this one included, are left.
#ifndef QUELB_TEMP_BESIDE_H
#define QUELB_TEMP_BESIDE_H

namespace quelb_io {

// Creates the file, with the permissions a new file gets, after removing
// the stale temporaries beside `target`.  Returns its descriptor, with
// *name null for an unnamed file or its malloc'd name; -1 with errno set
// when nothing could be created.
int create_beside(const char *target, char **name) noexcept;

// Gives the unnamed file open as `fd` a hidden name beside `target`
// (malloc'd in *name).  0, or -1 with errno set.
int name_beside(int fd, const char *target, char **name) noexcept;

}  // namespace quelb_io

#endif
