// The stand-in host: arrays in memory, a captured console, and the call
// protocol of hoststub.h.
#include "hoststub.h"
#include "host_array.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <utility>

// Acts as an in-memory host for modules: arrays are heap records, printed text is captured, and
// `call` runs an entry point the way a host would. Arrays a module creates during a call go into
// `temporaries`; storing one in a structure, destroying it or returning it takes it off that list,
// and `call` deletes what is left. The builders at the end make input arrays that stay outside the
// list and belong to their holder. List, console and call flag are file-wide state, so calls must
// not overlap or nest.
long mxArray_tag::live = 0;

namespace {

std::string console_text;
hoststub::console_hook console_hook_function = nullptr;
bool in_call = false;
std::vector<mxArray *> temporaries;  // created by the module during a call

// Storage of a sparse array may be empty; the host still hands out a
// pointer that is never dereferenced.
template <class T>
T *storage(std::vector<T> &v)
{
	return v.empty() ? nullptr : v.data();
}

bool creation_refused()
{
	return hoststub::creation_gate && !hoststub::creation_gate();
}

// A new array made for the module, kept among the call's temporaries;
// fill sizes its storage.  Null when memory runs out.
template <class Fill>
mxArray *module_array(mxArray_tag::kind_t kind, mwSize m, mwSize n, mwSize nzmax, Fill fill)
{
	// Declared outside the try so that the handler can delete a half-built array, which also
	// brings the live count back down. If `new` itself failed it is still null and the delete does
	// nothing.
	mxArray *a = nullptr;
	try
	{
		a = new mxArray_tag(kind);
		a->m = (size_t)m;
		a->n = (size_t)n;
		a->nzmax = nzmax;
		fill(a);
		// Outside a call nothing tracks the array, so whoever created it has to destroy it.
		if (in_call)
			temporaries.push_back(a);
	}
	catch (const std::bad_alloc &)
	{
		delete a;
		return nullptr;
	}
	return a;
}

// The slot of a field of element i, or null when pa is no structure, has
// no such field or i is out of range.
mxArray **field_slot(const mxArray *pa, mwIndex i, const char *fieldname)
{
	if (pa->kind != mxArray_tag::STRUCT || i < 0 || (size_t)i >= pa->m * pa->n)
		return nullptr;
	const size_t fields = pa->field_names.size();
	// Fields of one element lie side by side: with 3 fields, field 2 of element 1 is at 1 * 3 + 2
	// = 5.
	for (size_t f = 0; f < fields; f++)
		if (pa->field_names[f] == fieldname)
			return &const_cast<mxArray *>(pa)->field_values[(size_t)i * fields + f];
	return nullptr;
}

} // namespace

bool (*hoststub::creation_gate)() = nullptr;

// ---------------------------------------------------------------------------
// Host operations

