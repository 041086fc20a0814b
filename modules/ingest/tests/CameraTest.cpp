// Cameras through the plug-in object from its source set, over the camera
// browser stand-in with a device source of the test's: directory cameras of
// libgphoto2's "Directory Browse" driver on "disk:<folder>" ports, so that
// opening, listing and downloading run through libgphoto2 itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AccessTree.h"
#include "engutil/tests/Bounded.h"
#include "CameraLibraryLeaks.h"
#include "CMasterAccess.h"
#include "platform/CameraBrowser.h"
#include "TestHarness.h"

namespace {

using Clock = std::chrono::steady_clock;
using ingesttest::Wide;

constexpr char kModel[] = "Directory Browse";

// The cameras the browser finds; a held source keeps the browser's thread
// inside its poll until released.
class TestSource {
 public:
  std::vector<vxcameras::DeviceInfo> operator()() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_held; });
    return m_devices;
  }
  void Set(std::vector<vxcameras::DeviceInfo> devices) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices = std::move(devices);
  }
  void Hold(bool held) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_held = held;
    }
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<vxcameras::DeviceInfo> m_devices;
  bool m_held = false;
};

// Every callback message, in arrival order.
struct Events {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::pair<int, std::wstring>> list;

  static int Record(void* context, int message, const wchar_t* text) {
    auto* self = static_cast<Events*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->list.emplace_back(message, text ? text : L"(null)");
    self->arrived.notify_all();
    return 0;
  }
  static int Device(void* c, DeviceMsg m, const wchar_t* t) { return Record(c, m, t); }
  static int Content(void* c, WPDObjectMsg m, const wchar_t* t) { return Record(c, m, t); }
  bool WaitFor(const std::pair<int, std::wstring>& event, int seconds) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, vxtest::Patience(std::chrono::seconds(seconds)), [&] {
      return std::find(list.begin(), list.end(), event) != list.end();
    });
  }
};

// A device-list callable that, at its first event, restarts browsing from
// the browser's own thread, as a script callable that sets another (or
// none) does: `next` and its context take the events from then on.
struct Restarting {
  vxingest::CMasterAccess* access = nullptr;
  DeviceListCallback next = nullptr;
  void* nextContext = nullptr;
  std::function<void()> beforeRestart;  // on the browser's thread
  Events seen;
  std::atomic<bool> restarted{false};

  static int Device(void* context, DeviceMsg message, const wchar_t* text) {
    auto* self = static_cast<Restarting*>(context);
    Events::Record(&self->seen, message, text);
    if (self->restarted.exchange(true)) return 0;
    if (self->beforeRestart) self->beforeRestart();
    self->access->SetDeviceListCallback(self->next, self->nextContext);
    return 0;
  }
};

class Cameras : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.jpg", "b.JPG", "c.cr2", "memo.wav"})
      vxtest::WriteFile(m_dir / (std::string("card/") + name), std::string("bytes of ") + name);
    m_port = "disk:" + (m_dir / "card");
    m_source.Set({{kModel, m_port, kModel}});
    m_previous = vxcameras::SetDeviceSource([this] { return m_source(); });
    m_uuid = Wide(vxcameras::NameUuid(kModel, m_port));
  }
  void TearDown() override {
    m_source.Hold(false);
    m_access.reset();  // ends browsing before the source goes
    vxcameras::SetDeviceSource(m_previous);
  }
  // Starts browsing (the events to `m_events` unless told) and waits until
  // `cameras` are listed.
  void Browse(unsigned long cameras, DeviceListCallback callback = &Events::Device, void* context = nullptr) {
    ASSERT_EQ(m_access->SetDeviceListCallback(callback, context ? context : &m_events), S_OK);
    WaitListed(cameras);
  }
  void WaitListed(unsigned long cameras) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    unsigned long count = 0;
    while (Clock::now() < until) {
      ASSERT_EQ(m_access->EnumerateAllDevices(nullptr, count, 0), S_OK);
      if (count == cameras) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "cameras listed: " << count;
  }
  std::wstring Item(int index, const std::wstring& stem) const {
    return m_uuid + L"_" + std::to_wstring(index) + L"_" + stem;
  }
  bool WaitForItem(const std::wstring& id, WPDObjectContent& content) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
      if (m_access->GetContentInfo(nullptr, id.c_str(), content) == S_OK) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  vxtest::TempDir m_dir;
  TestSource m_source;
  vxcameras::DeviceSource m_previous;
  std::string m_port;
  std::wstring m_uuid;
  Events m_events;
  std::unique_ptr<vxingest::CMasterAccess> m_access = std::make_unique<vxingest::CMasterAccess>();
};

