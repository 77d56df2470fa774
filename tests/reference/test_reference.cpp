// Every result bit and every printed character of the reference cases
// equals the checked-in record of this platform (QUELB_REFERENCE_FILE):
// a reordered sum, a changed draw of rand() or a reworded message fails
// here, naming the case, the result and the values.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "reference_record.h"

namespace reference {
// Failures show the case's header.
void PrintTo(const run_case &c, std::ostream *os)
{
	*os << header(c);
}
} // namespace reference

namespace {

std::string read_file(const char *path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

// The record's blocks by header line.
const std::map<std::string, std::string> &fixture_blocks()
{
	static const std::map<std::string, std::string> blocks = [] {
		std::map<std::string, std::string> m;
		for (const std::string &b : reference::split_blocks(read_file(QUELB_REFERENCE_FILE)))
			m[b.substr(0, b.find('\n'))] = b;
		return m;
	}();
	return blocks;
}

// A line of bit patterns as the doubles they stand for.
std::string decoded(const std::string &line)
{
	std::istringstream in(line);
	std::string word, out;
	while (in >> word)
	{
		char *end;
		const uint64_t b = strtoull(word.c_str(), &end, 16);
		if (word.size() != 16 || *end != '\0')
			return "";
		double v;
		memcpy(&v, &b, sizeof v);
		char s[32];
		snprintf(s, sizeof s, " %.17g", v);
		out += s;
	}
	return out;
}

// Success, or the first line that differs with the section it lies in (a
// result's name and shape, or the console text) and how many differ.
::testing::AssertionResult same_block(const std::string &got, const std::string &want)
{
	const std::vector<std::string> g = reference::lines_of(got), w = reference::lines_of(want);
	size_t first = 0, differing = 0;
	std::string run, section, first_section;
	for (size_t k = 0; k < std::max(g.size(), w.size()); k++)
	{
		const std::string gl = k < g.size() ? g[k] : "(end)";
		const std::string wl = k < w.size() ? w[k] : "(end)";
		if (wl.compare(0, 4, "run ") == 0)
			run = wl;
		else if (decoded(wl).empty() && wl[0] != '|')
			section = run + ", " + wl;
		if (gl != wl && differing++ == 0)
		{
			first = k;
			first_section = section;
		}
	}
	if (differing == 0)
		return ::testing::AssertionSuccess();
	const std::string gl = first < g.size() ? g[first] : "(end)";
	const std::string wl = first < w.size() ? w[first] : "(end)";
	return ::testing::AssertionFailure()
	       << differing << " line(s) differ; the first, line " << first + 1 << " of the block, in '"
	       << first_section << "':\n  this build: " << gl << decoded(gl) << "\n  recorded:   " << wl
	       << decoded(wl);
}

class ReferenceBits : public ::testing::TestWithParam<reference::run_case>
{
};

TEST_P(ReferenceBits, EqualTheRecord)
{
	const reference::run_case &c = GetParam();
	const auto found = fixture_blocks().find(reference::header(c));
	ASSERT_NE(found, fixture_blocks().end()) << "no block '" << reference::header(c) << "' in "
	                                         << QUELB_REFERENCE_FILE;
	EXPECT_TRUE(same_block(reference::record(c, QUELB_DEMO_DATA_DIR), found->second));
}

std::string case_name(const ::testing::TestParamInfo<reference::run_case> &info)
{
	return "Case" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(DemoData, ReferenceBits, ::testing::ValuesIn(reference::cases()), case_name);

// The record holds the listed cases and nothing else, so a case dropped
// from the list cannot leave its block unchecked.
TEST(ReferenceRecord, HoldsExactlyTheCases)
{
	std::map<std::string, std::string> left = fixture_blocks();
	for (const reference::run_case &c : reference::cases())
		EXPECT_EQ(left.erase(reference::header(c)), 1u) << reference::header(c);
	for (const auto &b : left)
		ADD_FAILURE() << "block without a case: " << b.first;
}

} // namespace