extern "C" {

bool mxIsDouble(const mxArray *pa)
{
	// Complex arrays count as double too; single, char and struct arrays do not.
	return pa->kind == mxArray_tag::DENSE || pa->kind == mxArray_tag::SPARSE;
}

bool mxIsSparse(const mxArray *pa)
{
	return pa->kind == mxArray_tag::SPARSE;
}

bool mxIsChar(const mxArray *pa)
{
	return pa->kind == mxArray_tag::CHAR;
}

bool mxIsComplex(const mxArray *pa)
{
	return pa->complex;
}

size_t mxGetM(const mxArray *pa)
{
	return pa->m;
}

size_t mxGetN(const mxArray *pa)
{
	return pa->n;
}

double *mxGetPr(const mxArray *pa)
{
	if (!mxIsDouble(pa))
		return nullptr;
	return storage(const_cast<mxArray *>(pa)->pr);
}

mwIndex *mxGetIr(const mxArray *pa)
{
	if (pa->kind != mxArray_tag::SPARSE)
		return nullptr;
	return storage(const_cast<mxArray *>(pa)->ir);
}

mwIndex *mxGetJc(const mxArray *pa)
{
	if (pa->kind != mxArray_tag::SPARSE)
		return nullptr;
	return storage(const_cast<mxArray *>(pa)->jc);
}

mwSize mxGetNzmax(const mxArray *pa)
{
	return pa->nzmax;
}

// Copies as much as fits and always terminates it when buflen is positive, but returns 1 if
// anything was cut. For "abc", buflen 3 gives "ab" and 1, while buflen 4 gives the whole text and
// 0.
int mxGetString(const mxArray *pa, char *buf, mwSize buflen)
{
	if (pa->kind != mxArray_tag::CHAR)
		return 1;
	const size_t len = pa->text.size();
	// Without room for even the terminator the buffer is left untouched.
	if (buflen <= 0)
		return len == 0 ? 0 : 1;
	const size_t room = (size_t)buflen - 1;
	const size_t copied = std::min(len, room);
	std::copy(pa->text.begin(), pa->text.begin() + copied, buf);
	buf[copied] = '\0';
	return copied < len ? 1 : 0;
}

mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag)
{
	if (m < 0 || n < 0 || flag != mxREAL)
		return nullptr;
	// Asked only after the arguments pass, so a malformed request does not reach the gate.
	if (creation_refused())
		return nullptr;
	// Keeps m * n * sizeof(double) from overflowing before the product is formed below; the test
	// of n avoids a division by zero.
	if (n != 0 && (uint64_t)m > SIZE_MAX / sizeof(double) / (uint64_t)n)
		return nullptr;
	return module_array(mxArray_tag::DENSE, m, n, m * n,
	                    [=](mxArray *a) { a->pr.assign((size_t)m * (size_t)n, 0.0); });
}

mxArray *mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity flag)
{
	if (m < 0 || n < 0 || nzmax < 0 || flag != mxREAL)
		return nullptr;
	if (creation_refused())
		return nullptr;
	// At least one entry, so that `storage` gives non-null ir and pr pointers even for an empty
	// matrix.
	if (nzmax == 0)
		nzmax = 1;
	if ((uint64_t)n >= SIZE_MAX / sizeof(mwIndex) || (uint64_t)nzmax > SIZE_MAX / sizeof(double))
		return nullptr;
	return module_array(mxArray_tag::SPARSE, m, n, nzmax, [=](mxArray *a) {
		// All n + 1 column starts at 0 describe a valid matrix with nothing stored.
		a->jc.assign((size_t)n + 1, 0);
		a->ir.assign((size_t)nzmax, 0);
		a->pr.assign((size_t)nzmax, 0.0);
	});
}

mxArray *mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char **fieldnames)
{
	if (m < 0 || n < 0 || nfields < 0 || creation_refused())
		return nullptr;
	return module_array(mxArray_tag::STRUCT, m, n, 0, [=](mxArray *a) {
		a->field_names.assign(fieldnames, fieldnames + nfields);
		a->field_values.assign((size_t)(m * n) * (size_t)nfields, nullptr);
	});
}

bool mxIsStruct(const mxArray *pa)
{
	return pa->kind == mxArray_tag::STRUCT;
}

mxArray *mxGetField(const mxArray *pa, mwIndex i, const char *fieldname)
{
	mxArray **slot = field_slot(pa, i, fieldname);
	return slot ? *slot : nullptr;
}

void mxSetField(mxArray *pa, mwIndex i, const char *fieldname, mxArray *value)
{
	mxArray **slot = field_slot(pa, i, fieldname);
	if (!slot)
		throw std::logic_error("mxSetField: no such field");
	// A temporary of the call now belongs to the structure.
	auto it = std::find(temporaries.begin(), temporaries.end(), value);
	// Left on the list, the value would be deleted twice: once with its structure and once by the
	// sweep that ends `call`.
	if (value && it != temporaries.end())
		temporaries.erase(it);
	// The structure owns its field values, so the one being replaced goes here; a field not yet
	// set holds null.
	delete *slot;
	*slot = value;
}

