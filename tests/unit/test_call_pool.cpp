// The threads of one call: every parallel stage of a call runs on the
// call's pool, whose threads see the call's count; rows are covered once
// whatever the sizes asked, nested stages finish, and tasks run beside the
// calling thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "parallel_rows.h"
#include "thread_count.h"
#include "threads_variable.h"

namespace {

// Holds each arriving thread until `count` have arrived, so that a run of
// `count` rows has each row on a worker of its own.  Gives up after a long
// while, so that a run left to fewer threads fails instead of hanging.
class meeting
{
public:
	explicit meeting(int count) : count(count) {}

	void arrive()
	{
		std::unique_lock<std::mutex> lock(mutex);
		ids.insert(std::this_thread::get_id());
		if (++arrived >= count)
			all.notify_all();
		all.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= count; });
	}

	std::set<std::thread::id> threads()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return ids;
	}

private:
	const int count;
	int arrived = 0;
	std::mutex mutex;
	std::condition_variable all;
	std::set<std::thread::id> ids;
};

// The threads a run of `workers` rows on `pool` puts on them, one each.
std::set<std::thread::id> threads_of(parallel_rows &pool, int workers)
{
	meeting m(workers);
	pool.run(workers, [&](int, int) { m.arrive(); });
	return m.threads();
}

// Each row run once, by a worker below workers().
void expect_rows_once(parallel_rows &pool, int rows, const std::string &what)
{
	std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[rows + 1]);
	for (int r = 0; r <= rows; r++)
		runs[r] = 0;
	std::atomic<int> bad_worker{0};
	pool.run(rows, [&](int r, int worker) {
		runs[r]++;
		if (worker < 0 || worker >= pool.workers())
			bad_worker++;
	});
	for (int r = 0; r < rows; r++)
		ASSERT_EQ(runs[r].load(), 1) << what << ", row " << r;
	EXPECT_EQ(bad_worker.load(), 0) << what;
}

} // namespace

// Two stages alive at once in one call use the same threads, and those
// threads see the call's count rather than the environment's.
TEST(CallPool, StagesOfACallShareItsThreadsAndItsCount)
{
	scoped_threads_variable five("5");
	const call_threads call(3);
	parallel_rows first(3), second(3);
	const std::set<std::thread::id> a = threads_of(first, 3), b = threads_of(second, 3);
	EXPECT_EQ(a.size(), 3u);
	EXPECT_EQ(a, b);

	std::atomic<int> other_count{0};
	meeting m(3);
	first.run(3, [&](int, int) {
		m.arrive();
		if (thread_count() != 3)
			other_count++;
	});
	EXPECT_EQ(other_count.load(), 0);
}

// Runs of different sizes one after another on one call's pool (smaller
// than the call, the call's size, larger: threads of its own), each row
// once; outside a call too.
TEST(CallPool, EveryRowOnceWhateverTheSizesAsked)
{
	const int row_counts[] = {0, 1, 2, 5, 200};
	for (int call_count : {0, 1, 2, 3, 8})
	{
		std::unique_ptr<call_threads> call(call_count ? new call_threads(call_count) : nullptr);
		for (int asked : {2, 8, 1, 3, 12, 8, 2})
		{
			parallel_rows pool(asked);
			for (int rows : row_counts)
				expect_rows_once(pool, rows,
				                 "call of " + std::to_string(call_count) + ", " + std::to_string(asked) +
				                     " workers asked, " + std::to_string(rows) + " rows");
		}
	}
}

// A stage inside a run's body, on the calling thread and on the pool's
// threads, finishes with every row of both once.
TEST(CallPool, AStageInsideARunFinishes)
{
	for (int count : {2, 3, 8})
	{
		const call_threads call(count);
		parallel_rows outer(count);
		std::atomic<int> inner_rows{0}, outer_rows{0};
		outer.run(4 * count, [&](int, int) {
			parallel_rows inner(count);
			inner.run(10, [&](int, int) { inner_rows++; });
			outer_rows++;
		});
		EXPECT_EQ(outer_rows.load(), 4 * count);
		EXPECT_EQ(inner_rows.load(), 40 * count);
	}
}

// Tasks run on the call's threads while the calling thread goes on (here
// it lets them finish); a run meanwhile goes on the calling thread; no
// more tasks start than asked.
TEST(CallPool, TasksRunBesideTheCallingThreadOnTheCallsThreads)
{
	const call_threads call(3);
	std::mutex mutex;
	std::condition_variable changed;
	bool go = false;
	int finished = 0;
	std::set<std::thread::id> task_threads;
	parallel_rows pool(3);
	const std::set<std::thread::id> pool_threads = threads_of(pool, 3);
	{
		worker_tasks tasks(2);
		for (int t = 0; t < 2; t++)
			EXPECT_TRUE(tasks.start([&] {
				std::unique_lock<std::mutex> lock(mutex);
				task_threads.insert(std::this_thread::get_id());
				changed.notify_all();
				changed.wait(lock, [&] { return go; });
				finished++;
			}));
		EXPECT_FALSE(tasks.start([] {}));

		std::mutex run_mutex;
		std::set<std::thread::id> run_threads;
		pool.run(20, [&](int, int) {
			std::lock_guard<std::mutex> lock(run_mutex);
			run_threads.insert(std::this_thread::get_id());
		});
		EXPECT_EQ(run_threads, std::set<std::thread::id>{std::this_thread::get_id()});

		{
			// Both tasks under way at once, each on a thread of its own.
			std::unique_lock<std::mutex> lock(mutex);
			changed.wait_for(lock, std::chrono::seconds(20), [&] { return task_threads.size() == 2; });
			EXPECT_EQ(task_threads.size(), 2u);
			EXPECT_EQ(finished, 0);
			go = true;
		}
		changed.notify_all();
		tasks.wait();
		EXPECT_EQ(finished, 2);
	}
	for (const std::thread::id &id : task_threads)
		EXPECT_EQ(pool_threads.count(id), 1u);
}
