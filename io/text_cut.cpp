#include "text_cut.h"

namespace quelb_io {

const char *next_cut(const char *from, const char *e)
{
	// Whether the token scanned so far holds a ':'; a token that began
	// before `from` is not known to.
	bool colon = false;
	for (const char *p = from; p < e; ++p)
	{
		const char c = *p;
		if (c == '\n')
			return p + 1;
		if (is_separator(c))
		{
			if (colon)
				return p;
			colon = false;
		}
		else if (c == ':')
			colon = true;
	}
	return e;
}

const char *last_cut(const char *b, const char *e)
{
	// The last token may go on in what comes after e.
	const char *p = e;
	while (p > b && p[-1] != '\n' && !is_separator(p[-1]))
		--p;
	for (;;)
	{
		if (p == b)
			return nullptr;
		if (p[-1] == '\n')
			return p;
		// p[-1] ends a run of separators: the cut would be at its start.
		const char *run = p - 1;
		while (run > b && is_separator(run[-1]))
			--run;
		if (run == b)
			return nullptr;
		if (run[-1] == '\n')
			return run;
		// The token before the run.
		const char *t = run;
		bool colon = false;
		while (t > b && t[-1] != '\n' && !is_separator(t[-1]))
		{
			colon = colon || t[-1] == ':';
			--t;
		}
		if (colon)
			return run;
		p = t;
	}
}

}  // namespace quelb_io
