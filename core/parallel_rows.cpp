// Threads of parallel_rows: started once, woken per run, joined at the end.
#include "parallel_rows.h"
#include "thread_count.h"

parallel_rows::parallel_rows(int nr_workers)
{
	if (nr_workers <= 0)
		nr_workers = thread_count();
	try
	{
		threads.reserve((size_t)nr_workers - 1);
		for (int t = 1; t < nr_workers; t++)
			threads.emplace_back(&parallel_rows::work, this, t);
	}
	catch (...)
	{
	}
}

parallel_rows::~parallel_rows()
{
	{
		std::lock_guard<std::mutex> lock(mutex);
		stop = true;
	}
	start.notify_all();
	for (std::thread &t : threads)
		t.join();
}

void parallel_rows::dispatch(int rows)
{
	job_rows = rows;
	next = 0;
	{
		std::lock_guard<std::mutex> lock(mutex);
		busy = (int)threads.size();
		generation++;
	}
	start.notify_all();
	take_rows(0);
	std::unique_lock<std::mutex> lock(mutex);
	done.wait(lock, [this] { return busy == 0; });
}

void parallel_rows::take_rows(int worker)
{
	for (int r = next++; r < job_rows; r = next++)
		job(job_body, r, worker);
}

void parallel_rows::work(int worker)
{
	long seen = 0;
	for (;;)
	{
		{
			std::unique_lock<std::mutex> lock(mutex);
			start.wait(lock, [&] { return stop || generation != seen; });
			if (stop)
				return;
			seen = generation;
		}
		take_rows(worker);
		{
			std::lock_guard<std::mutex> lock(mutex);
			busy--;
		}
		done.notify_one();
	}
}
