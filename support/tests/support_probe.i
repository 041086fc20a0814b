// Drives the callback holder and the lock guards from scripts: native
// threads call script callables while the calling thread waits unlocked.
%include "project.i"

%{
#include <Python.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/PyCallback.h"

struct SupportThing {
  int value;
};
static SupportThing g_thing = {42};

namespace {

bool HoldsLock() { return PyGILState_Check() != 0; }

// Runs `work` on a new native thread and waits for it with the lock given up.
template <typename Work>
void OnNativeThread(Work work) {
  PyAutoUnlock unlock;
  std::thread worker(work);
  worker.join();
}

}  // namespace
%}

struct SupportThing {
  int value;
};

%inline %{
// The answer of one call with one integer argument, made from a native thread.
long SupportProbe_LongFromThread(PyObject* callable, int value) {
  PyCallback callback;
  callback.SetCallback(callable);
  long result = -12345;
  OnNativeThread([&] { result = callback.CallBackAsLong("i", value); });
  return result;
}

// Sum of every answer when `threads` native threads call `calls` times each.
long SupportProbe_ManyThreads(PyObject* callable, int threads, int calls) {
  PyCallback callback;
  callback.SetCallback(callable);
  std::atomic<long> sum{0};
  {
    PyAutoUnlock unlock;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        for (int i = 0; i < calls; ++i) sum += callback.CallBackAsLong("ii", t, i);
      });
    }
    for (auto& w : workers) w.join();
  }
  return sum;
}

// A native thread calls the holder `calls` times while the calling thread
// sets it to None and back to `callable` as often, giving the lock up
// between the two: each call reaches the callable or nothing. The calls
// that reached it.
long SupportProbe_CallsWhileReplaced(PyObject* callable, int calls) {
  PyCallback callback;
  callback.SetCallback(callable);
  std::atomic<long> reached{0};
  std::atomic<bool> started{false};
  std::thread worker;
  {
    PyAutoUnlock unlock;
    worker = std::thread([&] {
      started = true;
      for (int i = 0; i < calls; ++i) reached += callback.CallBackAsLong("i", i);
    });
    while (!started) std::this_thread::yield();
  }
  for (int i = 0; i < calls; ++i) {
    callback.SetCallback(Py_None);
    {
      PyAutoUnlock unlock;
      std::this_thread::yield();
    }
    callback.SetCallback(callable);
    PyAutoUnlock unlock;
    std::this_thread::yield();
  }
  {
    PyAutoUnlock unlock;
    worker.join();
  }
  return reached;
}

// Calls with each kind of format, in order: one letter, two letters, null, empty.
void SupportProbe_Formats(PyObject* callable) {
  PyCallback callback;
  callback.SetCallback(callable);
  callback.CallBack("i", 5);
  callback.CallBack("ii", 1, 2);
  callback.CallBack(nullptr);
  callback.CallBack("");
  callback.CallBack("(s)", "text");
}

// Each conversion of the same callable's answer, made on the calling thread.
PyObject* SupportProbe_Answers(PyObject* callable) {
  PyCallback callback;
  callback.SetCallback(callable);
  const std::string text = callback.CallBackAsString(nullptr);
  const std::wstring wide = callback.CallBackAsUnicode(nullptr);
  const double real = callback.CallBackAsDouble(nullptr);
  const long whole = callback.CallBackAsLong(nullptr);
  PyObject* object = callback.CallBackAsObject(nullptr);
  if (!object) {
    object = Py_None;
    Py_INCREF(object);
  }
  const int pending = PyErr_Occurred() ? 1 : 0;
  return Py_BuildValue("(y#u#dliN)", text.data(), Py_ssize_t(text.size()), wide.data(),
                       Py_ssize_t(wide.size()), real, whole, pending, object);
}

// Calls after the holder was set to None: none may reach the callable.
PyObject* SupportProbe_AfterNone(PyObject* callable) {
  PyCallback callback;
  callback.SetCallback(callable);
  callback.SetCallback(Py_None);
  callback.CallBack("i", 1);
  const long whole = callback.CallBackAsLong("i", 2);
  const std::string text = callback.CallBackAsString("i", 3);
  PyObject* object = callback.CallBackAsObject("i", 4);
  return Py_BuildValue("(ly#O)", whole, text.data(), Py_ssize_t(text.size()),
                       object ? object : Py_None);
}

// What the guards see: [held at start, held inside an unlock, held inside a
// nested unlock, held on a native thread, held there inside its own unlock,
// held there under a lock, held after all].
PyObject* SupportProbe_Guards() {
  std::vector<int> seen;
  seen.push_back(HoldsLock());
  {
    PyAutoUnlock outer;
    seen.push_back(HoldsLock());
    {
      PyAutoUnlock inner;
      seen.push_back(HoldsLock());
    }
    std::thread native([&] {
      seen.push_back(HoldsLock());
      {
        PyAutoUnlock nothing;
        seen.push_back(HoldsLock());
      }
      PyAutoLock lock;
      seen.push_back(HoldsLock());
    });
    native.join();
  }
  seen.push_back(HoldsLock());
  PyObject* list = PyList_New(0);
  for (int v : seen) {
    PyObject* item = PyLong_FromLong(v);
    PyList_Append(list, item);
    Py_DECREF(item);
  }
  return list;
}

// -1: not a wrapper; 0: None; 1: the probe's own record; 2: another pointer.
int SupportProbe_ConvertPtr(PyObject* obj) {
  void* ptr = &g_thing;
  if (!__PyConvertPtr(obj, ptr)) return ptr == &g_thing ? -1 : -2;
  if (!ptr) return 0;
  return ptr == &g_thing ? 1 : 2;
}

SupportThing* SupportProbe_Thing() { return &g_thing; }
%}
