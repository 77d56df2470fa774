// Training driver and prediction.
#include <cstdlib>
#include <memory>
#include <new>

#include "QUELB_kernel.h"
#include "alloc.h"
#include "counted_instances.h"
#include "fast/kernel_gradient.h"
#include "fast/row_gradient.h"
#include "kernel_memory.h"
#include "kernel_rows.h"
#include "row_dot.h"
#include "svrg.h"
#include "thread_count.h"

namespace {

// An array of the model record (alloc.h); exhausted memory ends the
// training through std::bad_alloc.
double *model_array(int count)
{
	double *p = alloc_doubles((size_t)count);
	if (!p)
		throw std::bad_alloc();
	return p;
}

// value[i] = sum over the counted j of (alpha_j - beta_j) * Q_test[i*l + j],
// as value = term + value from +0.0.
void matrix_decision_values(const problem *prob, const model *model_, double *value)
{
	const counted_instances in(prob, model_);
	for (int i = 0; i < prob->l_test; i++)
	{
		const double *row = prob->Q_test + (size_t)i * prob->l;
		double v = 0;
		for (int m = 0; m < in.count; m++)
			v = in.coef[m] * row[in.position[m]] + v;
		value[i] = v;
	}
}

// The model record and every array of it.
void release_model(model *model_)
{
	free_and_destroy_model(model_);
	free(model_);
}

// Runs step on the model and returns it.  Exhausted memory releases the
// model and gives null; anything else (a message sink that throws, say) is
// the caller's to handle, but the model must not leak on the way.
template <class Step>
model *guarded(model *model_, const Step &step)
{
	try
	{
		step();
	}
	catch (const std::bad_alloc &)
	{
		release_model(model_);
		return nullptr;
	}
	catch (...)
	{
		release_model(model_);
		throw;
	}
	return model_;
}

} // namespace

void predict(const problem *prob, const parameter *param, model *model_)
{
	const int l_test = prob->l_test;
	double *value = model_->pre_value;
	if (param->kernel_type == 0)
		for (int i = 0; i < l_test; i++)
			value[i] = test_row_dot(model_->w, prob->n, prob->x_test[i]);
	else if (prob->Q_test)
		matrix_decision_values(prob, model_, value);
	else
	{
		counted_instances in(prob, model_);
		in.take_rows(prob);
		counted_decision_values(param, in, prob->x_test, l_test, value);
	}

	int correct = 0;
	for (int i = 0; i < l_test; i++)
	{
		model_->pre[i] = value[i] >= 0 ? 1 : -1;
		if (model_->pre[i] == prob->y_test[i])
			correct++;
	}
	model_->acc = (double)correct / (double)l_test;
	info("Accuracy = %g%% (%d/%d)\n", model_->acc * 100, correct, l_test);
}

model *train_without_prediction(const problem *prob, const parameter *param)
{
	model *model_ = (model *)calloc(1, sizeof(model));
	if (!model_)
		return nullptr;
	return guarded(model_, [&] {
		if (param->kernel_type != 0)
		{
			info("Solver: Dual Coordinate Descent\n");
			model_->alpha = model_array(prob->l);
			model_->beta = model_array(prob->l);
			if (prob->Q)
				solve_cd(prob, model_, param->eps, param->kernel_type, fast_dual_gradient);
			else
			{
				// The rows of Q from a store within the budget.
				const int cache = kernel_rows::cache_rows(kernel_memory_budget(), prob->l);
				const int threads = thread_count();
				solve_cd(prob, model_, param->eps, param->kernel_type,
				         [&](const problem *p, const double *ab) {
					         return row_store_gradient(p, ab, param, cache, threads);
				         });
			}
		}
		else
		{
			model_->w = model_array(prob->n);
			if (param->solver_type == 0)
			{
				info("Solver: Dual Coordinate Descent method\n");
				solve_cd(prob, model_, param->eps, 0, nullptr);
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
	});
}

model *train(const problem *prob, const parameter *param)
{
	model *model_ = train_without_prediction(prob, param);
	if (!model_)
		return nullptr;
	return guarded(model_, [&] {
		model_->pre = model_array(prob->l_test);
		model_->pre_value = model_array(prob->l_test);
		predict(prob, param, model_);
	});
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
