// How far a long stage has come (reading a file, building a kernel
// matrix), for whoever shows it.  The stages report to the sink installed
// here, and none is installed unless a front end installs one (the
// program, when its standard error is a terminal): by default a stage
// reports to nothing, and the modules' and Python's output is as it was.
#ifndef QUELB_PROGRESS_H
#define QUELB_PROGRESS_H

#include <cstdint>

struct progress_info
{
	const char *what;  // "Reading", "Kernel matrix"
	const char *name;  // what it works on (a file name), or null
	uint64_t total;    // units of work
	const char *unit;  // their name ("rows"), or null: a percentage is shown
	uint64_t bytes;    // the data the stage goes through
};

class progress_sink
{
public:
	virtual ~progress_sink() = default;
	// Calls come from the thread that runs the stage, one stage at a time.
	virtual void begin(const progress_info &stage) = 0;
	virtual void update(uint64_t done) = 0;
	virtual void end() = 0;
};

// Installs the sink the stages report to (null: none); returns the one
// installed before.
progress_sink *set_progress_sink(progress_sink *sink);

// One stage as the code that runs it sees it: it reports to the sink
// installed when it began, if any, and ends with its scope.  A stage of
// no units reports nothing.
class progress_stage
{
public:
	explicit progress_stage(const progress_info &stage);
	~progress_stage();
	progress_stage(const progress_stage &) = delete;
	progress_stage &operator=(const progress_stage &) = delete;

	// `done` of the stage's units so far; cheap where nothing is shown.
	void update(uint64_t done)
	{
		if (sink_ != nullptr)
			sink_->update(done);
	}

private:
	progress_sink *sink_;
};

#endif
