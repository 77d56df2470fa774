// The one way the core spreads rows of work over threads: the kernel stage,
// the kernel prediction, the dual solver's gradient rebuilds and the tiles
// of SVRG's logged dense pass all run through it, with thread_count()
// (thread_count.h) as the rule.
#ifndef QUELB_PARALLEL_ROWS_H
#define QUELB_PARALLEL_ROWS_H

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// A few threads started once, which run body(r, worker) for r = 0 .. rows-1
// on request, the calling thread taking part as worker 0.  Rows are handed
// out one at a time in ascending order, each to exactly one worker, so a
// body that writes only its own row gives the same result for every thread
// count.  With one worker no thread is started and run() is a plain loop on
// the calling thread.  Threads that cannot be started leave their share to
// the others; nothing is allocated per run.  Bodies must not throw.
class parallel_rows
{
public:
	// Up to nr_workers workers, the calling thread included; nr_workers <= 0
	// means thread_count().
	explicit parallel_rows(int nr_workers = 0);
	~parallel_rows();
	parallel_rows(const parallel_rows &) = delete;
	parallel_rows &operator=(const parallel_rows &) = delete;

	// Workers of a run, the calling thread included (per-worker scratch is
	// sized by it).
	int workers() const { return (int)threads.size() + 1; }

	template <class Body>
	void run(int rows, const Body &body)
	{
		if (threads.empty() || rows <= 1)
		{
			for (int r = 0; r < rows; r++)
				body(r, 0);
			return;
		}
		job = [](const void *b, int r, int worker) { (*(const Body *)b)(r, worker); };
		job_body = &body;
		dispatch(rows);
	}

private:
	std::vector<std::thread> threads;
	std::mutex mutex;
	std::condition_variable start, done;
	long generation = 0;
	int busy = 0;
	bool stop = false;
	void (*job)(const void *, int, int) = nullptr;
	const void *job_body = nullptr;
	int job_rows = 0;
	std::atomic<int> next{0};

	void dispatch(int rows);
	void take_rows(int worker);
	void work(int worker);
};

#endif
