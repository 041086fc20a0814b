// The sweep passes on the workers: the result does not depend on the worker
// count, and a shared pool with fewer threads than workers finishes.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "Bounded.h"
#include "FakeHost.h"
#include "MorphFixture.h"
#include "engutil/morphology/MorphologyTool.h"
#include "engutil/threads/PThreadTool.h"

namespace {

using namespace morphfix;
using engutil::MorphologyTool;

// The tool takes one worker per hardware thread.
Plane RunWithWorkers(int workers, const Plane& in, const Op& op, engutil::PThreadPool* pool = nullptr) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", workers}});
  CallerImage image(in, Layout::Copied);
  MorphologyTool tool;
  EXPECT_EQ(tool.m_nThreadCount, workers);
  if (pool) tool.SetThreadPool(pool);
  tool.Initialize(in.w, in.h);
  op(tool, image.data(), image.stride());
  return image.Read();
}

TEST(MorphologyWavefront, TheWorkerCountDoesNotChangeTheResult) {
  // One macro-block; then 4 x 3 of them: of 3 workers the first takes two
  // rows, and 16 are more than the rows.
  for (const Plane& in : {RandomMask(200, 150, 0.45, 1), RandomMask(600, 800, 0.45, 2), RandomGrey(600, 800, 3)}) {
    for (const auto& [name, op, onWorkers] : EveryOperation()) {
      if (!onWorkers) continue;
      const Plane one = RunWithWorkers(1, in, op);
      for (int workers : {3, 16}) {
        Plane got;
        bounded::Within("a sweep on the workers", [&, &op = op] { got = RunWithWorkers(workers, in, op); });
        EXPECT_EQ(Diff(got, one), "") << name << ", " << workers << " workers, " << in.w << "x" << in.h;
      }
    }
  }
}

TEST(MorphologyWavefront, ASharedPoolWithFewerThreadsThanWorkersFinishes) {
  // 3008 aligned rows make 12 macro-block rows, more than the 8 workers: a
  // worker holding the pool's only thread while it waits for a row that no
  // thread runs would never return.
  const Plane in = RandomMask(3000, 3000, 0.3, 4);
  const Op gradient = [](MorphologyTool& t, uint8_t* d, int32_t s) { t.BoundGradient(d, s, 1); };
  const Op fill = [](MorphologyTool& t, uint8_t* d, int32_t s) { t.FillHole(d, s, 2); };
  const Plane wantGradient = RunWithWorkers(8, in, gradient);
  const Plane wantFill = RunWithWorkers(8, in, fill);
  for (int threads : {1, 3}) {
    auto pool = std::make_unique<engutil::PThreadPool>();
    pool->CreateThread(threads, 0);
    Plane gotGradient, gotFill;
    bounded::Within("sweeps on a small shared pool", [&] {
      gotGradient = RunWithWorkers(8, in, gradient, pool.get());
      gotFill = RunWithWorkers(8, in, fill, pool.get());
    });
    EXPECT_EQ(Diff(gotGradient, wantGradient), "") << threads << " pool threads";
    EXPECT_EQ(Diff(gotFill, wantFill), "") << threads << " pool threads";
  }
}

}  // namespace
