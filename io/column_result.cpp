/*
 * Gathers parsed parts in one set of column arrays, by copying or by adopting the first part's
 * blocks, then hands the blocks to the caller's record.
 */
#include "column_result.h"

#include "line_parse.h"

namespace quelb_io {

bool column_result::reserve(int64_t m, int64_t nnz) noexcept
{
	return all_.reserve_instances(m) && all_.reserve_entries(nnz);
}

bool column_result::holds(int64_t m, int64_t nnz) const noexcept
{
	return m <= all_.capacity_m && nnz <= all_.capacity_nnz;
}

void column_result::copy(const text_part &part) noexcept
{
	part.copy_into(&all_);
}

void column_result::take_first(text_part *part) noexcept
{
	all_.take(&part->arrays);
}

bool column_result::complete(int64_t m, int64_t nnz, int64_t d) noexcept
{
	// Copying parts leaves the counts alone and hand_over trims to them, so they are set first.
	all_.data.m = m;
	all_.data.nnz = nnz;
	all_.data.d = d;
	return all_.hand_over(out_);
}

}  // namespace quelb_io
