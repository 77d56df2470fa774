// Exact doubles as text (see exact_double.h).
#include "exact_double.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace {

const uint64_t quiet_nan_bits = 0x7ff8000000000000ull;
const uint64_t negative_quiet_nan_bits = 0xfff8000000000000ull;
const char *const hex_digits = "0123456789abcdef";

// memcpy reads the bits without breaking the aliasing rules, as a pointer cast would.
uint64_t bits_of(double v)
{
	uint64_t b;
	memcpy(&b, &v, sizeof b);
	return b;
}

double from_bits(uint64_t b)
{
	double v;
	memcpy(&v, &b, sizeof v);
	return v;
}

// The lengths are compared first, so memcmp never reads past e.
bool equals(const char *b, const char *e, const char *word)
{
	const size_t n = strlen(word);
	return size_t(e - b) == n && memcmp(b, word, n) == 0;
}

int hex_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

// "nan(0x" 16 hex digits ")": any NaN by its bits.
bool scan_nan_bits(const char *b, const char *e, double *v)
{
	const size_t prefix = 6;  // "nan(0x"
	// The text must be exactly 23 bytes; testing that first keeps both memcmp and e[-1] inside it.
	if (size_t(e - b) != prefix + 16 + 1 || memcmp(b, "nan(0x", prefix) != 0 || e[-1] != ')')
		return false;
	uint64_t bits = 0;
	for (const char *p = b + prefix; p < e - 1; ++p)
	{
		const int h = hex_value(*p);
		if (h < 0)
			return false;
		// Sixteen digits of 4 bits fill the 64 exactly, the first digit ending up on top.
		bits = bits << 4 | uint64_t(h);
	}
	*v = from_bits(bits);
	// Bits that are no NaN are refused: 3ff0000000000000 would be 1.0, which has its own decimal
	// form.
	return std::isnan(*v);
}

} // namespace

char *put_exact_double(char *p, double v)
{
	if (std::isnan(v))
	{
		const uint64_t bits = bits_of(v);
		const char *word = bits == quiet_nan_bits ? "nan" : bits == negative_quiet_nan_bits ? "-nan" : nullptr;
		if (word)
		{
			const size_t n = strlen(word);
			memcpy(p, word, n);
			return p + n;
		}
		memcpy(p, "nan(0x", 6);
		p += 6;
		// Highest four bits first, the order in which scan_nan_bits shifts them back in.
		for (int shift = 60; shift >= 0; shift -= 4)
			*p++ = hex_digits[(bits >> shift) & 15];
		*p++ = ')';
		return p;
	}
	if (std::isinf(v))
	{
		const char *word = v < 0 ? "-inf" : "inf";
		const size_t n = strlen(word);
		memcpy(p, word, n);
		return p + n;
	}
	// The result's error code needs no check: the shortest form of a double takes at most 24
	// characters, as in "-2.2250738585072014e-308".
	return std::to_chars(p, p + exact_double_max_text, v).ptr;
}

exact_double_scan scan_exact_double(const char *b, const char *e, double *v)
{
	if (equals(b, e, "nan"))
		*v = from_bits(quiet_nan_bits);
	else if (equals(b, e, "-nan"))
		*v = from_bits(negative_quiet_nan_bits);
	else if (equals(b, e, "inf"))
		*v = HUGE_VAL;
	else if (equals(b, e, "-inf"))
		*v = -HUGE_VAL;
	else if (scan_nan_bits(b, e, v))
		;
	else
	{
		// A decimal: digits or a point first, after an optional '-'
		// (from_chars would also take other spellings of inf and nan).
		const char *q = b < e && *b == '-' ? b + 1 : b;
		// Refuses an empty text, a lone "-", "+1" and "infinity" before from_chars sees them.
		if (q == e || !((*q >= '0' && *q <= '9') || *q == '.'))
			return exact_double_not_a_number;
		double value;
		const std::from_chars_result r = std::from_chars(b, e, value, std::chars_format::general);
		// Only a text that is a number to its end counts as out of range: "1e999" does, "1e999x"
		// is not a number.
		if (r.ec == std::errc::result_out_of_range && r.ptr == e)
			return exact_double_out_of_range;
		// A number followed by anything else, such as "1.5x", stops short of e and is refused with
		// *v unwritten.
		if (r.ec != std::errc() || r.ptr != e)
			return exact_double_not_a_number;
		*v = value;
	}
	return exact_double_ok;
}
