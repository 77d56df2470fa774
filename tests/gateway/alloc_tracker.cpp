#include "alloc_tracker.h"

#include <cstddef>

#ifdef QUELB_WRAP_MALLOC

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *p, size_t size);
void __real_free(void *p);
}

namespace {

// No allocation in here: a fixed table of the blocks handed out.
const int MAX_BLOCKS = 1 << 14;
void *blocks[MAX_BLOCKS];
int nr_blocks = 0;
bool watching = false;
long countdown = -1;
bool refused = false;

bool refuse_this_one()
{
	if (countdown < 0)
		return false;
	if (countdown-- == 0)
	{
		refused = true;
		return true;
	}
	return false;
}

void remember(void *p)
{
	if (p && nr_blocks < MAX_BLOCKS)
		blocks[nr_blocks++] = p;
}

bool forget(void *p)
{
	for (int k = nr_blocks - 1; k >= 0; k--)
	{
		if (blocks[k] == p)
		{
			blocks[k] = blocks[--nr_blocks];
			return true;
		}
	}
	return false;
}

} // namespace

extern "C" {

void *__wrap_malloc(size_t size)
{
	if (!watching)
		return __real_malloc(size);
	if (refuse_this_one())
		return nullptr;
	void *p = __real_malloc(size);
	remember(p);
	return p;
}

void *__wrap_calloc(size_t count, size_t size)
{
	if (!watching)
		return __real_calloc(count, size);
	if (refuse_this_one())
		return nullptr;
	void *p = __real_calloc(count, size);
	remember(p);
	return p;
}

void *__wrap_realloc(void *old, size_t size)
{
	if (!watching)
		return __real_realloc(old, size);
	if (refuse_this_one())
		return nullptr;
	const bool known = old && forget(old);
	void *p = __real_realloc(old, size);
	if (p && (known || !old))
		remember(p);
	else if (!p && known)
		remember(old);
	return p;
}

void __wrap_free(void *p)
{
	if (watching && p)
		forget(p);
	__real_free(p);
}

} // extern "C"

namespace alloc_tracker {

bool available()
{
	return true;
}

void start(long fail_at)
{
	nr_blocks = 0;
	countdown = fail_at;
	refused = false;
	watching = true;
}

void stop()
{
	watching = false;
	countdown = -1;
}

bool injected()
{
	return refused;
}

long live()
{
	return nr_blocks;
}

} // namespace alloc_tracker

#else

namespace alloc_tracker {

bool available()
{
	return false;
}
void start(long)
{
}
void stop()
{
}
bool injected()
{
	return false;
}
long live()
{
	return 0;
}

} // namespace alloc_tracker

#endif
