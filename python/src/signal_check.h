// Ctrl-C during a fit: for the lifetime of one scope, the core's training
// check on the calling thread runs Python's pending signal handlers now and
// then, and a handler that raised (KeyboardInterrupt) stops the training
// with its exception.  Only on the interpreter's main thread, the one that
// handlers run on; elsewhere the scope changes nothing.
#ifndef QUELB_PY_SIGNAL_CHECK_H
#define QUELB_PY_SIGNAL_CHECK_H

#include "training_check.h"

class signal_scope
{
public:
	// Constructed with the interpreter lock held.
	signal_scope();
	~signal_scope();
	signal_scope(const signal_scope &) = delete;
	signal_scope &operator=(const signal_scope &) = delete;

private:
	training_check previous;
};

#endif
