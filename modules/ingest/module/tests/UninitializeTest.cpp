// Uninitialize on one script thread while another thread's call works with
// the interpreter lock given up: the call is held inside (a source buffer's
// lock, or the logging stand-in of the access plug-in), and Uninitialize
// waits for it, so that the call gives its whole answer and the calls that
// start afterwards answer as on an object that never loaded anything. An
// Uninitialize made from the callable of a device event does not wait.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PyIngestBridge.h"
#include "ScriptThreads.h"
#include "buffers/QELImageBuffer.h"
#include "fakes/FakeAccess.h"
#include "TestHarness.h"

namespace {

using fakeaccess::FromWorkingFolder;
using FakeAccess = fakeaccess::Entries;

// A buffer whose first lock waits until the test lets it go.
class HeldBuffer final : public CQELImageBuffer {
 public:
  bool Lock(void*& pData, uint& nWidth, uint& nHeight) override {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (!m_bLet) {
        m_bHeld = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_bLet; });
      }
    }
    return CQELImageBuffer::Lock(pData, nWidth, nHeight);
  }
  bool AwaitHeld() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, vxtest::Patience(std::chrono::seconds(30)), [this] { return m_bHeld; });
  }
  void Let() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_bLet = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_bHeld = false;
  bool m_bLet = false;
};

// An answer as the test compares it: the value's repr, "null", or the
// exception raised (cleared); the value is given back.
std::string Summary(PyObject* value) {
  if (!value) {
    if (!PyErr_Occurred()) return "null";
    PyObject *type, *error, *trace;
    PyErr_Fetch(&type, &error, &trace);
    PyObject* text = error ? PyObject_Str(error) : nullptr;
    const std::string out = std::string("raised ") + (text ? PyUnicode_AsUTF8(text) : "?");
    Py_XDECREF(text);
    Py_XDECREF(type);
    Py_XDECREF(error);
    Py_XDECREF(trace);
    return out;
  }
  PyObject* text = PyObject_Repr(value);
  const std::string out = text ? PyUnicode_AsUTF8(text) : "?";
  Py_XDECREF(text);
  Py_DECREF(value);
  return out;
}

std::string Summary(CQELImageBuffer* pBuffer) {
  if (!pBuffer) return "null";
  const std::string out = std::to_string(pBuffer->GetWidth()) + "x" + std::to_string(pBuffer->GetHeight()) + "x" +
                          std::to_string(pBuffer->GetBytesPerPixel());
  pBuffer->Release();
  return out;
}

// Runs `call` on a script thread of its own until `awaitHeld` sees it held,
// then Uninitialize on another one; whether Uninitialize still waited 200 ms
// later (and then ended), and the call's answer.
struct Met {
  bool waited;
  std::string answer;
};
Met MeetUninitialize(PyIngestBridge& bridge, const std::function<std::string()>& call,
                     const std::function<bool()>& awaitHeld, const std::function<void()>& letGo) {
  std::string answer;
  std::thread worker([&] {
    vxtest::ScriptThread script;
    answer = call();
  });
  bool held;
  Py_BEGIN_ALLOW_THREADS held = awaitHeld();
  Py_END_ALLOW_THREADS
  if (!held) {
    letGo();
    Py_BEGIN_ALLOW_THREADS worker.join();
    Py_END_ALLOW_THREADS
    return {false, "never held: " + answer};
  }
  const bool waited = vxtest::DeletionWaited([&] { bridge.Uninitialize(); }, letGo, worker);
  return {waited, answer};
}

constexpr char kAllocator[] = VX_TEST_APP_DIR "/Kernel/Photo/VxBufferAllocator.so";

class Uninitialize : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VX_FAKE_ACCESS_DEVICES", "2", 1);
    ASSERT_TRUE(m_fake.Ready()) << dlerror();
  }
  // An object over the stand-in and the allocator.
  static std::unique_ptr<PyIngestBridge> Loaded() {
    return std::make_unique<PyIngestBridge>(FromWorkingFolder(VX_FAKE_ACCESS_FILE).c_str(),
                                            FromWorkingFolder(kAllocator).c_str());
  }
  // One that loaded neither.
  static std::unique_ptr<PyIngestBridge> Empty() { return std::make_unique<PyIngestBridge>("none.so", "none.so"); }

  FakeAccess m_fake;
};

