// program_memory_bench: the program's peak resident memory on a generated
// problem, the way it reads its data today (straight into the rows the
// core trains on) beside the way it read them before (the file into a
// host-style column matrix, then imported into rows by the module), in
// one run, and quelb train's peak (which reads the training file alone).
// Each way runs in a child process of its own; the figures are
// the children's peak resident sets (VmHWM) beside the size of the rows.
// Not run by ctest.
//
//     program_memory_bench [--instances L] [--entries-per-instance E]
//                          [--features N] [--dir DIR] [--options "-s 0 ..."]
//
// The training file (L instances of E entries, labels from a fixed linear
// rule) and a small test file are written to DIR (default: the current
// folder) unless they are there already with the same size.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "QUELB.h"
#include "hoststub.h"
#include "problem_file.h"
#include "quelb_cli.h"
#include "sparse_text.h"

namespace {

struct options
{
	long long instances = 1000000;
	int per_instance = 40;
	int features = 100000;
	std::string dir = ".";
	std::string module_options = "-q";
};

// The entries of a file written before (its instance lines' colons).
long long count_entries(const std::string &path)
{
	FILE *f = fopen(path.c_str(), "rb");
	long long colons = 0;
	static char buffer[1 << 20];
	size_t got;
	while (f && (got = fread(buffer, 1, sizeof buffer, f)) > 0)
		for (size_t k = 0; k < got; k++)
			colons += buffer[k] == ':';
	if (f)
		fclose(f);
	return colons;
}

long long file_size(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// The way the program read its data before: the file into the reader's
// column arrays, copied into a host's label column and sparse matrix (the
// reader's arrays freed on the way), then one call of the module, which
// imports them into rows, trains and predicts.
int read_through_host(const std::string &training, const std::string &test, const std::string &opts)
{
	std::vector<hoststub::array> inputs(5);
	int64_t features = 0;
	for (int k = 0; k < 2; k++)
	{
		sparse_text_data d;
		char message[sparse_text_message_size];
		if (read_sparse_text((k == 0 ? training : test).c_str(), &d, message, sizeof message) != sparse_text_ok)
		{
			fprintf(stderr, "%s\n", message);
			return 1;
		}
		if (k == 0)
			features = d.d;
		const int64_t rows = d.d > features ? d.d : features;
		inputs[2 * k] = hoststub::dense(d.m, 1, std::vector<double>(d.labels, d.labels + d.m));
		std::vector<mwIndex> jc(d.jc, d.jc + d.m + 1);
		std::vector<mwIndex> ir(d.ir, d.ir + d.nnz);
		std::vector<double> pr(d.pr, d.pr + d.nnz);
		const int64_t m = d.m;
		free_sparse_text_data(&d);
		inputs[2 * k + 1] = hoststub::sparse(rows, m, std::move(jc), std::move(ir), std::move(pr));
	}
	inputs[4] = hoststub::dense(1, 3, {1, 0.5, 0.3});
	inputs.push_back(hoststub::chars(opts));
	std::vector<const mxArray *> pointers;
	for (const hoststub::array &a : inputs)
		pointers.push_back(a.get());
	hoststub::results r = hoststub::call(3, pointers);
	return r[0] && mxGetM(r[0]) == 1 ? 0 : 1;
}

// The program as it is: quelb's one-call form, or with `model`, quelb
// train writing that model file.
int read_into_rows(const std::string &training, const std::string &test, const std::string &opts,
                   const std::string &model = "")
{
	std::vector<std::string> words = {"quelb"};
	if (!model.empty())
		words.push_back("train");
	for (size_t b = 0, e; b < opts.size(); b = e + 1)
	{
		e = opts.find(' ', b);
		if (e == std::string::npos)
			e = opts.size();
		if (e > b)
			words.push_back(opts.substr(b, e - b));
	}
	for (const std::string &w : {std::string("-p"), std::string("1,0.5,0.3"), training})
		words.push_back(w);
	words.push_back(model.empty() ? test : model);
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(&w[0]);
	argv.push_back(nullptr);
	return quelb_main((int)words.size(), argv.data(), stdout, stderr);
}

// Runs f in a child; its peak resident set in bytes and the seconds it
// took, or -1 when it failed.
long long child_peak(const std::function<int()> &f, double *seconds)
{
	fflush(stdout);
	const auto t0 = std::chrono::steady_clock::now();
	const pid_t pid = fork();
	if (pid == 0)
		_exit(f());
	int status = 0;
	struct rusage u;
	if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return -1;
	*seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	return (long long)u.ru_maxrss * 1024;
}

double mib(double bytes)
{
	return bytes / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char *argv[])
{
	options o;
	for (int i = 1; i + 1 < argc; i += 2)
	{
		const std::string a = argv[i];
		if (a == "--instances")
			o.instances = atoll(argv[i + 1]);
		else if (a == "--entries-per-instance")
			o.per_instance = atoi(argv[i + 1]);
		else if (a == "--features")
			o.features = atoi(argv[i + 1]);
		else if (a == "--dir")
			o.dir = argv[i + 1];
		else if (a == "--options")
			o.module_options = argv[i + 1];
		else
		{
			fprintf(stderr, "program_memory_bench: unknown option %s\n", argv[i]);
			return 2;
		}
	}
	const std::string training = o.dir + "/memory_training.txt", test = o.dir + "/memory_test.txt";
	const std::string stamp = training + ".entries";
	long long entries = -1;
	FILE *s = fopen(stamp.c_str(), "r");
	if (s)
	{
		long long size = 0;
		if (fscanf(s, "%lld %lld", &entries, &size) != 2 || size != file_size(training))
			entries = -1;
		fclose(s);
	}
	if (entries < 0 || count_entries(training) != entries)
	{
		printf("writing %lld instances of about %d entries to %s\n", o.instances, o.per_instance, training.c_str());
		fflush(stdout);
		entries = write_problem(training, o.instances, o.per_instance, o.features, 1);
		write_problem(test, 1000, o.per_instance, o.features, 2);
		s = fopen(stamp.c_str(), "w");
		if (s)
		{
			fprintf(s, "%lld %lld\n", entries, file_size(training));
			fclose(s);
		}
	}
	const long long test_entries = count_entries(test);
	// The rows: entries with each instance's end (16 bytes a node), row
	// pointers, labels and squared norms; the test set's too.
	const double node = sizeof(feature_node);
	const double rows = (entries + o.instances + test_entries + 1000) * node + (o.instances * 3.0 + 1000 * 2.0) * 8;
	const double limit = 1.1 * rows + 64.0 * 1024 * 1024;
	printf("problem: %lld instances, %lld stored entries (%.0f MiB of text); test: 1000 instances\n", o.instances,
	       entries, mib((double)file_size(training)));
	printf("rows the core trains on: %.1f MiB; limit 1.1 x rows + 64 MiB = %.1f MiB; options '%s'\n", mib(rows),
	       mib(limit), o.module_options.c_str());
	printf("%-36s %12s %12s %10s\n", "way", "peak MiB", "peak/rows", "seconds");
	struct way
	{
		const char *name;
		std::function<int()> run;
	};
	const way ways[] = {
		{"before: column matrix, host import", [&] { return read_through_host(training, test, o.module_options); }},
		{"now: straight into rows", [&] { return read_into_rows(training, test, o.module_options); }},
		{"now: quelb train, into rows",
		 [&] { return read_into_rows(training, test, o.module_options, o.dir + "/memory_model.txt"); }},
	};
	for (const way &w : ways)
	{
		double seconds = 0;
		const long long peak = child_peak(w.run, &seconds);
		if (peak < 0)
		{
			printf("%-36s failed\n", w.name);
			continue;
		}
		printf("%-36s %12.1f %12.3f %10.2f%s\n", w.name, mib((double)peak), peak / rows, seconds,
		       peak <= limit ? "" : "  (above the limit)");
	}
	return 0;
}
