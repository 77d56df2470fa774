// quelb._core: the training core for the Python package.  Every function
// takes its matrices with one instance per row, converts them into the
// core's rows once, and works without the interpreter lock.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "QUELB.h"
#include "QUELB_kernel.h"
#include "c_random.h"
#include "core_rows.h"
#include "instance_weights.h"
#include "kept_bias.h"
#include "kept_model.h"
#include "kept_probability.h"
#include "kernel_memory.h"
#include "options.h"
#include "python_output.h"
#include "signal_check.h"
#include "thread_count.h"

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
		wide_index = !indptr.dtype().equal(i32);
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
			rows_from_csr((const int64_t *)indptr.data(), (const int64_t *)indices.data(), data.data(),
			              l, n, stored, out);
		else
			rows_from_csr((const int32_t *)indptr.data(), (const int32_t *)indices.data(), data.data(),
			              l, n, stored, out);
	}
};

using int_array = py::array_t<int32_t, py::array::c_style | py::array::forcecast>;

// The kernel memory budget of the training thread, cache_size MB (0: the
// default), for one training.
struct kernel_memory_scope
{
	explicit kernel_memory_scope(double mib) { set_kernel_memory(mib); }
	~kernel_memory_scope() { set_kernel_memory(0); }
	kernel_memory_scope(const kernel_memory_scope &) = delete;
	kernel_memory_scope &operator=(const kernel_memory_scope &) = delete;
};

// MemoryError with the text of an "Error: " line.
[[noreturn]] void raise_memory_error(const std::string &line)
{
	std::string text = line.compare(0, 7, "Error: ") == 0 ? line.substr(7) : line;
	while (!text.empty() && text.back() == '\n')
		text.pop_back();
	PyErr_SetString(PyExc_MemoryError, text.c_str());
	throw py::error_already_set();
}

struct kept_model_deleter
{
	void operator()(kept_model *m) const { free_kept_model(m); }
};

template <class T>
py::array_t<T> copy_out(const T *data, std::vector<int64_t> shape)
{
	py::array_t<T> a(shape);
	if (a.size() > 0)
		std::memcpy(a.mutable_data(), data, (size_t)a.size() * sizeof(T));
	return a;
}

// Trains on X's rows with the labels y (finite doubles; classes and
// problems as train_kept_model forms them) and the fields of a parameter,
// settled and checked as the module's option words are (options.h), and
// hands back what prediction needs: the labels, the kernel and the gamma
// used, and the weights (linear) or the
// support and idle instances' training positions with the support's classes
// and coefficients alpha - beta (kernel).  With a bias above 0 and the
// linear kernel every row gets the bias feature (kept_bias.h); its weight
// per problem comes back as bias_coef.
py::dict fit(const py::object &X, const dense_array &y, double lambda, double mu, double theta,
             int solver_type, int kernel_type, int degree, double gamma, double coef0, double eps,
             int times, uint32_t seed, bool verbose, double cache_size, double bias, bool probability,
             const py::object &weights)
{
	const call_threads threads;  // one count for every stage of the fit
	matrix_input input(X);
	if (y.ndim() != 1 || y.shape(0) != input.l)
		throw std::invalid_argument("the labels and the matrix differ in their number of samples");
	// Instance weights: None, or one finite weight >= 0 per sample.
	dense_array c;
	const double *instance_weights = nullptr;
	if (!weights.is_none())
	{
		c = dense_array::ensure(weights);
		if (!c || c.ndim() != 1)
			throw std::invalid_argument("the instance weights must be a vector of numbers");
		const std::string refusal = instance_weight_refusal(c.data(), (size_t)c.shape(0), input.l);
		if (!refusal.empty())
			throw std::invalid_argument(refusal);
		instance_weights = c.data();
	}
	// The fields mean what the module's option words mean.
	parameter param = {solver_type, kernel_type, degree, gamma, coef0, eps, times};
	settle_parameter(&param);
	if (const char *refusal = kernel_refusal(param))
		throw std::invalid_argument(refusal);
	std::unique_ptr<kept_model, kept_model_deleter> trained;
	int status;
	std::string budget_refusal;
	{
		signal_scope signals;
		py::gil_scoped_release unlocked;
		core_rows rows;
		input.convert(&rows);
		std::unique_ptr<double[]> norm = squared_norms(rows);
		problem prob = problem();
		prob.l = rows.l;
		prob.n = rows.n;
		prob.lambda = lambda;
		prob.mu = mu;
		prob.theta = theta;
		prob.y = const_cast<double *>(y.data());
		prob.x = rows.x;
		prob.x_norm = norm.get();
		prob.weights = instance_weights;
		c_random gen(seed);
		random_scope random(&gen);
		message_scope messages(verbose);
		kernel_memory_scope memory(cache_size);
		kept_model *m = nullptr;
		status = train_kept_model_bias(&prob, &param, bias, probability, &m);
		trained.reset(m);
		if (status == KEPT_NO_MEMORY && param.kernel_type != 0 && kernel_budget_too_small(prob.l))
			budget_refusal = kernel_budget_refusal(prob.l);
	}
	if (!budget_refusal.empty())
		raise_memory_error(budget_refusal);
	if (status == KEPT_NO_MEMORY)
		throw std::bad_alloc();
	if (status != KEPT_OK)
		throw std::invalid_argument(kept_model_message(status));
	const kept_model &m = *trained;
	py::dict result;
	result["label"] = copy_out(m.label, {m.nr_class});
	result["gamma"] = m.param.gamma;
	result["kernel_type"] = m.param.kernel_type;
	if (m.param.kernel_type == 0)
	{
		result["coef"] = copy_out(m.w, {m.nr_problem, m.n});
		if (m.bias > 0)
			result["bias_coef"] = copy_out(m.bias_w, {m.nr_problem});
	}
	else
	{
		result["support"] = copy_out(m.sv_index, {m.nr_sv});
		result["support_class"] = copy_out(m.sv_class, {m.nr_sv});
		result["support_coef"] = copy_out(m.sv_coef, {m.nr_problem, m.nr_sv});
		result["idle"] = copy_out(m.idle_index, {m.nr_idle});
	}
	if (m.prob_A)
	{
		result["prob_A"] = copy_out(m.prob_A, {m.nr_problem});
		result["prob_B"] = copy_out(m.prob_B, {m.nr_problem});
	}
	return result;
}

