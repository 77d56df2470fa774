// The kept model as a host structure and back (QUELB_model_struct.h).
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QUELB_model_struct.h"
#include "host_import.h"
#include "gateway_common.h"
#include "model_file.h"
#include "row_set.h"

namespace {

// ---------------------------------------------------------------------------
// Model to structure

// A new full rows-by-cols array with the values (column order), or null.
mxArray *full(size_t rows, size_t cols, const double *values)
{
	mxArray *a = create_matrix((mwSize)rows, (mwSize)cols);
	// An empty array skips the copy, so values may be null when rows or cols is 0, as in the
	// full(0, 0, nullptr) calls below.
	if (a && rows * cols > 0)
		memcpy(mxGetPr(a), values, rows * cols * sizeof(double));
	return a;
}

// Integer fields arrive here converted to double. Passing the address of the parameter works
// because full copies the value before this call returns.
mxArray *scalar(double v)
{
	return full(1, 1, &v);
}

// A new n-by-count sparse array with one row per column, or null.
mxArray *columns(int n, feature_node *const *rows, int count)
{
	// A first pass counts the entries, since the sparse array needs its capacity at creation. Each
	// row ends at a node with index -1, which is not counted.
	size_t entries = 0;
	for (int r = 0; r < count; r++)
		for (const feature_node *p = rows[r]; p->index != -1; p++)
			entries++;
	mxArray *a = create_sparse((mwSize)n, (mwSize)count, (mwSize)entries);
	if (!a)
		return nullptr;
	mwIndex *jc = mxGetJc(a);
	mwIndex *ir = mxGetIr(a);
	double *pr = mxGetPr(a);
	// k runs on across the rows and is never reset. Rows with indices {1, 3} and {2} give ir = 0,
	// 2, 1 and jc = 0, 2, 3.
	size_t k = 0;
	jc[0] = 0;
	for (int r = 0; r < count; r++)
	{
		for (const feature_node *p = rows[r]; p->index != -1; p++, k++)
		{
			// Feature indices count from 1 in the model and from 0 in the host's sparse arrays;
			// sparse_rows is the way back.
			ir[k] = (mwIndex)(p->index - 1);
			pr[k] = p->value;
		}
		// The end of column r is also the start of column r + 1, so a row without entries repeats
		// the previous value.
		jc[r + 1] = (mwIndex)k;
	}
	return a;
}

// 1-based training positions as a column.
mxArray *positions(const int *index, int count)
{
	mxArray *a = create_matrix((mwSize)count, 1);
	// The cast comes before the addition, so the sum is formed in double and cannot overflow an
	// int. index_column subtracts the 1 again.
	if (a)
		for (int k = 0; k < count; k++)
			mxGetPr(a)[k] = (double)index[k] + 1;
	return a;
}

// A P-by-1 column of the sigmoids' A or B; 0-by-0 without probabilities.
mxArray *sigmoids(const kept_model *m, const double *values)
{
	// A null pointer means that the model has no probabilities. The 0-by-0 array stands for that
	// in the structure, and reader::sigmoids takes it as none.
	return values ? full((size_t)m->nr_problem, 1, values) : full(0, 0, nullptr);
}

// The labels of the support instances' classes.
mxArray *support_labels(const kept_model *m)
{
	mxArray *a = create_matrix((mwSize)m->nr_sv, 1);
	// sv_class holds a position in label, not a label. With label = {1, 2, 5}, class 2 is written
	// as 5, and reader::fill searches the labels to get the position back.
	if (a)
		for (int s = 0; s < m->nr_sv; s++)
			mxGetPr(a)[s] = m->label[m->sv_class[s]];
	return a;
}

// A linear model's weights, n-by-P; with a bias (n+1)-by-P, the bias
// feature's weights the last row.
mxArray *linear_weights(const kept_model *m)
{
	const size_t n = (size_t)m->n, rows = n + (m->bias > 0 ? 1 : 0);
	mxArray *a = create_matrix((mwSize)rows, (mwSize)m->nr_problem);
	if (!a || m->bias <= 0)
	{
		// Without a bias the kept weights already have the array's column layout, so one copy
		// covers all the columns.
		if (a && n * m->nr_problem > 0)
			memcpy(mxGetPr(a), m->w, n * m->nr_problem * sizeof(double));
		return a;
	}
	for (int k = 0; k < m->nr_problem; k++)
	{
		// The array's columns are rows long while those of m->w are n long, so the two offsets
		// differ. With n = 3 and a bias, column 1 starts at element 4 of the array but at element
		// 3 of m->w, and its bias weight lands in element 7.
		double *column = mxGetPr(a) + k * rows;
		if (n > 0)
			memcpy(column, m->w + k * n, n * sizeof(double));
		column[n] = m->bias_w[k];
	}
	return a;
}

// The structure's fields, in the order the host shows them, each with the
// new array it holds for a model (null when the host has no memory).
struct model_field
{
	const char *name;
	// The table's lambdas capture nothing, which lets them convert to this plain function pointer.
	// The array returned is new and belongs to the caller until it is set in a structure.
	mxArray *(*value)(const kept_model *m);
};

// reader::fill and reader::sigmoids look these fields up by name, so a name changed here must
// change there too, and structures saved under the old name would then no longer be read.
const model_field FIELDS[] = {
	{"solver", [](const kept_model *m) { return scalar(m->param.solver_type); }},
	{"kernel", [](const kept_model *m) { return scalar(m->param.kernel_type); }},
	{"degree", [](const kept_model *m) { return scalar(m->param.degree); }},
	{"gamma", [](const kept_model *m) { return scalar(m->param.gamma); }},
	{"coef0", [](const kept_model *m) { return scalar(m->param.coef0); }},
	{"eps", [](const kept_model *m) { return scalar(m->param.eps); }},
	{"times", [](const kept_model *m) { return scalar(m->param.times); }},
	{"parameters",
	 [](const kept_model *m) {
		 // The order lambda, mu, theta is fixed: fill reads the three back by position.
		 const double v[3] = {m->lambda, m->mu, m->theta};
		 return full(1, 3, v);
	 }},
	{"nr_feature", [](const kept_model *m) { return scalar(m->n); }},
	{"nr_instance", [](const kept_model *m) { return scalar(m->l); }},
	{"labels", [](const kept_model *m) { return full((size_t)m->nr_class, 1, m->label); }},
	{"w",
	 [](const kept_model *m) {
		 // Kernel type 0 is the linear kernel, the one case with explicit weights. For other
		 // kernels the field stays present but empty.
		 return m->param.kernel_type != 0 ? full(0, 0, nullptr) : linear_weights(m);
	 }},
	{"SVs", [](const kept_model *m) { return columns(m->n, m->sv, m->nr_sv); }},
	{"sv_coef", [](const kept_model *m) { return full((size_t)m->nr_sv, (size_t)m->nr_problem, m->sv_coef); }},
	{"sv_label", support_labels},
	{"sv_index", [](const kept_model *m) { return positions(m->sv_index, m->nr_sv); }},
	{"idle", [](const kept_model *m) { return columns(m->n, m->idle, m->nr_idle); }},
	{"idle_index", [](const kept_model *m) { return positions(m->idle_index, m->nr_idle); }},
	{"prob_A", [](const kept_model *m) { return sigmoids(m, m->prob_A); }},
	{"prob_B", [](const kept_model *m) { return sigmoids(m, m->prob_B); }},
};
const int NR_FIELDS = sizeof FIELDS / sizeof FIELDS[0];

// A model with a bias has one field more, last: the bias feature's value.
const model_field BIAS_FIELD = {"bias", [](const kept_model *m) { return scalar(m->bias); }};

// ---------------------------------------------------------------------------
// Structure to model

struct reader
{
	// Borrowed from the caller, as is message, which must have room for model_struct_message_size
	// characters.
	const mxArray *s;
	char *message;

