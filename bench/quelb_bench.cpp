// quelb_bench: times each stage of the training core on reproducible
// synthetic problems -- the import from compressed columns to rows, the
// kernel stage, the dual solver per sweep in kernel and linear mode (the
// linear sweep against a bare roofline loop), the trust-region run, SVRG per
// outer iteration and the prediction -- and reports medians, throughputs
// and peak resident memory, as a table or as JSON.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "QUELB_gateway.h"
#include "QUELB_kernel.h"
#include "fast/kernel_gradient.h"
#include "kernel_bound.h"
#include "kernel_matrix.h"
#include "parallel_rows.h"
#include "process_memory.h"
#include "splitmix.h"
#include "svrg.h"
#include "thread_count.h"
#include "hoststub.h"

namespace {

// ---------------------------------------------------------------------------
// Options

struct options
{
	int reps = 5;
	int solve_reps = 3;
	int threads = 0;  // 0: one per core
	uint64_t seed = 1;
	std::set<std::string> stages;  // empty: all

	// Sparse text-like problem: linear dual solver, roofline, import, linear prediction.
	int text_l = 200000, text_n = 200000, text_nnz = 50, text_test = 20000;
	double zipf = 1.0;
	double text_lambda = 10, text_mu = 1, text_theta = 0.3;

	// Primal solvers (trust region, SVRG) on text-like problems of their own size.
	int tron_l = 200000, tron_n = 200000, tron_nnz = 50;
	int svrg_l = 10000, svrg_n = 10000, svrg_nnz = 50;
	int svrg_large_l = 200000, svrg_large_n = 200000, svrg_large_nnz = 50;
	std::vector<int> svrg_threads = {1, 2, 4, 8};
	std::vector<int> tron_threads = {1, 2, 4, 8};
	int svrg_log = 0;  // steps of the log; 0: the solver's default
	int times = 1;

	// Dense-ish problem for the kernel stage and kernel mode.
	int kernel_l = 5000, kernel_test = 1000, kernel_n = 100, kernel_nnz = 50;
	int kernel_type = 2, degree = 3;
	double gamma = 0, coef0 = 0;
	double kernel_mu = 1, kernel_theta = 0.3;
	std::vector<double> kernel_lambdas = {100, 1000, 10000, 100000};

	int clusters = 8;
	double spread = 0.3;
	double kernel_noise = 0.005;

	double eps = 0.1;
	double noise = 0.02;  // fraction of flipped labels
	bool json = false;
	bool plain_kernel = true;  // time the plain kernel stage too

	bool want(const char *stage) const { return stages.empty() || stages.count(stage) > 0; }
};

const char *USAGE =
	"Usage: quelb_bench [options]\n"
	"  --reps N            repetitions per stage, median reported (5)\n"
	"  --solve-reps N      repetitions of the solver runs (3)\n"
	"  --threads T         threads of the kernel stage (one per core)\n"
	"  --seed S            seed of the synthetic problems (1)\n"
	"  --stages LIST       comma list of import,kernel,dual-kernel,predict-kernel,\n"
	"                      dual-linear,predict-linear,tron,svrg,svrg-large (all)\n"
	"  --text L,N,NNZ      sparse text-like problem (200000,200000,50)\n"
	"  --text-test M       its test instances (20000)\n"
	"  --zipf S            exponent of the feature frequencies (1.0)\n"
	"  --tron L,N,NNZ      problem of the trust-region run (200000,200000,50)\n"
	"  --tron-threads LIST thread counts of the trust region's runs (1,2,4,8)\n"
	"  --svrg L,N,NNZ      problem of SVRG (10000,10000,50)\n"
	"  --svrg-large L,N,NNZ  SVRG's large problem: one outer iteration, plain\n"
	"                      loop against the logged pass (200000,200000,50)\n"
	"  --svrg-threads LIST thread counts of the logged pass (1,2,4,8)\n"
	"  --svrg-log STEPS    steps of its log (the solver's default)\n"
	"  --times T           SVRG passes per outer iteration (1)\n"
	"  --kernel L,M,N,NNZ  kernel problem: training, test, features, entries\n"
	"                      per row (5000,1000,100,50)\n"
	"  --clusters K        clusters of the kernel problem's instances (8)\n"
	"  --spread S          deviation of the values around their cluster's centre (0.3)\n"
	"  --kernel-type K     1 polynomial, 2 RBF, 3 sigmoid (2)\n"
	"  --gamma G           kernel gamma, 0 for 1/features (0)\n"
	"  --theta T           theta of the kernel problem (0.3)\n"
	"  --lambdas LIST      lambda values of the kernel-mode runs (100,1000,10000,100000)\n"
	"  --kernel-noise F    fraction of flipped labels of the kernel problem (0.005)\n"
	"  --linear L,M,T      lambda, mu, theta of the linear problems (10,1,0.3)\n"
	"  --eps E             solver tolerance (0.1)\n"
	"  --noise F           fraction of flipped labels of the linear problems (0.02)\n"
	"  --quick             small sizes, for a smoke run (later flags override)\n"
	"  --no-plain-kernel   leave out the plain kernel stage (slow on large problems)\n"
	"  --json              print JSON instead of the table\n";

std::vector<std::string> split(const std::string &s, char sep)
{
	std::vector<std::string> parts;
	size_t start = 0;
	for (;;)
	{
		size_t end = s.find(sep, start);
		parts.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
		if (end == std::string::npos)
			return parts;
		start = end + 1;
	}
}

bool parse_ints(const std::string &s, std::vector<int *> out)
{
	std::vector<std::string> parts = split(s, ',');
	if (parts.size() != out.size())
		return false;
	for (size_t k = 0; k < parts.size(); k++)
	{
		char *end;
		long v = strtol(parts[k].c_str(), &end, 10);
		if (*end || v < 0 || v > 0x7fffffff)
			return false;
		*out[k] = (int)v;
	}
	return true;
}

bool parse_options(int argc, char **argv, options *o)
{
	for (int a = 1; a < argc; a++)
	{
		const std::string flag = argv[a];
		if (flag == "--json")
		{
			o->json = true;
			continue;
		}
		if (flag == "--no-plain-kernel")
		{
			o->plain_kernel = false;
			continue;
		}
		if (flag == "--quick")
		{
			o->text_l = o->text_n = 20000;
			o->text_test = 2000;
			o->tron_l = o->tron_n = 20000;
			o->svrg_l = o->svrg_n = 2000;
			o->svrg_large_l = o->svrg_large_n = 20000;
			o->kernel_l = 1000;
			o->kernel_test = 200;
			o->reps = o->solve_reps = 2;
			continue;
		}
		if (flag == "--help" || flag == "-h" || a + 1 >= argc)
			return false;
		const std::string v = argv[++a];
		const char *c = v.c_str();
		bool ok = true;
		if (flag == "--reps")
			ok = parse_ints(v, {&o->reps}) && o->reps > 0;
		else if (flag == "--solve-reps")
			ok = parse_ints(v, {&o->solve_reps}) && o->solve_reps > 0;
		else if (flag == "--threads")
			ok = parse_ints(v, {&o->threads});
		else if (flag == "--seed")
			o->seed = strtoull(c, nullptr, 10);
		else if (flag == "--stages")
			for (const std::string &s : split(v, ','))
				o->stages.insert(s);
		else if (flag == "--text")
			ok = parse_ints(v, {&o->text_l, &o->text_n, &o->text_nnz});
		else if (flag == "--text-test")
			ok = parse_ints(v, {&o->text_test});
		else if (flag == "--zipf")
			o->zipf = atof(c);
		else if (flag == "--tron")
			ok = parse_ints(v, {&o->tron_l, &o->tron_n, &o->tron_nnz});
		else if (flag == "--svrg")
			ok = parse_ints(v, {&o->svrg_l, &o->svrg_n, &o->svrg_nnz});
		else if (flag == "--svrg-large")
			ok = parse_ints(v, {&o->svrg_large_l, &o->svrg_large_n, &o->svrg_large_nnz});
		else if (flag == "--svrg-log")
			ok = parse_ints(v, {&o->svrg_log});
		else if (flag == "--tron-threads")
		{
			o->tron_threads.clear();
			for (const std::string &t : split(v, ','))
				o->tron_threads.push_back(std::max(1, atoi(t.c_str())));
		}
		else if (flag == "--svrg-threads")
		{
			o->svrg_threads.clear();
			for (const std::string &t : split(v, ','))
				o->svrg_threads.push_back(std::max(1, atoi(t.c_str())));
		}
		else if (flag == "--times")
			ok = parse_ints(v, {&o->times});
		else if (flag == "--kernel")
			ok = parse_ints(v, {&o->kernel_l, &o->kernel_test, &o->kernel_n, &o->kernel_nnz});
		else if (flag == "--kernel-type")
			ok = parse_ints(v, {&o->kernel_type}) && o->kernel_type >= 1 && o->kernel_type <= 3;
		else if (flag == "--gamma")
			o->gamma = atof(c);
		else if (flag == "--theta")
			o->kernel_theta = atof(c);
		else if (flag == "--lambdas")
		{
			o->kernel_lambdas.clear();
			for (const std::string &s : split(v, ','))
				o->kernel_lambdas.push_back(atof(s.c_str()));
		}
		else if (flag == "--eps")
			o->eps = atof(c);
		else if (flag == "--clusters")
			ok = parse_ints(v, {&o->clusters}) && o->clusters > 0;
		else if (flag == "--spread")
			o->spread = atof(c);
		else if (flag == "--noise")
			o->noise = atof(c);
		else if (flag == "--kernel-noise")
			o->kernel_noise = atof(c);
		else if (flag == "--linear")
		{
			std::vector<std::string> parts = split(v, ',');
			ok = parts.size() == 3;
			if (ok)
			{
				o->text_lambda = atof(parts[0].c_str());
				o->text_mu = atof(parts[1].c_str());
				o->text_theta = atof(parts[2].c_str());
			}
		}
		else
			ok = false;
		if (!ok)
			return false;
	}
	return true;
}

// The CPUs the stages may use: the project's thread rule (QUELB_THREADS,
// else the process's affinity mask).
int core_count()
{
	return thread_count();
}

// ---------------------------------------------------------------------------
// Synthetic problems

struct rng
{
	generator g;
	explicit rng(uint64_t seed) : g{seed} {}
	uint64_t next() { return g.next(); }
	double unit() { return (next() >> 11) * (1.0 / 9007199254740992.0); }
	int below(int n) { return (int)(next() % (uint64_t)n); }
	double normal()
	{
		double u = unit(), v = unit();
		return std::sqrt(-2 * std::log(u > 0 ? u : 1e-300)) * std::cos(6.283185307179586 * v);
	}
};

// A sparse matrix as the host stores it: column c (one instance) holds the
// entries jc[c] .. jc[c+1]-1, with 0-based rows ir ascending and values pr.
struct csc_matrix
{
	int rows = 0, cols = 0;
	std::vector<mwIndex> jc, ir;
	std::vector<double> pr;

