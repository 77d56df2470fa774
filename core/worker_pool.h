// The threads behind parallel_rows and worker_tasks (parallel_rows.h): one
// set per call (call_threads, thread_count.h), or one of a stage's own.
//
// A pool serves one user at a time: either a synchronous run, or a batch of
// asynchronous tasks from start() until their wait().  A run or a batch
// that finds the pool taken (a run's body that runs a parallel stage
// itself, the calling thread's stage while a batch is out, another thread's
// stage) does not wait for it: a run then goes on the calling thread alone,
// a batch on threads of its own.  So nesting never deadlocks, and since
// every stage gives the same bits for every number of workers, it only
// costs speed.
#ifndef QUELB_WORKER_POOL_H
#define QUELB_WORKER_POOL_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class call_threads;

class worker_pool
{
public:
	// Room for `workers` workers, the calling thread included; the threads
	// start as runs and tasks first need them.  Threads of a call's pool
	// belong to `call`: a stage on them sees the call's count and pool.
	explicit worker_pool(int workers, const call_threads *call = nullptr);
	~worker_pool();
	worker_pool(const worker_pool &) = delete;
	worker_pool &operator=(const worker_pool &) = delete;

	int capacity() const { return capacity_; }

	// Takes the pool for one user; false when another has it.
	bool acquire();
	void release();

	// For the holder of the pool: body(r, worker) for r = 0 .. rows-1 on up
	// to `workers` workers, the calling thread as worker 0.  Rows are handed
	// out one at a time in ascending order, each to exactly one worker.
	template <class Body>
	void run(int rows, int workers, const Body &body)
	{
		job = [](const void *b, int r, int worker) { (*(const Body *)b)(r, worker); };
		job_body = &body;
		dispatch(rows, workers);
	}

	// For the holder of the pool: task() on a thread of the pool that has
	// nothing else to do; false when none is left (the task is not run).
	// Tasks must not throw.
	bool start(std::function<void()> task);

	// Waits for every task started.
	void wait();

private:
	const int capacity_;
	const call_threads *const call_;
	std::atomic<bool> taken{false};

	std::vector<std::thread> threads;
	std::mutex mutex;
	std::condition_variable wake, done;
	bool stop = false;

	// The run in progress: its number, the workers that take part (the
	// calling thread included) and those of them still at it.
	long generation = 0;
	int run_workers = 0;
	int busy = 0;
	void (*job)(const void *, int, int) = nullptr;
	const void *job_body = nullptr;
	int job_rows = 0;
	std::atomic<int> next{0};

	// Tasks waiting for a thread, and those started and not yet done.
	std::vector<std::function<void()>> queued;
	int tasks_out = 0;

	bool grow(int threads);
	void dispatch(int rows, int workers);
	void take_rows(int worker);
	void work(int worker, long seen);
};

#endif
