// The installed progress sink (see progress.h).
#include "progress.h"

#include <atomic>

namespace {

std::atomic<progress_sink *> installed{nullptr};

}  // namespace

progress_sink *set_progress_sink(progress_sink *sink)
{
	// A single atomic swap, so concurrent callers each get back the sink they displaced.
	return installed.exchange(sink);
}

progress_stage::progress_stage(const progress_info &stage)
	: sink_(stage.total > 0 ? installed.load() : nullptr)
{
	// Null also for a stage without units, which keeps begin and end paired.
	if (sink_ != nullptr)
		sink_->begin(stage);
}

progress_stage::~progress_stage()
{
	if (sink_ != nullptr)
		sink_->end();
}
