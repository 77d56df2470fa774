// Element-wise work over long vectors on the call's threads, in slices: an
// element's result is the same whichever thread forms it.  Shorter vectors,
// and those outside a call, stay on the calling thread.
#ifndef QUELB_SLICES_H
#define QUELB_SLICES_H

#include <algorithm>

#include "thread_count.h"
#include "worker_pool.h"

const int THREADED_ELEMENTS = 1 << 18;
const int SLICE = 1 << 15;

// slice(begin, count) over [0, n), each element in exactly one slice.
template <class Slice>
void by_slices(int n, const Slice &slice)
{
	worker_pool *pool = n >= THREADED_ELEMENTS ? call_pool() : nullptr;
	if (!pool || !pool->acquire())
	{
		slice(0, n);
		return;
	}
	pool->run((n + SLICE - 1) / SLICE, pool->capacity(), [&](int k, int) {
		const int begin = k * SLICE;
		slice(begin, std::min(n, begin + SLICE) - begin);
	});
	pool->release();
}

#endif
