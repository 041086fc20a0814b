#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "retouch/exec/MaxAmoutPolicy.h"
#include "retouch/exec/ObjectHolder.h"

namespace vxretouch {
namespace {

struct Widget {
  Widget() : serial(s_made.fetch_add(1)) {}
  const int serial;
  static std::atomic<int> s_made;
};
std::atomic<int> Widget::s_made{0};

using WidgetHolder = ObjectHolder<Widget>;

std::shared_ptr<Widget> GetOnNewThread(WidgetHolder& holder) {
  std::shared_ptr<Widget> got;
  std::thread([&] { got = holder.Get(); }).join();
  return got;
}

TEST(ObjectHolderTest, UnregisteredThreadsGetObjectsOfTheirOwn) {
  WidgetHolder holder;
  std::shared_ptr<Widget> mine = holder.Get();
  ASSERT_TRUE(mine);
  EXPECT_EQ(holder.Get(), mine);
  std::shared_ptr<Widget> other = GetOnNewThread(holder);
  ASSERT_TRUE(other);
  EXPECT_NE(other, mine);
  // The other thread has ended: the holder kept nothing of it.
  EXPECT_EQ(holder.GetThreadObjectCount(), 1u);
  EXPECT_EQ(holder.GetUseCountsCopy().size(), 1u);
}

TEST(ObjectHolderTest, RegisteredThreadsGetTheirOwnersObject) {
  WidgetHolder holder;
  const long long ownerA = 0xA, ownerB = 0xB;
  std::shared_ptr<Widget> a = holder.CreateObject(ownerA);
  EXPECT_EQ(holder.Get(), a);  // CreateObject registered this thread
  std::shared_ptr<Widget> b;
  std::thread([&] { b = holder.CreateObject(ownerB); }).join();
  EXPECT_EQ(holder.Get(), a);
  EXPECT_EQ(holder.CreateObject(ownerA), a);

  EXPECT_TRUE(holder.Register(ownerB));
  EXPECT_EQ(holder.Get(), b);
  EXPECT_EQ(holder.ReleaseObject(ownerB), b);
  std::shared_ptr<Widget> own = holder.Get();
  ASSERT_TRUE(own);
  EXPECT_NE(own, a);
  EXPECT_NE(own, b);
  std::shared_ptr<Widget> queried;
  EXPECT_FALSE(holder.QueryInstance(queried, ownerB));
  EXPECT_TRUE(holder.QueryInstance(queried, ownerA));
  EXPECT_EQ(queried, a);

  // CreateObject for an owner that has an object registers nobody.
  std::shared_ptr<Widget> seen;
  std::thread([&] {
    EXPECT_EQ(holder.CreateObject(ownerA), a);
    seen = holder.Get();
  }).join();
  EXPECT_NE(seen, a);

  // A registered thread whose owner has no object gets none.
  std::thread([&] {
    holder.Register(0xC);
    EXPECT_FALSE(holder.Get());
  }).join();
  holder.ReleaseObject(ownerA);
}

TEST(ObjectHolderTest, AnEndedThreadsRegistrationIsNotInherited) {
  WidgetHolder holder;
  const long long owner = 0x77;
  std::shared_ptr<Widget> owned;
  pthread_t first{};
  std::thread([&] {
    owned = holder.CreateObject(owner);
    EXPECT_EQ(holder.Get(), owned);
    first = pthread_self();
  }).join();
  // Threads' identities are reused as soon as a thread ends; whatever
  // identity the next thread has, it starts unregistered.
  for (int i = 0; i < 8; ++i) {
    std::shared_ptr<Widget> got;
    bool sameIdentity = false;
    std::thread([&] {
      got = holder.Get();
      sameIdentity = pthread_equal(pthread_self(), first);
    }).join();
    ASSERT_TRUE(got);
    EXPECT_NE(got, owned) << "identity reused: " << sameIdentity;
  }
  EXPECT_EQ(holder.GetThreadObjectCount(), 0u);
  std::shared_ptr<Widget> queried;
  EXPECT_TRUE(holder.QueryInstance(queried, owner));
  holder.ReleaseObject(owner);
}

TEST(ObjectHolderTest, ManyThreadsAtOnce) {
  WidgetHolder holder;
  const long long owner = 0x99;
  std::shared_ptr<Widget> owned = holder.CreateObject(owner);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([&, t] {
      if (t % 2) holder.Register(owner);
      std::shared_ptr<Widget> first = holder.Get();
      for (int i = 0; i < 2000; ++i)
        if (holder.Get() != first) wrong.fetch_add(1);
      if ((t % 2 == 1) != (first == owned)) wrong.fetch_add(1);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(holder.GetThreadObjectCount(), 0u);
}

// Identities chosen by the test, all on one thread.
long g_fakeIdentity = 0;
template <class TID>
struct FakeIDPolicy {
  static TID GetID() { return g_fakeIdentity; }
};
using FakeHolder = ObjectHolder<Widget, long, long long, FakeIDPolicy, MaxAmoutPolicy>;

TEST(ObjectHolderTest, TheThirtySecondThreadStartsARecycle) {
  FakeHolder holder;
  std::vector<std::shared_ptr<Widget>> first;
  for (long id = 1; id <= 31; ++id) {
    g_fakeIdentity = id;
    first.push_back(holder.Get());
  }
  auto counts = holder.GetUseCountsCopy();
  ASSERT_EQ(counts.size(), 31u);
  for (const auto& entry : counts) EXPECT_EQ(entry.second, 1);
  EXPECT_EQ(holder.GetThreadObjectCount(), 31u);

  g_fakeIdentity = 5;
  for (int i = 0; i < 4; ++i) holder.Get();  // id 5 now counts 5

  g_fakeIdentity = 32;
  std::shared_ptr<Widget> arriving = holder.Get();
  ASSERT_TRUE(arriving);  // held for this call even when dropped
  // 16 of the least used objects went; the rest are halved; the arriving
  // thread (count 0 in the pass, the lowest) was dropped and counted again.
  EXPECT_EQ(holder.GetThreadObjectCount(), 16u);
  counts = holder.GetUseCountsCopy();
  EXPECT_EQ(counts.size(), 17u);
  EXPECT_EQ(counts.at(5), 2);
  EXPECT_EQ(counts.at(32), 1);
  for (const auto& entry : counts)
    if (entry.first != 5 && entry.first != 32) {
      EXPECT_EQ(entry.second, 0);
    }
  std::shared_ptr<Widget> again = holder.Get();
  EXPECT_NE(again->serial, arriving->serial);  // its next Get makes another

  // A key halved to 0 counts as new on its next use.
  g_fakeIdentity = 5;
  holder.Get();
  EXPECT_EQ(holder.GetUseCountsCopy().at(5), 3);
}

TEST(ObjectHolderTest, CountsStopAt65535) {
  FakeHolder holder;
  g_fakeIdentity = 900;
  for (int i = 0; i < 70000; ++i) holder.Get();
  EXPECT_EQ(holder.GetUseCountsCopy().at(900), 65535);
}

TEST(MaxAmoutPolicyTest, WithoutAHolderNothingIsDroppedOnlyHalved) {
  MaxAmoutPolicy<int> policy;
  for (int key = 0; key < 31; ++key) policy.Operating(key);
  for (int i = 0; i < 9; ++i) policy.Operating(3);  // 10
  policy.Operating(100);  // the 32nd key: a pass
  const auto& counts = policy.GetUseCounts();
  EXPECT_EQ(counts.size(), 32u);
  EXPECT_EQ(counts.at(3), 5);
  EXPECT_EQ(counts.at(0), 0);
  EXPECT_EQ(counts.at(100), 1);
  EXPECT_TRUE(MaxAmoutPolicy<int>::cmp({1, -1}, {0, 2}));
  EXPECT_FALSE(MaxAmoutPolicy<int>::cmp({1, 2}, {0, 2}));
}

}  // namespace
}  // namespace vxretouch
