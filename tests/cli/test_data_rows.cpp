// The program's data files read straight into rows: the same instances,
// bit for bit, and the same refusals as the column reader, wherever the
// parallel parse cuts the text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "data_rows.h"
#include "sparse_text.h"
#include "splitmix.h"

namespace {

namespace fs = std::filesystem;

struct columns
{
	sparse_text_data data;
	sparse_text_status status;
	char message[sparse_text_message_size];
	columns() { init_sparse_text_data(&data); }
	~columns() { free_sparse_text_data(&data); }
};

struct rows_read
{
	data_rows rows;
	sparse_text_status status;
	char message[sparse_text_message_size];
};

void parse_columns(const std::string &text, columns *c, int64_t max_count = sparse_text_max_count)
{
	c->status = parse_sparse_text(text.data(), text.size(), "t", &c->data, c->message, sizeof c->message, 1,
	                              max_count);
}

void parse_rows(const std::string &text, unsigned threads, rows_read *r,
                int64_t max_count = sparse_text_max_count)
{
	r->status = parse_sparse_text(text.data(), text.size(), "t", &r->rows, r->message, sizeof r->message,
	                              threads, max_count);
}

// The rows hold the columns' instances: labels and values bit for bit,
// indices 1-based, each row ended by index -1.
void expect_rows_of(const data_rows &r, const sparse_text_data &d, const std::string &what)
{
	ASSERT_EQ(r.l, d.m) << what;
	EXPECT_EQ(r.n, d.d) << what;
	EXPECT_EQ(r.nnz, d.nnz) << what;
	ASSERT_NE(r.y, nullptr) << what;
	ASSERT_NE(r.x, nullptr) << what;
	EXPECT_EQ(memcmp(r.y, d.labels, size_t(d.m) * sizeof(double)), 0) << what;
	for (int64_t c = 0; c < d.m; c++)
	{
		const feature_node *row = r.x[c];
		for (int64_t k = d.jc[c]; k < d.jc[c + 1]; k++, row++)
		{
			ASSERT_EQ(row->index, d.ir[k] + 1) << what << ", instance " << c;
			ASSERT_EQ(memcmp(&row->value, &d.pr[k], sizeof(double)), 0) << what << ", instance " << c;
		}
		ASSERT_EQ(row->index, -1) << what << ", instance " << c;
	}
}

// Lines of every layout the reader takes: LF and CRLF, blank lines,
// labels alone, long lines (cut inside), odd values, no final line end.
std::string mixed_text(int lines, uint64_t seed)
{
	generator g{seed};
	const char *values[] = {"1", "-0", "4.9e-324", "1e308", "nan", "-inf", "0.1", "3"};
	std::string text;
	for (int i = 0; i < lines; ++i)
	{
		if (g.next() % 5 == 0)
			text += (g.next() & 1) ? " \t" : "";
		else
		{
			text += std::to_string(int(g.next() % 5) - 2);
			int64_t index = 0;
			for (uint64_t k = g.next() % 4 == 0 ? 40 : g.next() % 5; k > 0; --k)
			{
				index += 1 + int64_t(g.next() % 9);
				text += (g.next() % 3 == 0 ? "\t" : " ") + std::to_string(index) + ":" + values[g.next() % 8];
			}
		}
		if (i + 1 < lines)
			text += (g.next() & 1) ? "\r\n" : "\n";
	}
	return text;
}

TEST(DataRows, SameInstancesWhereverTheTextIsCut)
{
	const std::string text = mixed_text(30, 3);
	columns one;
	parse_columns(text, &one);
	ASSERT_EQ(one.status, sparse_text_ok) << one.message;
	ASSERT_GT(one.data.m, 20);
	// As many threads as bytes cut the text at every cut point.
	for (unsigned threads = 1; threads <= text.size() + 1; threads += threads < 40 ? 1 : 37)
	{
		rows_read r;
		parse_rows(text, threads, &r);
		ASSERT_EQ(r.status, sparse_text_ok) << r.message;
		expect_rows_of(r.rows, one.data, std::to_string(threads) + " threads");
	}
	for (const std::string blank : {"", "\n", " \r\n\t\n"})
	{
		rows_read r;
		parse_rows(blank, 3, &r);
		ASSERT_EQ(r.status, sparse_text_ok);
		EXPECT_EQ(r.rows.l, 0);
		EXPECT_EQ(r.rows.n, 0);
	}
}

TEST(DataRows, SameInstancesFromAFileWhateverTheThreads)
{
	const std::string text = mixed_text(20000, 8);
	columns one;
	parse_columns(text, &one);
	ASSERT_EQ(one.status, sparse_text_ok) << one.message;
	const fs::path p = fs::temp_directory_path() / ("quelb_rows_" + std::to_string(uintptr_t(&one)) + ".txt");
	FILE *f = fopen(p.string().c_str(), "wb");
	ASSERT_NE(f, nullptr);
	ASSERT_EQ(fwrite(text.data(), 1, text.size(), f), text.size());
	fclose(f);
	for (unsigned threads : {0u, 1u, 2u, 7u, 16u})
	{
		data_rows rows;
		ASSERT_TRUE(read_data_rows(p.string().c_str(), &rows, true, stderr, threads));
		expect_rows_of(rows, one.data, "file, " + std::to_string(threads) + " threads");
		for (int i = 0; i < rows.l; i++)
		{
			const double expected = dot(rows.x[i], rows.x[i]);
			ASSERT_EQ(memcmp(&rows.x_norm[i], &expected, sizeof expected), 0) << i;
		}
	}
	fs::remove(p);
}

// The column reader's refusal, word for word, whatever the threads: bad
// lines early and late, and the count limits, which only the parts put
// together in order can tell.
TEST(DataRows, SameRefusalsAsTheColumnReader)
{
	struct refusal_case
	{
		std::string text;
		int64_t max_count;
	};
	const std::string good = mixed_text(400, 5) + "\n";
	const refusal_case cases[] = {
		{"1 3:1 2:1\n" + good, sparse_text_max_count},
		{good + "x 1:1\n" + good, sparse_text_max_count},
		{good + good + "1 1:1e999", sparse_text_max_count},
		{good + "1 1:1 2:1 2:1\n", sparse_text_max_count},
		{good + "1 99999999999:1\n", sparse_text_max_count},
		{good, 100},
		{"1 1:1\n\n1 1:1 2:1\n1\n \n1 1:1\n", 3},
		{"1 1:1\n\n1 1:1 2:1\n1\n \n1 1:1\n", 2},
	};
	for (const refusal_case &c : cases)
	{
		columns one;
		parse_columns(c.text, &one, c.max_count);
		ASSERT_NE(one.status, sparse_text_ok);
		for (unsigned threads : {1u, 2u, 3u, 7u, 16u, 64u})
		{
			rows_read r;
			parse_rows(c.text, threads, &r, c.max_count);
			EXPECT_EQ(r.status, one.status) << one.message << ", " << threads << " threads";
			EXPECT_STREQ(r.message, one.message) << threads << " threads";
		}
	}
	data_rows rows;
	testing::internal::CaptureStderr();
	EXPECT_FALSE(read_data_rows("no/such/file", &rows, false, stderr));
	EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Error: cannot open no/such/file: ", 0), 0u);
}

// Rows that cannot grow: the read stops with the reader's message, at any
// point of the parse, and what was held is released (the sanitizer build
// sees a leak).
class rows_with_room_for : public data_rows
{
public:
	explicit rows_with_room_for(int grows) : grows_(grows) {}
	bool reserve(int64_t m, int64_t entries) noexcept override
	{
		return holds(m, entries) || (grows_-- > 0 && data_rows::reserve(m, entries));
	}

private:
	int grows_;
};

TEST(DataRows, NoRoomForTheRowsIsOutOfMemory)
{
	const std::string text = mixed_text(3000, 9);
	for (unsigned threads : {1u, 4u, 16u})
	{
		// Each refusal to grow comes later in the parse, until the rows fit.
		int grows = 0;
		for (;; grows++)
		{
			ASSERT_LT(grows, 100) << threads << " threads: never enough room";
			rows_with_room_for rows(grows);
			char message[sparse_text_message_size];
			const sparse_text_status s =
				parse_sparse_text(text.data(), text.size(), "t", &rows, message, sizeof message, threads);
			if (s == sparse_text_ok)
				break;
			EXPECT_EQ(s, sparse_text_no_memory) << grows << " grows, " << threads << " threads";
			EXPECT_STREQ(message, "Error: t: out of memory");
		}
		EXPECT_GT(grows, 0);
	}
}

}  // namespace
