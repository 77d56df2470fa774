// The one way the core spreads work over threads: the kernel stage, the
// kernel prediction, the kept model's prediction, the dual solver's
// gradient rebuilds, the tiles of SVRG's logged dense pass and the trust
// region's products run rows through parallel_rows; the sparse text
// reader's parse runs tasks beside its reading through worker_tasks.
//
// Within a call (call_threads, thread_count.h) both take their threads
// from the call's one pool, which starts them at the first parallel stage
// and joins them when the call ends; a stage asking for more threads than
// the call's count, or running outside a call, gets threads of its own.
// A stage that runs while the pool is taken (a parallel stage inside a
// run's body, a run while the reader's tasks are out) does not wait for it
// (worker_pool.h): rows then go on the calling thread, tasks on threads of
// their own.
//
// The kernel row store keeps threads of its own: they spin beside the
// solver's walk for the whole solve, computing rows ahead of it; as tasks
// they would hold the call's pool all that time, and a parallel stage of
// the walk would go on one thread.
#ifndef QUELB_PARALLEL_ROWS_H
#define QUELB_PARALLEL_ROWS_H

#include <functional>
#include <memory>

#include "worker_pool.h"

// body(r, worker) for r = 0 .. rows-1 on request, the calling thread taking
// part as worker 0.  Rows are handed out one at a time in ascending order,
// each to exactly one worker, so a body that writes only its own row gives
// the same result for every thread count.  With one worker no thread is
// used and run() is a plain loop on the calling thread.  Threads that
// cannot be started leave their share to the others; nothing is allocated
// per run.  Bodies must not throw.
class parallel_rows
{
public:
	// Up to nr_workers workers, the calling thread included; nr_workers <= 0
	// means thread_count().
	explicit parallel_rows(int nr_workers = 0);
	~parallel_rows();
	parallel_rows(const parallel_rows &) = delete;
	parallel_rows &operator=(const parallel_rows &) = delete;

	// Workers of a run at most, the calling thread included (per-worker
	// scratch is sized by it).
	int workers() const { return workers_; }

	template <class Body>
	void run(int rows, const Body &body)
	{
		if (workers_ > 1 && rows > 1 && pool_->acquire())
		{
			pool_->run(rows, workers_, body);
			pool_->release();
			return;
		}
		for (int r = 0; r < rows; r++)
			body(r, 0);
	}

private:
	std::unique_ptr<worker_pool> own_;
	worker_pool *pool_ = nullptr;
	int workers_ = 1;
};

// Up to nr_tasks tasks at a time running beside the calling thread, which
// goes on with its own work and waits for them at the end.
class worker_tasks
{
public:
	explicit worker_tasks(int nr_tasks);
	~worker_tasks();  // waits for the tasks
	worker_tasks(const worker_tasks &) = delete;
	worker_tasks &operator=(const worker_tasks &) = delete;

	// task() on a thread of its own from now on; false when no thread is
	// left for it (nr_tasks started, or a thread cannot be had).  Tasks must
	// not throw.
	bool start(std::function<void()> task);

	// Waits for every task started.
	void wait();

private:
	std::unique_ptr<worker_pool> own_;
	worker_pool *pool_ = nullptr;
	int left_ = 0;
};

#endif