	bool fail(const char *field, const char *what)
	{
		// The return value is false so that a bool method can report and leave in one statement.
		// Methods that return a pointer call this and then return null themselves.
		snprintf(message, model_struct_message_size, "Error: model field %s %s\n", field, what);
		return false;
	}

	// A full real double array of exactly rows-by-cols (vectors given with
	// rows 0 are taken in either orientation).
	const double *dense(const char *name, size_t rows, size_t cols)
	{
		const mxArray *a = mxGetField(s, 0, name);
		if (!a || !mxIsDouble(a) || mxIsSparse(a) || mxIsComplex(a))
		{
			fail(name, "is missing or not a full real double array");
			return nullptr;
		}
		const size_t m = mxGetM(a), n = mxGetN(a);
		// Both dimensions must agree, so where 1-by-3 is asked for a 3-by-1 array is refused.
		const bool shape = m == rows && n == cols;
		if (!shape)
		{
			fail(name, "has the wrong size");
			return nullptr;
		}
		// Null means failure to the callers, so an empty array yields the address of this dummy
		// instead of the host's data pointer. With a size of 0 the callers copy nothing from it.
		static const double none = 0;
		return rows * cols > 0 ? mxGetPr(a) : &none;
	}

	// The number of elements of a full real double vector.
	bool length(const char *name, size_t *count)
	{
		const mxArray *a = mxGetField(s, 0, name);
		if (!a || !mxIsDouble(a) || mxIsSparse(a) || mxIsComplex(a))
			return fail(name, "is missing or not a full real double array");
		const size_t m = mxGetM(a), n = mxGetN(a);
		// Arrays without elements pass with a count of 0 whatever their other dimension; the
		// caller decides whether empty is acceptable.
		if (m != 1 && n != 1 && m * n != 0)
			return fail(name, "is not a vector");
		*count = m * n;
		// The count is later stored in an int, so this bound has to hold before fill converts it.
		if (*count > (size_t)INT_MAX)
			return fail(name, "is too long");
		return true;
	}