// The class probabilities (classes by samples) of decision values (problems
// by samples, as predict gives them) under the sigmoids A, B of a model of
// nr_class classes.
py::array_t<double> probabilities(const dense_array &values, int nr_class, const dense_array &A,
                                  const dense_array &B)
{
	kept_model m = kept_model();
	m.nr_class = nr_class;
	m.nr_problem = nr_class <= 2 ? 1 : nr_class;
	if (nr_class < 1 || values.ndim() != 2 || values.shape(0) != m.nr_problem || A.ndim() != 1 ||
	    A.size() != m.nr_problem || B.ndim() != 1 || B.size() != m.nr_problem)
		throw std::invalid_argument("the decision values and sigmoids do not fit the classes");
	m.prob_A = const_cast<double *>(A.data());
	m.prob_B = const_cast<double *>(B.data());
	const int64_t l = values.shape(1);
	py::array_t<double> out({(int64_t)nr_class, l});
	kept_model_probabilities(&m, values.data(), (int)l, out.mutable_data());
	return out;
}

// The kept instances of one kind (support or idle) as the model record
// points at them.
struct kept_rows
{
	core_rows rows;
	std::unique_ptr<double[]> norm;
	void convert(const matrix_input &input)
	{
		input.convert(&rows);
		norm = squared_norms(rows);
	}
};

