// quelb._core: the training core for the Python package.  Every function
// takes its matrices with one instance per row, converts them into the
// core's rows once, and works without the interpreter lock.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

#include "QUELB.h"
#include "QUELB_kernel.h"
#include "c_random.h"
#include "core_rows.h"
#include "kernel_eval.h"
#include "python_output.h"

namespace py = pybind11;

namespace {

using dense_array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A matrix as the caller holds it: a scipy sparse matrix in compressed
// sparse rows (the Python side hands over only canonical ones), or anything
// numpy reads as a two-dimensional array of doubles.  Holds references to
// the arrays, so their memory stays valid while the lock is released.
struct matrix_input
{
	py::array indptr, indices;
	dense_array data;
	int64_t l = 0, n = 0;
	bool sparse = false;
	bool wide_index = false;

	explicit matrix_input(const py::object &X)
	{
		py::tuple shape = X.attr("shape");
		if (shape.size() != 2)
			throw std::invalid_argument("expected a two-dimensional matrix");
		l = shape[0].cast<int64_t>();
		n = shape[1].cast<int64_t>();
		sparse = py::hasattr(X, "indptr");
		if (!sparse)
		{
			data = dense_array::ensure(X);
			if (!data)
				throw py::error_already_set();
			return;
		}
		indptr = X.attr("indptr");
		indices = X.attr("indices");
		data = dense_array::ensure(X.attr("data"));
		const py::dtype i32 = py::dtype::of<int32_t>(), i64 = py::dtype::of<int64_t>();
		wide_index = !indptr.dtype().is(i32);
		const py::dtype want = wide_index ? i64 : i32;
		if (!indptr.dtype().equal(want) || !indices.dtype().equal(want) ||
		    !(indptr.flags() & py::array::c_style) || !(indices.flags() & py::array::c_style) ||
		    indptr.ndim() != 1 || indices.ndim() != 1 || indptr.shape(0) != l + 1)
			throw std::invalid_argument("expected a sparse matrix in compressed sparse rows with int32 or int64 indices");
		const int64_t stored = indices.shape(0);
		if (data.ndim() != 1 || data.shape(0) != stored)
			throw std::invalid_argument("the sparse matrix's data and indices differ in length");
	}

