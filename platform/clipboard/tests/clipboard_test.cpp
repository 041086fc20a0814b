// Runs against an Xvfb server of its own; without one the tests that need a
// display are skipped, and the no-display case always runs.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clipboard.h"
#include "TestHarness.h"
#include "../src/Png.h"

namespace vxclipboard {
namespace {

vxclipboard::Picture MakePicture(int w, int h, int bits) {
  Picture p;
  p.width = w;
  p.height = h;
  p.bitsPerComponent = bits;
  p.bytesPerRow = w * bits / 2;
  p.pixels.resize(size_t(h) * size_t(p.bytesPerRow));
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = uint8_t(i * 37 + 11);
  return p;
}

TEST(ClipboardPng, RoundTripsBothDepthsAndRefusesDamage) {
  for (int bits : {8, 16}) {
    const Picture p = MakePicture(5, 3, bits);
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodePng(p, png));
    Picture back;
    ASSERT_TRUE(DecodePng(png.data(), png.size(), back));
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.bitsPerComponent, bits);
    EXPECT_EQ(back.pixels, p.pixels);
    Picture cut;
    EXPECT_FALSE(DecodePng(png.data(), png.size() / 2, cut));
  }
  Picture bad = MakePicture(5, 3, 8);
  bad.pixels.resize(10);
  std::vector<uint8_t> png;
  EXPECT_FALSE(EncodePng(bad, png));
}

TEST(Clipboard, WithoutADisplayBothDirectionsFail) {
  // In a child, so that this process's owner thread is not tied to no display.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    unsetenv("DISPLAY");
    Picture p;
    const bool ok = WritePicture(MakePicture(2, 2, 8)) == Result::kNoDisplay &&
                    ReadPicture(p) == Result::kNoDisplay;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Starts Xvfb on `display` and waits until it takes connections; 0 when it
// did not come up.
pid_t StartXvfb(const std::string& display) {
  const pid_t pid = fork();
  if (pid == 0) {
    // No reset when the last client leaves: it refuses connections meanwhile.
    execlp("Xvfb", "Xvfb", display.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
           "64x64x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return 0;
  for (int i = 0; i < 100; ++i) {
    if (Display* d = XOpenDisplay(display.c_str())) {
      XCloseDisplay(d);
      return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return 0;
}

TEST(Clipboard, WritersAfterTheServerWentAwayFailCleanlyAndANewServerIsUsed) {
  // In a child with servers of its own: the clipboard's owner thread is
  // tied to the first server for the rest of the process.
  const std::string display = ":" + std::to_string(900 + getpid() % 800);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    int failures = 0;
    for (int round = 0; round < 3 && !failures; ++round) {
      const pid_t server = StartXvfb(display);
      if (!server) _exit(77);
      if (const Result r = WritePicture(MakePicture(3, 3, 8)); r != Result::kOk) {
        fprintf(stderr, "round %d: first write gave %d\n", round, int(r));
        failures |= 1;
      }
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
      // Long enough for the owner thread to notice the lost connection.
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      // Several writers at once meet the lost connection together.
      std::atomic<int> ready{0}, bad{0};
      std::vector<std::thread> writers;
      for (int i = 0; i < 8; ++i)
        writers.emplace_back([&] {
          ++ready;
          while (ready < 8) std::this_thread::yield();
          const Result r = WritePicture(MakePicture(2, 2, 8));
          if (r != Result::kNoDisplay) ++bad;
        });
      for (auto& t : writers) t.join();
      if (bad) failures |= 2;
    }
    if (!failures) {
      // A server that comes back is used again.
      const pid_t server = StartXvfb(display);
      if (!server) _exit(77);
      Picture back;
      if (WritePicture(MakePicture(3, 3, 8)) != Result::kOk || ReadPicture(back) != Result::kOk ||
          back.pixels != MakePicture(3, 3, 8).pixels)
        failures |= 4;
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
    _exit(failures ? 10 + failures : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "Xvfb did not start";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                            : "signal " + std::to_string(WTERMSIG(status)));
}

class XvfbClipboard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_server = vxtest::StartXvfb("64x64x24");
    if (s_server.display.empty()) return;
    setenv("DISPLAY", s_server.display.c_str(), 1);
    // The server must outlive the clipboard's owner, which ends with the
    // process's static objects: stop it from a handler registered first.
    std::atexit([] { vxtest::StopXvfb(s_server); });
    s_ready = true;
  }
  void SetUp() override {
    if (!s_ready) GTEST_SKIP() << "Xvfb did not start";
  }
  static vxtest::XvfbServer s_server;
  static bool s_ready;
};
vxtest::XvfbServer XvfbClipboard::s_server;
bool XvfbClipboard::s_ready = false;

// First in the suite on purpose: the fault showed only on the first write
// of a process, before the owner thread had learnt the server's limit.
TEST_F(XvfbClipboard, PictureTooLargeForOneTransferIsRefusedOnTheFirstWrite) {
  // Noise does not compress: its PNG is larger than the largest request
  // the server takes (about 16 MB here), so it could never be sent whole.
  Picture p;
  p.width = p.height = 2100;
  p.bitsPerComponent = 8;
  p.bytesPerRow = p.width * 4;
  p.pixels.resize(size_t(p.height) * size_t(p.bytesPerRow));
  std::mt19937 noise(7);
  for (auto& byte : p.pixels) byte = uint8_t(noise());
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  long units = XExtendedMaxRequestSize(d);
  if (!units) units = XMaxRequestSize(d);
  XCloseDisplay(d);
  std::vector<uint8_t> png;
  ASSERT_TRUE(EncodePng(p, png));
  ASSERT_GT(uint64_t(png.size()), uint64_t(units) * 4);
  EXPECT_EQ(WritePicture(p), Result::kBadPicture);
  // The clipboard still works for a picture that fits.
  const Picture small = MakePicture(4, 4, 8);
  ASSERT_EQ(WritePicture(small), Result::kOk);
  Picture back;
  ASSERT_EQ(ReadPicture(back), Result::kOk);
  EXPECT_EQ(back.pixels, small.pixels);
}

TEST_F(XvfbClipboard, WriteThenReadGivesThePictureBack) {
  for (int bits : {8, 16}) {
    const Picture p = MakePicture(300, 200, bits);
    ASSERT_EQ(WritePicture(p), Result::kOk);
    Picture back;
    ASSERT_EQ(ReadPicture(back), Result::kOk);
    EXPECT_EQ(back.width, 300);
    EXPECT_EQ(back.height, 200);
    EXPECT_EQ(back.pixels, p.pixels);
  }
}

TEST_F(XvfbClipboard, ClipboardTakenByATextOwnerHasNoPicture) {
  // Another client takes CLIPBOARD and offers nothing we can read.
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), w, CurrentTime);
  XSync(d, False);
  std::thread answer([d] {
    // Refuse every request, as a text-only owner refuses images.
    for (int served = 0; served < 1;) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type != SelectionRequest) continue;
      XSelectionEvent reply{};
      reply.type = SelectionNotify;
      reply.requestor = ev.xselectionrequest.requestor;
      reply.selection = ev.xselectionrequest.selection;
      reply.target = ev.xselectionrequest.target;
      reply.property = None;
      XSendEvent(d, reply.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
      XFlush(d);
      ++served;
    }
  });
  Picture p;
  EXPECT_EQ(ReadPicture(p), Result::kNoPicture);
  answer.join();
  XCloseDisplay(d);
}

}  // namespace
}  // namespace vxclipboard
