// The benchmarks' generated training files: instances of a fixed number
// of ascending indices with labels from a fixed linear rule.
#ifndef QUELB_BENCH_PROBLEM_FILE_H
#define QUELB_BENCH_PROBLEM_FILE_H

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

// One file of `count` instances, each with `per` ascending indices among
// n features and a label from a fixed linear rule; returns the entries.
inline long long write_problem(const std::string &path, long long count, int per, int n, unsigned seed)
{
	FILE *f = fopen(path.c_str(), "wb");
	if (!f)
	{
		perror(path.c_str());
		exit(1);
	}
	unsigned s = seed;
	auto next = [&]() { return (s = s * 1664525u + 1013904223u) >> 8; };
	std::string line;
	long long entries = 0;
	const int step = n / per;  // every instance gets its `per` entries
	for (long long i = 0; i < count; i++)
	{
		line.clear();
		double score = 0;
		int index = 0;
		char number[32];
		std::string body;
		for (int k = 0; k < per; k++)
		{
			index += 1 + (int)(next() % (unsigned)step);
			if (index > n)
				break;
			const int v = (int)(next() % 2001) - 1000;
			score += (index % 7 - 3) * v;
			body += ' ';
			body.append(number, std::to_chars(number, number + 32, index).ptr);
			body += ':';
			body.append(number, std::to_chars(number, number + 32, v / 1000.0).ptr);
			entries++;
		}
		line = score >= 0 ? "+1" : "-1";
		line += body;
		line += '\n';
		fwrite(line.data(), 1, line.size(), f);
	}
	if (fclose(f) != 0)
	{
		perror(path.c_str());
		exit(1);
	}
	return entries;
}

#endif