TEST(CameraUuid, NameBasedVersion5) {
  // RFC 4122's version-5 UUID of the name in the OID name space.
  EXPECT_EQ(vxcameras::NameUuid(kModel, "disk:/x"), "0F8E9E7B-918B-5F70-8C3C-BFDCCEA15FD7");
  EXPECT_NE(vxcameras::NameUuid(kModel, "disk:/y"), vxcameras::NameUuid(kModel, "disk:/x"));
}

TEST_F(Cameras, ListedByUuidAndName) {
  vxtest::WriteFile(m_dir / "other/IMG_1.jpeg", "x");
  const std::string otherPort = "disk:" + (m_dir / "other");
  m_source.Set({{kModel, m_port, kModel}, {kModel, otherPort, ""}});
  Browse(2);
  WPDeviceNode nodes[2] = {};
  unsigned long count = 2;
  ASSERT_EQ(m_access->EnumerateAllDevices(nodes, count, 0), S_OK);
  ASSERT_EQ(count, 2u);
  const std::wstring otherUuid = Wide(vxcameras::NameUuid(kModel, otherPort));
  const bool mineFirst = m_uuid < otherUuid;  // key order
  const WPDeviceNode& mine = nodes[mineFirst ? 0 : 1];
  const WPDeviceNode& other = nodes[mineFirst ? 1 : 0];
  EXPECT_EQ(std::wstring(mine.szDeviceID), m_uuid);
  EXPECT_EQ(wcslen(mine.szDeviceID), 36u);
  EXPECT_STREQ(mine.szDeviceName, L"Directory Browse");
  EXPECT_STREQ(other.szDeviceName, L"Unknown Camera device");
  EXPECT_EQ(nodes[0].nDeviceIndex, 0u);
  EXPECT_EQ(nodes[1].nDeviceIndex, 1u);
  count = 1;
  EXPECT_EQ(m_access->EnumerateAllDevices(nodes, count, 0), S_OK);
  EXPECT_EQ(count, 1u);

  // An item named IMG_1.jpeg keeps the caller's FORMAT.
  ASSERT_EQ(m_access->OpenDevice(otherUuid.c_str()), S_OK);
  WPDObjectContent content{};
  strcpy(content.FORMAT, "ZZ");
  ASSERT_TRUE(WaitForItem(otherUuid + L"_0_IMG_1", content));
  EXPECT_STREQ(content.FORMAT, "ZZ");
  EXPECT_STREQ(content.NAME, L"IMG_1.jpeg");
}

TEST_F(Cameras, OpenEnumerateDescribeAndDownload) {
  Browse(1);
  m_source.Hold(true);  // the session's items wait until the callback is set
  const auto opened = Clock::now();
  ASSERT_EQ(m_access->OpenDevice(m_uuid.c_str()), S_OK);
  EXPECT_EQ(m_access->SetWPDContentCallback((L"X" + m_uuid).c_str(), &Events::Content, &m_events), E_FAIL);
  ASSERT_EQ(m_access->SetWPDContentCallback(m_uuid.c_str(), &Events::Content, &m_events), S_OK);
  m_source.Hold(false);
  std::this_thread::sleep_until(opened + std::chrono::seconds(1));
  ASSERT_EQ(m_access->EnumerateContent(m_uuid.c_str(), L""), S_OK);
  EXPECT_GE(Clock::now() - opened, std::chrono::seconds(3));
  {
    std::lock_guard<std::mutex> lock(m_events.mutex);
    const std::vector<std::pair<int, std::wstring>> expected = {
        {0, Item(0, L"a")}, {0, Item(1, L"b")}, {0, Item(2, L"c")}, {1, L""}};
    EXPECT_EQ(m_events.list, expected);
  }

  WPDObjectContent content{};
  ASSERT_EQ(m_access->GetContentInfo(nullptr, Item(2, L"c").c_str(), content), S_OK);
  EXPECT_STREQ(content.FORMAT, "?");
  EXPECT_STREQ(content.CONTENT_TYPE, L"FILE");
  EXPECT_STREQ(content.NAME, L"c.cr2");
  EXPECT_STREQ(content.ORIGINAL_FILE_NAME, L"c.cr2");
  EXPECT_EQ(content.SIZE, std::string("bytes of c.cr2").size());
  EXPECT_GT(content.DATE_MODIFIED, 0);
  for (const std::wstring stem : {L"a", L"b"}) {
    const int index = stem == L"a" ? 0 : 1;
    ASSERT_EQ(m_access->GetContentInfo(nullptr, Item(index, stem).c_str(), content), S_OK);
    EXPECT_STREQ(content.FORMAT, "JFIF");
  }
  EXPECT_EQ(m_access->GetContentInfo(nullptr, Item(3, L"memo").c_str(), content), E_FAIL);

  const std::string target = m_dir / "out/x.jpg";
  EXPECT_EQ(m_access->TransferContent(nullptr, Item(0, L"a").c_str(), Wide(target).c_str()), S_OK);
  EXPECT_EQ(vxtest::ReadFile(target), "bytes of a.jpg");
  std::filesystem::remove(m_dir / "card/b.JPG");
  EXPECT_EQ(m_access->TransferContent(nullptr, Item(1, L"b").c_str(), Wide(m_dir / "out/y.jpg").c_str()), E_FAIL);
  EXPECT_EQ(m_access->TransferContent(nullptr, L"nothing", Wide(target).c_str()), E_FAIL);
  EXPECT_EQ(m_access->StopEnumerateContent(m_uuid.c_str()), S_OK);
  EXPECT_EQ(m_access->CloseDevice(m_uuid.c_str()), S_OK);
  EXPECT_EQ(m_access->EnumerateContent(m_uuid.c_str(), L""), E_FAIL);
}

