// Speed and peak memory of the sparse text reader.
//
// Generates (deterministically) two files of the same 10^7 stored entries
// with the library's writer, in a temporary directory: "rows", 100000
// instances of 100 entries each, and "long lines", two instances of half
// the entries each.  Indices ascend by 1 to 7, values have ten significant
// digits in (-1, 1) as in scaled data.  For each file it times fread of the
// whole file in 4 MiB pieces into one reused buffer, then reads the file
// with read_sparse_text in a fresh child process per run (this program
// again, with --read-once), which reports the time of the call, its peak
// resident memory and a checksum of the arrays.  The checksum must be the
// one of the generated data.  First with the file in the page cache, then
// (on Linux) with the file dropped from the cache before each read.
//
// The peak is held against a budget: the arrays returned plus 25% plus
// 64 MiB.  With --against PROGRAM, the runs alternate with those of
// PROGRAM --read-once, another build of this benchmark (say, of an older
// reader), and the medians of both and their ratio are printed: one run,
// one machine state, for both.
//
// Usage: read_bench [entries] [--runs N] [--against PROGRAM]
//        read_bench --read-once FILE   (prints "seconds peak_bytes checksum")
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "process_memory.h"
#include "sparse_text.h"
#include "splitmix.h"

namespace {

namespace fs = std::filesystem;

double seconds_since(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	const size_t n = v.size();
	return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Peak resident memory of this process in bytes (Linux: VmHWM).
long long peak_resident()
{
	long long kib = status_kib("VmHWM:");
	if (kib < 0)
	{
		struct rusage u;
		if (getrusage(RUSAGE_SELF, &u) == 0)
			kib = u.ru_maxrss;
	}
	return kib < 0 ? -1 : kib * 1024;
}

// A checksum of the arrays of a data set, word by word.
struct checksum
{
	uint64_t h = 0x243F6A8885A308D3ull;

	void add(const void *bytes, size_t count)
	{
		const unsigned char *p = static_cast<const unsigned char *>(bytes);
		size_t i = 0;
		for (; i + 8 <= count; i += 8)
		{
			uint64_t w;
			memcpy(&w, p + i, 8);
			h = (h ^ w) * 0x100000001B3ull;
			h ^= h >> 29;
		}
		for (; i < count; ++i)
			h = (h ^ p[i]) * 0x100000001B3ull;
	}
};

uint64_t checksum_of(int64_t m, int64_t d, int64_t nnz, const double *labels, const int64_t *jc,
                     const int64_t *ir, const double *pr)
{
	checksum c;
	const int64_t counts[3] = {m, d, nnz};
	c.add(counts, sizeof counts);
	c.add(labels, size_t(m) * sizeof(double));
	c.add(jc, size_t(m + 1) * sizeof(int64_t));
	c.add(ir, size_t(nnz) * sizeof(int64_t));
	c.add(pr, size_t(nnz) * sizeof(double));
	return c.h;
}

// Bytes of the arrays a read of m instances and nnz entries returns.
double returned_bytes(int64_t m, int64_t nnz)
{
	return double(m) * 8 + double(m + 1) * 8 + double(nnz) * 16;
}

// --read-once: one read, its time, this process's peak and the checksum.
int read_once(const char *path)
{
	char message[sparse_text_message_size];
	sparse_text_data data;
	auto t0 = std::chrono::steady_clock::now();
	sparse_text_status s = read_sparse_text(path, &data, message, sizeof message);
	const double t = seconds_since(t0);
	const long long peak = peak_resident();
	if (s != sparse_text_ok)
	{
		fprintf(stderr, "%s\n", message);
		return 1;
	}
	printf("%.6f %lld %" PRIu64 "\n", t, peak,
	       checksum_of(data.m, data.d, data.nnz, data.labels, data.jc, data.ir, data.pr));
	free_sparse_text_data(&data);
	return 0;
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

// A generated data set, written to `path`; only its sizes and checksum
// are kept.
struct bench_file
{
	const char *name = "";
	std::string path;
	int64_t m = 0, d = 0, nnz = 0;
	uint64_t sum = 0;
	double mb = 0, write_time = 0;
};

bool generate(bench_file *file, int64_t entries, int64_t per_instance)
{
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
	char message[sparse_text_message_size];
	auto start = std::chrono::steady_clock::now();
	if (write_sparse_text(file->path.c_str(), labels.data(), jc.data(), ir.data(), pr.data(), d, m,
	                      message, sizeof message)
	    != sparse_text_ok)
	{
		fprintf(stderr, "%s\n", message);
		return false;
	}
	file->write_time = seconds_since(start);
	std::error_code ec;
	file->mb = double(fs::file_size(file->path, ec)) / 1e6;
	file->m = m;
	file->d = d;
	file->nnz = int64_t(pr.size());
	file->sum = checksum_of(m, d, file->nnz, labels.data(), jc.data(), ir.data(), pr.data());
	return true;
}

// One child read: PROGRAM --read-once FILE.
struct child_run
{
	bool ok = false;
	double seconds = 0;
	long long peak = -1;
	uint64_t sum = 0;
};

child_run run_child(const std::string &program, const std::string &path)
{
	child_run r;
	const std::string command = "'" + program + "' --read-once '" + path + "'";
	FILE *p = popen(command.c_str(), "r");
	if (p == nullptr)
		return r;
	r.ok = fscanf(p, "%lf %lld %" SCNu64, &r.seconds, &r.peak, &r.sum) == 3;
	r.ok = pclose(p) == 0 && r.ok;
	return r;
}

// The runs of one reader on one file in one cache state.
struct series
{
	std::vector<double> seconds, peaks;
	bool same = true, failed = false;

	void add(const child_run &r, uint64_t expected)
	{
		if (!r.ok)
		{
			failed = true;
			return;
		}
		seconds.push_back(r.seconds);
		peaks.push_back(double(r.peak));
		same = same && r.sum == expected;
	}
};

std::string self_path(const char *argv0)
{
	std::error_code ec;
	fs::path p = fs::read_symlink("/proc/self/exe", ec);
	return ec ? std::string(argv0) : p.string();
}

void print_series(const char *who, const series &s, const bench_file &f, double t_raw, double budget)
{
	const double t = median(s.seconds), peak = median(s.peaks);
	printf("  %-22s %7.3f s  %7.1f MB/s  %5.1f M entries/s  read/raw %5.1f  peak %7.1f MiB (%s budget)%s\n",
	       who, t, f.mb / t, double(f.nnz) / t / 1e6, t / t_raw, peak / 1048576.0,
	       peak <= budget ? "within" : "OVER", s.same ? "" : "  CHECKSUM DIFFERS");
}

}  // namespace

int main(int argc, char **argv)
{
	if (argc == 3 && strcmp(argv[1], "--read-once") == 0)
		return read_once(argv[2]);

	int64_t entries = 10000000;
	int runs = 5;
	std::string against;
	for (int i = 1; i < argc; ++i)
	{
		if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
			runs = std::max(1, atoi(argv[++i]));
		else if (strcmp(argv[i], "--against") == 0 && i + 1 < argc)
			against = argv[++i];
		else if (argv[i][0] != '-')
			entries = std::max<int64_t>(2, atoll(argv[i]));
		else
		{
			fprintf(stderr, "Usage: read_bench [entries] [--runs N] [--against PROGRAM]\n");
			return 2;
		}
	}
	const std::string self = self_path(argv[0]);

	std::error_code ec;
	generator g{uint64_t(getpid())};
	fs::path dir = fs::temp_directory_path(ec) / ("quelb_read_bench_" + std::to_string(g.next() % 1000000));
	fs::create_directories(dir, ec);
	if (ec)
	{
		fprintf(stderr, "cannot create a temporary directory: %s\n", ec.message().c_str());
		return 1;
	}
	bench_file files[2];
	files[0].name = "rows";
	files[0].path = (dir / "rows.txt").string();
	files[1].name = "long lines";
	files[1].path = (dir / "long_lines.txt").string();
	// The generated arrays are released before any read is measured.
	if (!generate(&files[0], entries, 100) || !generate(&files[1], entries, (entries + 1) / 2))
	{
		fs::remove_all(dir, ec);
		return 1;
	}

	printf("threads: the reader's own choice (QUELB_THREADS=%s)\n",
	       getenv("QUELB_THREADS") ? getenv("QUELB_THREADS") : "unset");
	printf("%d runs each, medians; peak budget = returned arrays + 25%% + 64 MiB\n", runs);
	std::vector<char> buffer(size_t(4) << 20);
	bool good = true;
	for (const bench_file &f : files)
	{
		const double returned = returned_bytes(f.m, f.nnz);
		const double budget = returned * 1.25 + 64.0 * 1048576.0;
		printf("\n%s: %lld instances, %lld stored entries, d = %lld, %.1f MB, written in %.3f s\n", f.name,
		       (long long)f.m, (long long)f.nnz, (long long)f.d, f.mb, f.write_time);
		printf("  returned arrays %.1f MiB, budget %.1f MiB\n", returned / 1048576.0, budget / 1048576.0);
		for (bool cold : {false, true})
		{
			if (cold && !evict(f.path.c_str()))
				break;
			read_raw(f.path.c_str(), &buffer);  // into the page cache
			std::vector<double> raw;
			series mine, theirs;
			for (int run = 0; run < runs; ++run)
			{
				if (cold)
					evict(f.path.c_str());
				auto t0 = std::chrono::steady_clock::now();
				good = good && read_raw(f.path.c_str(), &buffer) >= 0;
				raw.push_back(seconds_since(t0));
				if (cold)
					evict(f.path.c_str());
				mine.add(run_child(self, f.path), f.sum);
				if (!against.empty())
				{
					if (cold)
						evict(f.path.c_str());
					theirs.add(run_child(against, f.path), f.sum);
				}
			}
			const double t_raw = median(raw);
			printf(" %s:\n", cold ? "file dropped from the page cache before each read" : "file in the page cache");
			printf("  %-22s %7.3f s  %7.1f MB/s\n", "raw fread", t_raw, f.mb / t_raw);
			if (mine.failed || (!against.empty() && theirs.failed))
			{
				fprintf(stderr, "a read failed\n");
				good = false;
				continue;
			}
			print_series("read_sparse_text", mine, f, t_raw, budget);
			good = good && mine.same;
			if (!against.empty())
			{
				print_series("against", theirs, f, t_raw, budget);
				printf("  %-22s time %.2f, peak %.2f\n", "ratio this/against",
				       median(mine.seconds) / median(theirs.seconds), median(mine.peaks) / median(theirs.peaks));
			}
		}
	}
	fs::remove_all(dir, ec);
	printf("\nread back identical: %s\n", good ? "yes" : "NO");
	return good ? 0 : 1;
}
