// The resizer's workers: its own shells and a shared pool of any size give
// the same bytes for every task, heights below the worker count included,
// and the threads are reused from call to call.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Bounded.h"
#include "FakeHost.h"
#include "InChild.h"
#include "ResizeFixture.h"
#include "engutil/threads/PThreadTool.h"
#include "engutil/resize/SizeConvert.h"

namespace {

using namespace engutil;
using namespace resizefix;

struct Job {
  const char* name;
  int32_t sw, sh, dw, dh, channels;
  std::function<void(SizeConvert&, const Plane8&, Plane8&)> run8;
  std::function<void(SizeConvert&, const Plane16&, Plane16&)> run16;
};

std::vector<Job> Jobs() {
  const auto bilinear = [](SizeConvert& sc, const Plane8& s, Plane8& d) {
    sc.Resize(s.data.data(), d.data.data(), RESIZE_BILINEAR, s.channels);
  };
  const auto super = [](SizeConvert& sc, const Plane8& s, Plane8& d) {
    sc.Resize(s.data.data(), d.data.data(), RESIZE_SUPER_SAMPLING, s.channels);
  };
  const auto mask = [](SizeConvert& sc, const Plane8& s, Plane8& d) {
    sc.DownScaleMaskExtended(s.data.data(), d.data.data());
  };
  const auto nearest16 = [](SizeConvert& sc, const Plane16& s, Plane16& d) {
    sc.Resize(s.data.data(), d.data.data(), RESIZE_NEAREST, 1);
  };
  return {
      {"bilinear", 301, 203, 117, 5, 3, bilinear, nullptr},
      {"bilinear up", 41, 9, 130, 97, 4, bilinear, nullptr},
      {"halving", 240, 10, 120, 5, 1, bilinear, nullptr},
      {"halving tall", 64, 402, 32, 201, 1, bilinear, nullptr},
      {"super", 640, 333, 101, 57, 4, super, nullptr},
      {"super short", 90, 13, 31, 5, 1, super, nullptr},
      {"mask halving", 80, 10, 40, 5, 1, mask, nullptr},
      {"mask", 81, 57, 23, 19, 1, mask, nullptr},
      {"nearest 16-bit", 99, 71, 40, 5, 1, nullptr, nearest16},
      {"nearest 16-bit up", 20, 30, 77, 91, 1, nullptr, nearest16},
  };
}

// Every job's result with the given pool (null: the resizer's own shells),
// twice over on one resizer.
std::vector<std::string> RunAll(PThreadPool* pool) {
  std::vector<std::string> results;
  SizeConvert sc;
  if (pool) sc.SetThreadPool(pool);
  for (int round = 0; round < 2; ++round) {
    uint32_t seed = 40;
    for (const Job& job : Jobs()) {
      std::string bytes;
      if (job.run8) {
        const Plane8 src = RandomPlane<uint8_t>(job.sw, job.sh, job.channels, 3, seed++);
        Plane8 dst(job.dw, job.dh, job.channels, 2, 0xA5);
        SetSizes(sc, src, dst);
        job.run8(sc, src, dst);
        bytes.assign(dst.data.begin(), dst.data.end());
      } else {
        const Plane16 src = RandomPlane<int16_t>(job.sw, job.sh, job.channels, 3, seed++, -32768, 32767);
        Plane16 dst(job.dw, job.dh, job.channels, 2, 0x5A5A);
        SetSizes(sc, src, dst);
        job.run16(sc, src, dst);
        bytes.assign(reinterpret_cast<const char*>(dst.data.data()), dst.data.size() * sizeof(int16_t));
      }
      results.push_back(bytes);
    }
  }
  return results;
}

TEST(SizeConvertPools, SharedPoolsAndOwnShellsGiveTheSameBytes) {
  bounded::Within("resizer pools", [] {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", 8}});
    const std::vector<std::string> own = RunAll(nullptr);
    const std::vector<Job> jobs = Jobs();
    for (size_t i = 0; i < own.size(); ++i) {
      // Each round's bytes are the same as the first round's.
      EXPECT_EQ(own[i], own[i % jobs.size()]) << jobs[i % jobs.size()].name;
      EXPECT_NE(own[i].find_first_not_of(own[i].substr(0, 1)), std::string::npos)
          << jobs[i % jobs.size()].name << " wrote one value throughout";
    }
    // More workers than slots in the ring, and a pool smaller than the
    // resizer's worker count.
    for (const auto& [threads, slots] : {std::pair{1, 1}, std::pair{3, 0}, std::pair{16, 32}}) {
      PThreadPool pool;
      pool.CreateThread(threads, slots);
      const std::vector<std::string> shared = RunAll(&pool);
      ASSERT_EQ(shared.size(), own.size());
      for (size_t i = 0; i < own.size(); ++i)
        EXPECT_EQ(shared[i], own[i]) << jobs[i % jobs.size()].name << " on " << threads << " pool threads";
    }
  });
}

// The rows are handed out in chunks to whichever thread asks first, the
// caller among them: one thread alone and any count of workers write the
// same bytes.
TEST(SizeConvertPools, EveryWorkerCountGivesTheSameBytes) {
  bounded::Within("worker counts", [] {
    std::vector<std::string> alone;
    {
      fakehost::FakeHost host({{"machdep.cpu.thread_count", 1}});
      alone = RunAll(nullptr);
    }
    for (int32_t count : {2, 3, 7, 15}) {
      fakehost::FakeHost host({{"machdep.cpu.thread_count", count}});
      const std::vector<std::string> many = RunAll(nullptr);
      ASSERT_EQ(many.size(), alone.size());
      for (size_t i = 0; i < alone.size(); ++i)
        EXPECT_EQ(many[i], alone[i]) << Jobs()[i % Jobs().size()].name << " on " << count << " workers";
    }
  });
}

// A pool whose threads are all busy with other work: the caller takes
// every chunk itself and the call ends without waiting for its queued
// helper, the next call too; the helper that runs late changes nothing.
TEST(SizeConvertPools, ABusyPoolDoesNotHoldTheCall) {
  bounded::Within("busy pool", [] {
    const Plane8 src = RandomPlane<uint8_t>(301, 203, 4, 3, 11);
    Plane8 expected(117, 57, 4, 2, 0xA5);
    {
      fakehost::FakeHost host({{"machdep.cpu.thread_count", 1}});
      SizeConvert sc;
      SetSizes(sc, src, expected);
      ASSERT_TRUE(sc.Bilinear(src.data.data(), expected.data.data(), 4));
    }
    fakehost::FakeHost host({{"machdep.cpu.thread_count", 4}});
    PThreadPool pool;
    pool.CreateThread(2, 8);
    std::atomic<bool> release{false};
    PThreadWorkItem blockers[2];
    for (PThreadWorkItem& item : blockers) {
      item.pParam = &release;
      item.pFunc = [](void* flag) -> void* {
        while (!static_cast<std::atomic<bool>*>(flag)->load()) std::this_thread::yield();
        return nullptr;
      };
      item.pEvent = CreatePEvent(false, false);
      ASSERT_EQ(pool.AddWorkItem(item, -1), 1);
    }
    {
      SizeConvert sc;
      sc.SetThreadPool(&pool);
      for (int call = 0; call < 2; ++call) {
        Plane8 dst(117, 57, 4, 2, 0xA5);
        SetSizes(sc, src, dst);
        EXPECT_TRUE(sc.Bilinear(src.data.data(), dst.data.data(), 4)) << call;
        EXPECT_EQ(Diff(dst, expected), "") << call;
      }
      release = true;
      // After the late helper: the same bytes again.
      Plane8 dst(117, 57, 4, 2, 0xA5);
      SetSizes(sc, src, dst);
      EXPECT_TRUE(sc.Bilinear(src.data.data(), dst.data.data(), 4));
      EXPECT_EQ(Diff(dst, expected), "");
    }
    for (PThreadWorkItem& item : blockers) {
      EXPECT_EQ(WaitForPEvent(item.pEvent, -1), 0);
      ClosePEvent(item.pEvent);
    }
  });
}

// Two resizers on two threads at once share nothing.
TEST(SizeConvertPools, TwoResizersRunSideBySide) {
  bounded::Within("two resizers", [] {
    const std::vector<std::string> alone = RunAll(nullptr);
    PThreadPool pool;
    pool.CreateThread(4, 0);
    std::vector<std::string> first, second;
    std::thread a([&] { first = RunAll(&pool); });
    std::thread b([&] { second = RunAll(nullptr); });
    a.join();
    b.join();
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
  });
}

// A shared pool that is not running refuses every worker's turn: the
// resizer answers false at once where it used to wait for ever.
TEST(SizeConvertPools, AStoppedSharedPoolFailsTheResize) {
  const inchild::Outcome outcome = inchild::Run([] {
    PThreadPool pool;
    pool.CreateThread(2, 0);
    pool.FreeThread();
    SizeConvert sc;
    sc.SetThreadPool(&pool);
    const Plane8 src = RandomPlane<uint8_t>(301, 203, 3, 3, 7);
    Plane8 dst(117, 5, 3, 2, 0xA5);
    SetSizes(sc, src, dst);
    const bool bilinear = sc.Bilinear(src.data.data(), dst.data.data(), 3);
    const bool super = sc.SuperResize(src.data.data(), dst.data.data(), 3);
    return inchild::Codes({bilinear, super});
  });
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.value, inchild::Codes({0, 0}));
}

}  // namespace