TEST_F(Cameras, UnknownDeviceAndRemoval) {
  Browse(1);
  EXPECT_EQ(m_access->OpenDevice(L"no such camera"), S_OK);
  EXPECT_EQ(m_access->EnumerateContent(L"no such camera", L""), E_FAIL);
  // Closing an unknown identifier still leaves no camera active.
  ASSERT_EQ(m_access->OpenDevice(m_uuid.c_str()), S_OK);
  EXPECT_EQ(m_access->CloseDevice(L"no such camera"), S_OK);
  EXPECT_EQ(m_access->SetWPDContentCallback(m_uuid.c_str(), &Events::Content, &m_events), E_FAIL);
  // Closed, so that its removal is reported once, after the list lost it
  // (an open camera's own removal message may come before).
  EXPECT_EQ(m_access->CloseDevice(m_uuid.c_str()), S_OK);
  m_source.Set({});
  EXPECT_TRUE(m_events.WaitFor({1, m_uuid}, 10));
  unsigned long count = 5;
  EXPECT_EQ(m_access->EnumerateAllDevices(nullptr, count, 0), S_OK);
  EXPECT_EQ(count, 0u);
}

TEST_F(Cameras, RestartFromTheBrowsersOwnThread) {
  // Two cameras go in one poll: the first removal's callable restarts, and
  // the second removal, from the browser now retired, reaches nothing. The
  // new browser lists and reports to what the callable handed over to.
  const std::string other = "disk:" + (m_dir / "other");
  const std::string third = "disk:" + (m_dir / "third");
  vxtest::WriteFile(m_dir / "other/d.jpg", "x");
  vxtest::WriteFile(m_dir / "third/e.jpg", "x");
  const std::wstring thirdUuid = Wide(vxcameras::NameUuid(kModel, third));
  for (const bool handOver : {true, false}) {
    SCOPED_TRACE(handOver ? "to another callable" : "to none, as Uninitialize does");
    Events after;
    Restarting first;
    first.access = m_access.get();
    first.next = handOver ? &Events::Device : nullptr;
    first.nextContext = handOver ? &after : nullptr;
    m_source.Set({{kModel, m_port, kModel}, {kModel, other, kModel}});
    Browse(2, &Restarting::Device, &first);
    m_source.Set({});
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!first.restarted && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(first.restarted);
    if (handOver) {
      m_source.Set({{kModel, third, kModel}});
      WaitListed(1);
      m_source.Set({});
      WaitListed(0);
      EXPECT_TRUE(after.WaitFor({1, thirdUuid}, 10));
    } else {
      // No callable: browsing ended, the tables empty.
      WaitListed(0);
    }
    // Every browser joined, so that nothing is still to come.
    bounded::Within("ending browsing", [&] { m_access = std::make_unique<vxingest::CMasterAccess>(); });
    EXPECT_EQ(first.seen.list.size(), 1u);
    const std::vector<std::pair<int, std::wstring>> expected =
        handOver ? std::vector<std::pair<int, std::wstring>>{{1, thirdUuid}}
                 : std::vector<std::pair<int, std::wstring>>{};
    EXPECT_EQ(after.list, expected);
  }
}

TEST_F(Cameras, ClearedCallableEndsTheLook) {
  // Cleared from another thread, the callable's end joins the browser: no
  // look comes after the call returns, and nothing is listed. Set again, the
  // cameras are found again.
  std::atomic<int> looks{0};
  vxcameras::SetDeviceSource([&] {
    ++looks;
    return m_source();
  });
  Browse(1);
  ASSERT_EQ(m_access->SetDeviceListCallback(nullptr, nullptr), S_OK);
  const int ended = looks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(looks.load(), ended);
  unsigned long count = 5;
  EXPECT_EQ(m_access->EnumerateAllDevices(nullptr, count, 0), S_OK);
  EXPECT_EQ(count, 0u);
  Browse(1);
  EXPECT_GT(looks.load(), ended);
  m_access.reset();
  vxcameras::SetDeviceSource([this] { return m_source(); });
}

