// The Python package's row builders read the caller's array without the
// interpreter lock, so the caller's other threads may write it meanwhile.
// Here a thread keeps rewriting the array between two layouts while the
// builders read it: the rows may come out of either, of a mix, or be
// refused, but every row the builders hand back is well formed and nothing
// is written outside the rows' memory (which the sanitizer build reports).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "core_rows.h"

namespace {

// A thread that writes `a` and `b` over `target` in turn until destroyed:
// the entries where they differ, so that it flips them as fast as it can.
template <class T>
class flipping_writer
{
public:
	flipping_writer(std::vector<T> *target, const std::vector<T> &a, const std::vector<T> &b)
	    : target(target->data())
	{
		for (size_t k = 0; k < a.size(); k++)
			if (a[k] != b[k])
				flips.push_back({k, a[k], b[k]});
		thread = std::thread([this] { run(); });
	}
	~flipping_writer()
	{
		stop = true;
		thread.join();
	}

private:
	struct flip
	{
		size_t at;
		T a, b;
	};
	T *const target;
	std::vector<flip> flips;
	std::atomic<bool> stop{false};
	std::thread thread;

	void run()
	{
		while (!stop)
			for (bool to_a : {true, false})
				for (const flip &f : flips)
				{
					T v = to_a ? f.a : f.b;  // clang wants a pointer to non-const
					__atomic_store(target + f.at, &v, __ATOMIC_RELAXED);
				}
	}
};

// Every row ascends strictly within 1..n and ends at index -1.
void expect_well_formed(const core_rows &rows)
{
	for (int i = 0; i < rows.l; i++)
	{
		int last = 0;
		const feature_node *p = rows.x[i];
		for (; p->index != -1; p++)
		{
			ASSERT_GT(p->index, last) << "row " << i;
			ASSERT_LE(p->index, rows.n) << "row " << i;
			last = p->index;
		}
	}
}

const int attempts = 300;

} // namespace

TEST(RowsWhileTheCallerWrites, DenseArrayBetweenZerosAndOnes)
{
	const int64_t l = 100, n = 400;
	std::vector<double> array((size_t)(l * n), 0.0);
	flipping_writer<double> writer(&array, std::vector<double>(array.size(), 0.0),
	                               std::vector<double>(array.size(), 1.0));
	for (int k = 0; k < attempts; k++)
	{
		core_rows rows;
		rows_from_dense(array.data(), l, n, &rows);
		expect_well_formed(rows);
	}
}

TEST(RowsWhileTheCallerWrites, IndexPointerBetweenEmptyAndFullLastRow)
{
	// Every row empty, or the last one holding every stored entry: only the
	// last index pointer changes.
	const int64_t l = 1000, n = 4000, stored = n;
	std::vector<int64_t> empty((size_t)l + 1, 0), full = empty;
	full[(size_t)l] = stored;
	std::vector<int64_t> indices((size_t)stored);
	for (int64_t k = 0; k < stored; k++)
		indices[(size_t)k] = k;
	const std::vector<double> data((size_t)stored, 1.0);
	std::vector<int64_t> indptr = empty;
	flipping_writer<int64_t> writer(&indptr, empty, full);
	for (int k = 0; k < attempts; k++)
	{
		core_rows rows;
		rows_from_csr(indptr.data(), indices.data(), data.data(), l, n, stored, &rows);
		expect_well_formed(rows);
	}
}
