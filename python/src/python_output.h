// The training core's messages on the calling thread, sent to Python's
// sys.stdout (verbose) or dropped, for the lifetime of one scope.
#ifndef QUELB_PY_PYTHON_OUTPUT_H
#define QUELB_PY_PYTHON_OUTPUT_H

class message_scope
{
public:
	explicit message_scope(bool verbose);
	~message_scope();
	message_scope(const message_scope &) = delete;
	message_scope &operator=(const message_scope &) = delete;

private:
	void (*previous)(const char *);
};

#endif
