// The training core's sparse rows, built once from a matrix that holds one
// instance per row: compressed sparse rows (every stored entry kept, as the
// module keeps every entry a host's sparse matrix stores) or a dense array
// (its non-zero entries, as a host's conversion to sparse keeps them).
#ifndef QUELB_PY_CORE_ROWS_H
#define QUELB_PY_CORE_ROWS_H

#include <cstdint>
#include <memory>

#include "QUELB.h"
#include "row_set.h"

// The core's rows: l instances of n features (row_set.h).
typedef row_set core_rows;

// The builders read the caller's memory without the interpreter lock, so
// the caller's other threads may write it meanwhile: each value is read
// once, and every bound the rows are written by comes from memory of their
// own.  Rows built from an array being written may hold anything, but
// nothing is read or written out of bounds.

// Compressed sparse rows with 0-based column indices, ascending within each
// row: l + 1 index pointers, stored column indices and values.  Throws
// std::invalid_argument for sizes of 2^31 or more and for a structure that
// is not compressed sparse rows with ascending indices below n within the
// stored entries.  Throws std::bad_alloc when memory runs out.
template <class Index>
void rows_from_csr(const Index *indptr, const Index *indices, const double *data, int64_t l,
                   int64_t n, int64_t stored, core_rows *out);

// A dense l-by-n array in row-major order.  Throws std::invalid_argument
// for sizes of 2^31 or more, std::bad_alloc when memory runs out.
void rows_from_dense(const double *a, int64_t l, int64_t n, core_rows *out);

// dot(x[i], x[i]) for every row.
std::unique_ptr<double[]> squared_norms(const core_rows &rows);

#endif
