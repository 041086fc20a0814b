#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/VxQuietPipe.h"

namespace {

bool Blocked() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGPIPE);
}

bool Pending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE);
}

// Writes a byte to a socket whose peer has closed; answers the write's errno.
int WriteToAClosedPeer() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
  close(fds[1]);
  const char byte = 1;
  const ssize_t n = write(fds[0], &byte, 1);
  const int error = n < 0 ? errno : 0;
  close(fds[0]);
  return error;
}

// The test runs on a thread of its own with the signal's default action, as
// in a native host: without the scope the write would end the process.
TEST(KitQuietPipe, AWriteToAClosedPeerAnswersEpipeAndLeavesNothingBehind) {
  std::thread([] {
    ASSERT_FALSE(Blocked());
    {
      const vxplatform::QuietPipe quiet;
      EXPECT_TRUE(Blocked());
      EXPECT_EQ(WriteToAClosedPeer(), EPIPE);
      EXPECT_EQ(WriteToAClosedPeer(), EPIPE);  // a second one in the scope
    }
    EXPECT_FALSE(Blocked());
    EXPECT_FALSE(Pending());
    // Scopes inside scopes: the outer one lets the signal through again.
    {
      const vxplatform::QuietPipe outer;
      {
        const vxplatform::QuietPipe inner;
        EXPECT_EQ(WriteToAClosedPeer(), EPIPE);
      }
      EXPECT_TRUE(Blocked());
      EXPECT_EQ(WriteToAClosedPeer(), EPIPE);
    }
    EXPECT_FALSE(Blocked());
    EXPECT_FALSE(Pending());
  }).join();
}

// A thread that blocks the signal itself keeps it blocked, and what it has
// waiting stays for it to take.
TEST(KitQuietPipe, AThreadThatBlocksTheSignalKeepsItsMaskAndItsPendingSignal) {
  std::thread([] {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    EXPECT_EQ(WriteToAClosedPeer(), EPIPE);
    ASSERT_TRUE(Pending());
    {
      const vxplatform::QuietPipe quiet;
      EXPECT_EQ(WriteToAClosedPeer(), EPIPE);
    }
    EXPECT_TRUE(Blocked());
    EXPECT_TRUE(Pending());
    const timespec now{0, 0};
    EXPECT_EQ(sigtimedwait(&pipe, nullptr, &now), SIGPIPE);
  }).join();
}

}  // namespace
