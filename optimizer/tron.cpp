// Trust-region Newton method; the subproblem is solved approximately by a
// truncated conjugate-gradient iteration that only needs Hessian-vector
// products.
#include "tron.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>

#include "blas.h"
#include "print_formatted.h"
#include "reductions.h"
#include "slices.h"

namespace {

void copy_on_threads(int n, const double *from, double *to)
{
	by_slices(n, [&](int begin, int count) { std::copy(from + begin, from + begin + count, to + begin); });
}

void default_print(const char *buf)
{
	fputs(buf, stdout);
	fflush(stdout);
}

thread_local tron_checkpoint *current_checkpoint = nullptr;

} // namespace

void TRON::info(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vprint_formatted(print_string, fmt, ap);
	va_end(ap);
}

TRON::TRON(const function *objective, double eps, int max_iter)
{
	// The objective is called through non-const operations: it may cache
	// state between fun, grad and Hv.
	this->objective = const_cast<function *>(objective);
	this->eps = eps;
	this->max_iter = max_iter;
	checkpoint = current_checkpoint;
	print_string = default_print;
}

tron_checkpoint_scope::tron_checkpoint_scope(tron_checkpoint *checkpoint) : outer_(current_checkpoint)
{
	current_checkpoint = checkpoint;
}

tron_checkpoint_scope::~tron_checkpoint_scope()
{
	current_checkpoint = outer_;
}

TRON::~TRON()
{
}

void TRON::tron(double *w)
{
	minimise(w);
	if (checkpoint)
		checkpoint->ended(w, objective->get_nr_variable());
}

void TRON::minimise(double *w)
{
	// Acceptance threshold and radius update parameters.
	const double eta0 = 1e-4, eta1 = 0.25, eta2 = 0.75;
	const double sigma1 = 0.25, sigma2 = 0.5, sigma3 = 4;

	int n = objective->get_nr_variable();
	int inc = 1;
	double one = 1.0;

	std::unique_ptr<double[]> s(new double[n]);
	std::unique_ptr<double[]> r(new double[n]);
	std::unique_ptr<double[]> w_new(new double[n]);
	std::unique_ptr<double[]> g(new double[n]);

	tron_state saved;
	bool ended = false;
	const bool resumed = checkpoint && checkpoint->resume(n, &saved, &ended, w);
	if (ended)
		return;
	if (!resumed)
		for (int i = 0; i < n; i++)
			w[i] = 0;

	double f = objective->fun(w);
	objective->grad(w, g.get());
	double gnorm0 = dnrm2_(&n, g.get(), &inc);
	double gnorm = gnorm0;
	double delta = gnorm0;
	if (resumed)
	{
		gnorm0 = saved.gnorm0;
		delta = saved.delta;
	}

	// A start that is not a number (e.g. theta 1 or no instances) would
	// never let the loop below end: no step could be accepted and no
	// warning test holds.  Infinities are left to the rules: an infinite
	// |g| ends at the tolerance test, an infinite f at the trial tests.
	if (std::isnan(f) || std::isnan(gnorm0))
	{
		info("WARNING: f or |g| is not finite at the starting point\n");
		return;
	}

	if (gnorm0 <= eps * gnorm0)
		return;

	int k = resumed ? saved.k : 1;
	while (k <= max_iter)
	{
		bool accepted = false;
		int cg_iter = trcg(delta, g.get(), s.get(), r.get());

		copy_on_threads(n, w, w_new.get());
		daxpy_(&n, &one, s.get(), &inc, w_new.get(), &inc);

		// g.s, s.r and |s| in one pass over s.
		dot_sum g_s(g.get(), s.get()), s_r(s.get(), r.get());
		nrm2_sum s_norm(s.get());
		reduce(n, g_s, s_r, s_norm);
		double gs = g_s.value();
		double prered = -0.5 * (gs - s_r.value());
		double fnew = objective->fun(w_new.get());
		double actred = f - fnew;

		double snorm = s_norm.value();
		// Until the first step is accepted, the radius never exceeds the
		// length of the step just tried.
		if (k == 1)
			delta = std::min(delta, snorm);

		double alpha;
		if (fnew - f - gs <= 0)
			alpha = sigma3;
		else
			alpha = std::max(sigma1, -0.5 * (gs / (fnew - f - gs)));

		if (actred < eta0 * prered)
			delta = std::min(std::max(alpha, sigma1) * snorm, sigma2 * delta);
		else if (actred < eta1 * prered)
			delta = std::max(sigma1 * delta, std::min(alpha * snorm, sigma2 * delta));
		else if (actred < eta2 * prered)
			delta = std::max(sigma1 * delta, std::min(alpha * snorm, sigma3 * delta));
		else
			delta = std::max(delta, std::min(alpha * snorm, sigma3 * delta));

		info("iter %2d act %5.3e pre %5.3e delta %5.3e f %5.3e |g| %5.3e CG %3d\n",
		     k, actred, prered, delta, f, gnorm, cg_iter);

		// A trial that is not a number is never accepted and meets no
		// warning test, so the run would not end; stop at the last accepted
		// point.  An infinite fnew is an ordinary rejection (actred = -inf)
		// and shrinks the radius.
		if (std::isnan(fnew) || std::isnan(actred) || std::isnan(prered))
		{
			info("WARNING: f, actred or prered is not finite\n");
			break;
		}

		if (actred > eta0 * prered)
		{
			copy_on_threads(n, w_new.get(), w);
			objective->grad(w, g.get());
			gnorm = dnrm2_(&n, g.get(), &inc);
			if (gnorm <= eps * gnorm0)
				break;
			k++;
			f = fnew;
			accepted = true;
		}

		if (f < -1.0e+32)
		{
			info("WARNING: f < -1.0e+32\n");
			break;
		}
		if (std::fabs(actred) <= 0 && prered <= 0)
		{
			info("WARNING: actred and prered <= 0\n");
			break;
		}
		if (std::fabs(actred) <= 1.0e-12 * std::fabs(f) &&
		    std::fabs(prered) <= 1.0e-12 * std::fabs(f))
		{
			info("WARNING: actred and prered too small\n");
			break;
		}
		if (accepted && checkpoint)
			checkpoint->save(tron_state{k, delta, gnorm0, f}, w, n);
	}
}

