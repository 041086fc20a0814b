// One call at a time on a template or title text object: while another
// thread's call holds the object's engine every operation is refused with
// the busy error and touches nothing, the object's destruction waits for
// that call, and two threads driving one object (each giving the
// interpreter lock up inside the object) reach no freed memory.
#include <Python.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FontDialog.h"
#include "JexTitleText.h"
#include "QelJexTemplate.h"
#include "TitleCallGate.h"

CQELImageBuffer* VxTestNewBuffer(unsigned int nWidth, unsigned int nHeight);
void VxTestReleaseBuffer(CQELImageBuffer* pBuffer);

namespace {

// The text of the RuntimeError set, cleared; empty when none is set.
std::string TakeError() {
  if (!PyErr_Occurred()) return "";
  PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
  PyErr_Fetch(&type, &value, &trace);
  std::string text = "(not a RuntimeError)";
  if (type == PyExc_RuntimeError && value) {
    PyObject* s = PyObject_Str(value);
    if (s) text = PyUnicode_AsUTF8(s);
    Py_XDECREF(s);
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(trace);
  return text;
}

// Holds an engine's busy lock on a thread of its own, as a call running
// there would, until Release().
class RunningCall {
 public:
  explicit RunningCall(IJex_Title2* pTitle) : m_pGate(titles::GateOf(pTitle)) {
    m_thread = std::thread([this] {
      std::unique_lock<std::recursive_mutex> call(m_pGate->busy);
      std::unique_lock<std::mutex> lock(m_Lock);
      m_bHeld = true;
      m_Changed.notify_all();
      m_Changed.wait(lock, [this] { return m_bDone; });
    });
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Changed.wait(lock, [this] { return m_bHeld; });
  }
  ~RunningCall() { Release(); }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      m_bDone = true;
    }
    m_Changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  titles::CallGate* m_pGate;
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  bool m_bHeld = false, m_bDone = false;
  std::thread m_thread;
};

// An operation that answers a script value (null: an exception is set).
struct Operation {
  const char* name;
  std::function<PyObject*()> call;
};

// The operations whose answer is not the busy refusal.
std::vector<std::string> NotRefused(const std::vector<Operation>& operations) {
  std::vector<std::string> wrong;
  for (const Operation& op : operations) {
    PyObject* result = op.call();
    const std::string error = TakeError();
    if (result || error != titles::kBusyText) wrong.push_back(std::string(op.name) + ": " + error);
    Py_XDECREF(result);
  }
  return wrong;
}

// A script int of a bool answer, as the binding gives it (null when an
// exception is set).
PyObject* BoolAnswer(bool answer) { return PyErr_Occurred() ? nullptr : PyLong_FromLong(answer ? 1 : 0); }
PyObject* BufferAnswer(CQELImageBuffer* pBuffer) {
  if (!pBuffer) return nullptr;
  VxTestReleaseBuffer(pBuffer);
  return PyLong_FromLong(1);
}

class OneCall : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Py_IsInitialized()) Py_Initialize();  // kept for the process
  }
};

