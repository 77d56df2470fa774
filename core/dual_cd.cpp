// Dual coordinate descent.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "dual_cd.h"
#include "fast/gradient_sums.h"
#include "messages.h"
#include "random_source.h"
#include "row_dot.h"
#include "training_check.h"

namespace {

const double INF = std::numeric_limits<double>::infinity();

// The full loop over every k.
class plain_gradient : public dual_gradient
{
public:
	plain_gradient(const problem *prob, const double *ab) : l(prob->l), Q(prob->Q), ab(ab) {}

	double diagonal(int i) const override { return Q[(size_t)i * (l + 1)]; }

	double sum(int i, bool is_alpha, int) override
	{
		const double *Qi = Q + (size_t)i * l;
		return is_alpha ? full_sum<true>(Qi, ab, l) : full_sum<false>(Qi, ab, l);
	}

private:
	const int l;
	const double *const Q;
	const double *const ab;
};

// The visiting order's start: every position 0 .. 2l-1 in turn.  With
// weights, the variables of an instance of weight 0 are left out (they stay
// at 0: such an instance costs nothing, so its bound is never left) and
// placed after the others, which keep their relative order.  Returns the
// number of variables that are visited.
int visiting_order(const double *c, int l, int *order)
{
	int visited = 0;
	for (int k = 0; k < 2 * l; k++)
		if (!c || !(c[k < l ? k : k - l] == 0))
			order[visited++] = k;
	int rest = visited;
	for (int k = 0; c && k < 2 * l; k++)
		if (c[k < l ? k : k - l] == 0)
			order[rest++] = k;
	return visited;
}

} // namespace

std::unique_ptr<dual_gradient> plain_dual_gradient(const problem *prob, const double *alpha_beta)
{
	return std::unique_ptr<dual_gradient>(new plain_gradient(prob, alpha_beta));
}

// min over alpha, beta >= 0 of
//   1/2 (alpha-beta)' Q (alpha-beta) + 1/2 diag_alpha |alpha|^2
//   + 1/2 diag_beta |beta|^2 + (theta-1) sum alpha + (theta+1) sum beta
// (with instance weights c_i: 1/2 sum_i (diag_alpha alpha_i^2 + diag_beta
// beta_i^2) / c_i, and alpha_i = beta_i = 0 where c_i = 0).
// Positions v < l hold alpha_v, positions v >= l hold beta_{v-l}.
void solve_cd(const problem *prob, model *model_, double eps, int kernel_type,
              const dual_gradient_maker &gradient, cd_observer *observer)
{
	const int l = prob->l;
	const int n = prob->n;
	const double theta = prob->theta;
	const int max_iter = 1000;
	const bool kernel = kernel_type != 0;
	const double *y = prob->y;
	double *w = model_->w;

	std::unique_ptr<int[]> order(new int[2 * (size_t)l]);
	std::unique_ptr<double[]> alpha_beta(new double[2 * (size_t)l]);
	double *ab = alpha_beta.get();
	const double diag_alpha = (1 - theta) * (((double)l * 0.5) * (1 - theta)) / prob->lambda;
	const double diag_beta = diag_alpha / prob->mu;

	const double *c = prob->weights;
	for (int k = 0; k < 2 * l; k++)
		ab[k] = 0;
	const int all = visiting_order(c, l, order.get());
	std::unique_ptr<dual_gradient> kernel_sum(kernel ? gradient(prob, ab) : nullptr);
	if (!kernel)
		for (int j = 0; j < n; j++)
			w[j] = 0;

	int active = all;
	double pg_bound = INF;
	int iter = 0;
	while (true)
	{
		check_training();
		for (int k = 0; k < active; k++)
		{
			int j = k + draw_random() % (active - k);
			std::swap(order[k], order[j]);
		}

		if (kernel)
			kernel_sum->sweep(active);
		double pg_max = -INF;
		double pg_min = INF;
		for (int s = 0; s < active;)
		{
			const int v = order[s];
			const bool is_alpha = v < l;
			const int i = is_alpha ? v : v - l;

			double u = 0;
			if (kernel)
			{
				kernel_sum->at(order.get(), s, active);
				u = kernel_sum->sum(i, is_alpha, active - s);
			}
			else
			{
				double wx = row_dot(w, prob->x[i]);
				u = is_alpha ? wx * y[i] : -wx * y[i];
			}
			// A weight c_i divides instance i's diagonal terms.
			const double da = c ? diag_alpha / c[i] : diag_alpha;
			const double db = c ? diag_beta / c[i] : diag_beta;
			const double G = is_alpha ? (theta - 1) + (da * ab[v] + u)
			                          : (theta + 1) + (db * ab[v] + u);

			double PG;
			if (ab[v] == 0)
			{
				if (G > pg_bound)
				{
					// Shrink: swap v out of the active part and look at the
					// entry moved into position s.
					active--;
					order[s] = order[active];
					order[active] = v;
					if (observer)
						observer->visit(v, false, ab, l);
					continue;
				}
				PG = G < 0 ? G : 0;
			}
			else
				PG = G;

			pg_max = std::max(pg_max, PG);
			pg_min = std::min(pg_min, PG);

			const bool step = std::fabs(PG) > 1e-12;
			if (step)
			{
				const double diag_term = kernel ? kernel_sum->diagonal(i) : prob->x_norm[i];
				const double curvature = (is_alpha ? da : db) + diag_term;
				const double old_value = ab[v];
				const double new_value = std::max(old_value - PG / curvature, 0.0);
				if (!kernel)
				{
					const double d = is_alpha ? new_value - old_value : old_value - new_value;
					for (const feature_node *p = prob->x[i]; p->index != -1; p++)
						w[p->index - 1] = (d * y[i]) * p->value + w[p->index - 1];
				}
				ab[v] = new_value;
				if (kernel)
					kernel_sum->changed(i);
			}
			if (observer)
				observer->visit(v, step, ab, l);
			s++;
		}

		iter++;
		if (iter % 10 == 0)
			info(".");

		if (pg_max - pg_min <= eps)
		{
			if (active == all)
				break;
			info("*");
			active = all;
			pg_bound = INF;
		}
		else
			pg_bound = pg_max > 0 ? pg_max : INF;

		if (iter >= max_iter)
			break;
	}

	info("\nOptimization finished, #iter = %d\n", iter);
	if (kernel)
	{
		for (int i = 0; i < l; i++)
		{
			model_->alpha[i] = ab[i];
			model_->beta[i] = ab[l + i];
		}
	}
	else if (iter >= max_iter)
		info("WARNING: reaching max number of iterations! Using -s 1 may be faster!\n");
}