	bool number(const char *name, double *v)
	{
		const double *p = dense(name, 1, 1);
		if (!p)
			return false;
		*v = *p;
		return true;
	}

	bool whole(const char *name, int *v, int low)
	{
		double d;
		if (!number(name, &d))
			return false;
		// The test is written as a negated conjunction so that NaN, for which each comparison is
		// false, is refused. It must precede the cast, because converting a double outside int's
		// range is undefined. 2.5 fails as its floor is 2.
		if (!(d >= low && d <= INT_MAX && d == std::floor(d)))
			return fail(name, "is not a whole number in range");
		*v = (int)d;
		return true;
	}

	// 1-based positions into 0-based ints.
	bool index_column(const char *name, int count, int **out)
	{
		const double *p = dense(name, (size_t)count, 1);
		if (!p)
			return false;
		// The spare element keeps the size above 0, since malloc(0) may return null and would look
		// like a lack of memory. The pointer goes into *out at once, so the array belongs to the
		// model even if a position below is refused.
		int *index = *out = (int *)malloc(((size_t)count + 1) * sizeof(int));
		if (!index)
			return fail(name, "cannot be held (no memory)");
		for (int k = 0; k < count; k++)
		{
			if (!(p[k] >= 1 && p[k] <= INT_MAX && p[k] == std::floor(p[k])))
				return fail(name, "holds a position that is no whole number from 1");
			// The range was tested just above, so the cast is exact and the result is at least 0:
			// position 1 becomes 0.
			index[k] = (int)p[k] - 1;
		}
		return true;
	}

	// An n-by-count sparse matrix into rows.
	bool sparse_rows(const char *name, int n, int *count, feature_node ***rows_out,
	                 feature_node **space_out, double **norm_out)
	{
		const mxArray *a = mxGetField(s, 0, name);
		if (!a || !mxIsDouble(a) || !mxIsSparse(a) || mxIsComplex(a))
			return fail(name, "is missing or not a real sparse double matrix");
		const size_t cols = mxGetN(a);
		const mwSize nzmax = mxGetNzmax(a);
		// Besides the entries each row needs an end node, so capacity plus columns must fit in an
		// int. The bound is tested as a subtraction from INT_MAX, with cols already known to be no
		// larger, so it cannot wrap.
		if (mxGetM(a) != (size_t)n || cols > (size_t)INT_MAX || nzmax < 0 ||
		    (unsigned long long)nzmax > (unsigned long long)INT_MAX - cols)
			return fail(name, "has the wrong size");
		// This has to come before jc[c] is used as the entry count and the column arrays are
		// followed.
		if (!sparse_structure_ok(a, (int)cols, (size_t)n, (size_t)nzmax))
			return fail(name, "has an inconsistent sparse structure");
		const int c = *count = (int)cols;
		const mwIndex *jc = mxGetJc(a);
		row_set rows;
		*norm_out = (double *)malloc(((size_t)c + 1) * sizeof(double));
		if (!*norm_out || !rows_from_columns(jc, mxGetIr(a), mxGetPr(a), c, (int64_t)jc[c], &rows))
			return fail(name, "cannot be held (no memory)");
		// The norm array was only allocated here and holds no values yet; struct_to_model calls
		// compute_kept_norms once the record has passed its check.
		rows.hand_over(rows_out, space_out);
		return true;
	}

	// The optional field bias: absent, or a value not above 0, is none.
	// Only a linear model has one.
	bool bias(kept_model *m)
	{
		// Relies on kernel_type being read already, and has to run before the weights are read,
		// because a bias adds a row to w.
		if (!mxGetField(s, 0, "bias"))
			return true;
		double b;
		if (!number("bias", &b))
			return false;
		if (!std::isfinite(b))
			return fail("bias", "is not a finite number");
		if (b > 0 && m->param.kernel_type != 0)
			return fail("bias", "is above 0 in a kernel model, which has no bias");
		// Negative values become 0, so later code can test for bias > 0 alone.
		m->bias = b > 0 ? b : 0;
		return true;
	}

