// Training driver and prediction.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "QUELB_kernel.h"
#include "svrg.h"

namespace {

// malloc'd arrays for the model record; never null for a zero count, so a
// null always means exhausted memory.
double *alloc_doubles(size_t count)
{
	if (count > SIZE_MAX / sizeof(double))
		throw std::bad_alloc();
	void *p = malloc(count > 0 ? count * sizeof(double) : 1);
	if (!p)
		throw std::bad_alloc();
	return (double *)p;
}

double kernel_decision_value(const model *model_, const double *Q_test_row, int l)
{
	double value = 0;
	for (int j = 0; j < l; j++)
		value = (model_->alpha[j] - model_->beta[j]) * Q_test_row[j] + value;
	return value;
}

// The same sum over the instances whose coefficient is not exactly zero,
// listed in ascending order with their coefficients; the skipped terms
// would add signed zeros (Q_test being finite) to a sum that started at
// +0.0, which changes no bit.
double kernel_decision_value(const int *index, const double *coefficient, int count,
                             const double *Q_test_row)
{
	double value = 0;
	for (int m = 0; m < count; m++)
		value = coefficient[m] * Q_test_row[index[m]] + value;
	return value;
}

// w . t over the stored entries of test row t; a feature the training set
// never had (index above n) carries weight 0.
double linear_decision_value(const double *w, int n, const feature_node *t)
{
	double value = 0;
	for (; t->index != -1; t++)
		if (t->index <= n)
			value += w[t->index - 1] * t->value;
	return value;
}

} // namespace

void predict(const problem *prob, const parameter *param, model *model_)
{
	const int l_test = prob->l_test;
	const int l = prob->l;
	const bool kernel = param->kernel_type != 0;

	// Kernel mode with a finite Q_test: the non-zero coefficients once.
	std::unique_ptr<int[]> nz_index;
	std::unique_ptr<double[]> nz_coefficient;
	int nz_count = 0;
	const bool skip_zero = kernel && prob->Q_test_finite && l_test > 0;
	if (skip_zero)
	{
		nz_index.reset(new int[l > 0 ? l : 1]);
		nz_coefficient.reset(new double[l > 0 ? l : 1]);
		for (int j = 0; j < l; j++)
		{
			const double c = model_->alpha[j] - model_->beta[j];
			if (!(c == 0))
			{
				nz_index[nz_count] = j;
				nz_coefficient[nz_count] = c;
				nz_count++;
			}
		}
	}

	int correct = 0;
	for (int i = 0; i < l_test; i++)
	{
		const double *row = kernel ? prob->Q_test + (size_t)i * l : nullptr;
		const double value =
			!kernel    ? linear_decision_value(model_->w, prob->n, prob->x_test[i])
			: skip_zero ? kernel_decision_value(nz_index.get(), nz_coefficient.get(), nz_count, row)
			            : kernel_decision_value(model_, row, l);
		model_->pre_value[i] = value;
		model_->pre[i] = value >= 0 ? 1 : -1;
		if (model_->pre[i] == prob->y_test[i])
			correct++;
	}
	model_->acc = (double)correct / (double)l_test;
	info("Accuracy = %g%% (%d/%d)\n", model_->acc * 100, correct, l_test);
}

model *train(const problem *prob, const parameter *param)
{
	model *model_ = (model *)calloc(1, sizeof(model));
	if (!model_)
		return nullptr;
	try
	{
		if (param->kernel_type != 0)
		{
			info("Solver: Dual Coordinate Descent\n");
			model_->alpha = alloc_doubles((size_t)prob->l);
			model_->beta = alloc_doubles((size_t)prob->l);
			solve_cd(prob, model_, param->eps, param->kernel_type);
		}
		else
		{
			model_->w = alloc_doubles((size_t)prob->n);
			if (param->solver_type == 0)
			{
				info("Solver: Dual Coordinate Descent method\n");
				solve_cd(prob, model_, param->eps, 0);
			}
			else if (param->solver_type == 1)
			{
				info("Solver: Trust Region Newton method\n");
				run_trust_region(prob, param, model_->w);
			}
			else
			{
				info("Solver: SVRG\n");
				run_svrg(prob, param, model_->w);
			}
		}
		model_->pre = alloc_doubles((size_t)prob->l_test);
		model_->pre_value = alloc_doubles((size_t)prob->l_test);
		predict(prob, param, model_);
	}
	catch (const std::bad_alloc &)
	{
		free_and_destroy_model(model_);
		free(model_);
		return nullptr;
	}
	return model_;
}

void free_and_destroy_model(model *model_)
{
	free(model_->pre);
	free(model_->pre_value);
	if (model_->alpha)
		free(model_->alpha);
	if (model_->beta)
		free(model_->beta);
	if (model_->w)
		free(model_->w);
	model_->pre = model_->pre_value = model_->alpha = model_->beta = model_->w = nullptr;
}
