// Where a text may be cut into parts that are parsed on their own.
//
// A cut point is a position between two bytes: right after a '\n', or at a
// space or tab that follows a token holding a ':' on the same line.  The
// part that ends at a cut of the second kind ends inside a line, after a
// whole token; the part that begins there begins with separators and holds
// only entries until the line ends, because the line's first token (its
// label) lies before the cut.  (Should that first token itself be the one
// holding the ':', the line fails there with "no label", in the earlier
// part, so nothing after it matters.)  So no token is ever cut, and a very
// long line is cut as easily as many short ones.
#ifndef QUELB_TEXT_CUT_H
#define QUELB_TEXT_CUT_H

namespace quelb_io {

inline bool is_separator(char c)
{
	return c == ' ' || c == '\t';
}

// The first cut point after `from` (strictly), in [from, e); e when there
// is none.  `from` may lie inside a token: the scan then only starts
// looking from the next token on.
const char *next_cut(const char *from, const char *e);

// The last cut point in (b, e] that leaves out no token that may go on
// after e (the end of what has been read so far); null when there is
// none.
const char *last_cut(const char *b, const char *e);

// Whether the cut at `at` (in (b, e]) ends a line.
inline bool cut_ends_line(const char *at)
{
	return at[-1] == '\n';
}

}  // namespace quelb_io

#endif