TEST_F(Cameras, RestartFromTheBrowsersThreadMeetsOneFromAnother) {
  // The callable of a removal on the browser's thread restarts once another
  // thread's restart has begun (a download of a listed item can no longer
  // be asked for): neither waits for the other, and browsing goes on with
  // the callable the last restart set.
  Restarting first;
  first.access = m_access.get();
  first.next = &Events::Device;
  first.nextContext = &m_events;
  std::atomic<bool> began{false};
  const std::wstring item = Item(0, L"a");
  const std::wstring target = Wide(m_dir / "out/a.jpg");
  first.beforeRestart = [&] {
    for (int i = 0; i < 10 && !began; ++i)
      began = first.access->TransferContent(nullptr, item.c_str(), target.c_str()) == E_FAIL;
  };
  Browse(1, &Restarting::Device, &first);
  ASSERT_EQ(m_access->OpenDevice(m_uuid.c_str()), S_OK);
  WPDObjectContent content{};
  ASSERT_TRUE(WaitForItem(item, content));
  m_source.Set({});
  ASSERT_TRUE(first.seen.WaitFor({1, m_uuid}, 10));
  bounded::Within("a restart meeting one from the browser's thread", [&] {
    EXPECT_EQ(m_access->SetDeviceListCallback(&Events::Device, &m_events), S_OK);
  });
  EXPECT_TRUE(began);
  m_source.Set({{kModel, m_port, kModel}});
  WaitListed(1);
  m_source.Set({});
  EXPECT_TRUE(m_events.WaitFor({1, m_uuid}, 10));
  bounded::Within("ending browsing", [&] { m_access.reset(); });
  const std::vector<std::pair<int, std::wstring>> expected = {{1, m_uuid}};
  EXPECT_EQ(m_events.list, expected);
}

TEST_F(Cameras, TwoUsersOnTwoThreadsCallTheLibraryOneAtATime) {
  // Two threads drive browsing, each restarting it and opening and closing
  // the camera's session over and over (libgphoto2 loads and unloads its
  // drivers for each), through two objects and through one object. The
  // polls of every browser (the source stands where detection would) never
  // overlap, and browsing works afterwards.
  std::atomic<int> inside{0}, most{0}, polls{0};
  vxcameras::SetDeviceSource([&] {
    const int now = ++inside;
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ++polls;
    --inside;
    return m_source();
  });
  const std::wstring item = Item(0, L"a");
  auto listed = [](vxingest::CMasterAccess& access) {
    unsigned long count = 0;
    return access.EnumerateAllDevices(nullptr, count, 0) == S_OK && count == 1;
  };
  // A bounded wait that only shortens the round: another thread's restart
  // may empty the tables meanwhile.
  auto waitUpTo = [](const std::function<bool()>& ready) {
    for (int i = 0; i < 100 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  auto drive = [&](vxingest::CMasterAccess& access, Events& events) {
    for (int round = 0; round < 6; ++round) {
      access.SetDeviceListCallback(&Events::Device, &events);
      waitUpTo([&] { return listed(access); });
      access.OpenDevice(m_uuid.c_str());
      WPDObjectContent content{};
      waitUpTo([&] { return access.GetContentInfo(nullptr, item.c_str(), content) == S_OK; });
      access.CloseDevice(m_uuid.c_str());
    }
  };
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "one object" : "two objects");
    auto other = std::make_unique<vxingest::CMasterAccess>();
    vxingest::CMasterAccess& second = shared ? *m_access : *other;
    Events firstEvents, secondEvents;
    bounded::Within("two users browsing", [&] {
      std::thread one([&] { drive(*m_access, firstEvents); });
      std::thread two([&] { drive(second, secondEvents); });
      one.join();
      two.join();
    });
    for (vxingest::CMasterAccess* access : {m_access.get(), &second}) {
      ASSERT_EQ(access->SetDeviceListCallback(&Events::Device, &firstEvents), S_OK);
      waitUpTo([&] { return listed(*access); });
      EXPECT_TRUE(listed(*access));
    }
    bounded::Within("ending browsing", [&] {
      other.reset();
      m_access = std::make_unique<vxingest::CMasterAccess>();
    });
  }
  EXPECT_GT(polls.load(), 0);
  EXPECT_EQ(most.load(), 1);
  // The source above goes with this test: nothing browses any more.
  m_access.reset();
  vxcameras::SetDeviceSource([this] { return m_source(); });
}

}  // namespace
