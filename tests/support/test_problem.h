// Small in-memory problems for the core's tests, and a sink that captures
// the core's messages.
#ifndef QUELB_TEST_PROBLEM_H
#define QUELB_TEST_PROBLEM_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "QUELB.h"
#include "kernel_matrix.h"

// A sparse row given as (index, value) pairs, ascending.
typedef std::vector<std::pair<int, double>> sparse_row;

// Owns the rows and arrays behind a `problem` record.
struct test_problem
{
	problem prob = problem();
	std::vector<std::vector<feature_node>> train_rows, test_rows;
	std::vector<feature_node *> x, x_test;
	std::vector<double> y, y_test, x_norm;

	test_problem(const std::vector<sparse_row> &train, const std::vector<double> &labels,
	             const std::vector<sparse_row> &test, const std::vector<double> &test_labels,
	             int n, double lambda = 1, double mu = 1, double theta = 0.2)
		: y(labels), y_test(test_labels)
	{
		for (const sparse_row &r : train)
			train_rows.push_back(to_nodes(r));
		for (const sparse_row &r : test)
			test_rows.push_back(to_nodes(r));
		for (auto &r : train_rows)
			x.push_back(r.data());
		for (auto &r : test_rows)
			x_test.push_back(r.data());
		for (feature_node *r : x)
			x_norm.push_back(dot(r, r));
		prob.l = (int)train.size();
		prob.n = n;
		prob.l_test = (int)test.size();
		prob.lambda = lambda;
		prob.mu = mu;
		prob.theta = theta;
		prob.y = y.data();
		prob.y_test = y_test.data();
		prob.x = x.data();
		prob.x_test = x_test.data();
		prob.x_norm = x_norm.data();
	}
	~test_problem()
	{
		free(prob.Q);
		free(prob.Q_test);
	}
	test_problem(const test_problem &) = delete;
	test_problem &operator=(const test_problem &) = delete;

	// The training rows end to end in one block, as the front ends lay
	// them out.
	void lay_end_to_end()
	{
		packed.clear();
		for (auto &r : train_rows)
			packed.insert(packed.end(), r.begin(), r.end());
		size_t at = 0;
		for (size_t i = 0; i < train_rows.size(); i++)
		{
			x[i] = packed.data() + at;
			at += train_rows[i].size();
		}
	}
	std::vector<feature_node> packed;

	static std::vector<feature_node> to_nodes(const sparse_row &r)
	{
		std::vector<feature_node> nodes;
		for (auto &e : r)
			nodes.push_back(feature_node{e.first, e.second});
		nodes.push_back(feature_node{-1, 0});
		return nodes;
	}
};

// Every node of the training rows, ends included, with its value's bits.
inline std::vector<std::pair<int, uint64_t>> nodes_of(const test_problem &tp)
{
	std::vector<std::pair<int, uint64_t>> nodes;
	for (int i = 0; i < tp.prob.l; i++)
	{
		const feature_node *p = tp.prob.x[i];
		for (;; p++)
		{
			uint64_t b;
			std::memcpy(&b, &p->value, sizeof b);
			nodes.push_back({p->index, b});
			if (p->index == -1)
				break;
		}
	}
	return nodes;
}

// Deterministic pseudo-random data: a linearly separable-ish two-class set.
inline std::vector<sparse_row> random_rows(int count, int n, int per_row, unsigned seed,
                                           std::vector<double> *labels)
{
	std::vector<sparse_row> rows;
	unsigned state = seed;
	auto next = [&]() {
		state = state * 1103515245u + 12345u;
		return (state >> 8) & 0xFFFF;
	};
	for (int i = 0; i < count; i++)
	{
		sparse_row r;
		double score = 0;
		for (int j = 1; j <= n; j++)
		{
			if ((int)(next() % n) >= per_row)
				continue;
			double v = ((double)next() / 65535.0) * 2 - 1;
			r.push_back({j, v});
			score += (j % 2 ? 1 : -1) * v;
		}
		rows.push_back(r);
		if (labels)
			labels->push_back(score >= 0 ? 1 : -1);
	}
	return rows;
}

// Owns a model returned by train.
struct model_holder
{
	model *m;
	explicit model_holder(model *m) : m(m) {}
	~model_holder()
	{
		if (m)
		{
			free_and_destroy_model(m);
			free(m);
		}
	}
	model_holder(const model_holder &) = delete;
	model_holder &operator=(const model_holder &) = delete;
	model *operator->() { return m; }
};

// Captures everything the core prints while it is alive.
struct captured_output
{
	static std::string &text()
	{
		static std::string t;
		return t;
	}
	static void sink(const char *s) { text() += s; }
	captured_output()
	{
		text().clear();
		set_print_string_function(&sink);
	}
	~captured_output() { set_print_string_function(nullptr); }
	const std::string &str() const { return text(); }
};

// build_kernel_matrices, then the whole Q_test where the stage left it to
// the prediction: both matrices by the fast stage, for tests that read them.
inline int build_both_kernel_matrices(problem *prob, const parameter *param, int nr_threads = 0)
{
	int status = build_kernel_matrices(prob, param, nr_threads);
	if (status == KERNEL_OK && !prob->Q_test)
		status = build_test_kernel_matrix(prob, param, nr_threads);
	return status;
}

inline bool same_bits(double a, double b)
{
	return std::memcmp(&a, &b, sizeof a) == 0;
}

#endif
