// Reading and writing the common sparse text format:
//
//     label index:value index:value ...
//
// one instance per line, 1-based strictly ascending indices.  Fields are
// separated by spaces or tabs; blank lines (empty or only spaces and tabs),
// leading and trailing spaces and a '\r' before the line end (CRLF files) are
// tolerated.  Lines of any length are accepted: the reader holds no
// fixed-size line buffer.
//
// Numbers (labels and values) are read in decimal notation exactly as strtod
// reads it in the "C" locale, but independently of the current locale: an
// optional sign, digits with an optional point, an optional exponent, and
// "inf", "infinity", "nan", "nan(...)" in any case.  A token must be a number
// as a whole ("1.5x" is refused).  Conversion is correctly rounded, so it
// yields the same double as strtod.  Values that underflow become the
// subnormal or signed zero strtod gives; values beyond the double range are
// refused.  Hexadecimal floats are refused.  Indices are plain decimal
// digits, 1 to 2147483647.  Entries are kept as written, zeros included.
//
// The matrix is stored in compressed-column form with one instance per
// column, as MATLAB and Octave hold sparse matrices: the entries of column c
// are ir[jc[c]] .. ir[jc[c+1]-1] (0-based rows, index - 1, ascending) with the
// values pr[...] at the same positions.
//
// No function throws.  Every failure returns a status other than
// sparse_text_ok and writes a one-line message without a trailing newline
// that names the file and, for a problem in the text or in the structure
// written, the 1-based line number, e.g.
//     Error: data.txt line 12: indices not ascending (index 3 after 5)
#ifndef QUELB_SPARSE_TEXT_H
#define QUELB_SPARSE_TEXT_H

#include <cstddef>
#include <cstdint>

enum sparse_text_status
{
	sparse_text_ok = 0,
	sparse_text_open_failed,    // the file cannot be opened or created
	sparse_text_io_failed,      // a read or write failed (disk full, ...)
	sparse_text_malformed,      // a line does not follow the format
	sparse_text_too_large,      // a count or an index beyond 2^31 - 1
	sparse_text_no_memory,      // an allocation failed
	sparse_text_bad_matrix      // write: inconsistent labels or matrix
};

// Room for any message the functions below write (longer file names are
// cut short).
const size_t sparse_text_message_size = 1024;

// Largest index, instance count and entry count accepted: the module counts
// in signed 32-bit integers.
const int64_t sparse_text_max_count = 2147483647;

// The result of a read.  Every array is allocated with malloc; after a
// successful read none of them is null (an empty array still has a block),
// so they can be copied without special cases.  Release with
// free_sparse_text_data.
struct sparse_text_data
{
	int64_t m;       // instances: non-blank lines, one column each
	int64_t d;       // rows: the largest index seen, 0 without entries
	int64_t nnz;     // stored entries, jc[m]
	double *labels;  // m labels
	int64_t *jc;     // m + 1 column starts, jc[0] = 0
	int64_t *ir;     // nnz rows, 0-based, ascending within a column
	double *pr;      // nnz values
};

// Sets every count to 0 and every array to null.
void init_sparse_text_data(sparse_text_data *data) noexcept;

// Frees the arrays and reinitialises the record; a null or already empty
// record is fine.
void free_sparse_text_data(sparse_text_data *data) noexcept;

// Reads the file at `path` into *data, which is overwritten without being
// freed first.  On failure *data is left empty (nothing allocated) and the
// message is written to `message` (of `message_size` bytes; may be null).
sparse_text_status read_sparse_text(const char *path, sparse_text_data *data,
                                    char *message, size_t message_size) noexcept;

// The same over `length` bytes in memory; `name` stands for the file name in
// messages.
sparse_text_status parse_sparse_text(const char *text, size_t length, const char *name,
                                     sparse_text_data *data,
                                     char *message, size_t message_size) noexcept;

// Both parse in parallel: a text is cut at line ends into one part per
// thread, a file into parts as it is read, and the parts are parsed at the
// same time (a small input by the calling thread alone).  The number of
// threads is the project's rule, thread_count() (QUELB_THREADS, else the
// CPUs this process may run on); 1 runs the one-thread path.  The result,
// or the message, is the same whatever the number of threads.
// These forms take the number of threads (0: the default choice) and, for
// parse_sparse_text, the limit on the instance and entry counts in place of
// sparse_text_max_count; they exist for tests.
sparse_text_status read_sparse_text(const char *path, sparse_text_data *data,
                                    char *message, size_t message_size, unsigned threads) noexcept;
sparse_text_status parse_sparse_text(const char *text, size_t length, const char *name,
                                     sparse_text_data *data, char *message, size_t message_size,
                                     unsigned threads, int64_t max_count) noexcept;

// Writes m instances, one line per column of the d-by-m matrix (jc, ir, pr),
// with numbers in their shortest form that reads back to the same double.
// The structure is checked before the file is created: jc[0] = 0, jc
// non-decreasing, rows below d and ascending within each column, d and m and
// the entry count within sparse_text_max_count; arrays may be null only when
// they hold nothing.  The file is replaced only once written whole: on a
// failure an existing file is as it was (see safe_output.h, which also
// says how a device or a pipe is written).  Row indices come as int64_t
// (Octave's mwIndex) or size_t (MATLAB's).
sparse_text_status write_sparse_text(const char *path, const double *labels,
                                     const int64_t *jc, const int64_t *ir, const double *pr,
                                     int64_t d, int64_t m,
                                     char *message, size_t message_size) noexcept;
sparse_text_status write_sparse_text(const char *path, const double *labels,
                                     const size_t *jc, const size_t *ir, const double *pr,
                                     int64_t d, int64_t m,
                                     char *message, size_t message_size) noexcept;

#endif
