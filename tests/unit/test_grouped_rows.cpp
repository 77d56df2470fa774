// Rows regrouped by chunks of features in place, and put back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "double_bits.h"
#include "fast/grouped_rows.h"
#include "test_problem.h"

namespace {

// Rows of every length up to 3 * per_row, some empty, some listing a
// feature twice in a row.
std::vector<sparse_row> varied_rows(int l, int n)
{
	std::vector<sparse_row> rows = random_rows(l, n, 12, 5, nullptr);
	for (size_t i = 0; i < rows.size(); i++)
	{
		// The empty case is tested first: rows 3, 10 and 17 lose their entries, rows 1, 6 and 11
		// get their first feature a second time, and row 31, which meets both conditions, ends up
		// empty. The repeated entry is -0.0, so a lost sign shows when bits are compared.
		if (i % 7 == 3)
			rows[i].clear();
		else if (i % 5 == 1 && !rows[i].empty())
			rows[i].insert(rows[i].begin() + 1, {rows[i][0].first, -0.0});
	}
	return rows;
}

TEST(GroupedRows, GroupsEveryEntryByChunkInRowOrderAndPutsTheRowsBack)
{
	const int n = 300;
	const std::vector<sparse_row> rows = varied_rows(9000, n);
	// Bounds count features from 0, chunk c being bounds[c] up to but not including bounds[c + 1].
	// The repeated 40 makes a chunk with no features, whose groups must be empty.
	const std::vector<std::vector<int>> chunkings = {{0, n}, {0, 1, 2, 150, n}, {0, 40, 40, 97, 200, 299, n}};
	for (int workers : {1, 2, 3, 8})
		for (const std::vector<int> &bounds : chunkings)
		{
			SCOPED_TRACE(std::to_string(workers) + " workers, " + std::to_string(bounds.size() - 1) + " chunks");
			test_problem tp(rows, std::vector<double>(rows.size(), 1.0), {}, {}, n);
			tp.lay_end_to_end();
			tp.packed[tp.packed.size() - 1].value = 2.5;  // an end's value comes back too
			const auto before = nodes_of(tp);
			// Declared outside the inner scope, so the pool outlives the grouped rows that were
			// given it.
			parallel_rows pool(workers);
			{
				grouped_rows g(tp.prob.x, tp.prob.l, n, bounds, pool);
				ASSERT_TRUE(g.grouped());
				ASSERT_EQ(g.first_row(0), 0);
				ASSERT_EQ(g.first_row(g.blocks()), tp.prob.l);
				// Even one worker must get several blocks here, otherwise the checks at block
				// borders would have nothing to test.
				ASSERT_GT(g.blocks(), 1);
				// Each block's groups hold its rows' entries of the chunk, in
				// row order, and their concatenation is every node.
				std::vector<std::pair<int, uint64_t>> seen;
				// A block is read chunk by chunk, so a row's entries arrive in pieces. Collecting
				// them by row joins the pieces again, in index order, because the chunks are
				// visited in ascending order.
				std::vector<std::vector<std::pair<int, uint64_t>>> by_row(tp.prob.l);
				for (int b = 0; b < g.blocks(); b++)
					for (int c = 0; c < g.chunks(); c++)
					{
						int last_row = -1;
						for (const grouped_entry *e = g.begin(b, c); e != g.end(b, c); e++)
						{
							// Node indexes start at 1: index 41 is feature 40, which the third
							// chunking puts in chunk 2 (40 to 96), not in the empty chunk 1.
							ASSERT_GE(e->index - 1, bounds[c]);
							ASSERT_LT(e->index - 1, bounds[c + 1]);
							ASSERT_GE(e->row, g.first_row(b));
							ASSERT_LT(e->row, g.first_row(b + 1));
							// Equal rows are allowed, since one row can have several entries in a
							// chunk.
							ASSERT_GE(e->row, last_row);
							last_row = e->row;
							by_row[e->row].push_back({e->index, bits(e->value)});
						}
					}
				for (auto &r : by_row)
				{
					seen.insert(seen.end(), r.begin(), r.end());
					seen.push_back({-1, 0});
				}
				// Grouped entries carry no row ends, so seen marks each end with value 0. The copy
				// gets the same zeros, while before keeps the real end values for the check after
				// the scope.
				std::vector<std::pair<int, uint64_t>> expected = before;
				for (auto &node : expected)
					if (node.first == -1)
						node.second = 0;
				EXPECT_EQ(seen, expected);
			}
			// Leaving the scope destroyed g, which must have restored every node, the 2.5 of the
			// last end included.
			EXPECT_EQ(nodes_of(tp), before);
		}
}

TEST(GroupedRows, LeavesRowsItCannotGroupAsTheyAre)
{
	// With n = 6 the valid indexes are 1 to 6, so the 7 and the 0 below each lie just outside.
	const int n = 6;
	struct
	{
		const char *name;
		std::vector<sparse_row> rows;
		bool end_to_end;
	} cases[] = {
		{"rows apart from one another", {{{1, 1.0}}, {{2, 1.0}}}, false},
		{"an index that goes down", {{{1, 1.0}}, {{4, 1.0}, {2, 1.0}}}, true},
		{"an index above n", {{{1, 1.0}, {7, 1.0}}}, true},
		{"an index of 0", {{{0, 1.0}, {3, 1.0}}}, true},
	};
	for (auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		test_problem tp(c.rows, std::vector<double>(c.rows.size(), 1.0), {}, {}, n);
		if (c.end_to_end)
			tp.lay_end_to_end();
		const auto before = nodes_of(tp);
		parallel_rows pool(2);
		grouped_rows g(tp.prob.x, tp.prob.l, n, {0, 3, n}, pool);
		EXPECT_FALSE(g.grouped());
		// g is still alive here, so a refusal must leave the nodes untouched; restoring them on
		// destruction would come too late.
		EXPECT_EQ(nodes_of(tp), before);
	}
}

} // namespace