TEST_F(Uninitialize, WaitsForABufferOperationThatRuns) {
  struct Row {
    const char* name;
    uint nSourceBytesPerPixel;
    std::function<CQELImageBuffer*(PyIngestBridge&, CQELImageBuffer*)> call;
  };
  const std::vector<Row> rows = {
      {"CropImageBufferToThumb", 4,
       [](PyIngestBridge& o, CQELImageBuffer* b) { return o.CropImageBufferToThumb(b, 1, 1, 3, 2); }},
      {"ConvertImageBufferColorDepth", 4,
       [](PyIngestBridge& o, CQELImageBuffer* b) { return o.ConvertImageBufferColorDepth(b, 4, 3, 4, 8); }},
      {"ConvertBufferFromBGRtoBGRA_FromCQEL", 3,
       [](PyIngestBridge& o, CQELImageBuffer* b) { return o.ConvertBufferFromBGRtoBGRA_FromCQEL(b, 4, 3); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* pSource = new HeldBuffer();
    ASSERT_TRUE(pSource->Allocate(4, 3, row.nSourceBytesPerPixel));
    pSource->Let();
    auto alone = Loaded();
    const std::string expected = Summary(row.call(*alone, pSource));
    ASSERT_NE(expected, "null");
    const std::string failure = Summary(row.call(*Empty(), pSource));
    pSource->Release();

    pSource = new HeldBuffer();
    ASSERT_TRUE(pSource->Allocate(4, 3, row.nSourceBytesPerPixel));
    auto bridge = Loaded();
    const Met met = MeetUninitialize(
        *bridge, [&] { return Summary(row.call(*bridge, pSource)); }, [&] { return pSource->AwaitHeld(); },
        [&] { pSource->Let(); });
    EXPECT_TRUE(met.waited);
    EXPECT_EQ(met.answer, expected);
    EXPECT_EQ(Summary(row.call(*bridge, pSource)), failure);
    pSource->Release();
  }
}

TEST_F(Uninitialize, WaitsForAPluginCallThatRuns) {
  struct Row {
    const char* held;  // the stand-in's method the call is held in
    std::function<PyObject*(PyIngestBridge&)> call;
  };
  const std::vector<Row> rows = {
      {"GetMetadata", [](PyIngestBridge& o) { return o.GetMetadata(L"/a.jpg", 0, 0); }},
      {"GetImageFileList", [](PyIngestBridge& o) { return o.GetImageFileList(L"dev0", L"s", L"/DCIM"); }},
      {"EnumerateAllDevices", [](PyIngestBridge& o) { return o.EnumerateAllDevices(0); }},
      {"StopEnumerateContent", [](PyIngestBridge& o) { return PyLong_FromLong(o.StopEnumerateContent(L"dev0")); }},
      {"GetVolumeName", [](PyIngestBridge& o) { return o.GetVolumeName(L"/media/card"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.held);
    const std::string expected = Summary(row.call(*Loaded()));
    const std::string failure = Summary(row.call(*Empty()));
    ASSERT_NE(expected, failure);
    auto bridge = Loaded();
    m_fake.hold(row.held);
    const Met met = MeetUninitialize(
        *bridge, [&] { return Summary(row.call(*bridge)); }, [&] { return m_fake.awaitHeld(30) == 1; },
        [&] { m_fake.let(); });
    EXPECT_TRUE(met.waited);
    EXPECT_EQ(met.answer, expected);
    EXPECT_EQ(Summary(row.call(*bridge)), failure);
  }
}

TEST_F(Uninitialize, AfterACallbackBeingSetTheDeviceEventsStop) {
  auto bridge = Loaded();
  PyObject* pCallable = PyRun_String("lambda *event: None", Py_eval_input, PyEval_GetBuiltins(), nullptr);
  ASSERT_NE(pCallable, nullptr);
  m_fake.hold("SetDeviceListCallback");
  int answer = -1;
  const Met met = MeetUninitialize(
      *bridge, [&] { return std::to_string(answer = bridge->SetPyCallback(pCallable)); },
      [&] { return m_fake.awaitHeld(30) == 1; }, [&] { m_fake.let(); });
  Py_DECREF(pCallable);
  EXPECT_TRUE(met.waited);
  EXPECT_EQ(answer, 1);
  // The plug-in holds no callback of the object any more.
  EXPECT_EQ(m_fake.raiseDevice(0, L"CAM"), -1);
  EXPECT_EQ(bridge->SetPyCallback(Py_None), 0);
}

// A callable that calls Uninitialize on the object in its capsule.
PyObject* CallUninitialize(PyObject* self, PyObject*) {
  static_cast<PyIngestBridge*>(PyCapsule_GetPointer(self, nullptr))->Uninitialize();
  Py_RETURN_NONE;
}
PyMethodDef g_uninitialize = {"uninitialize", CallUninitialize, METH_VARARGS, nullptr};

TEST_F(Uninitialize, FromADeviceEventItDoesNotWait) {
  // A plug-in call on another thread may be waiting for the thread that
  // delivers the event: Uninitialize there ends at once, and the call
  // still gives its whole answer.
  // The stand-in keeps one device callback for all its instances: the
  // answer alone is taken first.
  const std::string expected = Summary(Loaded()->GetMetadata(L"/a.jpg", 0, 0));
  auto bridge = Loaded();
  PyObject* pCapsule = PyCapsule_New(bridge.get(), nullptr, nullptr);
  PyObject* pCallable = PyCFunction_New(&g_uninitialize, pCapsule);
  Py_DECREF(pCapsule);
  ASSERT_EQ(bridge->SetPyCallback(pCallable), 1);

  m_fake.hold("GetMetadata");
  std::string answer;
  std::thread worker([&] {
    vxtest::ScriptThread script;
    answer = Summary(bridge->GetMetadata(L"/a.jpg", 0, 0));
  });
  std::atomic<bool> delivered{false};
  int raised = -2;
  bool held;
  Py_BEGIN_ALLOW_THREADS held = m_fake.awaitHeld(30) == 1;
  Py_END_ALLOW_THREADS
  std::thread device([&] {
    if (!held) return;
    raised = m_fake.raiseDevice(0, L"CAM");  // a plug-in thread: no interpreter lock
    delivered = true;
  });
  Py_BEGIN_ALLOW_THREADS
  for (int i = 0; i < 3000 && !delivered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Py_END_ALLOW_THREADS
  EXPECT_TRUE(delivered);
  m_fake.let();
  Py_BEGIN_ALLOW_THREADS worker.join();
  device.join();
  Py_END_ALLOW_THREADS
  ASSERT_TRUE(held);
  EXPECT_EQ(raised, 0);
  EXPECT_EQ(answer, expected);
  EXPECT_EQ(Summary(bridge->GetMetadata(L"/a.jpg", 0, 0)), "null");
  // Held here to the end: the object lets its own reference go while the
  // callable runs.
  Py_DECREF(pCallable);
}

}  // namespace
