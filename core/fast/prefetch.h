// Hints to start fetching memory a loop will reach soon, for the fast
// paths' walks that the hardware cannot foresee.
#ifndef QUELB_FAST_PREFETCH_H
#define QUELB_FAST_PREFETCH_H

// For reading.
inline void prefetch(const void *p)
{
#if defined(__GNUC__) || defined(__clang__)
	__builtin_prefetch(p);
#else
	(void)p;
#endif
}

// For writing.
inline void prefetch_for_write(void *p)
{
#if defined(__GNUC__) || defined(__clang__)
	__builtin_prefetch(p, 1);
#else
	(void)p;
#endif
}

// For reading once, passing the caches by, so that what the loop keeps
// there stays.
inline void prefetch_passing(const void *p)
{
#if defined(__GNUC__) || defined(__clang__)
	__builtin_prefetch(p, 0, 0);
#else
	(void)p;
#endif
}

#endif