	// prob_A and prob_B: both P-by-1, or both empty or absent (a structure
	// saved before they existed) for a model without probabilities.
	bool sigmoids(kept_model *m)
	{
		const mxArray *a = mxGetField(s, 0, "prob_A"), *b = mxGetField(s, 0, "prob_B");
		const bool none_a = !a || mxGetM(a) * mxGetN(a) == 0, none_b = !b || mxGetM(b) * mxGetN(b) == 0;
		// The model's two pointers are left untouched here. If just one field is empty, the exact
		// size check in dense refuses the pair, since P is at least 1.
		if (none_a && none_b)
			return true;
		const size_t P = (size_t)m->nr_problem;
		const double *A = dense("prob_A", P, 1);
		// B is looked at only when A passed, so the message about A is not overwritten.
		const double *B = A ? dense("prob_B", P, 1) : nullptr;
		if (!A || !B)
			return false;
		m->prob_A = (double *)malloc(P * sizeof(double));
		m->prob_B = (double *)malloc(P * sizeof(double));
		if (!m->prob_A || !m->prob_B)
			return fail("prob_A", "cannot be held (no memory)");
		memcpy(m->prob_A, A, P * sizeof(double));
		memcpy(m->prob_B, B, P * sizeof(double));
		return true;
	}

	// The order matters: sizes and the kernel type come first, then the labels that give P, then
	// the bias, then the arrays whose shapes depend on them. After a failure the model is partly
	// filled and struct_to_model frees it.
	bool fill(kept_model *m)
	{
		parameter &p = m->param;
		// The chain stops at the first bad field, so the message names that one. A low bound of
		// INT_MIN accepts whatever whole number fits an int.
		if (!whole("solver", &p.solver_type, INT_MIN) || !whole("kernel", &p.kernel_type, 0) ||
		    !whole("degree", &p.degree, INT_MIN) || !number("gamma", &p.gamma) ||
		    !number("coef0", &p.coef0) || !number("eps", &p.eps) || !whole("times", &p.times, INT_MIN) ||
		    !whole("nr_feature", &m->n, 0) || !whole("nr_instance", &m->l, 0))
			return false;
		const double *lmt = dense("parameters", 1, 3);
		if (!lmt)
			return false;
		m->lambda = lmt[0];
		m->mu = lmt[1];
		m->theta = lmt[2];

		size_t classes;
		if (!length("labels", &classes))
			return false;
		if (classes == 0)
			return fail("labels", "is empty");
		m->nr_class = (int)classes;
		// One or two classes need a single decision function, more need one per class: 2 labels
		// give P = 1, 3 labels give P = 3.
		m->nr_problem = m->nr_class <= 2 ? 1 : m->nr_class;
		const int P = m->nr_problem;
		m->label = (double *)malloc(classes * sizeof(double));
		if (!m->label)
			return fail("labels", "cannot be held (no memory)");
		memcpy(m->label, mxGetPr(mxGetField(s, 0, "labels")), classes * sizeof(double));

		if (!bias(m))
			return false;
		if (p.kernel_type == 0)
		{
			const size_t n = (size_t)m->n, rows = n + (m->bias > 0 ? 1 : 0);
			const double *w = dense("w", rows, (size_t)P);
			if (!w)
				return false;
			m->w = (double *)malloc((n * P + 1) * sizeof(double));
			if (!m->w)
				return fail("w", "cannot be held (no memory)");
			// Undoes linear_weights by leaving out the bias row. With n = 2, P = 3 and a bias,
			// rows is 3: column 1 starts at w[3], its two weights go to m->w[2] and m->w[3], and
			// w[5] becomes bias_w[1].
			for (int k = 0; k < P; k++)
				memcpy(m->w + k * n, w + k * rows, n * sizeof(double));
			if (m->bias > 0)
			{
				m->bias_w = (double *)malloc((size_t)P * sizeof(double));
				if (!m->bias_w)
					return fail("w", "cannot be held (no memory)");
				for (int k = 0; k < P; k++)
					m->bias_w[k] = w[k * rows + n];
			}
			// A linear model is complete with its weights, so the support and idle fields of the
			// structure are not looked at.
			return true;
		}

		// The column counts found here become nr_sv and nr_idle, which fix the sizes demanded of
		// the fields below.
		if (!sparse_rows("SVs", m->n, &m->nr_sv, &m->sv, &m->sv_space, &m->sv_norm) ||
		    !sparse_rows("idle", m->n, &m->nr_idle, &m->idle, &m->idle_space, &m->idle_norm))
			return false;
		const double *coef = dense("sv_coef", (size_t)m->nr_sv, (size_t)P);
		const double *label = dense("sv_label", (size_t)m->nr_sv, 1);
		if (!coef || !label)
			return false;
		m->sv_coef = (double *)malloc(((size_t)m->nr_sv * P + 1) * sizeof(double));
		m->sv_class = (int *)malloc(((size_t)m->nr_sv + 1) * sizeof(int));
		if (!m->sv_coef || !m->sv_class)
			return fail("sv_coef", "cannot be held (no memory)");
		memcpy(m->sv_coef, coef, (size_t)m->nr_sv * P * sizeof(double));
		for (int k = 0; k < m->nr_sv; k++)
		{
			// The first equal label wins. With labels {1, 2, 5} a support label of 5 gives class
			// 2, while NaN equals nothing and runs to the end.
			int c = 0;
			while (c < m->nr_class && !(m->label[c] == label[k]))
				c++;
			m->sv_class[k] = c;  // nr_class when none: refused by the check
		}
		return index_column("sv_index", m->nr_sv, &m->sv_index) &&
		       index_column("idle_index", m->nr_idle, &m->idle_index);
	}
};

} // namespace

