// Buffers made and given back on several threads at once: every constructor
// sets the library's debug-log tag, which the lines of the other threads
// read.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "buffers/QELImageBuffer.h"
#include "platform/SystemLog.h"
#include "support/DebugLog.h"

namespace {

constexpr int kThreads = 4;
constexpr int kBuffersEach = 200;

// Makes, fills and gives back buffers on `kThreads` threads with the debug
// switch as given; the lines written, in the order the log took them.
std::vector<std::string> MakeBuffersOnThreads(bool bLogOn) {
  const _CHECK_REG saved = _check_reg;
  _check_reg.m_bEnable = bLogOn;
  std::mutex linesLock;
  std::vector<std::string> lines;
  const vxsys::LogSink previous = vxsys::SetSystemLogSink([&](const std::string& line) {
    std::lock_guard<std::mutex> hold(linesLock);
    lines.push_back(line);
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < kBuffersEach; ++i) {
        auto* pBuffer = new CQELImageBuffer();
        if (pBuffer->Allocate(4, 2, 4)) pBuffer->GetBufferContent();
        pBuffer->AddRef();
        pBuffer->Release();
        pBuffer->Release();
      }
    });
  for (std::thread& t : threads) t.join();
  vxsys::SetSystemLogSink(previous);
  _check_reg = saved;
  return lines;
}

TEST(BufferThreads, EveryLineKeepsTheBufferTagWhileThreadsMakeBuffers) {
  for (bool bLogOn : {false, true}) {
    const std::vector<std::string> lines = MakeBuffersOnThreads(bLogOn);
    if (!bLogOn) {
      EXPECT_TRUE(lines.empty()) << lines.size();
      continue;
    }
    int constructed = 0;
    for (const std::string& line : lines) {
      ASSERT_EQ(0u, line.rfind("[CQELImageBuffer]", 0)) << line;
      if (line.find("[  ctor  ]") != std::string::npos) ++constructed;
    }
    EXPECT_EQ(kThreads * kBuffersEach, constructed);
  }
}

}  // namespace
