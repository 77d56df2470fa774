// Calls the gateway refuses: each prints its message (the usage text, the
// import's count message or one "Error: " line), returns six 0-by-0
// results and leaves nothing allocated.  The inputs carry -q unless the
// case says otherwise: quiet mode never hides these messages.
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "QUELB_gateway.h"
#include "training_input.h"
#include "alloc_tracker.h"
#include "gateway_support.h"
#include "host_faults.h"

namespace {

using fixture::call_inputs;
using fixture::small_set;
namespace hs = hoststub;

// Drives the gateway with one deliberately broken input set at a time and compares the whole
// console text with the expected message. The strings below are the expected texts, and each row
// of the table pairs a recipe for the inputs with one of them. Two parameterised tests run over
// that table: one checks the message itself, the other makes the first print fail and expects the
// internal failure line instead. Single tests at the end cover a call with no requested result,
// the size limits of rows built by a caller, and a kernel memory budget that is too small.
const std::string usage = fixture::usage;
const std::string not_double = "Error: label vector and instance matrix must be double\n";
// One text serves both matrices: a dense training matrix and a dense test matrix print the same
// line, so it does not tell which set was at fault.
const std::string not_sparse = "Error: instance matrix must be sparse\n";
const std::string training_mismatch =
	"Length of training label vector does not match # of training instances\n";
const std::string testing_mismatch =
	"Length of testing label vector does not match # of testing instances\n";
// The cases go one past each limit, with 2048 characters and with 1023 words. Like the message for
// options that are no character row, it is followed by the usage text; the kernel type message is
// not.
const std::string options_too_long =
	"Error: option string too long (at most 2047 characters and 1022 words)\n";
const std::string options_not_row = "Error: option string must be a character row\n";
// A parameter vector in single precision gets this text and not the one for labels and matrices,
// so the type of input 4 is reported separately.
const std::string bad_parameters =
	"Error: parameters must be a double vector [lambda, mu, theta]\n";
// Needed besides the count message: a 6-by-0 label array has the right number of rows, so
// comparing counts alone would let it through although there is no label to read.
const std::string training_labels_without_column =
	"Error: training label vector must be a column vector\n";
const std::string testing_labels_without_column = "Error: testing label vector must be a column vector\n";
const std::string training_label_structure =
	"Error: training label vector has an inconsistent sparse structure\n";
const std::string testing_label_structure =
	"Error: testing label vector has an inconsistent sparse structure\n";
const std::string parameter_structure = "Error: parameter vector has an inconsistent sparse structure\n";
// The largest accepted value is 2^31 - 1, which is INT_MAX. Training and testing have separate
// texts so that a case also proves which set was rejected.
const std::string training_too_large =
	"Error: training data too large: counts, capacities and indices must be below 2^31\n";
const std::string testing_too_large =
	"Error: testing data too large: counts, capacities and indices must be below 2^31\n";
const std::string bad_kernel = "Error: unknown kernel type (-k must be 0, 1, 2 or 3)\n";
const std::string training_structure =
	"Error: training instance matrix has an inconsistent sparse structure\n";
const std::string testing_structure =
	"Error: testing instance matrix has an inconsistent sparse structure\n";

// 2147483648, one more than INT_MAX. The cast comes before the shift because 1 << 31 does not fit
// a 32-bit int.
const size_t TWO_TO_31 = (size_t)1 << 31;

// The training matrix with one part of its storage replaced.
hs::array training_with(std::vector<mwIndex> jc, std::vector<mwIndex> ir)
{
	// The values stay those of the fixture, so a refusal can only be due to the column starts or
	// row indices passed in.
	return hs::sparse(fixture::FEATURES, fixture::TRAINING, jc, ir, fixture::TRAIN_PR);
}

// Gives the fixture's row indices with entry k changed. The cases use k = 1, the second entry of
// the first column, whose neighbour at k = 0 is row 1 or 0 depending on the fixture's order.
std::vector<mwIndex> ir_with(size_t k, mwIndex value)
{
	// Works on a copy, since the other cases share the fixture's vector.
	std::vector<mwIndex> ir = fixture::TRAIN_IR;
	ir[k] = value;
	return ir;
}

struct refusal
{
	const char *name;
	// A recipe rather than ready inputs: the table is built before main runs, while the arrays
	// must be made inside the test, after it has counted the live ones. Each test also gets a
	// fresh set this way.
	std::function<call_inputs()> inputs;
	// The complete console text, compared for equality, so one extra or missing line fails the
	// case.
	std::string printed;
};

// GoogleTest uses this to show the parameter in its output; without it, it would fall back to
// dumping the object's bytes.
std::ostream &operator<<(std::ostream &os, const refusal &r)
{
	return os << r.name;
}

call_inputs with_options(const char *options)
{
	return small_set(options);
}

// One input of the small set replaced.
std::function<call_inputs()> replace(size_t k, std::function<hs::array()> make,
                                     const char *options = "-q")
{
	// Captures by copy because the returned function runs long after replace has returned. Of the
	// options only the pointer is copied, so callers must pass a string literal or null.
	return [=]() {
		call_inputs in = small_set(options);
		// Positions count from 0: training labels, training instances, test labels, test
		// instances, parameters, options.
		in[k] = make();
		return in;
	};
}

// The expected texts also fix the order of the checks. Single precision labels with "-z 1" must
// report the type, so types are tested before the options are parsed; dense instances with "-z 1"
// must report the unknown option, so sparsity is tested after. The table has to stay below the
// strings, as it copies them during static initialisation, which runs from top to bottom within a
// file.
const refusal refusals[] = {
	// Input count and types, before the options are read.
	{"FourInputs",
	 [] {
		 call_inputs in = small_set(nullptr);
		 // Without an option string the set ends with the parameters, so this removes the
		 // parameter vector.
		 in.args.pop_back();
		 return in;
	 },
	 usage},
	{"SevenInputs",
	 [] {
		 call_inputs in = small_set("-q");
		 // The set already has its option string, so this is a seventh input; its content does not
		 // matter because the count alone is refused.
		 in.args.push_back(hs::dense(1, 1));
		 return in;
	 },
	 usage},
	{"SingleTrainingLabelsOptionsNotRead",
	 replace(0, [] { return hs::single(6, 1, {1, 1, 1, -1, -1, -1}); }, "-z 1"), not_double},
	{"CharTestInstances", replace(3, [] { return hs::chars("abcd"); }), not_double},

	// Sparsity, tested after the options.
	{"DenseTrainingInstances", replace(1, [] { return hs::dense(2, 6); }), not_sparse},
	{"DenseTestInstances", replace(3, [] { return hs::dense(2, 4); }, nullptr), not_sparse},
	{"DenseInstancesUnknownOption", replace(1, [] { return hs::dense(2, 6); }, "-z 1"),
	 "unknown option\n" + usage},
	{"DenseInstancesLastWordNeedsValue", replace(1, [] { return hs::dense(2, 6); }, "-s"), usage},

	// Label counts: the training set is examined first.
	{"BothCountsMismatchTrainingFirst",
	 [] {
		 call_inputs in = small_set("-q");
		 // Five labels for six training instances and, below, three for four test instances. Both
		 // sets are wrong, yet only the training message may appear.
		 in[0] = hs::dense(5, 1, {1, 1, 1, -1, -1});
		 in[2] = hs::dense(3, 1, {1, -1, 1});
		 return in;
	 },
	 training_mismatch},
	{"TestCountMismatch", replace(2, [] { return hs::dense(3, 1, {1, -1, 1}); }), testing_mismatch},
	{"TrainingLabelsAsRow", replace(0, [] { return hs::dense(1, 6, {1, 1, 1, -1, -1, -1}); }),
	 training_mismatch},

	// The option string (decisions on length, word count and type).
	{"OptionsOf2048Characters", [] { return with_options(std::string(2048, ' ').c_str()); },
	 options_too_long + usage},
	{"OptionsOf1023Words",
	 [] {
		 std::string words = "-q";
		 // Adds 1022 words to "-q", giving 1023. The text is 2 + 2 * 1022 = 2046 characters long,
		 // still within 2047, so only the word limit can refuse it. The 2048 blanks of the case
		 // before do the opposite: too long, but without a word.
		 for (int k = 1; k < 1023; k++)
			 words += " x";
		 return with_options(words.c_str());
	 },
	 options_too_long + usage},
	{"OptionsNotCharacters", replace(5, [] { return hs::dense(1, 2, {1, 2}); }),
	 options_not_row + usage},
	{"OptionsCharacterMatrix", replace(5, [] { return hs::char_matrix(2, 2, "--qq"); }),
	 options_not_row + usage},

	// Kernel types beyond the four (solver 0 keeps the kernel).
	{"KernelTypeFour", [] { return with_options("-k 4 -q"); }, bad_kernel},
	{"KernelTypeNegative", [] { return with_options("-q -s 0 -k -1"); }, bad_kernel},

	// Parameter vector and label layout.
	{"ParametersSingle", replace(4, [] { return hs::single(1, 3, {1, 0.5f, 0.2f}); }), bad_parameters},
	{"ParametersTwoValues", replace(4, [] { return hs::dense(1, 2, {1, 0.5}); }), bad_parameters},
	{"ParametersEmpty", replace(4, [] { return hs::dense(0, 0); }), bad_parameters},
	{"SparseParametersTwoValues", replace(4, [] { return hs::sparse_from_dense(1, 2, {1, 0.5}); }),
	 bad_parameters},
	{"TrainingLabelsWithoutColumns", replace(0, [] { return hs::dense(6, 0); }),
	 training_labels_without_column},
	{"SparseTestLabelsWithoutColumns", replace(2, [] { return hs::sparse(4, 0, {0}, {}, {}); }),
	 testing_labels_without_column},

	// Sizes beyond the 32-bit range (reported, not stored).
	{"TrainingLabelCount2To31",
	 replace(0,
	         [] {
		         hs::array a = fixture::training_labels();
		         // Only the reported size changes; the array still stores its few labels, so the
		         // refusal must come before they are read. The count also differs from the number
		         // of instances, and expecting the size message shows that sizes are tested before
		         // counts are compared.
		         host_faults::fake_dims(a.get(), TWO_TO_31, 1);
		         return a;
	         }),
	 training_too_large},
	{"TrainingRows2To31",
	 replace(1,
	         [] {
		         hs::array a = fixture::training_instances();
		         // The number of columns stays right, so the row count is the only thing to
		         // refuse.
		         host_faults::fake_dims(a.get(), TWO_TO_31, fixture::TRAINING);
		         return a;
	         }),
	 training_too_large},
	{"TrainingCapacity2To31",
	 replace(1,
	         [] {
		         hs::array a = fixture::training_instances();
		         host_faults::fake_nzmax(a.get(), (mwSize)TWO_TO_31);
		         return a;
	         }),
	 training_too_large},
	{"TrainingCapacityPlusCountBeyondRange",
	 replace(1,
	         [] {
		         hs::array a = fixture::training_instances();
		         // In range by itself, but 2147483644 plus the 6 instances is 2147483650, above
		         // INT_MAX. The limit therefore applies to the sum of capacity and instance count.
		         host_faults::fake_nzmax(a.get(), INT_MAX - 3);
		         return a;
	         }),
	 training_too_large},
	{"SparseTrainingLabelCapacity2To31",
	 replace(0,
	         [] {
		         hs::array a = hs::sparse_from_dense(6, 1, {1, 1, 1, -1, -1, -1});
		         // The six stored labels are valid; it is the reported capacity that is refused.
		         host_faults::fake_nzmax(a.get(), (mwSize)TWO_TO_31);
		         return a;
	         }),
	 training_too_large},
	{"TestColumns2To31",
	 replace(3,
	         [] {
		         hs::array a = fixture::test_instances();
		         // As with the training labels, the column count no longer matches the labels, and
		         // the size message must win over the count message.
		         host_faults::fake_dims(a.get(), fixture::FEATURES, TWO_TO_31);
		         return a;
	         }),
	 testing_too_large},

	// Sparse structures no host produces.
	{"ColumnStartsNotFromZero", replace(1, [] { return training_with({1, 2, 4, 5, 7, 9, 10}, fixture::TRAIN_IR); }),
	 training_structure},
	{"ColumnStartsDecreasing", replace(1, [] { return training_with({0, 2, 1, 5, 7, 9, 10}, fixture::TRAIN_IR); }),
	 training_structure},
	{"ColumnStartsBeyondCapacity",
	 replace(1, [] { return training_with({0, 2, 4, 5, 7, 9, 11}, fixture::TRAIN_IR); }), training_structure},
	{"RowIndexAtRowCount", replace(1, [] { return training_with(fixture::TRAIN_JC, ir_with(1, 2)); }),
	 training_structure},
	{"RowIndexNegative", replace(1, [] { return training_with(fixture::TRAIN_JC, ir_with(1, -1)); }),
	 training_structure},
	{"RowsDescendingInColumn",
	 replace(1, [] { return training_with(fixture::TRAIN_JC, {1, 0, 0, 1, 0, 0, 1, 0, 1, 0}); }),
	 training_structure},
	{"RowRepeatedInColumn", replace(1, [] { return training_with(fixture::TRAIN_JC, ir_with(1, 0)); }),
	 training_structure},
	{"TestRowIndexOutOfRange",
	 replace(3, [] { return hs::sparse(2, 4, {0, 1, 2, 3, 4}, {0, 5, 1, 0}, {1, 2, 3, 4}); }),
	 testing_structure},
	// ... and sparse labels and parameters with such structures: only the
	// columns that are read must be sound.
	{"TrainingLabelRowAtRowCount",
	 replace(0, [] { return hs::sparse(6, 1, {0, 2}, {0, 6}, {1, 1}); }), training_label_structure},
	{"TrainingLabelRowsDescending",
	 replace(0, [] { return hs::sparse(6, 1, {0, 2}, {3, 1}, {1, -1}); }), training_label_structure},
	{"TestLabelColumnBeyondCapacity",
	 replace(2, [] { return hs::sparse(4, 1, {0, 3}, {0, 1}, {1, -1}); }), testing_label_structure},
	{"TestLabelColumnStartsNotFromZero",
	 replace(2, [] { return hs::sparse(4, 1, {1, 2}, {0, 1}, {1, -1}); }), testing_label_structure},
	{"ParameterColumnsDecreasing",
	 replace(4, [] { return hs::sparse(1, 3, {0, 1, 0, 1}, {0}, {1}); }), parameter_structure},
	{"ParameterRowOutOfRange",
	 replace(4, [] { return hs::sparse(3, 1, {0, 2}, {0, 3}, {1, 0.5}); }), parameter_structure},
};

class Refusal : public ::testing::TestWithParam<refusal>
{
};

TEST_P(Refusal, PrintsMessageAndReturnsSixEmptyResults)
{
	// Counted before the inputs exist. The inner block then destroys inputs and results, so the
	// count must be back at this value after it.
	const long arrays_before = hs::live_arrays();
	{
		call_inputs in = GetParam().inputs();
		hs::clear_console();
		// Tracking starts once the inputs are built and stops right after the call, which keeps
		// the test's own allocations out of the figure.
		alloc_tracker::start();
		hs::results r = hs::call(6, in.pointers());
		alloc_tracker::stop();

		EXPECT_EQ(hs::console(), GetParam().printed);
		EXPECT_TRUE(fixture::all_empty(r));
		EXPECT_EQ(alloc_tracker::live(), 0) << "blocks left allocated";
	}
	EXPECT_EQ(hs::live_arrays(), arrays_before);
}

// A failure the module cannot know (here the host's console failing on
// the refusal's first line) is reported as such, with the same empty
// results and nothing left behind.
TEST_P(Refusal, UnknownFailureWhilePrintingIsReportedAsInternal)
{
	const long arrays_before = hs::live_arrays();
	{
		call_inputs in = GetParam().inputs();
		// Prints are counted from 0, so the very first one fails, and with it the refusal's own
		// text. That is why the expected line below is the same for each row of the table.
		host_faults::fail_nth_print(0);
		alloc_tracker::start();
		hs::results r = hs::call(6, in.pointers());
		alloc_tracker::stop();
		const std::string printed = host_faults::printed();
		// Switches the fault off; left armed, it would reach into later tests. The printed text is
		// fetched before this.
		host_faults::fail_nth_print(-1);

		EXPECT_EQ(printed, "Error: internal failure, the call was abandoned\n");
		EXPECT_TRUE(fixture::all_empty(r));
		EXPECT_EQ(alloc_tracker::live(), 0) << "blocks left allocated";
	}
	EXPECT_EQ(hs::live_arrays(), arrays_before);
}

// The row names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Gateway, Refusal, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<refusal> &info) { return info.param.name; });

TEST(Refusal, SingleSlotWhenNoResultIsRequested)
{
	call_inputs in = small_set("-k 7");
	hs::clear_console();
	// No result is requested, but one slot still comes back and must hold a 0-by-0 array.
	hs::results r = hs::call(0, in.pointers());
	EXPECT_EQ(hs::console(), bad_kernel);
	// An assertion that ends the test, because the lines below index r[0].
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(fixture::rows(r[0]), 0u);
	EXPECT_EQ(fixture::cols(r[0]), 0u);
}

// Rows a caller made itself (the program's files) pass the import's size
// check with the module's messages: rows and entries of a set below 2^31.
TEST(Refusal, RowsOfTwoTo31EntriesAreRefusedWithTheImportsMessage)
{
	// One entry, feature 1 with value 1.0, followed by the index -1 that ends the row.
	feature_node row[] = {{1, 1.0}, {-1, 0.0}};
	feature_node *x[] = {row};
	double y[] = {1};
	struct size_case
	{
		// Entry counts as claimed to the function, not as stored: the single row above serves each
		// case, so no large memory is needed. With one instance, INT_MAX - 1 entries add up to
		// INT_MAX and pass, while INT_MAX entries reach 2^31 and are refused. The 64-bit type
		// holds such sums without overflow.
		int64_t nnz, nnz_test;
		std::string printed;
	};
	const size_case cases[] = {
		{INT_MAX - 1, 1, ""},
		{INT_MAX, 1, training_too_large},
		{1, INT_MAX, testing_too_large},
	};
	for (const size_case &c : cases)
	{
		// Starts with null pointers, so after a refusal the pointers read and freed below are
		// still null, which free accepts.
		problem p = problem();
		p.l = p.l_test = p.n = 1;
		p.y = p.y_test = y;
		p.x = p.x_test = x;
		// Gamma starts at 0, so the 1.0 checked at the end must have been set by the call.
		parameter kernel = parameter();
		kernel.kernel_type = 2;
		hs::clear_console();
		alloc_tracker::start();
		const int status = complete_rows(&kernel, &p, c.nnz, c.nnz_test, host_console) ? 0 : -1;
		const bool made = p.x_norm && p.Q;  // Q_test may be left to the prediction
		// The caller owns these three blocks. They are freed while tracking still runs, so a live
		// count of 0 means that nothing else was left; x and y are on the stack and stay
		// untouched.
		free(p.x_norm);
		free(p.Q);
		free(p.Q_test);
		alloc_tracker::stop();
		EXPECT_EQ(hs::console(), c.printed) << c.nnz << " " << c.nnz_test;
		EXPECT_EQ(status, c.printed.empty() ? 0 : -1);
		EXPECT_EQ(made, c.printed.empty());
		EXPECT_EQ(alloc_tracker::live(), 0);
		if (status == 0)
		{
			EXPECT_EQ(kernel.gamma, 1.0);  // the default, 1/n, as the module applies it
		}
	}
}

} // namespace

