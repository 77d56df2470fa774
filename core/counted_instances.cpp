// The counted instances of a kernel prediction (counted_instances.h).
#include "counted_instances.h"

#include <memory>

#include "kernel_predict.h"

// Lists the instances a kernel prediction sums over and passes their arrays to
// kernel_decision_values. The constructor stores positions and coefficients; take_rows follows
// those positions to the rows, norms and signs, so it must run before counted_decision_values uses
// such a list.
void counted_instances::resize(int count_, int nr_problem_)
{
	count = count_;
	nr_problem = nr_problem_;
	// The spare element keeps the arrays non-empty when count is 0.
	position.resize((size_t)count + 1);
	x.resize((size_t)count + 1);
	norm.resize((size_t)count + 1);
	y.resize((size_t)nr_problem * count + 1);
	coef.assign((size_t)nr_problem * count + 1, 0.0);
}

counted_instances::counted_instances(const problem *prob, const model *model_)
{
	int kept = 0;
	// Must agree with the skip test of the second pass, which fills exactly kept entries; both
	// keep a NaN difference.
	for (int j = 0; j < prob->l; j++)
		kept += !prob->Q_test_finite || !(model_->alpha[j] - model_->beta[j] == 0);
	resize(kept, 1);
	int m = 0;
	for (int j = 0; j < prob->l; j++)
	{
		const double c = model_->alpha[j] - model_->beta[j];
		if (prob->Q_test_finite && c == 0)
			continue;
		position[m] = j;
		coef[m] = c;
		m++;
	}
}

void counted_instances::take_rows(const problem *prob)
{
	for (int m = 0; m < count; m++)
	{
		// Borrows prob's row pointer, so the rows must outlive this list.
		x[m] = prob->x[position[m]];
		norm[m] = prob->x_norm[position[m]];
		y[m] = prob->y[position[m]];
	}
}

void counted_decision_values(const parameter *param, const counted_instances &in, const feature_node *const *t,
                             int l_test, double *value)
{
	std::unique_ptr<double[]> t_norm(new double[(size_t)l_test + 1]);
	for (int i = 0; i < l_test; i++)
		t_norm[i] = dot(t[i], t[i]);
	kernel_decision_values(param, in.x.data(), in.norm.data(), in.count, in.nr_problem, in.y.data(),
	                       in.coef.data(), t, t_norm.get(), l_test, value);
}
