// The model file: every bit of a model back after a round trip (odd
// values, trained models and their predictions), one fixed text that every
// build must read to the same bits and write back byte for byte, refusals
// of malformed and truncated files with their line and reason, and writes
// that never cost the file already there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "demo_data.h"
#include "double_bits.h"
#include "exact_double.h"
#include "kept_holder.h"
#include "kept_model.h"
#include "model_file.h"
#include "test_problem.h"

namespace {

namespace fs = std::filesystem;

template <class T>
T *malloc_copy(const std::vector<T> &v)
{
	// An empty vector still gets a block of one element, so the result is a real pointer even
	// where malloc(0) would return null. The bytes are copied with memcpy, so T must be trivially
	// copyable, and the caller owns the block.
	T *p = (T *)malloc((v.empty() ? 1 : v.size()) * sizeof(T));
	if (!v.empty())
		memcpy(p, v.data(), v.size() * sizeof(T));
	return p;
}

// Rows end to end in one block, as the record keeps them.
void put_rows(const std::vector<sparse_row> &rows, feature_node ***out, feature_node **space)
{
	// All rows go into one vector first and only their offsets are noted, because the vector moves
	// its storage as it grows and the nodes end up in another block anyway. For the rows {1, 3, 6}
	// and {} this gives five nodes and the starts 0 and 4.
	std::vector<feature_node> all;
	std::vector<size_t> start;
	for (const sparse_row &r : rows)
	{
		start.push_back(all.size());
		for (auto &e : r)
			all.push_back(feature_node{e.first, e.second});
		// An empty row is just this terminator. Index -1 is the only mark of a row's end, and
		// expect_same_rows relies on it to stop.
		all.push_back(feature_node{-1, 0});
	}
	*space = malloc_copy(all);
	// Pointers can be formed only now that the final block exists. They point into *space and do
	// not own their rows.
	std::vector<feature_node *> pointers;
	for (size_t s : start)
		pointers.push_back(*space + s);
	*out = malloc_copy(pointers);
}

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();
const double DENORMAL = std::numeric_limits<double>::denorm_min();

// Values a file must keep bit for bit.
std::vector<double> odd_values()
{
	// Twenty values: both zeros, subnormals up to the largest one, the limits of the normal range,
	// infinities, and NaNs of either sign. The two built with from_bits have payloads that a plain
	// "nan" would lose. The count matches the 4 * 5 weights of odd_linear_model, so each value is
	// used there once.
	return {0.1, -0.0, 0.0, DENORMAL, -DENORMAL, 2.2250738585072009e-308, DBL_MIN, DBL_MAX, -DBL_MAX,
	        INF, -INF, NaN, -NaN, from_bits(0x7ff0000000000001ull), from_bits(0xfff4000000000abcull),
	        1.0 / 3, 1e300, 123456789012345678.0, 5e-324 * 3, -2.5};
}

// A linear model of four classes whose weights are the odd values.
kept_model *odd_linear_model()
{
	kept_model *m = new_kept_model();
	// Solver 7 and degree -2 name no sensible training setup. The file format holds them as plain
	// integers, so they must survive a round trip like the rest.
	m->param = make_param(7, 0, -2, -0.0, NaN, DENORMAL, 3);
	m->lambda = INF;
	m->mu = -0.0;
	m->theta = from_bits(0x7ff0000000000001ull);
	m->n = 5;
	m->l = 9;
	// With more than two classes there is one problem per class, so nr_problem must be 4 here.
	// Labels must also be finite and strictly ascending or the writer refuses the record.
	m->nr_class = 4;
	m->label = malloc_copy(std::vector<double>{-1e300, -0.5, 0.0, 7});
	m->nr_problem = 4;
	std::vector<double> w;
	const std::vector<double> odd = odd_values();
	// Problem k's weights start at k * n. Feature 1 therefore has elements 0, 5, 10 and 15, which
	// are 0.1, the largest subnormal, -inf and 1/3, and these form the first weight line that the
	// linear test looks for.
	for (int k = 0; k < 4 * 5; k++)
		w.push_back(odd[k % odd.size()]);
	m->w = malloc_copy(w);
	return m;
}

// A kernel model of three classes: two support instances (one with an
// empty row), three idle ones, odd values everywhere.
kept_model *odd_kernel_model()
{
	// Positions and classes are 0-based in the record and 1-based in the file. Support positions
	// {0, 3} and idle positions {1, 2, 4} together cover the five instances once each, as the
	// writer demands, and appear in odd_kernel_text as 1, 4 and 2, 3, 5.
	kept_model *m = new_kept_model();
	m->param = make_param(1, 2, 3, 0.1, -0.0, 5e-324, 1);
	m->lambda = 1;
	m->mu = 0.5;
	m->theta = NaN;
	m->n = 6;
	m->l = 5;
	m->nr_class = 3;
	m->label = malloc_copy(std::vector<double>{-1, 2.5, 1e300});
	m->nr_problem = 3;
	m->nr_sv = 2;
	put_rows({{{1, 0.5}, {3, -1}, {6, NaN}}, {}}, &m->sv, &m->sv_space);
	// 1.5 is not the sum of squares of a row that contains a NaN. A reader that recomputed norms
	// instead of keeping the stored ones would therefore fail the comparison.
	m->sv_norm = malloc_copy(std::vector<double>{1.5, 0});
	m->sv_index = malloc_copy(std::vector<int>{0, 3});
	m->sv_class = malloc_copy(std::vector<int>{2, 0});
	// Problem k's coefficients at k*nr_sv + s.
	m->sv_coef = malloc_copy(std::vector<double>{0.25, 1e-310, -INF, -0.0, -NaN, DBL_MAX});
	// The idle count is not free: it must equal l - nr_sv, here 5 - 2 = 3.
	m->nr_idle = 3;
	put_rows({{{2, 1}, {5, -0.1}}, {}, {{1, INF}, {2, DENORMAL}}}, &m->idle, &m->idle_space);
	m->idle_norm = malloc_copy(std::vector<double>{1.01, from_bits(0xfff0000000000abcull), INF});
	m->idle_index = malloc_copy(std::vector<int>{1, 2, 4});
	return m;
}

// Compares bit patterns, since == would call -0.0 and 0.0 equal and would call a NaN different
// from itself. Both arrays must hold at least count elements.
void expect_same_array(const double *a, const double *b, size_t count, const char *what)
{
	for (size_t i = 0; i < count; i++)
		EXPECT_EQ(bits(a[i]), bits(b[i])) << what << " " << i << ": " << a[i] << " vs " << b[i];
}

// Walks both rows in step until either one ends. Both must end in index -1, and both arrays must
// hold count rows.
void expect_same_rows(feature_node *const *a, feature_node *const *b, int count, const char *what)
{
	for (int r = 0; r < count; r++)
	{
		const feature_node *p = a[r], *q = b[r];
		for (; p->index != -1 && q->index != -1; p++, q++)
		{
			EXPECT_EQ(p->index, q->index) << what << " row " << r;
			EXPECT_EQ(bits(p->value), bits(q->value)) << what << " row " << r << " index " << p->index;
		}
		// At least one side is at its terminator here. If the other is not, the indices differ,
		// for example -1 against 5, and the shorter row is reported without reading past its end.
		EXPECT_EQ(p->index, q->index) << what << " row " << r << ": lengths differ";
	}
}

// Counts are checked with ASSERT before they serve as array lengths, so a mismatch ends the
// comparison instead of reading out of bounds. An ASSERT returns from this function only; the
// calling test goes on, already marked as failed.
void expect_same_model(const kept_model *a, const kept_model *b)
{
	EXPECT_EQ(a->param.solver_type, b->param.solver_type);
	EXPECT_EQ(a->param.kernel_type, b->param.kernel_type);
	EXPECT_EQ(a->param.degree, b->param.degree);
	EXPECT_EQ(a->param.times, b->param.times);
	const double pa[] = {a->param.gamma, a->param.coef0, a->param.eps, a->lambda, a->mu, a->theta};
	const double pb[] = {b->param.gamma, b->param.coef0, b->param.eps, b->lambda, b->mu, b->theta};
	expect_same_array(pa, pb, 6, "gamma, coef0, eps, lambda, mu, theta");
	EXPECT_EQ(a->n, b->n);
	EXPECT_EQ(a->l, b->l);
	ASSERT_EQ(a->nr_class, b->nr_class);
	ASSERT_EQ(a->nr_problem, b->nr_problem);
	expect_same_array(a->label, b->label, a->nr_class, "label");
	const size_t P = (size_t)a->nr_problem;
	// Kernel type 0 keeps a weight vector per problem and no instances, while the other types keep
	// instances and no weights. The pointers of the unused form must be null in the model read
	// back.
	if (a->param.kernel_type == 0)
	{
		EXPECT_EQ(nullptr, b->sv);
		expect_same_array(a->w, b->w, P * a->n, "w");
		return;
	}
	EXPECT_EQ(nullptr, b->w);
	ASSERT_EQ(a->nr_sv, b->nr_sv);
	ASSERT_EQ(a->nr_idle, b->nr_idle);
	expect_same_rows(a->sv, b->sv, a->nr_sv, "support");
	expect_same_array(a->sv_norm, b->sv_norm, a->nr_sv, "sv_norm");
	// One coefficient per problem and support instance, so the length is the product of the two
	// counts. It is computed in size_t to avoid an int overflow.
	expect_same_array(a->sv_coef, b->sv_coef, P * a->nr_sv, "sv_coef");
	for (int s = 0; s < a->nr_sv; s++)
	{
		EXPECT_EQ(a->sv_index[s], b->sv_index[s]);
		EXPECT_EQ(a->sv_class[s], b->sv_class[s]);
	}
	expect_same_rows(a->idle, b->idle, a->nr_idle, "idle");
	expect_same_array(a->idle_norm, b->idle_norm, a->nr_idle, "idle_norm");
	for (int q = 0; q < a->nr_idle; q++)
		EXPECT_EQ(a->idle_index[q], b->idle_index[q]);
}

// Returns the model's text as a string and frees the buffer that model_file_text allocated. On
// failure the expectation is recorded and the empty string makes a later comparison fail as well.
std::string text_of(const kept_model *m)
{
	char error[model_file_message_size];
	size_t length = 0;
	char *text = model_file_text(m, &length, error, sizeof error);
	EXPECT_NE(nullptr, text) << error;
	if (!text)
		return "";
	std::string s(text, length);
	free(text);
	return s;
}

// Parses text; on a refusal returns null and the message.
kept_model *parse(const std::string &text, std::string *message = nullptr)
{
	char error[model_file_message_size];
	// The name passed here stands in for a path in the messages, which is why the expected
	// refusals begin with "Error: model.txt".
	kept_model *m = parse_model_text(text.data(), text.size(), "model.txt", error, sizeof error);
	if (message)
		*message = m ? "" : error;
	return m;
}

std::string read_file(const fs::path &p)
{
	// Binary mode, here and in write_bytes, keeps line ends from being translated on Windows, so
	// the contents can be compared byte for byte.
	std::ifstream in(p, std::ios::binary);
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

void write_bytes(const fs::path &p, const std::string &text)
{
	std::ofstream out(p, std::ios::binary);
	out << text;
}

// A folder of its own under the system's temporary folder, removed after.
struct scratch_folder
{
	fs::path path;
	scratch_folder()
	{
		// The folder is named after the running test, so the object has to be created inside a
		// test body; outside one there is no current test info. Tests that run at the same time
		// and share a name would share the folder.
		const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
		path = fs::temp_directory_path() / (std::string("quelb_model_file_") + t->name());
		// Clears what an interrupted earlier run may have left, since several tests check the
		// exact list of files.
		fs::remove_all(path);
		fs::create_directories(path);
	}
	~scratch_folder()
	{
		// The overload with an error code does not throw on a file system error, which matters
		// because an exception leaving a destructor would end the program.
		std::error_code ignored;
		fs::remove_all(path, ignored);
	}
	std::vector<std::string> names() const
	{
		std::vector<std::string> n;
		for (auto &e : fs::directory_iterator(path))
			n.push_back(e.path().filename().string());
		// Directory iteration has no defined order, so the names are sorted to be comparable with
		// a fixed list.
		std::sort(n.begin(), n.end());
		return n;
	}
};

// ---------------------------------------------------------------------------
// Numbers

TEST(ModelFileNumbers, EveryDoubleReadsBackToItsBitsInItsShortestForm)
{
	// Only the two NaN patterns 0x7ff8000000000000 and 0xfff8000000000000 get the short names
	// "nan" and "-nan". Any other NaN is spelled with all its bits, because its payload could not
	// be recovered otherwise.
	const struct
	{
		double value;
		const char *text;
	} cases[] = {
		{0.1, "0.1"},
		{-0.0, "-0"},
		{DENORMAL, "5e-324"},
		{DBL_MAX, "1.7976931348623157e+308"},
		{1.0 / 3, "0.3333333333333333"},
		{100, "100"},
		{1e22, "1e+22"},
		{INF, "inf"},
		{-INF, "-inf"},
		{from_bits(0x7ff8000000000000ull), "nan"},
		{from_bits(0xfff8000000000000ull), "-nan"},
		{from_bits(0x7ff0000000000001ull), "nan(0x7ff0000000000001)"},
		{from_bits(0xfff4000000000abcull), "nan(0xfff4000000000abc)"},
	};
	for (const auto &c : cases)
	{
		char buffer[exact_double_max_text];
		// put_exact_double returns the end of what it wrote, so the text is taken as a range and
		// no terminating NUL is relied on.
		const std::string text(buffer, put_exact_double(buffer, c.value));
		EXPECT_EQ(c.text, text);
		double back = 0;
		ASSERT_EQ(exact_double_ok, scan_exact_double(text.data(), text.data() + text.size(), &back)) << text;
		EXPECT_EQ(bits(c.value), bits(back)) << text;
	}
	// Pseudo-random bit patterns, NaNs and subnormals among them.
	uint64_t state = 88172645463325252ull;
	// The generator is a xorshift, which would stay at zero forever if its state were ever zero,
	// so the seed must not be zero.
	for (int i = 0; i < 200000; i++)
	{
		state ^= state << 13;
		state ^= state >> 7;
		state ^= state << 17;
		// Every fourth pattern is shifted right by 12 bits, which clears the sign and the exponent
		// and leaves a subnormal (or zero). Unshifted patterns would hit that range only about
		// once in two thousand.
		const double v = from_bits(i % 4 == 0 ? state >> 12 : state);
		char buffer[exact_double_max_text];
		char *end = put_exact_double(buffer, v);
		double back = 0;
		// ASSERT rather than EXPECT, so that a broken conversion stops at the first value instead
		// of printing up to 200000 failures.
		ASSERT_EQ(exact_double_ok, scan_exact_double(buffer, end, &back));
		ASSERT_EQ(bits(v), bits(back)) << std::string(buffer, end);
	}
}

TEST(ModelFileNumbers, RefusesOtherSpellings)
{
	// Several of these would pass strtod: a leading plus or blank, INF, Infinity and hexadecimal.
	// The scanner takes only the spellings the writer produces for special values.
	// "nan(0x3ff0000000000000)" is refused because those bits are the number 1, not a NaN.
	const char *refused[] = {"", "+1", "INF", "Infinity", "NaN", "nan()", "nan(0x7ff8)", "nan(0x3ff0000000000000)",
	                         "0x1p3", "1,5", "1.5x", " 1", "-", "e5", "1e", "--1"};
	for (const char *t : refused)
	{
		double v = 0;
		EXPECT_EQ(exact_double_not_a_number, scan_exact_double(t, t + strlen(t), &v)) << "'" << t << "'";
	}
	// Well-formed numbers that a double cannot hold get a status of their own. 1e-400 is refused
	// too, rather than quietly read as zero.
	for (const char *t : {"1e309", "-1e400", "1e-400"})
	{
		double v = 0;
		EXPECT_EQ(exact_double_out_of_range, scan_exact_double(t, t + strlen(t), &v)) << t;
	}
}

// ---------------------------------------------------------------------------
// Round trips

// The fixed text of odd_kernel_model: every build writes exactly these
// bytes and reads them back to the same bits, so a file moves between
// builds unchanged.
const char *const odd_kernel_text =
	"QUELB model 1\n"
	"solver 1\n"
	"kernel 2\n"
	"degree 3\n"
	"gamma 0.1\n"
	"coef0 -0\n"
	"eps 5e-324\n"
	"times 1\n"
	"parameters 1 0.5 nan\n"
	"features 6\n"
	"instances 5\n"
	"labels 3 -1 2.5 1e+300\n"
	"support 2\n"
	"1 3 1.5 0.25 -inf -nan 1:0.5 3:-1 6:nan\n"
	"4 1 0 1e-310 -0 1.7976931348623157e+308\n"
	"idle 3\n"
	"2 1.01 2:1 5:-0.1\n"
	"3 nan(0xfff0000000000abc)\n"
	"5 inf 1:inf 2:5e-324\n"
	"end\n";

TEST(ModelFile, AKernelModelIsWrittenAsOneFixedTextThatReadsBackBitForBit)
{
	kept_holder m(odd_kernel_model());
	EXPECT_EQ(odd_kernel_text, text_of(m.m));
	std::string message;
	// Parses the fixed literal, not the text just written, so a mistake made alike in the writer
	// and the reader cannot cancel out.
	kept_holder back(parse(odd_kernel_text, &message));
	ASSERT_NE(nullptr, back.m) << message;
	expect_same_model(m.m, back.m);
	// Carriage returns before the line ends read the same.
	std::string crlf;
	// Turns each line feed into a carriage return and line feed, and copies the other characters
	// as they are.
	for (const char *p = odd_kernel_text; *p; p++)
		crlf += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
	kept_holder back_crlf(parse(crlf, &message));
	ASSERT_NE(nullptr, back_crlf.m) << message;
	expect_same_model(m.m, back_crlf.m);
}

TEST(ModelFile, ALinearModelOfFourClassesKeepsEveryWeightsBits)
{
	kept_holder m(odd_linear_model());
	const std::string text = text_of(m.m);
	std::string message;
	kept_holder back(parse(text, &message));
	ASSERT_NE(nullptr, back.m) << message;
	expect_same_model(m.m, back.m);
	// Writing the model read back must give the same bytes, which also covers anything in the text
	// that expect_same_model does not compare.
	EXPECT_EQ(text, text_of(back.m));
	// One line per feature with one weight per problem.
	EXPECT_NE(std::string::npos, text.find("\nweights\n0.1 2.225073858507201e-308 -inf 0.3333333333333333\n")) << text;
}

// Trains on the demo data, writes the model to a file, reads it back and
// predicts the test set with both: the same bits.
TEST(ModelFile, TrainedModelsPredictTheSameBitsAfterAFileRoundTrip)
{
	const demo_data::data_set train = demo_data::read(QUELB_DEMO_DATA_DIR "/breast_cancer.train", 120);
	const demo_data::data_set test = demo_data::read(QUELB_DEMO_DATA_DIR "/breast_cancer.test", 80);
	// The feature count is the largest index that occurs in the training rows. Indices start at 1,
	// so it is the count itself and needs no + 1.
	int n = 0;
	for (auto &r : train.rows)
		for (auto &e : r)
			n = std::max(n, e.first);
	// Three classes out of the labels and the first feature, for one-vs-rest.
	std::vector<double> three = train.labels;
	// Rows whose first stored value is above 5 get label 4. Rows without entries keep their label,
	// because they have no first entry to look at.
	for (size_t i = 0; i < three.size(); i++)
		if (!train.rows[i].empty() && train.rows[i][0].second > 5)
			three[i] = 4;
	scratch_folder folder;
	const fs::path file = folder.path / "model.txt";
	struct
	{
		int solver, kernel;
		bool multi;
	} cases[] = {{0, 0, false}, {1, 0, true}, {2, 0, false}, {0, 1, false}, {0, 2, true}, {0, 3, false}};
	for (const auto &c : cases)
	{
		SCOPED_TRACE("solver " + std::to_string(c.solver) + " kernel " + std::to_string(c.kernel));
		test_problem tp(train.rows, c.multi ? three : train.labels, test.rows, test.labels, n, 1, 0.5, 0.2);
		const parameter param = make_param(c.solver, c.kernel, 2, 0, 0.5, 0.1, 1);
		captured_output quiet;
		kept_holder m;
		ASSERT_EQ(KEPT_OK, train_kept_model(&tp.prob, &param, &m.m));
		char error[model_file_message_size];
		ASSERT_EQ(MODEL_FILE_OK, write_model_file(file.string().c_str(), m.m, error, sizeof error)) << error;
		kept_holder back(read_model_file(file.string().c_str(), error, sizeof error));
		ASSERT_NE(nullptr, back.m) << error;
		expect_same_model(m.m, back.m);

		const int l_test = tp.prob.l_test;
		// There is one decision value per problem and test instance, so the buffer needs
		// nr_problem * l_test elements, while the labels need one per instance.
		std::vector<double> value((size_t)m->nr_problem * l_test), label(l_test);
		std::vector<double> value_back(value.size()), label_back(l_test);
		ASSERT_EQ(KEPT_OK, predict_kept_model(m.m, tp.prob.x_test, l_test, label.data(), value.data()));
		ASSERT_EQ(KEPT_OK, predict_kept_model(back.m, tp.prob.x_test, l_test, label_back.data(), value_back.data()));
		expect_same_array(value.data(), value_back.data(), value.size(), "decision value");
		expect_same_array(label.data(), label_back.data(), label.size(), "label");
	}
}

// ---------------------------------------------------------------------------
// Refusals

// The text with line `line` (1-based) replaced by `with`, or removed when
// `with` is null, or with `with` inserted before it when insert is set.
std::string edited(const std::string &text, int line, const char *with, bool insert = false)
{
	// getline drops the line feed and each kept line gets one back, so the result ends in a line
	// feed even if the text did not.
	std::istringstream in(text);
	std::string out, l;
	for (int k = 1; std::getline(in, l); k++)
	{
		if (k == line && with && insert)
			out += std::string(with) + "\n";
		if (k == line && !insert)
		{
			if (with)
				out += std::string(with) + "\n";
			continue;
		}
		out += l + "\n";
	}
	if (insert && line > (int)std::count(text.begin(), text.end(), '\n'))
		out += std::string(with) + "\n";
	return out;
}

TEST(ModelFile, RefusesMalformedTextWithTheLineAndTheReason)
{
	// Each case changes one line of odd_kernel_text and expects the whole message. Lines have a
	// fixed order, so a missing one is reported at the line that took its place. Limits come from
	// earlier lines: with 5 instances "support 6" is outside 0..5, and with 2 support instances
	// the idle count must be 3.
	const std::string kernel_text = odd_kernel_text;
	const struct
	{
		int line;
		const char *with;  // null: the line removed
		const char *message;
	} cases[] = {
		{1, "QUELB model 2", "line 1: model file version '2' is not one this build reads (it reads 'QUELB model 1')"},
		{1, "hello", "line 1: not a model file: the first line is not 'QUELB model 1'"},
		{2, "solvr 1", "line 2: expected 'solver' here"},
		{2, "solver", "line 2: solver missing"},
		{2, "solver 99999999999", "line 2: solver 99999999999 outside -2147483648..2147483647"},
		{3, "kernel 4", "line 3: kernel 4 outside 0..3"},
		{3, "kernel x", "line 3: kernel 'x' is not an integer"},
		{3, "kernel 2.0", "line 3: kernel '2.0' is not an integer"},
		{5, "gamma 0.1.2", "line 5: gamma '0.1.2' is not a number"},
		{5, "gamma +1", "line 5: gamma '+1' is not a number"},
		{5, "gamma INF", "line 5: gamma 'INF' is not a number"},
		{5, "gamma 1e999", "line 5: gamma '1e999' is out of the range of doubles"},
		{5, "gamma 0.1 7", "line 5: extra text '7' after gamma"},
		{5, nullptr, "line 5: expected 'gamma' here"},
		{9, "parameters 1 0.5", "line 9: theta missing"},
		{10, "features -1", "line 10: features -1 outside 0..2147483647"},
		{12, "labels 3 -1 2.5", "line 12: 2 of 3 labels"},
		{12, "labels 3 -1 2.5 inf", "line 12: label 'inf' is not finite"},
		{12, "labels 3 -1 2.5 2.5", "line 12: label '2.5' is not above the label before it"},
		{12, "labels 0", "line 12: class count 0 outside 1..2147483647"},
		{12, "labels 3 -1 2.5 1e+300 4", "line 12: extra text '4' after the labels"},
		{13, "support 6", "line 13: support 6 outside 0..5"},
		{14, "0 3 1.5 0.25 -inf -nan", "line 14: support position 0 outside 1..5"},
		{14, "1 4 1.5 0.25 -inf -nan", "line 14: class 4 outside 1..3"},
		{14, "1 3 1.5 0.25 -inf", "line 14: coefficient missing"},
		{14, "1 3 1.5 0.25 -inf -nan 1:0.5 1:-1", "line 14: index 1 is not above the index before it (1)"},
		{14, "1 3 1.5 0.25 -inf -nan 0:0.5", "line 14: index 0 outside 1..2147483647"},
		{14, "1 3 1.5 0.25 -inf -nan 2147483648:0.5", "line 14: index 2147483648 outside 1..2147483647"},
		{14, "1 3 1.5 0.25 -inf -nan 1:0.5 3", "line 14: entry '3' is not index:value"},
		{14, "1 3 1.5 0.25 -inf -nan 1:x", "line 14: value 'x' is not a number"},
		{14, "1 3 1.5 0.25 -inf -nan :1", "line 14: index '' is not an integer"},
		{15, "1 1 0 1e-310 -0 1", "line 15: support position 1 is not after 1"},
		{16, "idle 2", "line 16: idle count 2 is not instances - support = 3"},
		{17, "1 1.01", "line 17: idle position 1 is a support position too"},
		{18, "2 1", "line 18: idle position 2 is not after 2"},
		{19, "5", "line 19: squared norm missing"},
		{20, "end x", "line 20: extra text 'x' after end"},
		{20, "stop", "line 20: expected 'end' here"},
		{20, nullptr, "line 20: the file ends before the line 'end'"},
		{19, nullptr, "line 19: idle position 'end' is not an integer"},
	};
	for (const auto &c : cases)
	{
		const std::string text = edited(kernel_text, c.line, c.with);
		std::string message;
		kept_holder m(parse(text, &message));
		EXPECT_EQ(nullptr, m.m) << text;
		EXPECT_EQ(std::string("Error: model.txt ") + c.message, message) << "line " << c.line << " as '"
		                                                                << (c.with ? c.with : "(removed)") << "'";
	}
	// Text after the end, a line of NUL bytes and a line cut short.
	std::string message;
	kept_holder after(parse(kernel_text + "x\n", &message));
	EXPECT_EQ("Error: model.txt line 21: text after 'end'", message);
	std::string with_nul = kernel_text;
	// "gamma " takes six characters, so offset 7 is the decimal point of 0.1, and the value
	// becomes '0', NUL, '1'. The message shows the NUL as '?', since a raw one would cut the C
	// string short.
	with_nul[with_nul.find("gamma 0.1") + 7] = '\0';
	kept_holder nul(parse(with_nul, &message));
	EXPECT_EQ(nullptr, nul.m);
	EXPECT_NE(std::string::npos, message.find("line 5: gamma '0?1' is not a number")) << message;
	kept_holder empty(parse("", &message));
	EXPECT_EQ("Error: model.txt line 1: the file ends before the line 'QUELB model 1'", message);
}

// Hostile files: entries beyond the features the file declares, more
// classes than its instances allow, lines longer than its model can hold
// (a file of zeros, one line that never ends).  Each is refused the same
// from memory and from a file, with the line and the reason.
TEST(ModelFile, RefusesHostileFilesWithTheLineAndTheReason)
{
	const std::string kernel = odd_kernel_text;
	kept_holder linear_model(odd_linear_model());
	const std::string linear = text_of(linear_model.m);
	const std::string head = kernel.substr(0, kernel.find("support 2\n") + 10);  // lines 1 to 13
	std::string many_labels = "labels 200000";
	for (int c = 0; c < 200000; c++)
		many_labels += " " + std::to_string(c);
	const std::string too_long = ": the line is longer than ";
	const struct
	{
		std::string text;
		std::string message;
	} cases[] = {
		{edited(kernel, 14, "1 3 1.5 0.25 -inf -nan 1:0.5 3:-1 7:nan"), "line 14: index 7 above the feature count 6"},
		{edited(kernel, 19, "5 inf 1:inf 2000000:5e-324"), "line 19: index 2000000 above the feature count 6"},
		{edited(kernel, 10, "features 0"), "line 14: index 1 above the feature count 0"},
		{edited(kernel, 11, "instances 2"), "line 12: 3 classes from 2 training instances (at most 2)"},
		{edited(linear, 11, "instances 0"), "line 12: 4 classes from 0 training instances (at most 2)"},
		{edited(edited(linear, 11, "instances 0"), 12, "labels 200000 1 2 3"),
		 "line 12: 200000 classes from 0 training instances (at most 2)"},
		{edited(edited(linear, 11, "instances 0"), 12, many_labels.c_str()),
		 "line 12" + too_long + "4352 bytes, the most a line of this model holds"},
		{std::string(1 << 20, '\0'), "line 1: not a model file: the first line is not 'QUELB model 1'"},
		{std::string(1 << 20, '0') + "\n", "line 1: not a model file: the first line is not 'QUELB model 1'"},
		{"QUELB model 1\n" + std::string(1 << 20, '0'), "line 2" + too_long + "4096 bytes, the most a line of this model holds"},
		{edited(kernel, 12, ("labels 3 -1" + std::string(1 << 20, ' ') + "2.5 1e+300").c_str()),
		 "line 12" + too_long + "4544 bytes, the most a line of this model holds"},
		{head + "1 3 1.5 0.25 -inf -nan 1:" + std::string(1 << 20, '5') + "\n",
		 "line 14" + too_long + "4864 bytes, the most a line of this model holds"},
	};
	scratch_folder folder;
	const fs::path file = folder.path / "model.txt";
	for (const auto &c : cases)
	{
		// Some of these texts are a megabyte long, so only the first 60 characters go into a
		// failure message.
		const std::string start = c.text.substr(0, 60);
		std::string message;
		kept_holder m(parse(c.text, &message));
		EXPECT_EQ(nullptr, m.m) << start;
		EXPECT_EQ("Error: model.txt " + c.message, message) << start;
		// The same bytes are read again from disk. Only the name in the message may differ, the
		// real path taking the place of "model.txt".
		write_bytes(file, c.text);
		char error[model_file_message_size];
		kept_holder from_file(read_model_file(file.string().c_str(), error, sizeof error));
		EXPECT_EQ(nullptr, from_file.m) << start;
		EXPECT_EQ("Error: " + file.string() + " " + c.message, std::string(error)) << start;
	}
}

// A file of zeros, or a model whose support line never ends, much longer
// than any line may be: refused having read no more than a block of 64 KiB
// beyond the line's bound.
TEST(ModelFile, StopsReadingWithinABlockOfTheLongestLineAllowed)
{
	const std::string kernel = odd_kernel_text;
	const std::string head = kernel.substr(0, kernel.find("support 2\n") + 10);
	const struct
	{
		std::string start;  // then zeros
		size_t bound;
		std::string message;
	} cases[] = {
		{"", 4096, "line 1: not a model file: the first line is not 'QUELB model 1'"},
		{head + "1 3 1.5 0.25 -inf -nan 1:", 4864,
		 "line 14: the line is longer than 4864 bytes, the most a line of this model holds"},
	};
	scratch_folder folder;
	const fs::path file = folder.path / "zeros.txt";
	for (const auto &c : cases)
	{
		write_bytes(file, c.start);
		// Growing the file fills it with zero bytes up to 256 MiB. No line feed follows, so the
		// last line of the start never ends.
		fs::resize_file(file, (uintmax_t)256 << 20);  // a sparse file where the system offers them
		FILE *f = fopen(file.string().c_str(), "rb");
		ASSERT_NE(nullptr, f);
		char error[model_file_message_size];
		kept_holder m(read_model_stream(f, "zeros.txt", error, sizeof error));
		// The stream's position tells how much was consumed. It must be taken before fclose, which
		// is left to this test and not to the reader.
		const long read = ftell(f);
		fclose(f);
		EXPECT_EQ(nullptr, m.m);
		EXPECT_EQ("Error: zeros.txt " + c.message, std::string(error));
		// The allowance is the start, the line's bound, one byte that shows the line to be too
		// long, and a block. For the first case that is 0 + 4096 + 1 + 65536 = 69633 bytes of
		// 268435456.
		EXPECT_LE(read, (long)(c.start.size() + c.bound + 1 + (64 << 10))) << c.message;
	}
}

TEST(ModelFile, RefusesWeightLinesThatDoNotFit)
{
	kept_holder m(odd_linear_model());
	const std::string text = text_of(m.m);
	const int weights = 13;  // the line "weights"
	const struct
	{
		int line;
		const char *with;
		const char *message;
	} cases[] = {
		{weights, "weight", "line 13: expected 'weights' here"},
		{weights, "weights 5", "line 13: extra text '5' after weights"},
		{weights + 1, "1 2 3", "line 14: feature 1 has 3 of 4 weights"},
		{weights + 1, "1 2 3 4 5", "line 14: extra text '5' after the weights"},
		{weights + 5, nullptr, "line 18: weight 'end' is not a number"},
	};
	for (const auto &c : cases)
	{
		std::string message;
		kept_holder back(parse(edited(text, c.line, c.with), &message));
		EXPECT_EQ(nullptr, back.m);
		EXPECT_EQ(std::string("Error: model.txt ") + c.message, message);
	}
}

// Tries every proper prefix of a kernel text and of a linear one. The longest lacks only the last
// line feed and is refused as well, so a line counts as complete only with its line feed.
TEST(ModelFile, EveryTruncatedFileIsRefusedWithItsLastLine)
{
	kept_holder linear(odd_linear_model());
	for (const std::string &text : {std::string(odd_kernel_text), text_of(linear.m)})
	{
		const long lines = (long)std::count(text.begin(), text.end(), '\n');
		for (size_t cut = 0; cut < text.size(); cut++)
		{
			std::string message;
			kept_holder m(parse(text.substr(0, cut), &message));
			ASSERT_EQ(nullptr, m.m) << "cut at " << cut;
			const long line = (long)std::count(text.begin(), text.begin() + cut, '\n') + 1;
			EXPECT_EQ(0u, message.find("Error: model.txt line " + std::to_string(line) + ": "))
				<< "cut at " << cut << ": " << message;
			EXPECT_LE(line, lines + 1);
		}
	}
}

// check_kept_model: the records the writer refuses, and nothing created.
TEST(ModelFile, RefusesToWriteAnInconsistentRecord)
{
	scratch_folder folder;
	const std::string file = (folder.path / "model.txt").string();
	// Each function breaks one rule of an otherwise consistent record. Messages count from 1, so
	// sv_class[1] = 3 is reported as instance 2 with class 4. Setting idle_index[0] to 3 both
	// repeats a support position and leaves position 1 uncovered.
	const struct
	{
		void (*spoil)(kept_model *);
		const char *message;
	} cases[] = {
		{[](kept_model *m) { m->param.kernel_type = 4; }, "kernel type 4 is not 0, 1, 2 or 3"},
		{[](kept_model *m) { m->label[1] = -1; }, "labels not finite and strictly ascending"},
		{[](kept_model *m) { m->label[2] = NaN; }, "labels not finite and strictly ascending"},
		{[](kept_model *m) { m->nr_problem = 1; }, "1 binary problems for 3 classes, not 3"},
		{[](kept_model *m) { m->sv_class[1] = 3; }, "support instance 2 has class 4 of 3"},
		{[](kept_model *m) { m->idle_index[0] = 3; }, "support and idle positions do not cover the training set once each"},
		{[](kept_model *m) { m->l = 6; }, "2 support and 3 idle instances for 6 training instances"},
		{[](kept_model *m) { m->sv[0][1].index = 1; }, "support instance 1: indices not ascending from 1"},
		{[](kept_model *m) { m->idle[0][0].index = 0; }, "idle instance 1: indices not ascending from 1"},
		{[](kept_model *m) { m->idle[2][1].index = 7; }, "idle instance 3: index 7 above the feature count 6"},
		{[](kept_model *m) { m->n = 5; }, "support instance 1: index 6 above the feature count 5"},
		{[](kept_model *m) { m->n = 0; }, "support instance 1: index 1 above the feature count 0"},
		{[](kept_model *m) {
			 // The idle count is lowered along with l so that 2 + 0 = 2 still adds up. Otherwise
			 // the mismatch of counts could be what is reported, instead of the three classes from
			 // two instances.
			 m->l = 2;
			 m->nr_idle = 0;
		 },
		 "3 classes from 2 training instances (at most 2)"},
	};
	for (const auto &c : cases)
	{
		// A new model for each case, because the change made by spoil would otherwise carry over
		// into the next one.
		kept_holder m(odd_kernel_model());
		c.spoil(m.m);
		char error[model_file_message_size];
		EXPECT_EQ(MODEL_FILE_BAD_MODEL, write_model_file(file.c_str(), m.m, error, sizeof error));
		EXPECT_EQ("Error: " + file + ": " + c.message, std::string(error));
		// Neither the target nor a temporary may exist, so the record has to be checked before a
		// file is created.
		EXPECT_TRUE(folder.names().empty());
	}
}

// ---------------------------------------------------------------------------
// Safe writes

TEST(ModelFileWrite, ReplacesAFileThroughATemporaryAndLeavesNothingElse)
{
	scratch_folder folder;
	const fs::path file = folder.path / "model.txt";
	write_bytes(file, "old contents\n");
	kept_holder m(odd_kernel_model());
	char error[model_file_message_size];
	ASSERT_EQ(MODEL_FILE_OK, write_model_file(file.string().c_str(), m.m, error, sizeof error)) << error;
	EXPECT_EQ(odd_kernel_text, read_file(file));
	// The whole list is compared, so a temporary left beside the model would fail the test.
	EXPECT_EQ(std::vector<std::string>{"model.txt"}, folder.names());
}

TEST(ModelFileWrite, NamesTheFileWhenItCannotBeCreated)
{
	scratch_folder folder;
	// The parent folder does not exist, so neither the model nor a temporary beside it can be
	// created.
	const std::string file = (folder.path / "no such folder" / "model.txt").string();
	kept_holder m(odd_kernel_model());
	char error[model_file_message_size];
	EXPECT_EQ(MODEL_FILE_OPEN_FAILED, write_model_file(file.c_str(), m.m, error, sizeof error));
	// Only the start of the message is compared, because the system's reason after it differs
	// between platforms.
	EXPECT_EQ(0u, std::string(error).find("Error: cannot open " + file + " for writing: ")) << error;
	EXPECT_EQ(nullptr, read_model_file(file.c_str(), error, sizeof error));
	EXPECT_EQ(0u, std::string(error).find("Error: cannot open " + file + ": ")) << error;
}

#ifndef _WIN32
TEST(ModelFileWrite, AFailedWriteLeavesTheExistingFileAsItWas)
{
	scratch_folder folder;
	const fs::path file = folder.path / "model.txt";
	// The old contents are 100 bytes, below the limit of 200 set later, while the model's text is
	// above it. Only the new write can hit the limit.
	const std::string old(100, 'x');
	write_bytes(file, old);
	chmod(file.c_str(), 0640);
	kept_holder m(odd_kernel_model());
	// A file size limit below the model's text: the write of the temporary
	// fails with EFBIG (the signal it would raise is ignored).
	void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
	rlimit saved;
	getrlimit(RLIMIT_FSIZE, &saved);
	rlimit small = saved;
	// Lowers the soft limit only. The hard limit stays as it was, so the process may raise the
	// soft one again afterwards.
	small.rlim_cur = 200;
	ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
	char error[model_file_message_size];
	const int status = write_model_file(file.c_str(), m.m, error, sizeof error);
	// The limit and the signal handler belong to the whole process, so both are restored before
	// the first check. A failing check could otherwise leave them set, and test output sent to a
	// file would meet the limit too.
	setrlimit(RLIMIT_FSIZE, &saved);
	signal(SIGXFSZ, previous);
	EXPECT_EQ(MODEL_FILE_IO_FAILED, status);
	EXPECT_EQ(0u, std::string(error).find("Error: " + file.string() + ": write failed: ")) << error;
	EXPECT_EQ(old, read_file(file));
	EXPECT_EQ(std::vector<std::string>{"model.txt"}, folder.names());

	// A successful replacement keeps the permission bits.
	ASSERT_EQ(MODEL_FILE_OK, write_model_file(file.c_str(), m.m, error, sizeof error)) << error;
	struct stat st;
	ASSERT_EQ(0, stat(file.c_str(), &st));
	// The mask drops the file type bits from st_mode and keeps the permissions. A newly created
	// file would get its mode from the umask, so 0640 shows that the old file's mode was carried
	// over.
	EXPECT_EQ(0640u, st.st_mode & 07777);
}

TEST(ModelFileWrite, ADeviceIsWrittenInPlaceAndNeverRemoved)
{
	// Renaming a temporary over a device would put an ordinary file in its place, so such a target
	// has to be opened and written directly.
	kept_holder m(odd_kernel_model());
	char error[model_file_message_size];
	EXPECT_EQ(MODEL_FILE_OK, write_model_file("/dev/null", m.m, error, sizeof error)) << error;
	// Writes to /dev/full fail for lack of space, which reaches the failure path on a device. Not
	// every system has it, hence the check. Cleaning up after the failure must not delete the
	// device.
	if (fs::exists("/dev/full"))
	{
		EXPECT_EQ(MODEL_FILE_IO_FAILED, write_model_file("/dev/full", m.m, error, sizeof error));
		EXPECT_EQ(0u, std::string(error).find("Error: /dev/full: write failed: ")) << error;
		EXPECT_TRUE(fs::exists("/dev/full"));
	}
	EXPECT_TRUE(fs::exists("/dev/null"));
}

TEST(ModelFileWrite, ALinkKeepsBeingALinkToTheReplacedFile)
{
	scratch_folder folder;
	const fs::path file = folder.path / "real.txt", link = folder.path / "link.txt";
	write_bytes(file, "old\n");
	// The link holds just the file name, which is resolved relative to the folder the link is in.
	fs::create_symlink(file.filename(), link);
	kept_holder m(odd_kernel_model());
	char error[model_file_message_size];
	ASSERT_EQ(MODEL_FILE_OK, write_model_file(link.c_str(), m.m, error, sizeof error)) << error;
	// Renaming over the link itself would turn link.txt into an ordinary file and leave the old
	// text in real.txt. The checks here and on the contents of real.txt rule out both.
	EXPECT_TRUE(fs::is_symlink(link));
	EXPECT_EQ(odd_kernel_text, read_file(file));
	EXPECT_EQ((std::vector<std::string>{"link.txt", "real.txt"}), folder.names());
}
#endif

} // namespace