// A kernel memory budget (QUELB_KERNEL_MEMORY, MiB) that holds not even the
// rows training needs is refused with both figures, nothing left behind.
TEST(Refusal, KernelMemoryBudgetBelowTheRowsTrainingNeeds)
{
#if defined(_WIN32)
	_putenv_s("QUELB_KERNEL_MEMORY", "0.0001");
#else
	// The 1 replaces a value that is already set. The budget is about 105 bytes, against the
	// roughly 243 bytes (0.000232 MiB) named in the message.
	setenv("QUELB_KERNEL_MEMORY", "0.0001", 1);
#endif
	call_inputs in = small_set("-k 2 -q");
	hs::clear_console();
	alloc_tracker::start();
	hs::results r = hs::call(6, in.pointers());
	alloc_tracker::stop();
#if defined(_WIN32)
	// On Windows an empty value removes the variable. The budget has to go in either branch, or
	// later tests in this process would run under it.
	_putenv_s("QUELB_KERNEL_MEMORY", "");
#else
	unsetenv("QUELB_KERNEL_MEMORY");
#endif
	EXPECT_EQ(hs::console(), "Error: the kernel memory budget of 0.0001 MiB holds fewer than the 5 kernel rows "
	                         "that training needs (0.000232 MiB for " +
	                             std::to_string(fixture::TRAINING) + " instances)\n");
	EXPECT_TRUE(fixture::all_empty(r));
	EXPECT_EQ(alloc_tracker::live(), 0) << "blocks left allocated";
}
