#include "number_parse.h"

#include <cstdint>

namespace quelb_io {

bool overflows(const char *b, const char *e)
{
	const char *p = b;
	if (p < e && (*p == '-' || *p == '+'))
		++p;
	const int64_t cap = int64_t(1) << 40;
	int64_t integer_digits = 0;  // from the first non-zero one on
	int64_t fraction_zeros = 0;  // zeros after the point before a non-zero digit
	bool point = false, found = false;
	for (; p < e && (is_digit(*p) || *p == '.'); ++p)
	{
		if (*p == '.')
			point = true;
		else if (!point && (found || *p != '0'))
		{
			found = true;
			if (integer_digits < cap)
				++integer_digits;
		}
		else if (point && !found)
		{
			if (*p == '0')
				fraction_zeros += fraction_zeros < cap ? 1 : 0;
			else
				found = true;
		}
	}
	int64_t exponent = 0;
	bool negative = false;
	if (p < e && (*p == 'e' || *p == 'E'))
	{
		++p;
		if (p < e && (*p == '-' || *p == '+'))
			negative = *p++ == '-';
		for (; p < e && is_digit(*p); ++p)
			if (exponent < cap)
				exponent = exponent * 10 + (*p - '0');
	}
	// Decimal exponent of the first non-zero digit: d.ddd times 10^lead.
	int64_t lead = integer_digits > 0 ? integer_digits - 1 : -(fraction_zeros + 1);
	return lead + (negative ? -exponent : exponent) >= 0;
}

}  // namespace quelb_io
