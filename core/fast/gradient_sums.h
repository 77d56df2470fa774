// The loops of the dual solver's kernel-mode gradient sums over one row of
// Q, shared by every way of forming them: each adds the terms in ascending
// k from +0.0.
#ifndef QUELB_FAST_GRADIENT_SUMS_H
#define QUELB_FAST_GRADIENT_SUMS_H

#include <cstdint>

inline int lowest_bit(uint64_t m)
{
#if defined(__GNUC__) || defined(__clang__)
	return __builtin_ctzll(m);
#else
	int k = 0;
	for (; !(m & 1); m >>= 1)
		k++;
	return k;
#endif
}

// c_k for an alpha (ALPHA) or a beta, from the 2 l coefficients ab.
template <bool ALPHA>
inline double coefficient(const double *ab, int l, int k)
{
	return ALPHA ? ab[k] - ab[l + k] : ab[l + k] - ab[k];
}

// Every k.
template <bool ALPHA>
double full_sum(const double *Qi, const double *ab, int l)
{
	double u = 0;
	for (int k = 0; k < l; k++)
		u += coefficient<ALPHA>(ab, l, k) * Qi[k];
	return u;
}

// The k whose bit is set in the `words` words of nonzero.
template <bool ALPHA>
double bitmap_sum(const double *Qi, const double *ab, int l, const uint64_t *nonzero, int words)
{
	double u = 0;
	for (int b = 0; b < words; b++)
		for (uint64_t m = nonzero[b]; m; m &= m - 1)
		{
			const int k = b * 64 + lowest_bit(m);
			u += coefficient<ALPHA>(ab, l, k) * Qi[k];
		}
	return u;
}

#endif
