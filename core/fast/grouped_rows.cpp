// Rows regrouped by chunks of features, in place (grouped_rows.h).
#include "fast/grouped_rows.h"

#include <algorithm>
#include <atomic>
#include <cstring>

static_assert(sizeof(grouped_entry) == sizeof(feature_node), "an entry takes the place of a row's node");

namespace {

// Nodes of a block at least: a block's scratch (1 MiB) stays in a core's
// cache while it is regrouped, and a block's rows' sums stay there while
// its products are formed.
const int64_t BLOCK_NODES = 65536;

} // namespace

grouped_rows::grouped_rows(feature_node *const *x, int l, int n, const std::vector<int> &bounds,
                           parallel_rows &pool)
	: x_(x), pool_(pool), l_(l), chunks_((int)bounds.size() - 1)
{
	if (l <= 0 || chunks_ < 1 || chunks_ > 0xFFFF)
		return;
	// Rows in ascending places first, so that the blocks can be cut by
	// the distances between row starts; the rows' own checks then go
	// with counting the groups.
	for (int i = 0; i + 1 < l; i++)
		if ((uintptr_t)x[i + 1] <= (uintptr_t)x[i])
			return;
	chunk_of_.reset(new uint16_t[(size_t)std::max(n, 1)]);
	for (int c = 0; c < chunks_; c++)
		for (int j = bounds[(size_t)c]; j < bounds[(size_t)c + 1]; j++)
			chunk_of_[(size_t)j] = (uint16_t)c;
	const feature_node *last = x[l - 1];
	while (last->index != -1)
		last++;
	cut_blocks(last + 1 - x[0]);
	std::atomic<bool> ok{true};
	pool.run(blocks(), [&](int b, int) {
		if (!count_block(b, n))
			ok.store(false, std::memory_order_relaxed);
	});
	if (!ok)
		return;
	const int workers = pool.workers();
	scratch_.reset(new feature_node[(size_t)(block_room_ * workers)]);
	cursor_.reset(new feature_node *[(size_t)(block_room_ * workers)]);
	at_.reset(new int64_t[(size_t)(chunks_ + 1) * workers]);
	entries_ = reinterpret_cast<grouped_entry *>(x[0]);
	pool.run(blocks(), [&](int b, int worker) { group_block(b, worker); });
	grouped_ = true;
}

grouped_rows::~grouped_rows()
{
	if (grouped_)
		pool_.run(blocks(), [&](int b, int worker) { restore_block(b, worker); });
}

// The places of block b's groups, counted while its rows are checked: they
// lie end to end, with indices in 1..n that never go down, so that a row's
// entries, taken chunk by chunk, come in row order.  False if they do not.
bool grouped_rows::count_block(int b, int n)
{
	int64_t *const start = &start_[(size_t)b * (chunks_ + 2)];
	const feature_node *const block_end = x_[0] + block_node_[(size_t)b + 1];
	for (int i = first_row(b); i < first_row(b + 1); i++)
	{
		const feature_node *p = x_[i];
		for (int previous = 1; p->index != -1; p++)
		{
			if (p->index < previous || p->index > n)
				return false;
			previous = p->index;
			start[chunk_of_[(size_t)p->index - 1] + 1]++;
		}
		if (p + 1 != (i + 1 < first_row(b + 1) ? x_[i + 1] : block_end))
			return false;
	}
	start[chunks_ + 1] = first_row(b + 1) - first_row(b);
	start[0] = block_node_[(size_t)b];
	for (int c = 0; c <= chunks_; c++)
		start[c + 1] += start[c];
	return true;
}

// Blocks of consecutive rows, each of BLOCK_NODES nodes or more (the last
// one excepted); scratch room for the largest.
void grouped_rows::cut_blocks(int64_t total_nodes)
{
	first_row_.assign(1, 0);
	block_node_.assign(1, 0);
	const feature_node *const begin = x_[0];
	for (int r0 = 0; r0 < l_;)
	{
		int r1 = r0 + 1;
		while (r1 < l_ && x_[r1] - x_[r0] < BLOCK_NODES)
			r1++;
		const int64_t to = r1 < l_ ? x_[r1] - begin : total_nodes;
		block_room_ = std::max(block_room_, to - block_node_.back());
		first_row_.push_back(r1);
		block_node_.push_back(to);
		r0 = r1;
	}
	start_.assign((size_t)blocks() * (chunks_ + 2), 0);
}

// The block's nodes into scratch, then each entry into its chunk's group
// and each end into the group of ends, in row order.
void grouped_rows::group_block(int b, int worker)
{
	const int64_t from = block_node_[(size_t)b], to = block_node_[(size_t)b + 1];
	feature_node *const scratch = scratch_.get() + (size_t)worker * block_room_;
	std::memcpy(scratch, x_[0] + from, sizeof(feature_node) * (size_t)(to - from));
	const int64_t *const start = &start_[(size_t)b * (chunks_ + 2)];
	int64_t *const at = at_.get() + (size_t)worker * (chunks_ + 1);
	std::copy(start, start + chunks_ + 1, at);
	int32_t row = first_row(b);
	for (int64_t k = 0; k < to - from; k++)
	{
		const feature_node &node = scratch[k];
		const grouped_entry e{node.index, row, node.value};
		if (node.index == -1)
		{
			std::memcpy(entries_ + at[chunks_]++, &e, sizeof e);
			row++;
		}
		else
			std::memcpy(entries_ + at[chunk_of_[(size_t)node.index - 1]]++, &e, sizeof e);
	}
}

// Each row's entries back from the groups in chunk order, its end last.
void grouped_rows::restore_block(int b, int worker)
{
	const int64_t from = block_node_[(size_t)b], to = block_node_[(size_t)b + 1];
	grouped_entry *const scratch = reinterpret_cast<grouped_entry *>(scratch_.get() + (size_t)worker * block_room_);
	std::memcpy((void *)scratch, entries_ + from, sizeof(grouped_entry) * (size_t)(to - from));
	const int r0 = first_row(b), r1 = first_row(b + 1);
	feature_node **const cursor = cursor_.get() + (size_t)worker * block_room_;
	for (int r = r0; r < r1; r++)
		cursor[r - r0] = x_[r];
	for (int64_t k = 0; k < to - from; k++)
	{
		const grouped_entry &e = scratch[k];
		const feature_node node{e.index, e.value};
		std::memcpy(cursor[e.row - r0]++, &node, sizeof node);
	}
}