void mxDestroyArray(mxArray *pa)
{
	if (!pa)
		return;
	auto it = std::find(temporaries.begin(), temporaries.end(), pa);
	// During a call a module may destroy only what it created and still owns: an input, or a value
	// already stored in a structure, is refused.
	if (in_call && it == temporaries.end())
		throw std::logic_error("mxDestroyArray: no array the call created");
	if (it != temporaries.end())
		temporaries.erase(it);
	delete pa;
}

void mexErrMsgTxt(const char *text)
{
	// Unwinds out of the module; `call` turns the exception into a failed result carrying this
	// text.
	throw hoststub::host_error(text);
}

int mexPrintf(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	// The measuring pass uses up `ap`, so the formatting pass needs its own copy.
	va_list again;
	va_copy(again, ap);
	const int len = vsnprintf(nullptr, 0, fmt, ap);
	va_end(ap);
	if (len > 0)
	{
		std::vector<char> buf((size_t)len + 1);
		vsnprintf(buf.data(), buf.size(), fmt, again);
		// The hook also receives the raw format, which lets it tell text passed as an argument
		// from text used as the format.
		if (console_hook_function)
			console_hook_function(fmt, buf.data());
		else
			console_text.append(buf.data(), (size_t)len);
	}
	va_end(again);
	return len;
}

} // extern "C"

// ---------------------------------------------------------------------------
// Building arrays, the console and the call

