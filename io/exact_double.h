// Doubles as text that reads back to the same bits in every build and
// locale: the shortest decimal form (std::to_chars) and its correctly
// rounded reading (std::from_chars), with the non-finite values spelled
// out: "inf", "-inf", "nan" (bits 7ff8000000000000), "-nan"
// (fff8000000000000) and "nan(0x<16 hex digits>)" for any other NaN.
#ifndef QUELB_EXACT_DOUBLE_H
#define QUELB_EXACT_DOUBLE_H

#include <cstddef>

// Longest text put_exact_double writes.
const size_t exact_double_max_text = 32;

// Writes v at p (room for exact_double_max_text bytes, no '\0') and
// returns the end of what it wrote.
char *put_exact_double(char *p, double v);

// Results of scan_exact_double.
enum exact_double_scan
{
	exact_double_ok,
	exact_double_not_a_number,   // not one of the forms above
	exact_double_out_of_range    // a decimal beyond the double range or below its smallest subnormal
};

// Reads the whole of [b, e) as one of the forms put_exact_double writes
// (any decimal that std::from_chars reads in its general format is
// accepted, but no "+", hexadecimal or other spelling of the non-finite
// values).
exact_double_scan scan_exact_double(const char *b, const char *e, double *v);

#endif
