// Whether two paths name one file, so that writing the one would destroy
// the other.
#ifndef QUELB_SAME_FILE_H
#define QUELB_SAME_FILE_H

namespace quelb_io {

// True for the same path as written, and for two paths of existing files
// with the same device and inode (on Windows: volume and file index), as
// for a link, a hard link or another spelling of the path.
bool same_file(const char *a, const char *b) noexcept;

}  // namespace quelb_io

#endif
