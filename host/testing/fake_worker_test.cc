/*
 * Checks in what order and on which thread the fake worker runs its work, what it refuses, and how
 * it reports work never run. The tests that queue work pass RecordJob a pointer to a Job on the
 * test's stack, which leads on to the test's Ran, so both must outlive any run.
 */
#include "host/testing/fake_worker.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/host_classes.h"
#include "host/testing/fake_host.h"

namespace signpost {
namespace {

// Both vectors grow together: threads[i] is the thread that ran order[i].
struct Ran {
  std::vector<int> order;
  std::vector<std::thread::id> threads;
};

struct Job {
  Ran* ran;
  int number;
};

void RecordJob(void* context) {
  auto* job = static_cast<Job*>(context);
  job->ran->order.push_back(job->number);
  job->ran->threads.push_back(std::this_thread::get_id());
}

TEST(FakeWorkerTest, RunsQueuedWorkInOrderWhenTold) {
  FakeHost host;
  auto worker = MakeCounted<FakeWorker>();
  Ran ran;
  Job first{&ran, 1}, second{&ran, 2};
  ASSERT_EQ(worker->Queue(&RecordJob, &first, 0), S_OK);
  ASSERT_EQ(worker->Queue(&RecordJob, &second, 0), S_OK);
  // Refused for its non-zero flags, so the run below still answers 2.
  EXPECT_EQ(worker->Queue(&RecordJob, &second, 1), E_FAIL);
  EXPECT_TRUE(ran.order.empty());
  EXPECT_EQ(worker->RunAll(), 2u);
  EXPECT_EQ(ran.order, (std::vector<int>{1, 2}));
  EXPECT_EQ(ran.threads[0], std::this_thread::get_id());

  ASSERT_EQ(worker->Queue(&RecordJob, &first, 0), S_OK);
  EXPECT_EQ(worker->RunAllOnThreads(), 1u);
  // Index 2 is the third run, after the two of RunAll. The thread was joined before
  // RunAllOnThreads returned, so reading without a lock is sound.
  EXPECT_NE(ran.threads[2], std::this_thread::get_id());
  worker->Fail(E_OUTOFMEMORY);
  EXPECT_EQ(worker->Queue(&RecordJob, &first, 0), E_OUTOFMEMORY);
  // Three calls were accepted; the one with flags 1 and the one after Fail do not count.
  EXPECT_EQ(worker->queued_count(), 3);
}

TEST(FakeWorkerTest, FactoryHandsOutTheWorker) {
  FakeHost host;
  auto worker = MakeCounted<FakeWorker>();
  worker->ProvideThrough(&host.factory());
  ComPtr<HostWorker> made;
  ASSERT_EQ(host.factory().Create(kClassHostWorker, made.PutVoid()), S_OK);
  EXPECT_EQ(made.Get(), static_cast<HostWorker*>(worker.Get()));
}

TEST(FakeWorkerTest, WorkLeftQueuedFailsTheTest) {
  Ran ran;
  Job job{&ran, 1};
  // The worker's only reference ends with the inner block, so its destructor reports the failure
  // while the macro is still catching failures.
  EXPECT_NONFATAL_FAILURE(
      {
        auto worker = MakeCounted<FakeWorker>();
        (void)worker->Queue(&RecordJob, &job, 0);
      },
      "left queued");
}

}  // namespace
}  // namespace signpost
