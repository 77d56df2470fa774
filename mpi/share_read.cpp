// Reading a share of a data file (share_read.h).
#include "share_read.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "parse_result.h"
#include "sparse_text.h"

namespace {

const int64_t unknown_size = -1;

// The file's size in bytes; unknown_size for one that cannot be measured
// (a pipe, say, which then is read by rank 0 alone).
int64_t file_size(const char *path)
{
	struct stat st;
	if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
		return unknown_size;
	return (int64_t)st.st_size;
}

// The first line start at or after `at`: `at` itself when a line ends just
// before it, else the byte after the next '\n' (size when there is none).
int64_t line_start(const char *path, int64_t at, int64_t size)
{
	if (at <= 0)
		return 0;
	std::FILE *f = std::fopen(path, "rb");
	if (f == nullptr)
		return size;
	int64_t pos = at - 1;
	int64_t found = size;
	if (fseeko(f, (off_t)pos, SEEK_SET) == 0)
		for (int c; (c = std::fgetc(f)) != EOF; pos++)
			if (c == '\n')
			{
				found = pos + 1;
				break;
			}
	std::fclose(f);
	return found < size ? found : size;
}

// The line ends in [begin, end) of the file.
int64_t count_lines(const char *path, int64_t begin, int64_t end)
{
	std::FILE *f = std::fopen(path, "rb");
	if (f == nullptr || fseeko(f, (off_t)begin, SEEK_SET) != 0)
	{
		if (f)
			std::fclose(f);
		return 0;
	}
	int64_t lines = 0;
	char buffer[1 << 16];
	for (int64_t left = end - begin; left > 0;)
	{
		const size_t want = left < (int64_t)sizeof buffer ? (size_t)left : sizeof buffer;
		const size_t got = std::fread(buffer, 1, want, f);
		if (got == 0)
			break;
		for (size_t k = 0; k < got; k++)
			lines += buffer[k] == '\n';
		left -= (int64_t)got;
	}
	std::fclose(f);
	return lines;
}

// The reader numbers the lines of a range from 1: "Error: <path> line N:
// ..." becomes the file's line N + before.
std::string file_line_message(const char *message, const char *path, int64_t before)
{
	const std::string head = std::string("Error: ") + path + " line ";
	if (std::strncmp(message, head.c_str(), head.size()) != 0)
		return message;
	char *rest;
	const long long line = std::strtoll(message + head.size(), &rest, 10);
	if (rest == message + head.size() || *rest != ':')
		return message;
	return head + std::to_string(line + before) + rest;
}

} // namespace

bool read_share(communicator &comm, const char *path, data_rows *rows, share_layout *layout, std::FILE *err)
{
	const int K = comm.size(), r = comm.rank();
	int64_t size = comm.first() ? file_size(path) : 0;
	comm.broadcast_bytes(&size, sizeof size, 0);

	// Rank r's range begins at the first line start at or after r/K of the
	// file and ends where rank r+1's begins.
	int64_t begin = 0;
	if (size != unknown_size)
		begin = line_start(path, (int64_t)((double)size * r / K), size);
	else if (r > 0)
		begin = INT64_MAX;
	const std::vector<int64_t> begins = comm.gather(begin);
	const int64_t end = r + 1 < K ? begins[(size_t)r + 1] : (size != unknown_size ? size : INT64_MAX);
	if (begin > end)
		begin = end;

	// An empty range past rank 0 holds nothing to read (rank 0 always
	// reads, so that a missing file is refused as the reader refuses it).
	char message[sparse_text_message_size] = "";
	sparse_text_status status = sparse_text_ok;
	if (r == 0 || begin < end)
		status = read_sparse_text_range(path, (uint64_t)begin, (uint64_t)end, rows, message, sizeof message);

	// The first refused share in rank order is the first refused line of
	// the file: its message goes out, its line counted from the file's start.
	const int64_t refused = comm.min(status == sparse_text_ok ? K : r);
	if (refused < K)
	{
		const int64_t lines = r < refused ? count_lines(path, begin, end) : 0;
		const std::vector<int64_t> counts = comm.gather(lines);
		int64_t before = 0;
		for (int64_t q = 0; q < refused; q++)
			before += counts[(size_t)q];
		std::string text = r == refused ? file_line_message(message, path, before) : std::string();
		comm.broadcast(&text, (int)refused);
		if (comm.first())
			fprintf(err, "%s\n", text.c_str());
		return false;
	}

	const std::vector<int64_t> counts = comm.gather(rows->l);
	layout->total = 0;
	layout->offset = 0;
	for (int q = 0; q < K; q++)
	{
		if (q < r)
			layout->offset += counts[(size_t)q];
		layout->total += counts[(size_t)q];
	}
	layout->n = (int)comm.max(rows->n);
	layout->entries = comm.sum(rows->nnz);
	if (layout->total > sparse_text_max_count)
	{
		if (comm.first())
			fprintf(err, "Error: %s: more than %" PRId64 " instances\n", path, sparse_text_max_count);
		return false;
	}
	return true;
}