namespace hoststub {

// Deletes directly rather than through mxDestroyArray, so the rule about arrays created by the
// call does not apply.
void array_deleter::operator()(mxArray *a) const
{
	delete a;
}

namespace {

// A new array of that kind and shape, its storage still empty.
array shaped(mxArray_tag::kind_t kind, mwSize m, mwSize n, mwSize nzmax)
{
	array a(new mxArray_tag(kind));
	a->m = (size_t)m;
	a->n = (size_t)n;
	a->nzmax = nzmax;
	return a;
}

} // namespace

array dense(mwSize m, mwSize n, const std::vector<double> &values)
{
	array a = shaped(mxArray_tag::DENSE, m, n, m * n);
	a->pr.assign((size_t)(m * n), 0.0);
	// Missing values stay 0 and surplus ones are ignored.
	std::copy_n(values.begin(), std::min(values.size(), a->pr.size()), a->pr.begin());
	return a;
}

array single(mwSize m, mwSize n, const std::vector<float> &values)
{
	array a = shaped(mxArray_tag::SINGLE, m, n, m * n);
	a->sv.assign((size_t)(m * n), 0.0f);
	std::copy_n(values.begin(), std::min(values.size(), a->sv.size()), a->sv.begin());
	return a;
}

array chars(const std::string &row)
{
	return char_matrix(row.empty() ? 0 : 1, (mwSize)row.size(), row);
}

array char_matrix(mwSize m, mwSize n, const std::string &column_order)
{
	if ((size_t)(m * n) != column_order.size())
		throw std::invalid_argument("char_matrix: m*n characters expected");
	array a = shaped(mxArray_tag::CHAR, m, n, m * n);
	a->text = column_order;
	return a;
}

array sparse(mwSize m, mwSize n, std::vector<mwIndex> jc, std::vector<mwIndex> ir,
             std::vector<double> pr, mwSize nzmax)
{
	// A negative nzmax means the capacity is the number of row indices given.
	if (nzmax < 0)
		nzmax = (mwSize)ir.size();
	// Only the lengths are tested. Column starts or row indices that break the sparse order pass,
	// so structures that sparse_structure_ok refuses can be built.
	if (jc.size() != (size_t)n + 1 || ir.size() != (size_t)nzmax || pr.size() != (size_t)nzmax)
		throw std::invalid_argument("sparse: jc needs n+1 entries, ir and pr nzmax each");
	array a = shaped(mxArray_tag::SPARSE, m, n, nzmax);
	a->jc = std::move(jc);
	a->ir = std::move(ir);
	a->pr = std::move(pr);
	return a;
}

array complex_copy(const mxArray *real, const std::vector<double> &imaginary)
{
	if (!mxIsDouble(real))
		throw std::invalid_argument("complex_copy: a double array expected");
	array a = shaped(real->kind, (mwSize)real->m, (mwSize)real->n, real->nzmax);
	a->pr = real->pr;
	a->ir = real->ir;
	a->jc = real->jc;
	a->complex = true;
	a->pi.assign(real->pr.size(), 0.0);
	std::copy_n(imaginary.begin(), std::min(imaginary.size(), a->pi.size()), a->pi.begin());
	return a;
}

array sparse_from_dense(mwSize m, mwSize n, const std::vector<double> &values)
{
	std::vector<mwIndex> jc(1, 0), ir;
	std::vector<double> pr;
	for (mwSize c = 0; c < n; c++)
	{
		for (mwSize r = 0; r < m; r++)
		{
			// Column order: for a 2-by-2 matrix, values {1, 0, 0, 3} give jc {0, 1, 2}, ir {0, 1}
			// and pr {1, 3}.
			const size_t k = (size_t)(c * m + r);
			const double v = k < values.size() ? values[k] : 0.0;
			if (v != 0.0)
			{
				ir.push_back(r);
				pr.push_back(v);
			}
		}
		jc.push_back((mwIndex)ir.size());
	}
	return sparse(m, n, jc, ir, pr);
}

std::string console()
{
	return console_text;
}

void clear_console()
{
	console_text.clear();
}

void set_console_hook(console_hook hook)
{
	console_hook_function = hook;
}

long live_arrays()
{
	// Counts arrays held as structure fields too; comparing it before and after a call shows
	// whether anything stayed allocated.
	return mxArray_tag::live;
}

results call(int nlhs, const std::vector<const mxArray *> &inputs)
{
	return call(&mexFunction, nlhs, inputs);
}

results call(entry_point entry, int nlhs, const std::vector<const mxArray *> &inputs)
{
	// One slot exists even when nlhs is 0, as modules expect of a host.
	const size_t nslots = nlhs < 1 ? 1 : (size_t)nlhs;
	// Exactly sized, so that reading or writing past either end is caught.
	std::unique_ptr<mxArray *[]> plhs(new mxArray *[nslots]());
	std::unique_ptr<const mxArray *[]> prhs(new const mxArray *[inputs.size()]);
	std::copy(inputs.begin(), inputs.end(), prhs.get());

	temporaries.clear();
	in_call = true;
	struct call_end
	{
		// Clears the flag also when an exception other than host_error leaves `call`.
		~call_end() { in_call = false; }
	} end_guard;
	results out;
	try
	{
		entry(nlhs, plhs.get(), (int)inputs.size(), prhs.get());
	}
	catch (const host_error &e)
	{
		// The host discards the results of a call that raised an error.
		out.failed = true;
		out.error = e.what();
		// The arrays themselves are still among the temporaries, so the sweep below deletes them.
		std::fill(plhs.get(), plhs.get() + nslots, nullptr);
	}
	in_call = false;

	for (size_t k = 0; k < nslots; k++)
	{
		mxArray *a = plhs[k];
		auto it = std::find(temporaries.begin(), temporaries.end(), a);
		// Catches an input handed back as a result, and also one array placed in two slots, since
		// the first slot has already taken it off the list.
		if (a && it == temporaries.end())
			throw std::logic_error("result slot holds an array the call did not create");
		if (a)
			temporaries.erase(it);
		out.slots.emplace_back(a);
	}
	// What remains was neither returned, destroyed nor stored in a structure.
	for (mxArray *a : temporaries)
		delete a;
	temporaries.clear();
	return out;
}

} // namespace hoststub
