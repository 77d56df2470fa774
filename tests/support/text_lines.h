// A text cut into its lines, without the line ends, for comparing printed
// output line by line.
#ifndef QUELB_TEST_TEXT_LINES_H
#define QUELB_TEST_TEXT_LINES_H

#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	std::string line;
	while (std::getline(in, line))
		lines.push_back(line);
	return lines;
}

#endif