	size_t bytes() const { return jc.size() * 8 + ir.size() * 8 + pr.size() * 8; }
};

// How the instances of a problem are drawn.  Text-like rows: feature k
// with a frequency proportional to 1/k^zipf, distinct within a row, positive
// values scaled to a unit row, labelled by a hidden linear rule.  Dense-ish
// rows: each instance belongs to one of a few clusters with its own label,
// its own set of features and centre; an instance swaps a tenth of the
// cluster's features for others and scatters its values around the centre.
struct generator
{
	int n, per_row;
	bool text;
	double noise;               // fraction of flipped labels
	double spread;              // clusters: deviation of the values from the centre
	std::vector<double> cdf;    // text: cumulative feature frequencies
	std::vector<double> hidden; // text: weights of the labelling rule
	std::vector<std::vector<int>> support;      // clusters: feature sets
	std::vector<std::vector<double>> centre;    // clusters: centre values

	generator(int n, int per_row, bool text, double zipf, int clusters, double spread, double noise,
	          rng &g)
		: n(n), per_row(std::min(per_row, n)), text(text), noise(noise), spread(spread)
	{
		if (text)
		{
			hidden.resize(n);
			for (double &h : hidden)
				h = g.normal();
			cdf.resize(n);
			double total = 0;
			for (int k = 0; k < n; k++)
				cdf[k] = total += std::pow(k + 1.0, -zipf);
			for (double &c : cdf)
				c /= total;
			return;
		}
		std::vector<int> pool(n);
		for (int c = 0; c < std::max(1, clusters); c++)
		{
			for (int k = 0; k < n; k++)
				pool[k] = k;
			support.emplace_back();
			centre.emplace_back();
			for (int k = 0; k < this->per_row; k++)
			{
				std::swap(pool[k], pool[k + g.below(n - k)]);
				support.back().push_back(pool[k]);
				centre.back().push_back(g.normal());
			}
		}
	}

	// count instances into X and their labels into y.
	void draw(int count, rng &g, csc_matrix *X, std::vector<double> *y) const
	{
		X->rows = n;
		X->cols = count;
		X->jc.assign(1, 0);
		X->ir.clear();
		X->pr.clear();
		X->ir.reserve((size_t)count * per_row);
		X->pr.reserve((size_t)count * per_row);
		y->clear();
		std::vector<std::pair<int, double>> entries;
		for (int c = 0; c < count; c++)
		{
			entries.clear();
			double label;
			auto has = [&](int f) {
				for (auto &e : entries)
					if (e.first == f)
						return true;
				return false;
			};
			if (text)
			{
				while ((int)entries.size() < per_row)
				{
					int f = (int)(std::upper_bound(cdf.begin(), cdf.end(), g.unit()) - cdf.begin());
					if (f >= n)
						f = n - 1;
					if (!has(f))
						entries.push_back({f, 0.1 + 0.9 * g.unit()});
				}
				double norm = 0, score = 0;
				for (auto &e : entries)
					norm += e.second * e.second;
				for (auto &e : entries)
				{
					e.second /= std::sqrt(norm);
					score += hidden[e.first] * e.second;
				}
				label = score >= 0 ? 1 : -1;
			}
			else
			{
				const int k = g.below((int)support.size());
				for (size_t j = 0; j < support[k].size(); j++)
				{
					int f = support[k][j];
					double v = centre[k][j];
					if (g.unit() < 0.1)
					{
						do
							f = g.below(n);
						while (has(f) ||
						       std::find(support[k].begin(), support[k].end(), f) != support[k].end());
						v = g.normal();
					}
					entries.push_back({f, v + spread * g.normal()});
				}
				label = k % 2 ? 1 : -1;
			}
			std::sort(entries.begin(), entries.end());
			for (auto &e : entries)
			{
				X->ir.push_back((mwIndex)e.first);
				X->pr.push_back(e.second);
			}
			X->jc.push_back((mwIndex)X->ir.size());
			if (g.unit() < noise)
				label = -label;
			y->push_back(label);
		}
	}
};

// ---------------------------------------------------------------------------
// The data of one problem: the host's inputs (labels and compressed columns
// of both sets, as stand-in host arrays) and what the gateway's import makes
// of them.

struct dataset
{
	// Training labels, training instances, test labels, test instances,
	// parameters: the module's first five inputs.
	std::vector<hoststub::array> host;
	size_t host_size = 0;  // bytes of the host's labels and columns
	problem prob = problem();
	feature_node *x_space = nullptr;
	feature_node *x_space_test = nullptr;
	size_t stored = 0, stored_test = 0;  // entries of the imported sets