int TRON::trcg(double delta, double *g, double *s, double *r)
{
	int n = objective->get_nr_variable();
	int inc = 1;
	double one = 1.0;

	std::unique_ptr<double[]> d(new double[n]);
	std::unique_ptr<double[]> Hd(new double[n]);

	for (int i = 0; i < n; i++)
	{
		s[i] = 0;
		r[i] = -g[i];
		d[i] = r[i];
	}
	// |g|, r.r and |r| in one pass; r.r and |r| in one pass at the end of
	// each iteration, for the next.
	nrm2_sum g_norm(g), r_norm(r);
	dot_sum r_r(r, r);
	reduce(n, g_norm, r_r, r_norm);
	double cgtol = 0.1 * g_norm.value();
	double rTr = r_r.value();
	double rnorm = r_norm.value();

	// No iteration cap: CG ends at the tolerance or the boundary.  A step
	// length or residual norm that is not a number ends it too (leaving s
	// at its last value), since neither test could ever hold.
	int cg_iter = 0;
	for (;;)
	{
		if (std::isnan(rnorm) || rnorm <= cgtol)
			break;

		cg_iter++;
		objective->Hv(d.get(), Hd.get());

		double alpha = rTr / ddot_(&n, d.get(), &inc, Hd.get(), &inc);
		if (std::isnan(alpha))
			break;
		daxpy_(&n, &alpha, d.get(), &inc, s, &inc);

		if (dnrm2_(&n, s, &inc) > delta)
		{
			info("cg reaches trust region boundary\n");
			alpha = -alpha;
			daxpy_(&n, &alpha, d.get(), &inc, s, &inc);

			// Step from s along d to the boundary |s| = delta, choosing the
			// form of the root that avoids cancellation.
			dot_sum s_d(s, d.get()), s_s(s, s), d_d(d.get(), d.get());
			reduce(n, s_d, s_s, d_d);
			double sd = s_d.value();
			double sts = s_s.value();
			double dtd = d_d.value();
			double dsq = delta * delta;
			double rad = std::sqrt(sd * sd + dtd * (dsq - sts));
			if (sd >= 0)
				alpha = (dsq - sts) / (sd + rad);
			else
				alpha = (rad - sd) / dtd;
			if (std::isnan(alpha))
				break;
			daxpy_(&n, &alpha, d.get(), &inc, s, &inc);
			alpha = -alpha;
			daxpy_(&n, &alpha, Hd.get(), &inc, r, &inc);
			break;
		}

		alpha = -alpha;
		daxpy_(&n, &alpha, Hd.get(), &inc, r, &inc);
		dot_sum rnew_rnew(r, r);
		nrm2_sum rnew_norm(r);
		reduce(n, rnew_rnew, rnew_norm);
		double rnewTrnew = rnew_rnew.value();
		rnorm = rnew_norm.value();
		double beta = rnewTrnew / rTr;
		dscal_(&n, &beta, d.get(), &inc);
		daxpy_(&n, &one, r, &inc, d.get(), &inc);
		rTr = rnewTrnew;
	}

	return cg_iter;
}

void TRON::set_print_string(void (*print_string)(const char *buf))
{
	this->print_string = print_string;
}
