// Two calls on one tool from two threads of their own, started together.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <initializer_list>
#include <thread>

#include "platform/VxResult.h"
#include "support/PyCallback.h"

namespace edittool_test {

// Runs `first` and `second` at once, each on its own thread holding the
// interpreter lock as a script thread does (the tools give it up where they
// wait); the calling thread gives the lock up until both have ended.
template <class First, class Second>
void RunTogether(First&& first, Second&& second) {
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  auto run = [started](auto& call) {
    return std::thread([started, &call] {
      started.wait();
      PyAutoLock lock;
      call();
    });
  };
  PyAutoUnlock unlock;
  std::thread a = run(first), b = run(second);
  go.set_value();
  a.join();
  b.join();
}

// A call on the tool and its answer.
using ToolCall = std::function<HRESULT()>;

// Two calls to make at once, after `pPrepare` when it is given.
struct CallPair {
  const char* szName;
  const ToolCall* pPrepare;  // made first, must answer S_OK; or null
  const ToolCall* pFirst;
  const ToolCall* pSecond;
};

// Each pair `nRuns` times: both calls answer S_OK, the one-thread answer,
// or E_FAIL, the busy answer, whatever their order; `reset` then answers
// S_OK.
inline void ExpectOneAtATime(std::initializer_list<CallPair> pairs, int nRuns, const ToolCall& reset) {
  for (const CallPair& pair : pairs) {
    for (int run = 0; run < nRuns; ++run) {
      if (pair.pPrepare) {
        ASSERT_EQ(S_OK, (*pair.pPrepare)()) << pair.szName;
      }
      HRESULT hrFirst = E_POINTER, hrSecond = E_POINTER;
      RunTogether([&] { hrFirst = (*pair.pFirst)(); }, [&] { hrSecond = (*pair.pSecond)(); });
      for (HRESULT hr : {hrFirst, hrSecond}) EXPECT_TRUE(hr == S_OK || hr == E_FAIL) << pair.szName << " " << hr;
      EXPECT_EQ(S_OK, reset()) << pair.szName;
    }
  }
}

}  // namespace edittool_test
