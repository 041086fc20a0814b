/*
 * Tests how queued tasks run in order on a worker thread, together with the event, observer and
 * queue classes this rests on. A worker takes tasks from its queue and runs them; RecordingTask
 * then notes its id in a shared vector under a mutex and may set a KEvent, which is how the test
 * learns that the work is done. CObservableThreadQueue also notifies observers, and
 * CObservorThread starts itself on a push when auto-start is on and lets go of a queue that is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "imaging/exec/CoreEvent.h"
#include "LogCapture.h"
#include "retouch/exec/Observer.h"
#include "retouch/exec/ThreadBase.h"

namespace vxretouch {
namespace {

using namespace std::chrono_literals;

TEST(CoreEventTest, StaysSetUntilResetAndWaitsWithoutLimit) {
  KEvent event(0);
  event.SetEvent();
  event.Wait(0);
  event.Wait(0);  // a wait leaves it set
  event.ResetEvent();

  std::atomic<bool> woken{false};
  std::thread waiter([&] {
    event.Wait(1);  // the milliseconds are not a limit
    woken.store(true);
  });
  // The pause is thirty times the 1 ms passed to Wait, so a wait that timed out would be expected
  // to set woken before the check.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(woken.load());
  event.SetEvent();
  waiter.join();
  EXPECT_TRUE(woken.load());

  KEvent initiallySet(1);
  initiallySet.Wait(0);
}

// Makes the two result steps distinguishable: task 1 executes to 10, its completion hook receives
// that 10 and returns 11. So m_lResult keeps 10 while TaskExecute returns 11.
class RecordingTask : public CThreadTask {
 public:
  RecordingTask(std::vector<int>* pOrder, std::mutex* pLock, int nId, KEvent* pDone = nullptr)
      : CThreadTask(static_cast<uint64_t>(nId)), m_pOrder(pOrder), m_pLock(pLock), m_pDone(pDone) {}

 protected:
  HRESULT m_fnTaskExecute() override { return static_cast<HRESULT>(m_ulParam) * 10; }
  HRESULT m_fnOnTaskComplete(uint64_t ulParam, HRESULT hr) override {
    {
      std::lock_guard<std::mutex> guard(*m_pLock);
      m_pOrder->push_back(static_cast<int>(ulParam));
      EXPECT_EQ(hr, static_cast<HRESULT>(ulParam) * 10);
    }
    // Set only after the id is recorded and the lock dropped, so a test woken by the event finds
    // its entry in the vector.
    if (m_pDone) m_pDone->SetEvent();
    return hr + 1;
  }

 private:
  std::vector<int>* m_pOrder;
  std::mutex* m_pLock;
  KEvent* m_pDone;
};

TEST(ThreadQueueTest, ServesFirstInFirstOutAndTaskKeepsItsResult) {
  std::vector<int> order;
  std::mutex lock;
  CThreadQueue queue;
  auto first = std::make_shared<RecordingTask>(&order, &lock, 1);
  EXPECT_EQ(first->m_lResult, E_FAIL);
  EXPECT_EQ(queue.PushTask(first), S_OK);
  EXPECT_EQ(queue.PushTask(std::make_shared<RecordingTask>(&order, &lock, 2)), S_OK);
  EXPECT_EQ(queue.GetTaskCount(), 2);

  std::shared_ptr<CThreadTask> task;
  ASSERT_TRUE(queue.GetNext(task));
  EXPECT_EQ(task, first);
  EXPECT_EQ(task->TaskExecute(), 11);
  EXPECT_EQ(task->m_lResult, 10);
  EXPECT_EQ(queue.ClearAllTasks(), S_OK);
  EXPECT_FALSE(queue.HasNext());
  EXPECT_FALSE(queue.GetNext(task));
}

class CountingObserver : public CObserver {
 public:
  bool m_fnCopy(uint64_t ullEvent, int64_t llSender, void*) override {
    ++calls;
    lastEvent = ullEvent;
    lastSender = llSender;
    return true;
  }
  int calls = 0;
  uint64_t lastEvent = 0;
  int64_t lastSender = 0;
};

TEST(ObservableTest, RegistrationsCountPerEntry) {
  CountingObserver observer;
  auto observable = std::make_unique<CObservableThreadQueue>();
  EXPECT_TRUE(observable->NotifyObservers(5));  // nobody listens
  EXPECT_TRUE(observable->RegisterObserver(5, &observer));
  EXPECT_TRUE(observable->RegisterObserver(5, &observer));
  // Two registrations of the same observer are two entries; removing one leaves the other, so the
  // next event makes exactly one call.
  EXPECT_TRUE(observable->UnRegisterObserver(5, &observer));
  EXPECT_FALSE(observable->UnRegisterObserver(6, &observer));
  observable->NotifyObservers(5);
  EXPECT_EQ(observer.calls, 1);
  // The sender is the address of the CObservable base part, which can differ from the address of
  // the whole queue object, hence the cast before the comparison.
  EXPECT_EQ(observer.lastSender, static_cast<int64_t>(reinterpret_cast<intptr_t>(
                                     static_cast<CObservable*>(observable.get()))));
  EXPECT_TRUE(observable->UnRegisterObserver(5, &observer));
  EXPECT_FALSE(observable->UnRegisterObserver(5, &observer));

  CountingObserver leaving;
  observable->RegisterObserver(OBSERVER_EVENT_GOING_AWAY, &leaving);
  observable.reset();
  EXPECT_EQ(leaving.calls, 2);  // from the queue, then from the observable
  EXPECT_EQ(leaving.lastEvent, OBSERVER_EVENT_GOING_AWAY);
}

TEST(ThreadBaseTest, CommandsAndAnEmptyQueue) {
  CThreadBase never(nullptr);
  EXPECT_EQ(never.m_fnUnInitialize(), S_FALSE);
  EXPECT_EQ(never.SetThreadCmd(static_cast<THREAD_CMD>(2)), E_FAIL);
  EXPECT_EQ(never.GetThreadState(), THREAD_STATE_INIT);
  EXPECT_EQ(never.SetAffinityMask(1), E_NOTIMPL);
  EXPECT_EQ(never.ResetAffinityMask(), E_FAIL);
  {
    LogCapture log;
    EXPECT_EQ(never.ExecuteNext(), E_POINTER);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pThreadQueue is nullptr!"));
  }

  CThreadQueue queue;
  CThreadBase worker(&queue);
  EXPECT_EQ(worker.ExecuteNext(), E_FAIL);
  EXPECT_EQ(worker.SetThreadCmd(THREAD_CMD_START), S_OK);
  // Started on an empty queue, the thread finds nothing and stops itself.
  for (int i = 0; i < 400 && worker.GetThreadState() != THREAD_STATE_STOP; ++i)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(worker.GetThreadState(), THREAD_STATE_STOP);

  std::vector<int> order;
  std::mutex lock;
  KEvent done(0);
  queue.PushTask(std::make_shared<RecordingTask>(&order, &lock, 1));
  queue.PushTask(std::make_shared<RecordingTask>(&order, &lock, 2, &done));
  // A worker that stopped itself can be started again. Only the second task carries the event,
  // which is enough because tasks run in the order pushed.
  EXPECT_EQ(worker.SetThreadCmd(THREAD_CMD_START), S_OK);
  done.Wait(0);
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(ObservorThreadTest, StartsOnEachPushAndForgetsAQueueThatGoes) {
  std::vector<int> order;
  std::mutex lock;
  auto queue = std::make_unique<CObservableThreadQueue>();
  auto thread = std::make_unique<CObservorThread>(queue.get(), 1);
  // Waiting in each round lets the thread run out of work, so the next push meets a thread that is
  // stopping or already stopped and must still get its task run.
  for (int round = 0; round < 20; ++round) {
    KEvent done(0);
    queue->PushTask(std::make_shared<RecordingTask>(&order, &lock, round, &done));
    done.Wait(0);
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  }
  // Without auto-start a push starts nothing.
  CObservorThread idle(queue.get(), 0);
  EXPECT_EQ(idle.GetThreadState(), THREAD_STATE_INIT);

  // The thread is asleep; the queue goes first, then the thread (which then
  // has nothing to unregister from).
  for (int i = 0; i < 400 && thread->GetThreadState() != THREAD_STATE_STOP; ++i)
    std::this_thread::sleep_for(5ms);
  queue.reset();
  thread.reset();
}

TEST(ThreadBaseTest, TerminateWhileWorkArrivesEndsTheThread) {
  // A worker deciding to sleep must not undo a terminate that comes in
  // meanwhile: repeat the race many times, each must end.
  for (int round = 0; round < 200; ++round) {
    // The queue is empty, so the started worker finds nothing to do at about the moment reset()
    // ends it. Nothing is asserted: a lost terminate would show as a test that does not finish.
    CThreadQueue queue;
    auto worker = std::make_unique<CThreadBase>(&queue);
    worker->SetThreadCmd(THREAD_CMD_START);
    worker.reset();
  }
}

}  // namespace
}  // namespace vxretouch
