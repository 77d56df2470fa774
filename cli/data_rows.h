// A data file's instances as the rows the core trains on and predicts
// from, read straight into them: the reader's checked parts are copied
// into the rows as they come (parse_result.h), so the program never holds
// the file's data twice.  The reader's checks, messages and parallel parse
// are those of read_sparse_text.
#ifndef QUELB_DATA_ROWS_H
#define QUELB_DATA_ROWS_H

#include <cstdint>
#include <cstdio>

#include "QUELB.h"
#include "parse_result.h"
#include "row_set.h"

// The rows themselves (l, n, x and their block) are a row_set; the
// reader grows its block as the parts arrive.
class data_rows : public quelb_io::parse_result, public row_set
{
public:
	int64_t nnz = 0;   // stored entries (the rows hold l more: the ends)
	double *y = nullptr;          // l labels
	double *x_norm = nullptr;     // dot(x[i], x[i]), once computed

	data_rows() = default;
	~data_rows() override;
	data_rows(const data_rows &) = delete;
	data_rows &operator=(const data_rows &) = delete;

	// Fills x_norm; false when out of memory.
	bool compute_norms();

	bool reserve(int64_t m, int64_t entries) noexcept override;
	bool holds(int64_t m, int64_t entries) const noexcept override;
	void copy(const quelb_io::text_part &part) noexcept override;
	bool complete(int64_t m, int64_t entries, int64_t d) noexcept override;

private:
	int64_t *start_ = nullptr;       // where each row begins in space, while reading
	int64_t capacity_m_ = 0, capacity_space_ = 0;
};

// prob's training set: the rows' counts, labels, rows and norms, and
// lambda, mu, theta.
void set_training_set(problem *prob, const data_rows &rows, const double parameters[3]);

// Reads a sparse text file into rows (on thread_count() threads unless
// `threads` is given); prints the reader's message to err and returns
// false when it cannot.  With `norms`, x_norm too.
bool read_data_rows(const char *path, data_rows *rows, bool norms, std::FILE *err, unsigned threads = 0);

#endif
