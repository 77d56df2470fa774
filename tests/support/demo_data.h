// The bundled demo data (demo/data) read for tests, with strtod and
// independently of the library that reads data files: labels, and one
// sparse row of (index, value) pairs per line, in file order.
#ifndef QUELB_DEMO_DATA_H
#define QUELB_DEMO_DATA_H

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace demo_data {

typedef std::vector<std::pair<int, double>> row;

struct data_set
{
	std::vector<double> labels;
	std::vector<row> rows;
};

// Every line of the file at path, or the first max_rows (max_rows < 0:
// all).  Throws std::runtime_error on a file it cannot open or read.
inline data_set read(const std::string &path, long max_rows = -1)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw std::runtime_error("cannot open " + path);
	data_set d;
	std::string line;
	while ((max_rows < 0 || (long)d.labels.size() < max_rows) && std::getline(in, line))
	{
		const char *p = line.c_str();
		char *end;
		d.labels.push_back(strtod(p, &end));
		if (end == p)
			throw std::runtime_error("no label in " + path + ": " + line);
		d.rows.emplace_back();
		for (p = end;;)
		{
			const long index = strtol(p, &end, 10);
			if (end == p)
				break;
			if (*end != ':' || index < 1)
				throw std::runtime_error("bad entry in " + path + ": " + line);
			p = end + 1;
			d.rows.back().push_back({(int)index, strtod(p, &end)});
			p = end;
		}
	}
	return d;
}

} // namespace demo_data

#endif
