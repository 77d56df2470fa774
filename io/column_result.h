// The reader's own result of a parallel parse: the parts put together in
// column arrays (column_arrays.h), handed over as sparse_text_data.  The
// first part's arrays become the start of the result as they are.
#ifndef QUELB_COLUMN_RESULT_H
#define QUELB_COLUMN_RESULT_H

#include "column_arrays.h"
#include "parse_result.h"
#include "sparse_text.h"

namespace quelb_io {

class column_result : public parse_result
{
public:
	// *out receives the arrays on completion.
	explicit column_result(sparse_text_data *out) : out_(out) {}

	bool reserve(int64_t m, int64_t nnz) noexcept override;
	bool holds(int64_t m, int64_t nnz) const noexcept override;
	void copy(const text_part &part) noexcept override;
	bool takes_first() const noexcept override
	{
		return true;
	}
	void take_first(text_part *part) noexcept override;
	bool complete(int64_t m, int64_t nnz, int64_t d) noexcept override;

private:
	column_arrays all_;
	sparse_text_data *out_;
};

}  // namespace quelb_io

#endif