	dataset() = default;
	dataset(const dataset &) = delete;
	dataset &operator=(const dataset &) = delete;
	~dataset() { release(); }

	size_t entries() const { return stored + stored_test; }
	size_t host_bytes() const { return host_size; }
	// The two row stores: one feature_node a stored entry plus one end marker a row.
	size_t row_bytes() const
	{
		return sizeof(feature_node) * (entries() + (size_t)prob.l + (size_t)prob.l_test);
	}

	// The gateway's import (linear kernel, so no matrices) into this
	// dataset's own records.
	bool import()
	{
		release();
		parameter linear = parameter();
		const mxArray *prhs[5] = {host[0].get(), host[1].get(), host[2].get(), host[3].get(), host[4].get()};
		if (import_problem(prhs, &linear, &prob, &x_space, &x_space_test) != 0)
			return false;
		stored = (size_t)mxGetJc(host[1].get())[prob.l];
		stored_test = (size_t)mxGetJc(host[3].get())[prob.l_test];
		return true;
	}

	// Everything the import made, the matrices included.
	void release()
	{
		release_problem(&prob, &x_space, &x_space_test);
		prob.Q_finite = prob.Q_test_finite = 0;
	}

	void release_matrices()
	{
		free(prob.Q);
		free(prob.Q_test);
		prob.Q = prob.Q_test = nullptr;
		prob.Q_finite = prob.Q_test_finite = 0;
	}
};

void make_dataset(dataset *d, int l, int l_test, int n, int per_row, bool text, const options &o,
                  uint64_t stream)
{
	rng g(o.seed * 1000003 + stream);
	generator gen(n, per_row, text, o.zipf, o.clusters, o.spread, text ? o.noise : o.kernel_noise, g);
	csc_matrix train, test;
	std::vector<double> labels, test_labels;
	gen.draw(l, g, &train, &labels);
	gen.draw(l_test, g, &test, &test_labels);
	d->host_size = train.bytes() + test.bytes() + (labels.size() + test_labels.size()) * 8;
	d->host.clear();
	d->host.push_back(hoststub::dense(l, 1, labels));
	d->host.push_back(hoststub::sparse(train.rows, l, std::move(train.jc), std::move(train.ir),
	                                   std::move(train.pr)));
	d->host.push_back(hoststub::dense(l_test, 1, test_labels));
	d->host.push_back(hoststub::sparse(test.rows, l_test, std::move(test.jc), std::move(test.ir),
	                                   std::move(test.pr)));
	d->host.push_back(hoststub::dense(1, 3, {1, 1, 0}));
}

void import_or_exit(dataset &d)
{
	if (!d.import())
	{
		fprintf(stderr, "out of memory\n");
		exit(1);
	}
}

// Readies an imported text-like problem for the linear solvers, which see
// only the rows, as inside the module.  Returns their memory budget: the
// rows, 16 doubles per instance and feature, and 64 MiB.
double ready_linear(dataset &d, const options &o)
{
	d.host.clear();
	d.prob.lambda = o.text_lambda;
	d.prob.mu = o.text_mu;
	d.prob.theta = o.text_theta;
	return (double)d.row_bytes() + 16.0 * 8 * ((double)d.prob.l + d.prob.l_test + d.prob.n) +
	       64.0 * 1048576;
}

// ---------------------------------------------------------------------------
// Measuring

typedef std::chrono::steady_clock clock_type;

double seconds_of(const std::function<void()> &f)
{
	const clock_type::time_point start = clock_type::now();
	f();
	return std::chrono::duration<double>(clock_type::now() - start).count();
}

double median(std::vector<double> v)
{
	if (v.empty())
		return NAN;
	std::sort(v.begin(), v.end());
	const size_t m = v.size() / 2;
	return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// Median time of reps runs of f, each after setup (not timed).
double median_time(int reps, const std::function<void()> &setup, const std::function<void()> &f)
{
	std::vector<double> t;
	for (int r = 0; r < reps; r++)
	{
		setup();
		t.push_back(seconds_of(f));
	}
	return median(t);
}

// Peak resident memory of the process while it runs f once, measured in a
// forked child: the child starts with what the parent holds resident (the
// stage's inputs), so its high-water mark is the stage's peak.
long long peak_of(const std::function<void()> &f)
{
	malloc_trim(0);
	return value_in_child([&]() -> long long {
		f();
		const long long kib = status_kib("VmHWM:");
		return kib < 0 ? -1 : kib * 1024;
	});
}

// Messages of the core, kept for parsing (sweep and iteration counts).
std::string captured;
void capture_sink(const char *s)
{
	captured += s;
}

int parse_sweeps(const std::string &text)
{
	const char *key = "#iter = ";
	size_t at = text.rfind(key);
	return at == std::string::npos ? -1 : atoi(text.c_str() + at + strlen(key));
}

int count_lines_starting(const std::string &text, const char *prefix)
{
	int count = 0;
	const size_t len = strlen(prefix);
	for (size_t at = 0; at < text.size();)
	{
		if (text.compare(at, len, prefix) == 0)
			count++;
		size_t nl = text.find('\n', at);
		if (nl == std::string::npos)
			break;
		at = nl + 1;
	}
	return count;
}

// ---------------------------------------------------------------------------
// Watches solve_cd's visits: counts visits and steps and, as asked, keeps
// the record of visits (v, top bit set when it stepped) or the mean
// fraction of non-zero coefficients alpha_k - beta_k each visit saw.

struct visit_counter : cd_observer
{
	visit_counter(int l, bool keep_record, bool count_nonzero)
		: keep_record(keep_record), count_nonzero(count_nonzero), is_nonzero(count_nonzero ? l : 0)
	{
	}

	void visit(int v, bool stepped, const double *ab, int l) override
	{
		visits++;
		if (count_nonzero)
			nonzero_sum += (double)nonzero / (l > 0 ? l : 1);  // as the visit saw them, before its step
		if (keep_record)
			record.push_back((uint32_t)v | (stepped ? 0x80000000u : 0));
		if (!stepped)
			return;
		steps++;
		if (count_nonzero)
		{
			const int i = v < l ? v : v - l;
			const bool is = ab[i] - ab[l + i] != 0;
			nonzero += (int)is - (int)is_nonzero[i];
			is_nonzero[i] = is;
		}
	}

	double mean_nonzero() const { return visits ? nonzero_sum / visits : 0; }
	double final_nonzero() const { return is_nonzero.empty() ? 0 : (double)nonzero / is_nonzero.size(); }

	const bool keep_record, count_nonzero;
	long long visits = 0, steps = 0, nonzero = 0;
	double nonzero_sum = 0;
	std::vector<char> is_nonzero;
	std::vector<uint32_t> record;
};

// The roofline of the linear sweep: the recorded visits over the same rows
// in the same order, each with one pass for the dot product and, where the
// solver stepped, one pass for the update, and nothing else.
double roofline(const problem *prob, const std::vector<uint32_t> &record, double *w)
{
	const int l = prob->l;
	double check = 0;
	for (uint32_t r : record)
	{
		const int v = (int)(r & 0x7fffffffu);
		const int i = v < l ? v : v - l;
		const feature_node *xi = prob->x[i];
		double wx = 0;
		for (const feature_node *p = xi; p->index != -1; p++)
			wx += w[p->index - 1] * p->value;
		check += wx;
		if (r & 0x80000000u)
		{
			const double d = (1.0 - wx * prob->y[i]) * 1e-3;
			for (const feature_node *p = xi; p->index != -1; p++)
				w[p->index - 1] = (d * prob->y[i]) * p->value + w[p->index - 1];
		}
	}
	return check;
}

// The trust-region branch of train, on the model's weights, optionally on
// a wrapped objective.
void run_tron(const problem *prob, double eps, double *w, function *wrap = nullptr)
{
	parameter p = parameter();
	p.eps = eps;
	if (wrap)
		run_trust_region(wrap, prob, &p, w);
	else
		run_trust_region(prob, &p, w);
}

// Counts the stored entries the objective's operations walk.
class counting_fun : public function
{
public:
	counting_fun(const problem *prob) : f(prob), prob(prob)
	{
		for (int i = 0; i < prob->l; i++)
		{
			long long len = 0;
			for (const feature_node *p = prob->x[i]; p->index != -1; p++)
				len++;
			row_len.push_back(len);
			total += len;
		}
	}
	double fun(double *w) override
	{
		calls_fun++;
		entries += total;
		return f.fun(w);
	}
	void grad(double *w, double *g) override
	{
		calls_grad++;
		f.grad(w, g);
		set_entries = 0;
		for (int k = 0; k < f.lower_count; k++)
			set_entries += row_len[f.lower_index[k]];
		for (int k = 0; k < f.upper_count; k++)
			set_entries += row_len[f.upper_index[k]];
		entries += set_entries;
	}
	void Hv(double *s, double *Hs) override
	{
		calls_Hv++;
		entries += 2 * set_entries;
		f.Hv(s, Hs);
	}
	int get_nr_variable() override { return f.get_nr_variable(); }

	QUELB_fun f;
	const problem *prob;
	std::vector<long long> row_len;
	long long total = 0, set_entries = 0, entries = 0;
	long long calls_fun = 0, calls_grad = 0, calls_Hv = 0;
};

// The wall time of each kind of operation of a run, the objective's
// construction (a regrouping of the rows included) apart.
class timed_fun : public function
{
public:
	timed_fun(const problem *prob, int threads, bool regroup, bool transpose)
	{
		setup = seconds_of([&]() { f.reset(new QUELB_fun(prob, threads, regroup)); });
		f->threaded_transpose = transpose;
	}
	double fun(double *w) override
	{
		double v = 0;
		in_fun += seconds_of([&]() { v = f->fun(w); });
		return v;
	}
	void grad(double *w, double *g) override { in_grad += seconds_of([&]() { f->grad(w, g); }); }
	void Hv(double *s, double *Hs) override { in_Hv += seconds_of([&]() { f->Hv(s, Hs); }); }
	int get_nr_variable() override { return f->get_nr_variable(); }
	// The objective's release (the rows put back) into setup.
	void release() { setup += seconds_of([&]() { f.reset(); }); }

	std::unique_ptr<QUELB_fun> f;
	double setup = 0, in_fun = 0, in_grad = 0, in_Hv = 0;
};

// The SVRG branch of train.
void run_svrg(const problem *prob, double eps, int times, double *w)
{
	parameter p = parameter();
	p.eps = eps;
	p.times = times;
	run_svrg(prob, &p, w);
}

// ---------------------------------------------------------------------------
// Report

struct result
{
	std::string stage, variant;
	double seconds;    // median of one run of the stage
	int reps;
	double per_unit;   // median seconds per sweep / outer iteration, or NAN
	double rate;       // throughput
	std::string unit;  // of the throughput
	long long peak;    // bytes, -1 when not measured
	std::string note;
};

struct target
{
	std::string name, measured, required;
	int met;  // 1 met, 0 missed, -1 not measured
};

std::vector<result> results;
std::vector<target> targets;

std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *f, ...)
{
	char buf[512];
	va_list ap;
	va_start(ap, f);
	vsnprintf(buf, sizeof buf, f, ap);
	va_end(ap);
	return buf;
}

double mib(long long bytes)
{
	return bytes / 1048576.0;
}

std::string json_string(const std::string &s)
{
	std::string out = "\"";
	for (char c : s)
	{
		if (c == '"' || c == '\\')
			out += '\\';
		out += c;
	}
	return out + "\"";
}

std::string json_number(double v)
{
	return std::isfinite(v) ? fmt("%.6g", v) : "null";
}

void print_report(const options &o, int cores, int threads)
{
	if (o.json)
	{
		printf("{\n  \"cores\": %d,\n  \"threads\": %d,\n  \"reps\": %d,\n  \"solve_reps\": %d,\n", cores,
		       threads, o.reps, o.solve_reps);
		printf("  \"stages\": [\n");
		for (size_t k = 0; k < results.size(); k++)
		{
			const result &r = results[k];
			printf("    {\"stage\": %s, \"variant\": %s, \"median_s\": %s, \"reps\": %d, "
			       "\"per_unit_s\": %s, \"throughput\": %s, \"unit\": %s, \"peak_bytes\": %s, "
			       "\"note\": %s}%s\n",
			       json_string(r.stage).c_str(), json_string(r.variant).c_str(),
			       json_number(r.seconds).c_str(), r.reps, json_number(r.per_unit).c_str(),
			       json_number(r.rate).c_str(), json_string(r.unit).c_str(),
			       r.peak >= 0 ? fmt("%lld", r.peak).c_str() : "null", json_string(r.note).c_str(),
			       k + 1 < results.size() ? "," : "");
		}
		printf("  ],\n  \"targets\": [\n");
		for (size_t k = 0; k < targets.size(); k++)
		{
			const target &t = targets[k];
			printf("    {\"target\": %s, \"measured\": %s, \"required\": %s, \"met\": %s}%s\n",
			       json_string(t.name).c_str(), json_string(t.measured).c_str(),
			       json_string(t.required).c_str(),
			       t.met < 0 ? "null" : t.met ? "true" : "false", k + 1 < targets.size() ? "," : "");
		}
		printf("  ]\n}\n");
		return;
	}
	printf("cores %d, kernel-stage threads %d, median of %d runs (%d for solver runs)\n\n", cores,
	       threads, o.reps, o.solve_reps);
	printf("%-16s %-30s %10s %11s %11s %-18s %9s  %s\n", "stage", "variant", "median s",
	       "per iter s", "throughput", "unit", "peak MiB", "note");
	for (const result &r : results)
		printf("%-16s %-30s %10.4f %11s %11.4g %-18s %9s  %s\n", r.stage.c_str(), r.variant.c_str(),
		       r.seconds, std::isfinite(r.per_unit) ? fmt("%.5f", r.per_unit).c_str() : "-",
		       r.rate, r.unit.c_str(), r.peak >= 0 ? fmt("%.1f", mib(r.peak)).c_str() : "-",
		       r.note.c_str());
	printf("\n%-44s %-42s %-36s %s\n", "target", "measured", "required", "");
	for (const target &t : targets)
		printf("%-44s %-42s %-36s %s\n", t.name.c_str(), t.measured.c_str(), t.required.c_str(),
		       t.met < 0 ? "-" : t.met ? "met" : "MISSED");
}

void quiet(const char *) {}

// Keeps the roofline's results alive.
volatile double keep;

// ---------------------------------------------------------------------------
// Stages

void bench_import(const options &o, dataset &d, const char *name)
{
	long long peak = peak_of([&]() { d.import(); });
	double t = median_time(o.reps, [&]() { d.release(); }, [&]() { d.import(); });
	const double entries = (double)d.entries();
	results.push_back({"import", name, t, o.reps, NAN, entries / t, "entries/s", peak,
	                   fmt("%d+%d instances, %.0f entries", d.prob.l, d.prob.l_test, entries)});
}

parameter kernel_parameter(const options &o, int n)
{
	parameter p = parameter();
	p.kernel_type = o.kernel_type;
	p.degree = o.degree;
	p.gamma = o.gamma;
	p.coef0 = o.coef0;
	p.eps = o.eps;
	p.times = o.times;
	apply_gamma_default(&p, n);
	return p;
}

void bench_kernel_problem(const options &o, int cores, int threads)
{
	dataset d;
	make_dataset(&d, o.kernel_l, o.kernel_test, o.kernel_n, o.kernel_nnz, false, o, 2);
	if (o.want("import"))
		bench_import(o, d, "dense-ish rows");
	else
		import_or_exit(d);
	const int l = d.prob.l, l_test = d.prob.l_test;
	const parameter param = kernel_parameter(o, d.prob.n);
	const double kernel_entries = (double)l * (l + 1) / 2 + (double)l_test * l;
	const double matrix_bytes = ((double)l * l + (double)l_test * l) * 8;
	const double input_bytes = (double)d.host_bytes() + (double)d.row_bytes() + 16.0 * l;
	const double kernel_budget = 1.05 * matrix_bytes + input_bytes + 64.0 * 1048576;
	long long kernel_peak = -1;

	// The stage as training runs it leaves Q_test to the prediction where
	// its values are surely finite; the timed rows build both matrices, as
	// the plain stage does, so that they compare like with like.
	enum stage_kind { PLAIN, FAST, AS_TRAINED };
	auto build = [&](int nr_threads, stage_kind kind) {
		d.release_matrices();
		int status = kind == PLAIN ? build_kernel_matrices_plain(&d.prob, &param)
		                           : build_kernel_matrices(&d.prob, &param, nr_threads);
		if (status == KERNEL_OK && kind == FAST && !d.prob.Q_test)
			status = build_test_kernel_matrix(&d.prob, &param, nr_threads);
		if (status != KERNEL_OK)
		{
			fprintf(stderr, "kernel stage failed\n");
			exit(1);
		}
	};
	auto kernel_row = [&](const std::string &variant, int nr_threads, stage_kind kind, double entries,
	                      const std::string &note) {
		const double t = median_time(o.reps, [&]() { d.release_matrices(); },
		                             [&]() { build(nr_threads, kind); });
		results.push_back({"kernel", variant, t, o.reps, NAN, entries / t, "kernel entries/s", -1, note});
		return t;
	};

	if (o.want("kernel"))
	{
		d.release_matrices();
		kernel_peak = peak_of([&]() { build(threads, AS_TRAINED); });
		const double plain1 = o.plain_kernel ? kernel_row("plain merge, 1 thread", 1, PLAIN,
		                                                  kernel_entries, "the plain computation")
		                                     : NAN;
		const double fast1 = kernel_row("blocks, 1 thread", 1, FAST, kernel_entries, "");
		if (o.plain_kernel)
			results.back().note = fmt("%.2fx faster than the plain merge", plain1 / fast1);
		const double fastT = kernel_row(fmt("blocks, %d threads", threads), threads, FAST,
		                                kernel_entries, "");
		results.back().note = fmt("%.2fx over 1 thread", fast1 / fastT);
		build(1, AS_TRAINED);
		const bool deferred = d.prob.Q_test == nullptr;
		const double q_entries = (double)l * (l + 1) / 2 + (deferred ? 0.0 : (double)l_test * l);
		const double trained1 = kernel_row("as trained, 1 thread", 1, AS_TRAINED, q_entries,
		                                   deferred ? "Q only, Q_test left to the prediction"
		                                            : "Q and Q_test");
		results.back().peak = kernel_peak;
		if (o.plain_kernel)
			results.back().note += fmt(", %.2fx faster than the plain merge", plain1 / trained1);
		const int usable = std::min({threads, cores, 8});
		const double need = 0.7 * usable;
		targets.push_back({fmt("kernel stage speedup, %d threads", threads),
		                   fmt("%.2fx (%.3f s vs %.3f s)", fast1 / fastT, fastT, fast1),
		                   fmt(">= %.2fx (0.7 x %d)", need, usable), fast1 / fastT >= need});
		if (o.plain_kernel)
			targets.push_back({"kernel stage, 1 thread, vs plain merge",
			                   fmt("%.2fx (%.3f s vs %.3f s)", plain1 / fast1, fast1, plain1), ">= 3x",
			                   plain1 / fast1 >= 3});
	}

	if (!o.want("dual-kernel") && !o.want("predict-kernel"))
		return;
	if (!d.prob.Q)
		build(threads, AS_TRAINED);

	model m = model();
	std::vector<double> alpha(l), beta(l), pre(l_test), pre_value(l_test);
	m.alpha = alpha.data();
	m.beta = beta.data();
	m.pre = pre.data();
	m.pre_value = pre_value.data();
	long long solve_peak = -1;
	bool checked_target = false;
	for (double lambda : o.kernel_lambdas)
	{
		d.prob.lambda = lambda;
		d.prob.mu = o.kernel_mu;
		d.prob.theta = o.kernel_theta;
		if (!o.want("dual-kernel"))
		{
			set_print_string_function(quiet);
			srand((unsigned)o.seed);
			solve_cd(&d.prob, &m, o.eps, param.kernel_type, fast_dual_gradient);
			continue;
		}
		visit_counter trace(l, false, true);
		set_print_string_function(quiet);
		srand((unsigned)o.seed);
		solve_cd(&d.prob, &m, o.eps, param.kernel_type, fast_dual_gradient, &trace);

		auto solve = [&](dual_gradient_maker gradient) {
			captured.clear();
			set_print_string_function(capture_sink);
			srand((unsigned)o.seed);
			solve_cd(&d.prob, &m, o.eps, param.kernel_type, gradient);
		};
		if (solve_peak < 0)
			solve_peak = peak_of([&]() { solve(fast_dual_gradient); });
		const double t_plain = median_time(o.solve_reps, []() {}, [&]() { solve(plain_dual_gradient); });
		const double t_skip = median_time(o.solve_reps, []() {}, [&]() { solve(fast_dual_gradient); });
		const int sweeps = parse_sweeps(captured);
		const std::string state = fmt("lambda %g: %d sweeps, non-zero %.1f%% (mean over visits %.1f%%)",
		                              lambda, sweeps, 100 * trace.final_nonzero(), 100 * trace.mean_nonzero());
		results.push_back({"dual kernel", fmt("lambda %g, plain loop", lambda), t_plain, o.solve_reps,
		                   t_plain / sweeps, trace.visits / t_plain, "visits/s", -1, state});
		results.push_back({"dual kernel", fmt("lambda %g, skip zeros", lambda), t_skip, o.solve_reps,
		                   t_skip / sweeps, trace.visits / t_skip, "visits/s", solve_peak,
		                   fmt("%.2fx faster per sweep", t_plain / t_skip)});
		solve_peak = -1;  // shown once
		if (trace.mean_nonzero() <= 0.25)
			targets.push_back({fmt("kernel solve_cd per sweep, lambda %g", lambda),
			                   fmt("%.2fx (%.1f%% non-zero)", t_plain / t_skip, 100 * trace.mean_nonzero()),
			                   ">= 2x at <= 25% non-zero", t_plain / t_skip >= 2});
		checked_target |= trace.mean_nonzero() <= 0.25;
	}
	if (o.want("dual-kernel") && !checked_target)
		targets.push_back({"kernel solve_cd per sweep vs plain loop",
		                   "no run with <= 25% non-zero", ">= 2x at <= 25% non-zero", -1});

	if (o.want("predict-kernel"))
	{
		// The test matrix and the prediction over it, against the prediction
		// from the rows for the non-zero coefficients only (what training
		// does wherever the stage leaves Q_test to it).
		parameter p = param;
		set_print_string_function(quiet);
		auto from_matrix = [&]() {
			free(d.prob.Q_test);
			d.prob.Q_test = nullptr;
			if (build_test_kernel_matrix(&d.prob, &p, threads) != KERNEL_OK)
			{
				fprintf(stderr, "kernel stage failed\n");
				exit(1);
			}
			predict(&d.prob, &p, &m);
		};
		// Q_test_finite as the stage sets it where it leaves Q_test out.
		auto from_rows = [&]() {
			free(d.prob.Q_test);
			d.prob.Q_test = nullptr;
			d.prob.Q_test_finite = 1;
			predict(&d.prob, &p, &m);
		};
		const bool deferred = kernel_values_surely_finite(&p, d.prob.x, d.prob.x_norm, d.prob.y, l,
		                                                  d.prob.x_test, l_test);
		const double t_matrix = median_time(o.reps, []() {}, from_matrix);
		std::vector<double> matrix_values = pre_value;
		long long peak = -1;
		double t_rows = NAN;
		bool same = true;
		if (deferred)
		{
			peak = peak_of(from_rows);
			t_rows = median_time(o.reps, []() {}, from_rows);
			same = memcmp(matrix_values.data(), pre_value.data(), 8 * (size_t)l_test) == 0;
		}
		int nz = 0;
		for (int k = 0; k < l; k++)
			nz += !(alpha[k] - beta[k] == 0);
		const double entries = (double)l_test * l;
		results.push_back({"predict kernel", "Q_test, then skip zeros", t_matrix, o.reps, NAN,
		                   entries / t_matrix, "kernel entries/s", -1, ""});
		results.push_back({"predict kernel", "rows, non-zero only", t_rows, o.reps, NAN, entries / t_rows,
		                   "kernel entries/s", peak,
		                   deferred ? fmt("%.2fx, %d of %d non-zero%s", t_matrix / t_rows, nz, l,
		                                  same ? "" : ", VALUES DIFFER")
		                            : std::string("not taken: kernel values not surely finite")});
	}

	// Peak of the kernel-mode stages against the budget.
	long long peak = kernel_peak;
	for (const result &r : results)
		if ((r.stage == "dual kernel" || r.stage == "predict kernel") && r.peak > peak)
			peak = r.peak;
	if (peak >= 0)
		targets.push_back({"peak memory, kernel mode", fmt("%.1f MiB", mib(peak)),
		                   fmt("<= %.1f MiB (1.05 Q + input + 64)", kernel_budget / 1048576),
		                   peak <= kernel_budget});
}

void bench_text_problem(const options &o)
{
	dataset d;
	make_dataset(&d, o.text_l, o.text_test, o.text_n, o.text_nnz, true, o, 1);
	if (o.want("import"))
		bench_import(o, d, "sparse text rows");
	else
		import_or_exit(d);
	const double linear_budget = ready_linear(d, o);
	const int n = d.prob.n, l_test = d.prob.l_test;
	std::vector<double> w(n);
	model m = model();
	m.w = w.data();

	if (o.want("dual-linear"))
	{
		auto solve = [&]() {
			captured.clear();
			set_print_string_function(capture_sink);
			srand((unsigned)o.seed);
			solve_cd(&d.prob, &m, o.eps, 0, nullptr);
		};
		const long long peak = peak_of(solve);
		const double t = median_time(o.solve_reps, []() {}, solve);
		const int sweeps = parse_sweeps(captured);

		visit_counter trace(d.prob.l, true, false);
		set_print_string_function(quiet);
		srand((unsigned)o.seed);
		solve_cd(&d.prob, &m, o.eps, 0, nullptr, &trace);
		std::vector<double> wr(n);
		double check = 0;
		const double t_roof = median_time(o.solve_reps, [&]() { std::fill(wr.begin(), wr.end(), 0.0); },
		                                  [&]() { check += roofline(&d.prob, trace.record, wr.data()); });
		keep = check;
		std::vector<uint32_t>().swap(trace.record);
		results.push_back({"dual linear", "solve_cd", t, o.solve_reps, t / sweeps, trace.visits / t,
		                   "visits/s", peak,
		                   fmt("%d sweeps, %lld visits, %lld steps", sweeps, trace.visits, trace.steps)});
		results.push_back({"dual linear", "roofline", t_roof, o.solve_reps, t_roof / sweeps,
		                   trace.visits / t_roof, "visits/s", -1,
		                   fmt("sweep / roofline = %.3f", t / t_roof)});
		targets.push_back({"linear sweep vs roofline", fmt("%.3fx (%.4f s vs %.4f s per sweep)",
		                                                   t / t_roof, t / sweeps, t_roof / sweeps),
		                   "<= 1.3x", t / t_roof <= 1.3});
	}
	if (o.want("predict-linear"))
	{
		parameter p = parameter();
		std::vector<double> pre(l_test), pre_value(l_test);
		m.pre = pre.data();
		m.pre_value = pre_value.data();
		set_print_string_function(quiet);
		const long long peak = peak_of([&]() { predict(&d.prob, &p, &m); });
		const double t = median_time(o.reps, []() {}, [&]() { predict(&d.prob, &p, &m); });
		results.push_back({"predict linear", "w . t", t, o.reps, NAN, d.stored_test / t, "entries/s",
		                   peak, fmt("%d test instances", l_test)});
		m.pre = m.pre_value = nullptr;
	}

	long long peak = -1;
	for (const result &r : results)
		if ((r.stage == "dual linear" || r.stage == "predict linear") && r.peak > peak)
			peak = r.peak;
	if (peak >= 0)
		targets.push_back({"peak memory, linear dual", fmt("%.1f MiB", mib(peak)),
		                   fmt("<= %.1f MiB (rows + 16(l+n) + 64)", linear_budget / 1048576),
		                   peak <= linear_budget});
}

// Hv of the plain loops at the trust region's solution in two passes and
// fused, with the choice QUELB_fun makes for this problem on one thread.
void bench_hv(const options &o, const problem &prob, double *w)
{
	QUELB_fun f(&prob, 1);
	const int n = prob.n;
	std::vector<double> g(n), s(n), h2(n), h1(n);
	f.fun(w);
	f.grad(w, g.data());
	for (int j = 0; j < n; j++)
		s[j] = g[j];
	const int reps = std::max(o.reps, 5);
	const bool chosen = f.fused_hv;
	const double set_entries = [&]() {
		double e = 0;
		for (int k = 0; k < f.lower_count; k++)
			for (const feature_node *p = prob.x[f.lower_index[k]]; p->index != -1; p++)
				e++;
		for (int k = 0; k < f.upper_count; k++)
			for (const feature_node *p = prob.x[f.upper_index[k]]; p->index != -1; p++)
				e++;
		return e;
	}();
	f.fused_hv = false;
	const double t2 = median_time(reps, []() {}, [&]() { f.Hv(s.data(), h2.data()); });
	f.fused_hv = true;
	const double t1 = median_time(reps, []() {}, [&]() { f.Hv(s.data(), h1.data()); });
	const bool same = memcmp(h1.data(), h2.data(), sizeof(double) * n) == 0;
	const std::string shape = fmt("%dx%d", prob.l, n);
	results.push_back({"Hv", "two passes, " + shape, t2, reps, NAN, set_entries / t2, "entries/s", -1,
	                   chosen ? "" : "chosen"});
	results.push_back({"Hv", "fused, " + shape, t1, reps, NAN, set_entries / t1, "entries/s", -1,
	                   fmt("%.2fx over two passes%s%s", t2 / t1, chosen ? ", chosen" : "",
	                       same ? "" : ", BITS DIFFER")});
	targets.push_back({fmt("Hv choice, %s", shape.c_str()),
	                   fmt("%s (fused %.2fx)", chosen ? "fused" : "two passes", t2 / t1),
	                   "within 5% of the faster, same bits",
	                   same && (chosen ? t1 : t2) <= 1.05 * std::min(t1, t2)});
}

// The thread counts of --tron-threads, those above one in three ways: the
// rows as they are with the transposed products on the calling thread,
// the same with those on the threads over feature ranges, and the rows
// regrouped for the run (the way a training takes).
struct tron_setting
{
	int threads;
	bool transpose, regroup;
	const char *label() const { return regroup ? ", regrouped" : transpose ? ", ranges" : ""; }
};

std::vector<tron_setting> tron_settings(const options &o)
{
	std::vector<tron_setting> settings;
	for (int threads : o.tron_threads)
	{
		settings.push_back({threads, false, false});
		if (threads > 1)
		{
			settings.push_back({threads, true, false});
			settings.push_back({threads, false, true});
		}
	}
	return settings;
}

// Each product of the objective at the trust region's solution, on every
// thread count of --tron-threads, against one thread with the same bits.
void bench_products(const options &o, const problem &prob, const double *w_solution)
{
	const int n = prob.n, l = prob.l;
	const int reps = std::max(o.reps, 5);
	std::vector<double> w(w_solution, w_solution + n), s(n), g(n), out_n(n), out_l(l), hs(n);
	std::vector<double> one_g, one_hs, one_z;
	const std::string shape = fmt("%dx%d", l, n);
	double one[4] = {NAN, NAN, NAN, NAN};
	for (const tron_setting &run : tron_settings(o))
	{
		const int threads = run.threads;
		QUELB_fun f(&prob, threads, run.regroup);
		f.threaded_transpose = run.transpose;
		f.fun(w.data());
		f.grad(w.data(), g.data());
		for (int j = 0; j < n; j++)
			s[j] = g[j];
		const double t[4] = {
			median_time(reps, []() {}, [&]() { f.Xv(w.data(), out_l.data()); }),
			median_time(reps, []() {}, [&]() { f.subXTv(f.lower_coef.get(), out_n.data(), 1); }),
			median_time(reps, []() {}, [&]() { f.grad(w.data(), g.data()); }),
			median_time(reps, []() {}, [&]() { f.Hv(s.data(), hs.data()); }),
		};
		const char *names[4] = {"Xv", "subXTv lower", "grad", "Hv"};
		std::vector<double> z(f.z.get(), f.z.get() + l);
		bool same = true;
		if (one_g.empty())
		{
			one_g = g;
			one_hs = hs;
			one_z = z;
			std::copy(t, t + 4, one);
		}
		else
			same = one_g == g && one_hs == hs && one_z == z;
		for (int k = 0; k < 4; k++)
			results.push_back({"tron product", fmt("%s, %s, %d thr%s", names[k], shape.c_str(), threads,
			                                       run.label()), t[k],
			                   reps, NAN, NAN, "", -1,
			                   fmt("%.2fx one thread%s", one[k] / t[k], same ? "" : ", BITS DIFFER")});
	}
}

// Whole trust-region runs on each thread count of --tron-threads (through
// QUELB_THREADS, as a user sets it, and with the transposed products on the
// threads), against the first count with the same bits.
void bench_tron_threads(const options &o, const problem &prob)
{
	const char *saved = getenv("QUELB_THREADS");
	const std::string saved_threads = saved ? saved : "";
	const std::string shape = fmt("%dx%d", prob.l, prob.n);
	std::vector<double> w(prob.n), w_one;
	double t_one = NAN;
	set_print_string_function(quiet);
	for (const tron_setting &setting : tron_settings(o))
	{
		const int threads = setting.threads;
		setenv("QUELB_THREADS", std::to_string(threads).c_str(), 1);
		// Within a call's scope, as an entry point runs it: the call's
		// threads serve the products and the long vector operations.
		auto run = [&]() {
			const call_threads call;
			parameter p = parameter();
			p.eps = o.eps;
			QUELB_fun f(&prob, 0, setting.regroup);
			f.threaded_transpose = setting.transpose;
			run_trust_region(&f, &prob, &p, w.data());
		};
		const long long peak = peak_of(run);
		const double t = median_time(o.solve_reps, []() {}, run);
		// Where one more run's time goes.
		parameter p = parameter();
		p.eps = o.eps;
		std::vector<double> w_timed(prob.n);
		const call_threads call;
		timed_fun timed(&prob, 0, setting.regroup, setting.transpose);
		const double whole = seconds_of([&]() {
			run_trust_region(&timed, &prob, &p, w_timed.data());
			timed.release();
		}) + timed.setup;
		const std::string split = fmt("; fun %.0f%%, grad %.0f%%, Hv %.0f%%, setup %.0f%%, the rest %.0f%%",
		                              100 * timed.in_fun / whole, 100 * timed.in_grad / whole,
		                              100 * timed.in_Hv / whole, 100 * timed.setup / whole,
		                              100 * (whole - timed.in_fun - timed.in_grad - timed.in_Hv - timed.setup) / whole);
		bool same = true;
		if (w_one.empty())
		{
			w_one = w;
			t_one = t;
		}
		else
			same = memcmp(w.data(), w_one.data(), sizeof(double) * prob.n) == 0;
		const std::string variant = fmt("%s, %d thread%s%s", shape.c_str(), threads, threads > 1 ? "s" : "",
		                                setting.label());
		results.push_back({"trust region", variant, t, o.solve_reps, NAN, NAN, "", peak,
		                   fmt("%.2fx %d thread%s%s", t_one / t, o.tron_threads[0],
		                       o.tron_threads[0] > 1 ? "s" : "", same ? "" : ", BITS DIFFER") + split});
		if (!same)
			targets.push_back({"trust region bits, " + variant, "DIFFER", "identical", 0});
		if (threads == 8 && o.tron_threads[0] == 1)
			targets.push_back({"trust region " + variant, fmt("%.2fx one thread", t_one / t), ">= 5x",
			                   t_one / t >= 5});
	}
	if (saved)
		setenv("QUELB_THREADS", saved_threads.c_str(), 1);
	else
		unsetenv("QUELB_THREADS");
}

void bench_primal(const options &o, const char *stage, int l, int n, int nnz, uint64_t stream)
{
	dataset d;
	make_dataset(&d, l, std::max(1, l / 10), n, nnz, true, o, stream);
	import_or_exit(d);
	const double budget = ready_linear(d, o);
	std::vector<double> w(d.prob.n);
	long long peak;
	if (strcmp(stage, "tron") == 0)
	{
		auto run = [&]() {
			const call_threads call;
			captured.clear();
			set_print_string_function(capture_sink);
			run_tron(&d.prob, o.eps, w.data());
		};
		peak = peak_of(run);
		const double t = median_time(o.solve_reps, []() {}, run);
		const int iterations = count_lines_starting(captured, "iter");
		counting_fun counter(&d.prob);
		std::vector<double> wc(d.prob.n);
		set_print_string_function(quiet);
		run_tron(&d.prob, o.eps, wc.data(), &counter);
		results.push_back({"trust region", fmt("%dx%d", d.prob.l, d.prob.n), t, o.solve_reps,
		                   iterations > 0 ? t / iterations : NAN, counter.entries / t, "entries/s", peak,
		                   fmt("%d iterations, %lld fun, %lld grad, %lld Hv", iterations,
		                       counter.calls_fun, counter.calls_grad, counter.calls_Hv)});
		bench_hv(o, d.prob, w.data());
		bench_products(o, d.prob, w.data());
		bench_tron_threads(o, d.prob);
	}
	else
	{
		auto run = [&]() {
			captured.clear();
			set_print_string_function(capture_sink);
			srand((unsigned)o.seed);
			run_svrg(&d.prob, o.eps, o.times, w.data());
		};
		peak = peak_of(run);
		const double t = median_time(o.solve_reps, []() {}, run);
		const int outer = count_lines_starting(captured, "iter");
		const double stored = (double)d.stored;
		// Per outer iteration: times*l inner steps (n dense entries and three
		// passes over the row each) and one full gradient (two passes and n).
		const double per_outer =
			(double)o.times * ((double)d.prob.l * d.prob.n + 3.0 * stored) + 2.0 * stored + d.prob.n;
		results.push_back({"svrg", fmt("%dx%d", d.prob.l, d.prob.n), t, o.solve_reps,
		                   outer > 0 ? t / outer : NAN, outer > 0 ? per_outer * outer / t : NAN,
		                   "entries/s", peak, fmt("%d outer iterations", outer)});
	}
	targets.push_back({fmt("peak memory, %s", stage), fmt("%.1f MiB", mib(peak)),
	                   fmt("<= %.1f MiB (rows + 16(l+n) + 64)", budget / 1048576), peak <= budget});
}

// The dense pass's roofline: updates w[k] = (f * d[k]) + w[k] over a tile
// of weights that stays in L1, as many as the run makes, split over the
// threads.
double dense_roofline(double updates, int threads)
{
	const int tile = 1024;  // w and d: 16 KiB
	const long long steps = (long long)(updates / tile / threads);
	std::vector<double> sums(threads);
	auto body = [&](int t, int) {
		std::vector<double> w(tile, 0.0), d(tile);
		for (int k = 0; k < tile; k++)
			d[k] = 1e-3 * (k % 7);
		const double factors[4] = {1e-6, -2e-6, 3e-6, -1e-6};
		for (long long u = 0; u < steps; u++)
		{
			const double f = factors[u & 3];
			for (int k = 0; k < tile; k++)
				w[k] = (f * d[k]) + w[k];
		}
		sums[t] = w[tile / 2];
	};
	parallel_rows pool(threads);
	return seconds_of([&]() {
		pool.run(threads, body);
		keep = sums[0];
	});
}

// One outer iteration of SVRG on a large problem: the plain loop over all
// weights every inner step (once: it is slow) against the logged pass at
// each thread count, with the same bits, and against the roofline.
void bench_svrg_large(const options &o)
{
	dataset d;
	make_dataset(&d, o.svrg_large_l, std::max(1, o.svrg_large_l / 10), o.svrg_large_n,
	             o.svrg_large_nnz, true, o, 5);
	import_or_exit(d);
	const double budget = ready_linear(d, o);
	const int l = d.prob.l, n = d.prob.n;
	const double m = (double)std::max(l, n);
	std::vector<double> w(n), w_plain(n);
	auto one_iteration = [&](bool plain, double *into) {
		svrg_dense = svrg_dense_choice();
		svrg_dense.how = plain ? svrg_dense_choice::PLAIN : svrg_dense_choice::LOGGED;
		svrg_dense.replay.log_steps = o.svrg_log;
		svrg solver(n, d.prob.lambda, d.prob.mu, d.prob.theta, 1.0 / m, o.eps / m, o.times, into);
		solver.max_iter = 1;
		captured.clear();
		set_print_string_function(capture_sink);
		srand((unsigned)o.seed);
		solver.train_svrg(&d.prob);
		set_print_string_function(quiet);
	};
	const std::string size = fmt("%dx%d", l, n);
	const double updates = (double)o.times * l * n;
	const double t_plain = seconds_of([&]() { one_iteration(true, w_plain.data()); });
	const std::string plain_text = captured;
	results.push_back({"svrg large", size + ", plain loop", t_plain, 1, t_plain, updates / t_plain,
	                   "dense updates/s", -1, "one outer iteration"});

	const char *saved = getenv("QUELB_THREADS");
	const std::string saved_threads = saved ? saved : "";
	double t_one = NAN, t_eight = NAN;
	long long peak = -1;
	for (int threads : o.svrg_threads)
	{
		setenv("QUELB_THREADS", std::to_string(threads).c_str(), 1);
		if (peak < 0)
			peak = peak_of([&]() { one_iteration(false, w.data()); });
		const double t = median_time(o.solve_reps, []() {}, [&]() { one_iteration(false, w.data()); });
		const bool same = memcmp(w.data(), w_plain.data(), sizeof(double) * n) == 0 && captured == plain_text;
		const double roof = dense_roofline(updates, threads);
		results.push_back({"svrg large", fmt("%s, logged, %d thread%s", size.c_str(), threads,
		                                     threads > 1 ? "s" : ""),
		                   t, o.solve_reps, t, updates / t, "dense updates/s", threads == o.svrg_threads[0] ? peak : -1,
		                   fmt("%.1fx faster; %.2fx roofline (%.3f s)%s", t_plain / t, t / roof, roof,
		                       same ? "" : "; BITS DIFFER")});
		if (threads == 1)
			t_one = t;
		if (threads == 8)
			t_eight = t;
		if (threads == 1 || threads == 8)
			targets.push_back({fmt("svrg large vs roofline, %d thread%s", threads, threads > 1 ? "s" : ""),
			                   fmt("%.2fx (%.3f s vs %.3f s)", t / roof, t, roof), "<= 1.5x", t / roof <= 1.5});
		if (!same)
			targets.push_back({fmt("svrg large bits, %d threads", threads), "DIFFER", "identical", 0});
	}
	if (saved)
		setenv("QUELB_THREADS", saved_threads.c_str(), 1);
	else
		unsetenv("QUELB_THREADS");
	if (std::isfinite(t_one))
		targets.push_back({"svrg large outer iteration, 1 thread", fmt("%.1fx (%.3f s vs %.3f s)", t_plain / t_one, t_one, t_plain),
		                   ">= 3x", t_plain / t_one >= 3});
	if (std::isfinite(t_eight))
		targets.push_back({"svrg large outer iteration, 8 threads", fmt("%.1fx (%.3f s vs %.3f s)", t_plain / t_eight, t_eight, t_plain),
		                   ">= 10x", t_plain / t_eight >= 10});
	replay_settings one_thread;
	one_thread.threads = 1;
	one_thread.log_steps = o.svrg_log;
	const double log_bytes = (double)svrg_replay(n, one_thread).bytes();
	targets.push_back({"svrg large log and stamps", fmt("%.2f MiB", log_bytes / 1048576),
	                   "<= 4 MiB (bounded, nothing per step and weight)", log_bytes <= 4.0 * 1048576});
	targets.push_back({"peak memory, svrg large", fmt("%.1f MiB", mib(peak)),
	                   fmt("<= %.1f MiB (rows + 16(l+n) + 64)", budget / 1048576), peak <= budget});
}

} // namespace

int main(int argc, char **argv)
{
	options o;
	if (!parse_options(argc, argv, &o))
	{
		fputs(USAGE, stderr);
		return 2;
	}
	const int cores = core_count();
	const int threads = o.threads > 0 ? o.threads : cores;
	set_print_string_function(quiet);

	if (o.want("import") || o.want("kernel") || o.want("dual-kernel") || o.want("predict-kernel"))
		bench_kernel_problem(o, cores, threads);
	if (o.want("import") || o.want("dual-linear") || o.want("predict-linear"))
		bench_text_problem(o);
	if (o.want("tron"))
		bench_primal(o, "tron", o.tron_l, o.tron_n, o.tron_nnz, 3);
	if (o.want("svrg"))
		bench_primal(o, "svrg", o.svrg_l, o.svrg_n, o.svrg_nnz, 4);
	if (o.want("svrg-large"))
		bench_svrg_large(o);

	set_print_string_function(nullptr);
	print_report(o, cores, threads);
	return 0;
}