TEST_F(OneCall, TemplateOperationsAreRefusedWhileAnotherThreadsCallRuns) {
  Qel_JexTemplate object;
  ASSERT_EQ(PyLong_AsLong(object.AddNewString(const_cast<WCHAR*>(L"Ab"))), 0);
  PyObject* saved = object.SaveToBuffer();
  ASSERT_TRUE(saved);
  CQELImageBuffer* pBuffer = VxTestNewBuffer(32, 16);
  FontDialog holder;
  ICFontDialog* pDialog = holder.GetFontDialog();
  WCHAR face[] = L"Sans";
  const std::vector<Operation> operations = {
      {"GetStringText", [&] { return object.GetStringText(0); }},
      {"OutputBuffer", [&] { return object.OutputBuffer(pBuffer, 1.0f); }},
      {"UpdateOutputSize", [&] { return object.UpdateOutputSize(64, 48); }},
      {"GetOutputSize", [&] { return object.GetOutputSize(); }},
      {"GetCharInfo", [&] { return object.GetCharInfo(0, 0, 1, TITLE_OBJECT_FACE, 0.5f); }},
      {"GetCharBuffer", [&] { return BufferAnswer(object.GetCharBuffer(0, 0, 1, TITLE_OBJECT_FACE, 0.5f)); }},
      {"GetAvailableAnimations", [&] { return object.GetAvailableAnimations(); }},
      {"SetAnimation", [&] { return object.SetAnimation(0, "PATH_NOEFFECT"); }},
      {"GetAnimation", [&] { return object.GetAnimation(0); }},
      {"SaveToBuffer", [&] { return object.SaveToBuffer(); }},
      {"LoadFromBuffer", [&] { return object.LoadFromBuffer(saved); }},
      {"LoadFontsFromDialog", [&] { return BoolAnswer(object.LoadFontsFromDialog(pDialog, 0, 0, 2)); }},
      {"SaveFontsToDialog", [&] { return BoolAnswer(object.SaveFontsToDialog(pDialog, 0, 0)); }},
      {"AddNewString", [&] { return object.AddNewString(face); }},
      {"SetFontStyle", [&] { return object.SetFontStyle(0, 1, 1, 1); }},
      {"SetTextOpacity", [&] { return object.SetTextOpacity(0, 1.0f, 2.0f, 3.0f); }},
      {"SetShadowDistance", [&] { return object.SetShadowDistance(0, 2.0f); }},
      {"SetFontShapeStyle", [&] { return object.SetFontShapeStyle(0, 1, 0); }},
      {"SetFontSize", [&] { return object.SetFontSize(0, 30.0f); }},
      {"SetFontColor", [&] { return object.SetFontColor(0, 0xFF); }},
      {"SetBorderColor", [&] { return object.SetBorderColor(0, 0xFF00); }},
      {"SetFontAttr", [&] { return object.SetFontAttr(0, face, 0); }},
  };
  {
    RunningCall running(object.GetHost());
    EXPECT_EQ(NotRefused(operations), std::vector<std::string>());
  }
  // Once the other call has ended, the same calls run.
  PyObject* size = object.UpdateOutputSize(64, 48);
  EXPECT_EQ(PyLong_AsLong(size), 1);
  Py_XDECREF(size);
  PyObject* loaded = object.LoadFromBuffer(saved);
  EXPECT_EQ(PyLong_AsLong(loaded), 1);
  Py_XDECREF(loaded);
  Py_DECREF(saved);
  VxTestReleaseBuffer(pBuffer);
}

TEST_F(OneCall, TitleTextOperationsAreRefusedWhileAnotherThreadsCallRuns) {
  JexTitleText object;
  ASSERT_EQ(PyLong_AsLong(object.AddNewString(const_cast<WCHAR*>(L"Ab"))), 0);
  PyObject* saved = object.SaveToBuffer();
  ASSERT_TRUE(saved);
  FontAttribute font{};
  font.fHeight = 12.0f;
  const std::vector<Operation> operations = {
      {"GetStringText", [&] { return object.GetStringText(0); }},
      {"GetOutputSize", [&] { return object.GetOutputSize(); }},
      {"GetStringRect", [&] { return object.GetStringRect(0); }},
      {"GetCharacterRect", [&] { return object.GetCharacterRect(0, 0); }},
      {"UpdateOutputSize", [&] { return object.UpdateOutputSize(0, 320, 240); }},
      {"GetStringBuffer", [&] { return BufferAnswer(object.GetStringBuffer(0.5f)); }},
      {"GetCharBuffer", [&] { return BufferAnswer(object.GetCharBuffer(0, 0, 1, TITLE_OBJECT_FACE, 0.5f)); }},
      {"GetCharInfo", [&] { return object.GetCharInfo(0, TITLE_OBJECT_FACE, 0.5f); }},
      {"SaveToBuffer", [&] { return object.SaveToBuffer(); }},
      {"LoadFromBuffer", [&] { return object.LoadFromBuffer(saved); }},
      {"SetFontStyle", [&] { return object.SetFontStyle(0, 1, 1, 1); }},
      {"SetFontShapeStyle", [&] { return object.SetFontShapeStyle(0, 1, 0); }},
      {"SetFontColor", [&] { return object.SetFontColor(0, 0xFF); }},
      {"SetBorderColor", [&] { return object.SetBorderColor(0, 0xFF00); }},
      {"SetFontAttr", [&] { return object.SetFontAttr(0, font); }},
      {"SetFontSize", [&] { return object.SetFontSize(0, 3); }},
      {"SetTextOpacity", [&] { return object.SetTextOpacity(0, 1.0f, 2.0f, 3.0f); }},
      {"SetShadowDistance", [&] { return object.SetShadowDistance(0, 2.0f); }},
      {"AddNewString", [&] { return object.AddNewString(const_cast<WCHAR*>(L"Cd")); }},
      {"DeleteString", [&] { return object.DeleteString(); }},
  };
  {
    RunningCall running(object.GetHost());
    EXPECT_EQ(NotRefused(operations), std::vector<std::string>());
  }
  PyObject* text = object.GetStringText(0);
  ASSERT_TRUE(text);
  EXPECT_STREQ(PyUnicode_AsUTF8(text), "Ab");  // nothing the refused calls asked for was done
  Py_DECREF(text);
  Py_DECREF(saved);
}

