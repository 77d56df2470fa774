// Threads of a worker_pool: started as needed, woken per run or task,
// joined at the end.
#include "worker_pool.h"

#include <algorithm>

#include "thread_count.h"

worker_pool::worker_pool(int workers, const call_threads *call) : capacity_(std::max(1, workers)), call_(call)
{
}

worker_pool::~worker_pool()
{
	{
		std::lock_guard<std::mutex> lock(mutex);
		stop = true;
	}
	wake.notify_all();
	for (std::thread &t : threads)
		t.join();
}

bool worker_pool::acquire()
{
	bool free = false;
	return taken.compare_exchange_strong(free, true, std::memory_order_acquire);
}

void worker_pool::release()
{
	taken.store(false, std::memory_order_release);
}

// Starts threads until there are `count` (at most capacity - 1); false when
// one cannot be started, the ones there are doing the work.  Only the
// holder calls it, so generation holds still meanwhile.
bool worker_pool::grow(int count)
{
	count = std::min(count, capacity_ - 1);
	try
	{
		while ((int)threads.size() < count)
			threads.emplace_back(&worker_pool::work, this, (int)threads.size() + 1, generation);
	}
	catch (...)
	{
		return false;
	}
	return true;
}

void worker_pool::dispatch(int rows, int workers)
{
	grow(workers - 1);
	{
		std::lock_guard<std::mutex> lock(mutex);
		run_workers = std::min(workers, (int)threads.size() + 1);
		busy = run_workers - 1;
		job_rows = rows;
		next = 0;
		generation++;
	}
	wake.notify_all();
	take_rows(0);
	std::unique_lock<std::mutex> lock(mutex);
	done.wait(lock, [this] { return busy == 0; });
}

void worker_pool::take_rows(int worker)
{
	for (int r = next++; r < job_rows; r = next++)
		job(job_body, r, worker);
}

bool worker_pool::start(std::function<void()> task)
{
	std::lock_guard<std::mutex> lock(mutex);
	try
	{
		if (tasks_out >= (int)threads.size() && !(grow(tasks_out + 1) && tasks_out < (int)threads.size()))
			return false;
		queued.push_back(std::move(task));
	}
	catch (...)
	{
		return false;
	}
	tasks_out++;
	wake.notify_one();
	return true;
}

void worker_pool::wait()
{
	std::unique_lock<std::mutex> lock(mutex);
	done.wait(lock, [this] { return tasks_out == 0; });
}

// A thread that missed runs it had no part in only skips to the latest:
// every run it took part in waited for it.
void worker_pool::work(int worker, long seen)
{
	if (call_)
		call_threads::join(call_);
	std::unique_lock<std::mutex> lock(mutex);
	for (;;)
	{
		wake.wait(lock, [&] { return stop || generation != seen || !queued.empty(); });
		if (generation != seen)
		{
			seen = generation;
			if (worker >= run_workers)
				continue;
			lock.unlock();
			take_rows(worker);
			lock.lock();
			if (--busy == 0)
				done.notify_all();
		}
		else if (!queued.empty())
		{
			std::function<void()> task = std::move(queued.back());
			queued.pop_back();
			lock.unlock();
			task();
			task = nullptr;
			lock.lock();
			if (--tasks_out == 0)
				done.notify_all();
		}
		else
			return;
	}
}