	// Runs without the lock.
	void convert(core_rows *out) const
	{
		if (!sparse)
		{
			rows_from_dense(data.data(), l, n, out);
			return;
		}
		const int64_t stored = indices.shape(0);
		if (wide_index)
		{
			const int64_t *p = (const int64_t *)indptr.data();
			if (p[l] > stored)
				throw std::invalid_argument("the sparse matrix's index pointer runs past its data");
			rows_from_csr(p, (const int64_t *)indices.data(), data.data(), l, n, out);
		}
		else
		{
			const int32_t *p = (const int32_t *)indptr.data();
			if (p[l] > stored)
				throw std::invalid_argument("the sparse matrix's index pointer runs past its data");
			rows_from_csr(p, (const int32_t *)indices.data(), data.data(), l, n, out);
		}
	}
};

// Releases what one training leaves in its problem and model.
struct training_leftovers
{
	problem *prob;
	model *trained = nullptr;
	explicit training_leftovers(problem *p) : prob(p) {}
	~training_leftovers()
	{
		if (trained)
		{
			free_and_destroy_model(trained);
			free(trained);
		}
		free(prob->Q);
		free(prob->Q_test);
		prob->Q = prob->Q_test = nullptr;
	}
};

// fit: one binary problem per column of `positive` ... (placeholder until the
// kept-model core is merged)
py::dict fit(const py::object &X, py::array_t<int32_t, py::array::c_style | py::array::forcecast> y_class,
             int n_classes, double lambda, double mu, double theta, int solver_type, int kernel_type,
             int degree, double gamma, double coef0, double eps, int times, uint32_t seed, bool verbose)
{
	matrix_input input(X);
	if (y_class.ndim() != 1 || y_class.shape(0) != input.l)
		throw std::invalid_argument("the labels and the matrix differ in their number of samples");
	if (n_classes < 2)
		throw std::invalid_argument("at least two classes are needed");
	const int problems = n_classes == 2 ? 1 : n_classes;
	const bool kernel = kernel_type != 0;
	parameter param = {solver_type, kernel_type, degree, gamma, coef0, eps, times};
	if (kernel && (kernel_type < 1 || kernel_type > 3))
		throw std::invalid_argument("unknown kernel type");
	apply_gamma_default(&param, (int)input.n);
	const int64_t width = kernel ? input.l : input.n;
	py::array_t<double> coef({(int64_t)problems, width});
	double *coef_out = coef.mutable_data();
	const int32_t *cls = y_class.data();
	{
		py::gil_scoped_release unlocked;
		core_rows rows;
		input.convert(&rows);
		std::unique_ptr<double[]> norm = squared_norms(rows);
		std::unique_ptr<double[]> y(new double[(size_t)(rows.l > 0 ? rows.l : 1)]);
		c_random gen(seed);
		random_scope random(&gen);
		message_scope messages(verbose);
		for (int p = 0; p < problems; p++)
		{
			const int positive = n_classes == 2 ? 1 : p;
			for (int i = 0; i < rows.l; i++)
				y[i] = cls[i] == positive ? 1.0 : -1.0;
			problem prob = problem();
			prob.l = rows.l;
			prob.n = rows.n;
			prob.lambda = lambda;
			prob.mu = mu;
			prob.theta = theta;
			prob.y = y.get();
			prob.x = rows.x.get();
			prob.x_norm = norm.get();
			training_leftovers leftovers(&prob);
			if (kernel && build_kernel_matrices(&prob, &param) != KERNEL_OK)
				throw std::bad_alloc();
			leftovers.trained = train(&prob, &param);
			if (!leftovers.trained)
				throw std::bad_alloc();
			double *out = coef_out + (size_t)p * (size_t)width;
			const model *m = leftovers.trained;
			for (int64_t k = 0; k < width; k++)
				out[k] = kernel ? m->alpha[k] - m->beta[k] : m->w[k];
		}
	}
	py::dict result;
	result["coef"] = coef;
	result["gamma"] = param.gamma;
	return result;
}

// Decision values of X's rows under linear weights W (problems by
// features): w . t over the stored entries of t, in row order.
py::array_t<double> decision_linear(const py::object &X, const dense_array &W)
{
	matrix_input input(X);
	if (W.ndim() != 2 || W.shape(1) != input.n)
		throw std::invalid_argument("the weights and the matrix differ in their number of features");
	const int64_t problems = W.shape(0);
	py::array_t<double> values({input.l, problems});
	double *out = values.mutable_data();
	const double *w = W.data();
	{
		py::gil_scoped_release unlocked;
		core_rows rows;
		input.convert(&rows);
		for (int i = 0; i < rows.l; i++)
			for (int64_t p = 0; p < problems; p++)
			{
				const double *wp = w + (size_t)p * (size_t)rows.n;
				double value = 0;
				for (const feature_node *t = rows.x[i]; t->index != -1; t++)
					value += wp[t->index - 1] * t->value;
				out[(size_t)i * (size_t)problems + (size_t)p] = value;
			}
	}
	return values;
}

// Decision values of X's rows under a kernel model: the support vectors SV
// (one per row) and their dual coefficients (problems by vectors, each the
// training label times alpha - beta), summed in the vectors' order.
py::array_t<double> decision_kernel(const py::object &X, const py::object &SV, const dense_array &dual_coef,
                                    int kernel_type, int degree, double gamma, double coef0)
{
	matrix_input input(X), support(SV);
	if (support.n != input.n)
		throw std::invalid_argument("the support vectors and the matrix differ in their number of features");
	if (dual_coef.ndim() != 2 || dual_coef.shape(1) != support.l)
		throw std::invalid_argument("the dual coefficients and the support vectors differ in number");
	const int64_t problems = dual_coef.shape(0);
	py::array_t<double> values({input.l, problems});
	double *out = values.mutable_data();
	const double *c = dual_coef.data();
	const kernel_eval K = {kernel_type, degree, gamma, coef0};
	{
		py::gil_scoped_release unlocked;
		core_rows rows, sv;
		input.convert(&rows);
		support.convert(&sv);
		std::unique_ptr<double[]> tn = squared_norms(rows), sn = squared_norms(sv);
		std::unique_ptr<double[]> k_row(new double[(size_t)(sv.l > 0 ? sv.l : 1)]);
		for (int i = 0; i < rows.l; i++)
		{
			for (int j = 0; j < sv.l; j++)
				k_row[j] = K(dot(rows.x[i], sv.x[j]), tn[i], sn[j]);
			for (int64_t p = 0; p < problems; p++)
			{
				const double *cp = c + (size_t)p * (size_t)sv.l;
				double value = 0;
				for (int j = 0; j < sv.l; j++)
					if (!(cp[j] == 0))
						value = cp[j] * k_row[j] + value;
				out[(size_t)i * (size_t)problems + (size_t)p] = value;
			}
		}
	}
	return values;
}

// The first count values of the C library's rand() after srand(seed).
py::array_t<int32_t> c_rand_sequence(uint32_t seed, int64_t count)
{
	if (count < 0)
		throw std::invalid_argument("count must not be negative");
	py::array_t<int32_t> values(count);
	int32_t *out = values.mutable_data();
	c_random gen(seed);
	for (int64_t k = 0; k < count; k++)
		out[k] = gen.next();
	return values;
}

} // namespace

PYBIND11_MODULE(_core, m)
{
	m.doc() = "The QUELB training core.";
	m.def("fit", &fit, py::arg("X"), py::arg("y_class"), py::arg("n_classes"), py::arg("lam"), py::arg("mu"),
	      py::arg("theta"), py::arg("solver_type"), py::arg("kernel_type"), py::arg("degree"),
	      py::arg("gamma"), py::arg("coef0"), py::arg("eps"), py::arg("times"), py::arg("seed"),
	      py::arg("verbose"));
	m.def("decision_linear", &decision_linear, py::arg("X"), py::arg("W"));
	m.def("decision_kernel", &decision_kernel, py::arg("X"), py::arg("SV"), py::arg("dual_coef"),
	      py::arg("kernel_type"), py::arg("degree"), py::arg("gamma"), py::arg("coef0"));
	m.def("c_rand_sequence", &c_rand_sequence, py::arg("seed"), py::arg("count"),
	      "The first `count` values of the C library's rand() after srand(seed).");
}