mxArray *model_to_struct(const kept_model *m)
{
	// One slot more than the table has, for the bias field.
	const model_field *fields[NR_FIELDS + 1];
	const char *names[NR_FIELDS + 1];
	int count = 0;
	for (const model_field &f : FIELDS)
		fields[count++] = &f;
	if (m->bias > 0)
		fields[count++] = &BIAS_FIELD;
	for (int f = 0; f < count; f++)
		names[f] = fields[f]->name;
	mxArray *s = create_struct(count, names);
	if (!s)
		return nullptr;
	for (int k = 0; k < count; k++)
	{
		const model_field &f = *fields[k];
		mxArray *v = f.value(m);
		if (!v)
		{
			// Fields already set belong to the structure, so destroying it releases them too.
			mxDestroyArray(s);
			return nullptr;
		}
		mxSetField(s, 0, f.name, v);
	}
	return s;
}

kept_model *struct_to_model(const mxArray *a, char *message)
{
	// The reader looks at element 0 alone, so arrays of structures and empty ones are turned away
	// first.
	if (!mxIsStruct(a) || mxGetM(a) != 1 || mxGetN(a) != 1)
	{
		snprintf(message, model_struct_message_size,
		         "Error: model must be a 1-by-1 structure as QUELB_train returns it\n");
		return nullptr;
	}
	kept_model *m = new_kept_model();
	if (!m)
	{
		snprintf(message, model_struct_message_size, "Error: not enough memory for the model\n");
		return nullptr;
	}
	reader r = {a, message};
	// sigmoids needs the nr_problem that fill works out, so it must come second.
	if (!r.fill(m) || !r.sigmoids(m))
	{
		free_kept_model(m);
		return nullptr;
	}
	// The record check of the model file, which prediction needs as well;
	// its reason reads "Error: model: ...".
	if (check_kept_model(m, "model", message, model_struct_message_size - 1) != MODEL_FILE_OK)
	{
		// The check was given one character less than the buffer holds, which leaves room for this
		// newline.
		strcat(message, "\n");
		free_kept_model(m);
		return nullptr;
	}
	compute_kept_norms(m);
	return m;
}

void raise_model_error(const char *message)
{
	// Static: nothing of the call may outlive the error.
	static char text[512];
	const char *prefix = "Error: ";
	// "Error: model field w has the wrong size" is raised as "model field w has the wrong size"; a
	// message without the prefix is kept whole.
	const size_t skip = strncmp(message, prefix, strlen(prefix)) == 0 ? strlen(prefix) : 0;
	snprintf(text, sizeof text, "%s", message + skip);
	const size_t len = strlen(text);
	// Just one trailing newline is dropped. A message cut to fit text has already lost its own,
	// and then nothing is removed.
	if (len > 0 && text[len - 1] == '\n')
		text[len - 1] = '\0';
	mexErrMsgTxt(text);
}

const char *model_result(kept_model *m, mxArray **out)
{
	mxArray *s = model_to_struct(m);
	// The structure holds copies of the values, so the model can go before the result is tested,
	// and both outcomes release it.
	free_kept_model(m);
	if (!s)
		return out_of_memory_for_results;
	*out = s;
	return nullptr;
}