TEST_F(OneCall, DestructionWaitsForTheRunningCall) {
  auto* pTemplate = new Qel_JexTemplate();
  auto* pText = new JexTitleText();
  std::atomic<int> destroyed{0};
  {
    RunningCall first(pTemplate->GetHost()), second(pText->GetHost());
    std::thread deleting([&] {
      delete pTemplate;
      ++destroyed;
      delete pText;
      ++destroyed;
    });
    Py_BEGIN_ALLOW_THREADS
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(destroyed.load(), 0);
    first.Release();
    for (int i = 0; i < 10000 && destroyed.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(destroyed.load(), 1);  // the title text object's call still runs
    second.Release();
    deleting.join();
    Py_END_ALLOW_THREADS
  }
  EXPECT_EQ(destroyed.load(), 2);
}

// Runs `loops` calls of `call` on each of two threads (each with the
// interpreter lock while it is not given up); every answer is int 1 or the
// busy error. Gives the number of busy answers.
int TwoThreads(int loops, const std::function<PyObject*()>& one, const std::function<PyObject*()>& other) {
  std::atomic<int> busy{0}, wrong{0};
  auto drive = [&](const std::function<PyObject*()>& call) {
    PyGILState_STATE state = PyGILState_Ensure();
    for (int i = 0; i < loops; ++i) {
      PyObject* result = call();
      const std::string error = TakeError();
      if (!result && error == titles::kBusyText) {
        ++busy;
      } else if (!result || PyLong_AsLong(result) != 1) {
        ++wrong;
      }
      Py_XDECREF(result);
    }
    PyGILState_Release(state);
  };
  Py_BEGIN_ALLOW_THREADS
  std::thread a(drive, one), b(drive, other);
  a.join();
  b.join();
  Py_END_ALLOW_THREADS
  EXPECT_EQ(wrong.load(), 0);
  return busy.load();
}

TEST_F(OneCall, TwoThreadsLoadingAndResizingOneObject) {
  Qel_JexTemplate tmpl;
  Py_XDECREF(tmpl.AddNewString(const_cast<WCHAR*>(L"Title")));
  PyObject* savedTemplate = tmpl.SaveToBuffer();
  ASSERT_TRUE(savedTemplate);
  TwoThreads(
      100, [&] { return tmpl.SetFontSize(0, 20.0f); }, [&] { return tmpl.LoadFromBuffer(savedTemplate); });
  Py_DECREF(savedTemplate);

  JexTitleText text;
  Py_XDECREF(text.AddNewString(const_cast<WCHAR*>(L"Title")));
  PyObject* savedText = text.SaveToBuffer();
  ASSERT_TRUE(savedText);
  TwoThreads(
      100, [&] { return text.SetFontSize(0, 20); }, [&] { return text.LoadFromBuffer(savedText); });
  Py_DECREF(savedText);
}

}  // namespace
