// The option string: fields set, sink chosen, what is printed, and when
// the parse fails.  parse_command_line is called directly with six inputs
// of which only the sixth is read.
#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "QUELB_gateway.h"
#include "QUELB_kernel.h"
#include "gateway_support.h"

namespace {

namespace hs = hoststub;

// The sink installed before each parse, to see whether a parse replaced it.
void earlier_sink(const char *)
{
}

// Where output goes after a parse. UNCHANGED is for failed parses, which must leave the sink
// installed before them in place.
enum sink_kind
{
	CONSOLE,
	SILENT,
	UNCHANGED
};

// The table fills this by position, so the member order matters there.
struct fields
{
	int solver_type, kernel_type, degree;
	double gamma, coef0, eps;
	int times;
};

// Expected when an option is absent: degree 3, eps 0.1 and one run, the rest zero.
const fields defaults = {0, 0, 3, 0.0, 0.0, 0.1, 1};

fields solver_kernel(int solver, int kernel)
{
	fields f = defaults;
	f.solver_type = solver;
	f.kernel_type = kernel;
	return f;
}

struct option_case
{
	const char *name;
	std::string options;
	int result;
	// Checked for failed parses too: "-d 5 -x 1" fails at its second option, yet the degree of 5
	// stays set.
	fields expected;
	sink_kind sink;
	std::string printed;
};

std::ostream &operator<<(std::ostream &os, const option_case &c)
{
	return os << c.name << " [" << c.options << "]";
}

fields with_degree(int degree)
{
	fields f = defaults;
	f.degree = degree;
	return f;
}

fields with_eps(double eps)
{
	fields f = defaults;
	f.eps = eps;
	return f;
}

fields with_coef0(double coef0)
{
	fields f = defaults;
	f.coef0 = coef0;
	return f;
}

// Gives count words in all, the first being -q: words(3) is "-q x x". At 1022 words the string has
// 2 + 1021 * 2 = 2044 characters.
std::string words(int count)
{
	std::string s = "-q";
	for (int k = 1; k < count; k++)
		s += " x";
	return s;
}

// An option as the last word fails without a message, while an unknown letter followed by a word
// prints one. The word after an option is its value whatever it looks like, so "-s -q" reads -q as
// 0 and stays loud. Only spaces separate words: "-s\t1" is one word lacking a value, while "\t3"
// still converts to 3. The longest string has 4 + 2043 = 2047 characters.
const option_case option_cases[] = {
	{"Empty", "", 0, defaults, CONSOLE, ""},
	{"SpacesOnly", "    ", 0, defaults, CONSOLE, ""},
	{"QuietAlone", "-q", 0, defaults, SILENT, ""},
	{"QuietAmongOptions", "-s 1 -q -e 0.5", 0, [] { fields f = solver_kernel(1, 0); f.eps = 0.5; return f; }(),
	 SILENT, ""},
	{"QuietThenNonOption", "-q 1", 0, defaults, SILENT, ""},
	{"EveryField", "-s 0 -k 3 -d 4 -g 0.25 -c -1.5 -e 0.001 -t 5", 0, {0, 3, 4, 0.25, -1.5, 0.001, 5},
	 CONSOLE, ""},
	{"SolverOtherThanZeroDropsKernel", "-s 1 -k 2", 0, solver_kernel(1, 0), CONSOLE, ""},
	{"KernelWithSolverZero", "-k 2 -s 0", 0, solver_kernel(0, 2), CONSOLE, ""},
	{"RunsOfSpaces", "   -s    2   ", 0, solver_kernel(2, 0), CONSOLE, ""},
	{"LastWordNeedsValue", "-s", 1, defaults, UNCHANGED, ""},
	{"LastWordUnknownLetter", "-z", 1, defaults, UNCHANGED, ""},
	{"LastWordDashOnly", "-", 1, defaults, UNCHANGED, ""},
	{"UnknownLetterWithValue", "-z 1", 1, defaults, UNCHANGED, "unknown option\n"},
	{"UnknownLetterAfterQuiet", "-q -z 1", 1, defaults, UNCHANGED, "unknown option\n"},
	{"UnknownAfterValidOption", "-d 5 -x 1", 1, with_degree(5), UNCHANGED, "unknown option\n"},
	{"DashOnlyNotLast", "- 1", 1, defaults, UNCHANGED, "unknown option\n"},
	{"QuietReadAsSolverValue", "-s -q", 0, defaults, CONSOLE, ""},
	{"DegreeTruncated", "-d 2.7", 0, with_degree(2), CONSOLE, ""},
	{"EpsilonWithoutDigits", "-e abc", 0, with_eps(0.0), CONSOLE, ""},
	{"EpsilonLeadingNumber", "-e 0.5x", 0, with_eps(0.5), CONSOLE, ""},
	{"ValueWordBeginningWithDash", "-c -1", 0, with_coef0(-1.0), CONSOLE, ""},
	{"FirstWordNotAnOption", "abc -s 1", 0, defaults, CONSOLE, ""},
	{"WordsAfterNonOptionIgnored", "-s 1 abc -k 2", 0, solver_kernel(1, 0), CONSOLE, ""},
	{"TabInsideWord", "-s\t1", 1, defaults, UNCHANGED, ""},
	{"TabBeforeValueWord", "-s \t3", 0, solver_kernel(3, 0), CONSOLE, ""},
	{"LaterOccurrenceWins", "-s 1 -s 2", 0, solver_kernel(2, 0), CONSOLE, ""},
	{"LongWordActsAsItsLetter", "-solver 2", 0, solver_kernel(2, 0), CONSOLE, ""},
	{"IntegerClampedAbove", "-d 99999999999", 0, with_degree(INT_MAX), CONSOLE, ""},
	{"IntegerClampedBelow", "-d -99999999999", 0, with_degree(INT_MIN), CONSOLE, ""},
	{"MostWordsThatFit", words(1022), 0, defaults, SILENT, ""},
	{"MostCharactersThatFit", "-s 1" + std::string(2043, ' '), 0, solver_kernel(1, 0), CONSOLE, ""},
};

class OptionString : public ::testing::TestWithParam<option_case>
{
};

// Runs one parse and checks its return value, the console text, the global param and the global
// print function, so a case cannot pass on the return value alone.
TEST_P(OptionString, SetsFieldsAndSink)
{
	const option_case &c = GetParam();
	fixture::call_inputs in = fixture::small_set(c.options.c_str());
	std::vector<const mxArray *> prhs = in.pointers();

	// Neither of the two sinks a parse may choose, so finding it afterwards proves that the parse
	// installed none.
	set_print_string_function(earlier_sink);
	hs::clear_console();
	EXPECT_EQ(parse_command_line(6, prhs.data()), c.result);
	EXPECT_EQ(hs::console(), c.printed);

	// param outlives each case, so these checks also show that values of an earlier parse do not
	// leak into this one.
	EXPECT_EQ(param.solver_type, c.expected.solver_type);
	EXPECT_EQ(param.kernel_type, c.expected.kernel_type);
	EXPECT_EQ(param.degree, c.expected.degree);
	EXPECT_EQ(param.gamma, c.expected.gamma);
	EXPECT_EQ(param.coef0, c.expected.coef0);
	EXPECT_EQ(param.eps, c.expected.eps);
	EXPECT_EQ(param.times, c.expected.times);

	// Translates the table's sink into the function pointer that must be installed.
	void (*expected_sink)(const char *) =
		c.sink == CONSOLE ? print_string_matlab : c.sink == SILENT ? print_null : earlier_sink;
	EXPECT_EQ(QUELB_print_string, expected_sink);
}

INSTANTIATE_TEST_SUITE_P(Gateway, OptionString, ::testing::ValuesIn(option_cases),
                         [](const ::testing::TestParamInfo<option_case> &info) { return info.param.name; });

TEST(OptionString, FiveInputsGiveDefaultsAfterAnEarlierParse)
{
	// Sets fields away from their defaults and silences the output, so the second parse has
	// something to reset.
	fixture::call_inputs in = fixture::small_set("-s 2 -d 7 -q");
	std::vector<const mxArray *> prhs = in.pointers();
	ASSERT_EQ(parse_command_line(6, prhs.data()), 0);

	// The array still holds six pointers, but a count of five must keep the option string from
	// being read.
	EXPECT_EQ(parse_command_line(5, prhs.data()), 0);
	EXPECT_EQ(param.solver_type, 0);
	EXPECT_EQ(param.degree, 3);
	EXPECT_EQ(param.eps, 0.1);
	EXPECT_EQ(param.times, 1);
	EXPECT_EQ(QUELB_print_string, print_string_matlab);
}

TEST(OptionString, ConsoleSinkPrintsTextNotFormat)
{
	hs::clear_console();
	// The text holds %, %s and %d. Used as a format it would be altered or would read arguments
	// that were not passed.
	print_string_matlab("Accuracy = 50% (1/2) %s %d\n");
	print_null("never shown\n");
	EXPECT_EQ(hs::console(), "Accuracy = 50% (1/2) %s %d\n");
}

// The usage text reaches the host in one print whose format is the text
// itself (it holds no conversion), and a quiet call shows it too.
std::vector<std::pair<std::string, std::string>> usage_prints;

TEST(OptionString, UsageTextIsOnePrintOfItsOwnFormatEvenWhenQuiet)
{
	fixture::call_inputs in = fixture::small_set("-q");
	std::vector<const mxArray *> prhs = in.pointers();
	// Puts the silent sink in place first, so that a usage text sent through it would be lost and
	// the test would fail.
	ASSERT_EQ(parse_command_line(6, prhs.data()), 0);
	ASSERT_EQ(QUELB_print_string, print_null);

	usage_prints.clear();
	// The hook captures nothing and so writes to a variable of namespace scope. It records the
	// format and the finished text separately, which the console text alone could not tell apart.
	hs::set_console_hook([](const char *format, const char *text) { usage_prints.emplace_back(format, text); });
	exit_with_help();
	// Removed before the assertions, as a fatal one returns at once and would leave the hook
	// active for later tests.
	hs::set_console_hook(nullptr);

	ASSERT_EQ(usage_prints.size(), 1u);
	EXPECT_EQ(usage_prints[0].first, fixture::usage);
	EXPECT_EQ(usage_prints[0].second, fixture::usage);
}

} // namespace
