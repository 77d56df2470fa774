// Writes the small data sets of the distributed program's tests into the
// folder given, each made to put one case on the ranks' shares:
//   sparse.txt      binary, 300 features, a few entries a row
//   dense.txt       three classes (3, 7, 11), every feature in every row
//   wide.txt        binary, 30,000 features, 40 entries a row: the sums
//                   over features go from rank to rank in several chunks
//   blank_tail.txt  one long line, a few short ones, then only blank lines:
//                   the later ranks of a run hold no instance
//   upper_tail.txt  the file's last quarter only instances far beyond the
//                   band once trained: its rank holds no member of the
//                   lower set
//   upper_gaps.txt  the file's first and last quarter only instances far
//                   beyond the band once trained, the middle ones none:
//                   a rank holds members of the upper set, the next none,
//                   a later one some again
//   bad_tail.txt    sparse.txt's kind with a refused line near the end
// and with "slow" only slow.txt, large enough (20,000 instances, 2,000
// features) for training to take many steps of some time each: a run to
// interrupt.
#include <cstdio>
#include <string>

#include "splitmix.h"

namespace {

generator rng{20261225};

double uniform()
{
	return (double)(rng.next() >> 11) * (1.0 / 9007199254740992.0) * 2 - 1;
}

std::string entry(int index, double value)
{
	char text[64];
	snprintf(text, sizeof text, " %d:%.6f", index, value);
	return text;
}

// A row of `count` distinct ascending indices of 1..n, and its label by
// the sign of the first value (with some noise).
std::string sparse_row(int n, int count)
{
	std::string row;
	double first = 0;
	int index = 0;
	for (int k = 0; k < count; k++)
	{
		index += 1 + (int)(rng.next() % (uint64_t)((n - index) / (count - k)));
		const double v = uniform();
		if (k == 0)
			first = v;
		row += entry(index, v);
	}
	const bool positive = (first > 0) != (rng.next() % 8 == 0);
	return (positive ? "+1" : "-1") + row + "\n";
}

bool write(const std::string &path, const std::string &text)
{
	std::FILE *f = std::fopen(path.c_str(), "wb");
	if (!f)
		return false;
	const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
	return std::fclose(f) == 0 && ok;
}

std::string sparse(int l, int n = 300, int count = 6)
{
	std::string text;
	for (int i = 0; i < l; i++)
		text += sparse_row(n, count);
	return text;
}

std::string dense()
{
	std::string text;
	const char *labels[3] = {"3", "7", "11"};
	for (int i = 0; i < 60; i++)
	{
		std::string row;
		double v[10];
		for (int j = 0; j < 10; j++)
			row += entry(j + 1, v[j] = uniform());
		const int c = v[0] + v[1] > 0.5 ? 2 : v[2] > 0 ? 1 : 0;
		text += labels[c] + row + "\n";
	}
	return text;
}

std::string blank_tail()
{
	std::string text = "+1";
	for (int j = 1; j <= 300; j++)
		text += entry(j, uniform());
	text += "\n" + sparse(4);
	for (int k = 0; k < 400; k++)
		text += k % 3 ? "\n" : "   \t \n";
	return text;
}

std::string upper_tail()
{
	std::string text;
	for (int i = 0; i < 30; i++)
	{
		const bool positive = i % 2 == 0;
		text += std::string(positive ? "+1" : "-1") + entry(1, positive ? 1.0 : -1.0) + entry(2 + i % 5, uniform()) +
		        "\n";
	}
	for (int i = 0; i < 12; i++)
		text += "+1" + entry(1, 10.0) + entry(2 + i % 5, uniform()) + "\n";
	return text;
}

std::string upper_gaps()
{
	std::string text;
	for (int i = 0; i < 48; i++)
	{
		const bool far = i < 12 || i >= 36, positive = far || i % 2 == 0;
		const double first = far ? 10.0 : positive ? 1.0 : -1.0;
		text += std::string(positive ? "+1" : "-1") + entry(1, first) + entry(2 + i % 5, uniform()) + "\n";
	}
	return text;
}

std::string bad_tail()
{
	std::string text = sparse(40);
	text += "-1 5:0.5 3:0.25\n";
	return text + sparse(2);
}

} // namespace

int main(int argc, char *argv[])
{
	if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "slow"))
	{
		std::fputs("usage: mpi_test_data folder [slow]\n", stderr);
		return 2;
	}
	const std::string dir = std::string(argv[1]) + "/";
	if (argc == 3)
		return write(dir + "slow.txt", sparse(20000, 2000, 20)) ? 0 : 1;
	const bool ok = write(dir + "sparse.txt", sparse(80)) && write(dir + "dense.txt", dense()) &&
	                write(dir + "wide.txt", sparse(60, 30000, 40)) &&
	                write(dir + "blank_tail.txt", blank_tail()) && write(dir + "upper_tail.txt", upper_tail()) &&
	                write(dir + "bad_tail.txt", bad_tail()) && write(dir + "upper_gaps.txt", upper_gaps());
	return ok ? 0 : 1;
}