// Predicted labels (from `label`) and decision values (problems by samples)
// of X's rows, under a model given by the arrays fit handed back: for the
// linear kernel W (problems by features); with a kernel the support
// instances SV with their training positions, classes and coefficients,
// and the idle instances with their positions.  A linear model's intercept
// (one per problem, or None) is added to each dot product: the bias
// feature's term, with the bias 1 and its weight the intercept.
py::tuple predict_rows(const py::object &X, const dense_array &label, int kernel_type, int degree,
                  double gamma, double coef0, const py::object &W, const py::object &SV,
                  const py::object &support, const py::object &support_class,
                  const py::object &support_coef, const py::object &idle_X, const py::object &idle,
                  const py::object &intercept)
{
	const call_threads threads;  // one count for the whole prediction
	matrix_input input(X);
	kept_model m = kept_model();
	m.param.kernel_type = kernel_type;
	m.param.degree = degree;
	m.param.gamma = gamma;
	m.param.coef0 = coef0;
	m.nr_class = (int)label.size();
	m.label = const_cast<double *>(label.data());
	m.nr_problem = m.nr_class <= 2 ? 1 : m.nr_class;
	m.n = (int)input.n;
	dense_array w, b, sv_coef;
	int_array sv_index, sv_class, idle_index;
	std::unique_ptr<matrix_input> sv_input, idle_input;
	if (m.nr_class < 2)
		throw std::invalid_argument("a model has at least two classes");
	if (kernel_type == 0)
	{
		w = dense_array::ensure(W);
		if (!w || w.ndim() != 2 || w.shape(0) != m.nr_problem || w.shape(1) != input.n)
			throw std::invalid_argument("the weights do not fit the classes and features");
		m.w = const_cast<double *>(w.data());
		if (!intercept.is_none())
		{
			b = dense_array::ensure(intercept);
			if (!b || b.ndim() != 1 || b.shape(0) != m.nr_problem)
				throw std::invalid_argument("the intercept does not fit the classes");
			m.bias = 1.0;
			m.bias_w = const_cast<double *>(b.data());
		}
	}
	else
	{
		sv_input.reset(new matrix_input(SV));
		idle_input.reset(new matrix_input(idle_X));
		sv_index = int_array::ensure(support);
		sv_class = int_array::ensure(support_class);
		sv_coef = dense_array::ensure(support_coef);
		idle_index = int_array::ensure(idle);
		const int64_t nr_sv = sv_input->l, nr_idle = idle_input->l;
		if (!sv_index || !sv_class || !sv_coef || !idle_index || sv_input->n != input.n ||
		    idle_input->n != input.n || sv_index.size() != nr_sv || sv_class.size() != nr_sv ||
		    sv_coef.ndim() != 2 || sv_coef.shape(0) != m.nr_problem || sv_coef.shape(1) != nr_sv ||
		    idle_index.size() != nr_idle)
			throw std::invalid_argument("the kept instances do not fit the classes and features");
		for (int64_t s = 0; s < nr_sv; s++)
			if (sv_class.data()[s] < 0 || sv_class.data()[s] >= m.nr_class)
				throw std::invalid_argument("a support instance's class is not one of the labels");
		m.nr_sv = (int)nr_sv;
		m.nr_idle = (int)nr_idle;
		m.l = (int)(nr_sv + nr_idle);
		m.sv_index = const_cast<int *>(sv_index.data());
		m.sv_class = const_cast<int *>(sv_class.data());
		m.sv_coef = const_cast<double *>(sv_coef.data());
		m.idle_index = const_cast<int *>(idle_index.data());
	}
	py::array_t<double> predicted(input.l);
	py::array_t<double> values({(int64_t)m.nr_problem, input.l});
	double *predicted_out = predicted.mutable_data(), *values_out = values.mutable_data();
	int status;
	{
		py::gil_scoped_release unlocked;
		core_rows rows;
		input.convert(&rows);
		kept_rows sv, idle_rows;
		if (kernel_type != 0)
		{
			sv.convert(*sv_input);
			idle_rows.convert(*idle_input);
			m.sv = sv.rows.x;
			m.sv_norm = sv.norm.get();
			m.idle = idle_rows.rows.x;
			m.idle_norm = idle_rows.norm.get();
		}
		status = predict_kept_model(&m, rows.x, rows.l, predicted_out, values_out);
	}
	if (status != KEPT_OK)
		throw std::bad_alloc();
	return py::make_tuple(predicted, values);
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

// The defaults of the module's option words, for the estimator's tests.
py::dict default_options()
{
	const parameter p = default_parameter();
	py::dict d;
	d["solver_type"] = p.solver_type;
	d["kernel_type"] = p.kernel_type;
	d["degree"] = p.degree;
	d["gamma"] = p.gamma;
	d["coef0"] = p.coef0;
	d["eps"] = p.eps;
	d["times"] = p.times;
	return d;
}

} // namespace

PYBIND11_MODULE(_core, m)
{
	m.doc() = "The QUELB training core.";
	m.def("fit", &fit, py::arg("X"), py::arg("y"), py::arg("lam"), py::arg("mu"), py::arg("theta"),
	      py::arg("solver_type"), py::arg("kernel_type"), py::arg("degree"), py::arg("gamma"),
	      py::arg("coef0"), py::arg("eps"), py::arg("times"), py::arg("seed"), py::arg("verbose"),
	      py::arg("cache_size") = 0.0, py::arg("bias") = -1.0, py::arg("probability") = false,
	      py::arg("weights") = py::none());
	m.def("probabilities", &probabilities, py::arg("values"), py::arg("nr_class"), py::arg("A"), py::arg("B"),
	      "The class probabilities of decision values under a model's sigmoids.");
	m.def("predict", &predict_rows, py::arg("X"), py::arg("label"), py::arg("kernel_type"), py::arg("degree"),
	      py::arg("gamma"), py::arg("coef0"), py::arg("W"), py::arg("SV"), py::arg("support"),
	      py::arg("support_class"), py::arg("support_coef"), py::arg("idle_X"), py::arg("idle"),
	      py::arg("intercept") = py::none());
	m.def("default_options", &default_options, "The defaults of the module's option words.");
	m.def("c_rand_sequence", &c_rand_sequence, py::arg("seed"), py::arg("count"),
	      "The first `count` values of the C library's rand() after srand(seed).");
}
