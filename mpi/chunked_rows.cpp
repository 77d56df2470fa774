// The rows grouped by chunks of features (chunked_rows.h).
#include "chunked_rows.h"

#include <cstring>
#include <new>

static_assert(sizeof(chunk_entry) == sizeof(feature_node), "an entry takes the place of a row's node");

chunked_rows::chunked_rows(data_rows *rows, int n, int width, int64_t block_nodes)
	: width_(width > 0 ? width : 1), chunks_(n > 0 ? (n + width_ - 1) / width_ : 1)
{
	const int l = rows->l;
	block_first_row_.push_back(0);
	if (l == 0)
		return;
	// The rows lie end to end from x[0], each ended by its end node; the
	// entries of a block take the place of its nodes, ends left out.
	feature_node *space = rows->x[0];
	entries_ = reinterpret_cast<chunk_entry *>(space);
	std::vector<feature_node> scratch;
	std::vector<int64_t> count((size_t)chunks_);
	int64_t written = 0;
	for (int r0 = 0; r0 < l;)
	{
		int r1 = r0;
		int64_t nodes = 0;
		while (r1 < l && (nodes < block_nodes || r1 == r0))
		{
			const feature_node *p = rows->x[r1];
			while (p->index != -1)
				p++;
			nodes += p - rows->x[r1] + 1;
			r1++;
		}
		const feature_node *from = rows->x[r0];
		scratch.assign(from, from + nodes);
		std::fill(count.begin(), count.end(), 0);
		for (const feature_node &e : scratch)
			if (e.index != -1)
				count[(size_t)((e.index - 1) / width_)]++;
		// The groups' places, then the entries in row order into them.
		std::vector<int64_t> at((size_t)chunks_);
		for (int c = 0; c < chunks_; c++)
		{
			start_.push_back(written);
			at[(size_t)c] = written;
			written += count[(size_t)c];
		}
		start_.push_back(written);
		int row = r0;
		for (const feature_node &e : scratch)
		{
			if (e.index == -1)
			{
				row++;
				continue;
			}
			const chunk_entry ce{e.index, row, e.value};
			std::memcpy(entries_ + at[(size_t)((e.index - 1) / width_)]++, &ce, sizeof ce);
		}
		block_first_row_.push_back(r1);
		r0 = r1;
	}
}
