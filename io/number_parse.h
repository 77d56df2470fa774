// Numbers of the sparse text format, read in decimal notation exactly as
// strtod reads them in the "C" locale but whatever the current locale:
// std::from_chars, which is correctly rounded and ignores the locale, with
// strtod's leading '+' and its results for values beyond the double range.
#ifndef QUELB_NUMBER_PARSE_H
#define QUELB_NUMBER_PARSE_H

#include <charconv>
#include <system_error>

namespace quelb_io {

inline bool is_digit(char c)
{
	return static_cast<unsigned char>(c - '0') < 10;
}

enum number_result
{
	number_ok,
	number_malformed,
	number_out_of_range
};

// Whether a decimal number that from_chars found out of range lies beyond
// the largest double (rather than below the smallest subnormal): compares
// the decimal exponent of its first non-zero digit with 0.  Out of range
// means above about 1.8e308 or below about 2.5e-324, so the sign decides.
bool overflows(const char *b, const char *e);

// Converts the number that begins at b (and ends before e at the latest);
// *end receives the first byte after it.  Accepts a leading '+' as strtod
// does.  An underflow gives the signed zero strtod gives.
// Inline: it runs once per label and per entry.
inline number_result scan_number(const char *b, const char *e, const char **end, double *value)
{
	const char *p = b;
	if (p < e && *p == '+')
	{
		++p;
		if (p < e && (*p == '-' || *p == '+'))
		{
			*end = p;
			return number_malformed;
		}
	}
	std::from_chars_result r = std::from_chars(p, e, *value);
	*end = r.ptr;
	if (r.ec == std::errc())
		return number_ok;
	if (r.ec != std::errc::result_out_of_range)
		return number_malformed;
	if (overflows(b, r.ptr))
		return number_out_of_range;
	*value = *b == '-' ? -0.0 : 0.0;
	return number_ok;
}

}  // namespace quelb_io

#endif
