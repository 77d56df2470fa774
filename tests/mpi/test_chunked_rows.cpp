// The rows grouped by chunks of features: for blocks of one row, of a few
// and of all, and chunks of one feature, of a few and of all, block b's
// group of chunk c holds exactly its rows' entries in that chunk, in row
// order and with their rows; empty rows and an empty share included.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chunked_rows.h"
#include "data_rows.h"
#include "parse_result.h"
#include "sparse_text.h"

namespace {

struct expected_entry
{
	int index, row;
	double value;
};

void read_rows(const std::string &text, data_rows *rows)
{
	char message[sparse_text_message_size];
	ASSERT_EQ(parse_sparse_text(text.data(), text.size(), "rows", rows, message, sizeof message, 1,
	                            sparse_text_max_count),
	          sparse_text_ok)
		<< message;
}

TEST(ChunkedRows, EachGroupHoldsItsBlocksEntriesOfItsChunkInRowOrder)
{
	const std::string text = "1 1:0.5 3:1.5 7:2\n-1\n1 2:-1 3:4 4:5 5:6 9:7\n-1 9:8\n\n1 6:9\n-1 1:10 9:11\n";
	const int n = 9;
	for (int width : {1, 2, 4, 9})
		for (int64_t block_nodes : {1, 5, 1000})
		{
			data_rows rows;
			read_rows(text, &rows);
			ASSERT_EQ(rows.l, 6);
			// What each (block, chunk) group must hold, from the rows.
			std::vector<std::vector<expected_entry>> by_row((size_t)rows.l);
			for (int i = 0; i < rows.l; i++)
				for (const feature_node *p = rows.x[i]; p->index != -1; p++)
					by_row[(size_t)i].push_back({p->index, i, p->value});
			const chunked_rows grouped(&rows, n, width, block_nodes);
			ASSERT_EQ(grouped.chunks(), (n + width - 1) / width);
			ASSERT_EQ(grouped.first_row(0), 0);
			ASSERT_EQ(grouped.first_row(grouped.blocks()), 6);
			if (block_nodes == 1)
			{
				EXPECT_EQ(grouped.blocks(), 6);
			}
			for (int b = 0; b < grouped.blocks(); b++)
				for (int c = 0; c < grouped.chunks(); c++)
				{
					std::vector<expected_entry> want;
					for (int i = grouped.first_row(b); i < grouped.first_row(b + 1); i++)
						for (const expected_entry &e : by_row[(size_t)i])
							if ((e.index - 1) / width == c)
								want.push_back(e);
					const chunk_entry *e = grouped.begin(b, c);
					ASSERT_EQ(grouped.end(b, c) - e, (long)want.size()) << "block " << b << " chunk " << c;
					for (const expected_entry &w : want)
					{
						EXPECT_EQ(e->index, w.index);
						EXPECT_EQ(e->row, w.row);
						EXPECT_EQ(e->value, w.value);
						e++;
					}
				}
		}
}

TEST(ChunkedRows, AnEmptyShareHasNoBlocks)
{
	data_rows rows;
	const chunked_rows grouped(&rows, 10, 4);
	EXPECT_EQ(grouped.blocks(), 0);
	EXPECT_EQ(grouped.chunks(), 3);
}

} // namespace
