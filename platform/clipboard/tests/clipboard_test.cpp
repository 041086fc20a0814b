// Runs against an Xvfb server of its own; without one the tests that need a
// display are skipped, and the no-display case always runs.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "Clipboard.h"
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

class XvfbClipboard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The server picks a free display itself and names it on a pipe once it
    // listens, so test processes running side by side never share one.
    int fds[2];
    if (pipe(fds) != 0) return;
    s_pid = fork();
    if (s_pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
             "64x64x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    char c;
    while (poll(&pfd, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (s_pid < 0) return;
    if (number.empty()) {
      kill(s_pid, SIGTERM);
      waitpid(s_pid, nullptr, 0);
      s_pid = -1;
      return;
    }
    const std::string display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    // The server must outlive the clipboard's owner, which ends with the
    // process's static objects: stop it from a handler registered first.
    std::atexit([] {
      if (s_pid > 0) {
        kill(s_pid, SIGTERM);
        waitpid(s_pid, nullptr, 0);
      }
    });
    for (int i = 0; i < 100; ++i) {
      if (Display* d = XOpenDisplay(nullptr)) {
        XCloseDisplay(d);
        s_ready = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  void SetUp() override {
    if (!s_ready) GTEST_SKIP() << "Xvfb did not start";
  }
  static pid_t s_pid;
  static bool s_ready;
};
pid_t XvfbClipboard::s_pid = -1;
bool XvfbClipboard::s_ready = false;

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
