// Read speed of the sparse text reader against reading the file's bytes.
//
// Generates (deterministically) a file of 10^7 stored entries in a
// temporary directory with the library's writer: 100000 instances of 100
// entries each, ascending indices below about 400, values with ten
// significant digits in (-1, 1) as in scaled data.  Then times, median of
// three runs each, fread of the whole file in 4 MiB pieces into one reused
// buffer, and read_sparse_text of the same file: first with the file in the
// page cache, then (on Linux) with the file dropped from the cache before
// each read, so that its bytes come from the disk.  Prints sizes, times,
// MB/s and the ratios, and checks that the data read back bit for bit.
//
// Usage: read_bench [entries]   (default 10000000)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "sparse_text.h"

namespace {

namespace fs = std::filesystem;

struct generator
{
	uint64_t state;
	uint64_t next()
	{
		uint64_t z = (state += 0x9E3779B97F4A7C15ull);
		z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
		z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
		return z ^ (z >> 31);
	}
};

double seconds_since(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median3(double a, double b, double c)
{
	return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Drops the file from the page cache (Linux), so that the next read comes
// from the disk; false where that is not possible.
bool evict(const char *path)
{
#if defined(__linux__)
	int fd = open(path, O_RDONLY);
	if (fd < 0)
		return false;
	bool ok = fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
	close(fd);
	return ok;
#else
	(void)path;
	return false;
#endif
}

// Reads every byte of the file; returns the count, or -1.
long long read_raw(const char *path, std::vector<char> *buffer)
{
	FILE *f = fopen(path, "rb");
	if (f == nullptr)
		return -1;
	long long total = 0;
	for (size_t n; (n = fread(buffer->data(), 1, buffer->size(), f)) > 0;)
		total += (long long)n;
	fclose(f);
	return total;
}

}  // namespace

int main(int argc, char **argv)
{
	const int64_t entries = argc > 1 ? atoll(argv[1]) : 10000000;
	const int64_t per_instance = 100;
	const int64_t m = (entries + per_instance - 1) / per_instance;

	std::vector<double> labels(static_cast<size_t>(m)), pr;
	std::vector<int64_t> jc(static_cast<size_t>(m) + 1), ir;
	pr.reserve(size_t(entries));
	ir.reserve(size_t(entries));
	generator g{20240611};
	int64_t d = 0;
	for (int64_t c = 0; c < m; ++c)
	{
		labels[size_t(c)] = (g.next() & 1) ? 1 : -1;
		int64_t row = -1;
		for (int64_t k = 0; k < per_instance && int64_t(pr.size()) < entries; ++k)
		{
			row += 1 + int64_t(g.next() % 7);
			ir.push_back(row);
			// Ten significant digits in (-1, 1).
			int64_t digits = int64_t(g.next() % 19999999999ull) - 9999999999ll;
			pr.push_back(double(digits) / 1e10);
		}
		d = std::max(d, row + 1);
		jc[size_t(c) + 1] = int64_t(pr.size());
	}

	std::error_code ec;
	fs::path dir = fs::temp_directory_path(ec) / ("quelb_read_bench_" + std::to_string(g.next() % 1000000));
	fs::create_directories(dir, ec);
	if (ec)
	{
		fprintf(stderr, "cannot create a temporary directory: %s\n", ec.message().c_str());
		return 1;
	}
	const std::string path = (dir / "bench.txt").string();
	char message[sparse_text_message_size];

	auto start = std::chrono::steady_clock::now();
	if (write_sparse_text(path.c_str(), labels.data(), jc.data(), ir.data(), pr.data(), d, m, message,
	                      sizeof message)
	    != sparse_text_ok)
	{
		fprintf(stderr, "%s\n", message);
		fs::remove_all(dir, ec);
		return 1;
	}
	double write_time = seconds_since(start);
	const double mb = double(fs::file_size(path, ec)) / 1e6;

	std::vector<char> buffer(size_t(4) << 20);
	bool same = true, failed = false;
	// One timed read of each kind; `cold` first drops the file from the
	// page cache.
	auto time_raw = [&](bool cold) {
		if (cold)
			evict(path.c_str());
		auto t0 = std::chrono::steady_clock::now();
		failed = failed || read_raw(path.c_str(), &buffer) < 0;
		return seconds_since(t0);
	};
	auto time_parse = [&](bool cold) {
		if (cold)
			evict(path.c_str());
		sparse_text_data data;
		auto t0 = std::chrono::steady_clock::now();
		sparse_text_status s = read_sparse_text(path.c_str(), &data, message, sizeof message);
		double t = seconds_since(t0);
		if (s != sparse_text_ok)
		{
			fprintf(stderr, "%s\n", message);
			failed = true;
			return t;
		}
		// Everything reads back as written, bit for bit.
		same = same && data.m == m && data.nnz == int64_t(pr.size()) && data.d == d
		       && memcmp(data.labels, labels.data(), labels.size() * sizeof(double)) == 0
		       && memcmp(data.jc, jc.data(), jc.size() * sizeof(int64_t)) == 0
		       && memcmp(data.ir, ir.data(), ir.size() * sizeof(int64_t)) == 0
		       && memcmp(data.pr, pr.data(), pr.size() * sizeof(double)) == 0;
		free_sparse_text_data(&data);
		return t;
	};

	read_raw(path.c_str(), &buffer);  // into the page cache
	double raw[3], parse[3], raw_cold[3], parse_cold[3];
	for (int run = 0; run < 3; ++run)
	{
		raw[run] = time_raw(false);
		parse[run] = time_parse(false);
	}
	const bool can_evict = evict(path.c_str());
	if (can_evict)
		for (int run = 0; run < 3; ++run)
		{
			raw_cold[run] = time_raw(true);
			parse_cold[run] = time_parse(true);
		}
	fs::remove_all(dir, ec);
	if (failed)
		return 1;

	printf("file: %lld instances, %lld stored entries, d = %lld, %.1f MB\n", (long long)m,
	       (long long)pr.size(), (long long)d, mb);
	printf("hardware threads:         %7u\n", std::thread::hardware_concurrency());
	printf("write_sparse_text:        %7.3f s  %7.1f MB/s\n", write_time, mb / write_time);
	auto report = [&](const char *what, const double *r, const double *p) {
		double t_raw = median3(r[0], r[1], r[2]), t_parse = median3(p[0], p[1], p[2]);
		printf("%s, median of 3:\n", what);
		printf("  raw fread:              %7.3f s  %7.1f MB/s\n", t_raw, mb / t_raw);
		printf("  read_sparse_text:       %7.3f s  %7.1f MB/s  %.1f M entries/s\n", t_parse,
		       mb / t_parse, double(pr.size()) / t_parse / 1e6);
		printf("  ratio read/raw:         %7.1f\n", t_parse / t_raw);
	};
	report("file in the page cache", raw, parse);
	if (can_evict)
		report("file dropped from the page cache before each read", raw_cold, parse_cold);
	printf("read back identical: %s\n", same ? "yes" : "NO");
	return same ? 0 : 1;
}
