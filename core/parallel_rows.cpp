// Where parallel_rows and worker_tasks get their threads: the call's pool
// when it is large enough, else a pool of their own.
#include "parallel_rows.h"

#include <new>

#include "thread_count.h"

namespace {

// The call's pool when it has room for `workers` workers, else null.
worker_pool *call_pool_for(int workers)
{
	worker_pool *pool = call_pool();
	return pool && workers <= pool->capacity() ? pool : nullptr;
}

} // namespace

parallel_rows::parallel_rows(int nr_workers)
{
	if (nr_workers <= 0)
		nr_workers = thread_count();
	if (nr_workers <= 1)
		return;
	pool_ = call_pool_for(nr_workers);
	if (!pool_)
	{
		own_.reset(new (std::nothrow) worker_pool(nr_workers));
		pool_ = own_.get();
	}
	if (pool_)
		workers_ = nr_workers;
}

parallel_rows::~parallel_rows() {}

worker_tasks::worker_tasks(int nr_tasks)
{
	if (nr_tasks <= 0)
		return;
	pool_ = call_pool_for(nr_tasks + 1);
	if (!pool_ || !pool_->acquire())
	{
		// A pool of their own is theirs alone.
		own_.reset(new (std::nothrow) worker_pool(nr_tasks + 1));
		pool_ = own_.get();
		if (!pool_)
			return;
		pool_->acquire();
	}
	left_ = nr_tasks;
}

worker_tasks::~worker_tasks()
{
	if (!pool_)
		return;
	pool_->wait();
	pool_->release();
}

bool worker_tasks::start(std::function<void()> task)
{
	if (left_ == 0 || !pool_->start(std::move(task)))
		return false;
	left_--;
	return true;
}

void worker_tasks::wait()
{
	if (pool_)
		pool_->wait();
}
