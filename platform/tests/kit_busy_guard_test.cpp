/*
 * Checks a scoped hold that tries a lock without waiting, and a call wrapper that gives a set
 * answer when the lock is busy. A probe from a second thread shows whether a lock is free.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <mutex>
#include <thread>

#include "platform/VxBusyGuard.h"

namespace {

// Whether another thread would get `lock` at once now.
template <typename Lock>
bool FreeForAnotherThread(Lock& lock) {
  bool held = false;
  // The probe needs its own thread: trying a std::mutex its own thread holds is undefined, and a
  // recursive one would succeed. The temporary hold ends with the statement, so the lock is left
  // as found.
  std::thread([&] { held = vxplatform::TryHold<Lock>(lock).Held(); }).join();
  return held;
}

TEST(KitBusyGuard, HoldsAFreeLockForItsScopeOnly) {
  std::mutex plain;
  pthread_mutex_t posix = PTHREAD_MUTEX_INITIALIZER;
  {
    vxplatform::TryHold<std::mutex> hold(plain);
    vxplatform::TryHold<pthread_mutex_t> holdPosix(posix);
    EXPECT_TRUE(hold);
    EXPECT_TRUE(holdPosix);
    EXPECT_FALSE(FreeForAnotherThread(plain));
    EXPECT_FALSE(FreeForAnotherThread(posix));
  }
  EXPECT_TRUE(FreeForAnotherThread(plain));
  EXPECT_TRUE(FreeForAnotherThread(posix));
  // Only valid once the hold's scope has ended, as destroying a locked mutex is undefined.
  pthread_mutex_destroy(&posix);
}

TEST(KitBusyGuard, RecursiveLockAgainOnItsThreadAndNullLockHeld) {
  std::recursive_mutex busy;
  vxplatform::TryHold<std::recursive_mutex> outer(busy);
  vxplatform::TryHold<std::recursive_mutex> inner(&busy);
  EXPECT_TRUE(outer && inner);
  EXPECT_TRUE(vxplatform::TryHold<std::recursive_mutex>(static_cast<std::recursive_mutex*>(nullptr)).Held());
}

TEST(KitBusyGuard, BusyCallAnswersBusyWithoutRunningTheBody) {
  std::mutex busy;
  int runs = 0;
  auto body = [&] {
    ++runs;
    return 7;
  };
  EXPECT_EQ(vxplatform::BusyCall(busy, -1, body), 7);
  EXPECT_TRUE(FreeForAnotherThread(busy)) << "given back after the call";
  {
    std::lock_guard<std::mutex> other(busy);
    // Starts at neither 7 nor -1, so the check proves the call answered.
    int answer = 0;
    std::thread([&] { answer = vxplatform::BusyCall(busy, -1, body); }).join();
    EXPECT_EQ(answer, -1);
  }
  EXPECT_EQ(runs, 1);
}

}  // namespace
