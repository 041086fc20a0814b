#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "PySelectionKit.h"

TEST(SelectionLastErrorTest, EachThreadReadsItsOwnCode) {
  testing::internal::CaptureStdout();  // the plug-ins are not beside a test program
  PySelectionKit kit;
  testing::internal::GetCapturedStdout();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&kit, &failures, i] {
      for (int round = 0; round < 200; ++round) {
        const HRESULT hr = static_cast<HRESULT>(0x82000000u + unsigned(i * 1000 + round));
        if (kit.GetLastErrorHr() != S_OK) ++failures;
        if (PySelectionKit::m_fnSetLastErrorHr(hr) != S_OK || kit.GetLastErrorHr() != hr) ++failures;
        if (kit.Close() != S_OK || kit.GetLastErrorHr() != S_OK) ++failures;
      }
      // A code left stored is freed with the thread.
      PySelectionKit::m_fnSetLastErrorHr(E_FAIL);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(S_OK, kit.GetLastErrorHr());
}
