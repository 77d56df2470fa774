#include "reference_record.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "demo_data.h"
#include "double_bits.h"
#include "hoststub.h"

namespace reference {

namespace {

namespace hs = hoststub;

// The demo data's two sets use this many features.
const mwSize FEATURES = 30;

// Parameter sets: the demo's, and one with small weights and kernel
// options away from their defaults.
const double A[3] = {10, 0.5, 0.5};
// Like A, in the order lambda, mu, theta, which is how cases() takes them.
const double B[3] = {1, 0.1, 0.2};

// A data file as the host holds it: labels, and one sparse column of
// FEATURES rows per line.
struct data_set
{
	std::vector<double> labels;
	// The leading 0 keeps jc one longer than the number of columns, also when there are none.
	std::vector<mwIndex> jc{0}, ir;
	std::vector<double> pr;

	hs::array label_array() const { return hs::dense((mwSize)labels.size(), 1, labels); }
	hs::array instance_array() const { return hs::sparse(FEATURES, (mwSize)labels.size(), jc, ir, pr); }
};

// Features count from 1 in the file and from 0 in ir: a line with features 1 and 3 adds rows 0 and
// 2 and moves the end in jc on by 2. A line without entries repeats the last end. Feature 30 is
// accepted, 31 throws.
data_set read_data(const std::string &path)
{
	demo_data::data_set file = demo_data::read(path);
	data_set d;
	d.labels = std::move(file.labels);
	for (const demo_data::row &r : file.rows)
	{
		for (const auto &e : r)
		{
			if (e.first > (int)FEATURES)
				throw std::runtime_error("feature beyond " + std::to_string(FEATURES) + " in " + path);
			d.ir.push_back((mwIndex)(e.first - 1));
			d.pr.push_back(e.second);
		}
		d.jc.push_back((mwIndex)d.ir.size());
	}
	return d;
}

// Four bit patterns to a line after "name rows cols".
void write_array(std::ostringstream &out, const char *name, const mxArray *a)
{
	if (!a)
	{
		out << name << " missing\n";
		return;
	}
	const size_t m = mxGetM(a), n = mxGetN(a);
	out << name << ' ' << m << ' ' << n << '\n';
	const double *p = mxGetPr(a);
	char hex[20];
	for (size_t k = 0; k < m * n; k++)
	{
		snprintf(hex, sizeof hex, "%016" PRIx64, bits(p[k]));
		out << hex << ((k % 4 == 3 || k + 1 == m * n) ? '\n' : ' ');
	}
}

// The console text, one "|" line per piece between newlines (the last
// piece is empty when the text ends with one); backslashes and bytes
// outside printable ASCII escaped as \\ and \xHH.
void write_text(std::ostringstream &out, const std::string &text)
{
	std::vector<std::string> pieces(1);
	for (char ch : text)
	{
		if (ch == '\n')
		{
			pieces.emplace_back();
			continue;
		}
		// Where char is signed, a byte such as 0xe9 would be negative and %02x would print it as
		// ffffffe9.
		const unsigned char c = (unsigned char)ch;
		if (c == '\\')
			pieces.back() += "\\\\";
		else if (c < 0x20 || c >= 0x7f)
		{
			char esc[8];
			snprintf(esc, sizeof esc, "\\x%02x", c);
			pieces.back() += esc;
		}
		else
			pieces.back() += ch;
	}
	out << "text " << pieces.size() << '\n';
	// The leading bar also keeps a console line that begins with "case " from looking like a new
	// block to split_blocks().
	for (const std::string &p : pieces)
		out << '|' << p << '\n';
}

const char *const NAMES[6] = {"acc", "pre", "pre_value", "alpha", "beta", "w"};

// A slot missing on either side counts as different, even if both are, so record() then writes the
// quiet results in full.
bool same_bits(const hs::results &a, const hs::results &b)
{
	for (size_t s = 0; s < 6; s++)
	{
		if (!a[s] || !b[s])
			return false;
		const size_t m = mxGetM(a[s]), n = mxGetN(a[s]);
		if (mxGetM(b[s]) != m || mxGetN(b[s]) != n)
			return false;
		if (m * n > 0 && memcmp(mxGetPr(a[s]), mxGetPr(b[s]), m * n * sizeof(double)) != 0)
			return false;
	}
	return true;
}

// 17 significant digits are enough to read the same double back; 0.1 appears as
// 0.10000000000000001.
std::string number(double v)
{
	char s[32];
	snprintf(s, sizeof s, "%.17g", v);
	return s;
}

} // namespace

const std::vector<run_case> &cases()
{
	static const std::vector<run_case> all = {
		{"-s 0", A[0], A[1], A[2]},
		{"-s 1", A[0], A[1], A[2]},
		{"-s 2", A[0], A[1], A[2]},
		{"-s 0 -k 1", A[0], A[1], A[2]},
		{"-s 0 -k 2", A[0], A[1], A[2]},
		{"-s 0 -k 3", A[0], A[1], A[2]},
		{"-s 0", B[0], B[1], B[2]},
		{"-s 1", B[0], B[1], B[2]},
		{"-s 2 -t 3", B[0], B[1], B[2]},
		{"-s 0 -k 1 -d 2 -g 0.1 -c 0.5", B[0], B[1], B[2]},
		{"-s 0 -k 2 -g 0.1", B[0], B[1], B[2]},
		{"-s 0 -k 3 -g 0.1 -c -0.5", B[0], B[1], B[2]},
	};
	return all;
}

std::string header(const run_case &c)
{
	return std::string("case ") + c.options + " | " + number(c.lambda) + ' ' + number(c.mu) + ' ' +
	       number(c.theta);
}

std::string record(const run_case &c, const std::string &data_dir)
{
	const data_set train = read_data(data_dir + "/breast_cancer.train");
	const data_set test = read_data(data_dir + "/breast_cancer.test");
	std::ostringstream out;
	out << header(c) << '\n';

	// Empty until the verbose pass has filled it, so that pass must come first; same_bits()
	// indexes six slots and is reached only in the quiet one.
	hs::results first;
	for (bool quiet : {false, true})
	{
		std::vector<hs::array> args;
		args.push_back(train.label_array());
		args.push_back(train.instance_array());
		args.push_back(test.label_array());
		args.push_back(test.instance_array());
		args.push_back(hs::dense(1, 3, {c.lambda, c.mu, c.theta}));
		args.push_back(hs::chars(std::string(c.options) + (quiet ? " -q" : "")));
		std::vector<const mxArray *> inputs;
		for (const hs::array &a : args)
			inputs.push_back(a.get());

		srand(1);
		hs::clear_console();
		hs::results r = hs::call(6, inputs);
		out << (quiet ? "run quiet\n" : "run verbose\n");
		write_text(out, hs::console());
		if (quiet && same_bits(first, r))
			out << "same results\n";
		else
			for (size_t s = 0; s < 6; s++)
				write_array(out, NAMES[s], r[s]);
		if (!quiet)
			first = std::move(r);
	}
	hs::clear_console();
	out << "end\n";
	return out.str();
}

// Lines before the first "case " line are dropped, and a block runs up to the next such line.
std::vector<std::string> split_blocks(const std::string &record_text)
{
	std::vector<std::string> blocks;
	for (const std::string &line : lines_of(record_text))
	{
		if (line.compare(0, 5, "case ") == 0)
			blocks.emplace_back();
		if (!blocks.empty())
			blocks.back() += line + '\n';
	}
	return blocks;
}

} // namespace reference
