// The file a path names once its symbolic links are followed, for a writer
// that replaces that file rather than the link.
#ifndef QUELB_LINK_TARGET_H
#define QUELB_LINK_TARGET_H

namespace quelb_io {

// `path` with the links of its last component followed, however many in a
// chain, each relative one taken from the folder of the link that holds
// it; the name of a file that does not exist yet is returned as it is.
// Malloc'd; null with errno set: ELOOP for a chain of more than 40 links
// (a loop), ENOMEM.  On Windows a copy of `path`.
char *link_target(const char *path) noexcept;

}  // namespace quelb_io

#endif
