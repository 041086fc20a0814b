// Two threads on one selection object, each taking the interpreter lock as a
// script thread holds it: the mask conversion gives it up while it reads the
// mask. One call runs at a time (an overlapping one answers E_FAIL or None)
// and a deletion waits for the running conversion. Run under the thread
// sanitizer with the other threaded tests.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PySelectionKit.h"
#include "ScriptThreads.h"

namespace {

constexpr int kWidth = 600, kHeight = 400;

using vxtest::ScriptThread;

// A kit without its plug-ins (none lies beside a test program): the mask
// conversions need neither.
PySelectionKit* NewKit() {
  testing::internal::CaptureStdout();
  auto* kit = new PySelectionKit;
  testing::internal::GetCapturedStdout();
  return kit;
}

// A 1-byte mask with stripes `step` pixels apart.
CQELImageBuffer* Stripes(int step) {
  auto* mask = new CQELImageBuffer;
  EXPECT_TRUE(mask->Allocate(kWidth, kHeight, 1));
  void* data = nullptr;
  uint w = 0, h = 0;
  mask->Lock(data, w, h);
  for (int64_t i = 0; i < int64_t(kWidth) * kHeight; ++i)
    static_cast<uint8_t*>(data)[i] = (i % kWidth) % step < step / 2 ? 255 : 0;
  mask->Unlock();
  return mask;
}

// Whether another thread's call runs on the kit: clearing a lasso without
// points answers S_OK, E_FAIL only while the kit is busy.
bool Busy(PySelectionKit& kit) { return kit.BasicLasso_ClearSelection() == E_FAIL; }

// 1 for `expected`, 0 for None; -1 for anything else.
int Answer(PyObject* result, PyObject* expected) {
  if (!result || result == Py_None) {
    Py_XDECREF(result);
    return PyErr_Occurred() ? -1 : 0;
  }
  const int same = PyObject_RichCompareBool(result, expected, Py_EQ);
  Py_DECREF(result);
  return same == 1 ? 1 : -1;
}

TEST(SelectionThreads, TwoConversionsOnOneObject) {
  PySelectionKit* kit = NewKit();
  CQELImageBuffer* masks[2] = {Stripes(10), Stripes(26)};
  PyObject* alone[2] = {kit->Selection_MaskToPoint(masks[0], true), kit->Selection_MaskToPoint(masks[1], false)};
  ASSERT_TRUE(alone[0] && alone[1]);
  std::atomic<int> wrong{0};
  Py_BEGIN_ALLOW_THREADS std::thread threads[2];
  for (int t = 0; t < 2; ++t)
    threads[t] = std::thread([&, t] {
      ScriptThread script;
      for (int i = 0; i < 10; ++i)
        if (Answer(kit->Selection_MaskToPoint(masks[t], t == 0), alone[t]) < 0) ++wrong;
    });
  for (std::thread& thread : threads) thread.join();
  Py_END_ALLOW_THREADS
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Answer(kit->Selection_MaskToPoint(masks[0], true), alone[0]), 1);
  delete kit;
  for (int t = 0; t < 2; ++t) {
    Py_DECREF(alone[t]);
    masks[t]->Release();
  }
}

// The mask's own lock, taken here as a script may between its calls, keeps
// the conversion inside the object: other calls are refused meanwhile, and
// the deletion waits until the conversion is done.
TEST(SelectionThreads, CallsAndDeletionWhileAConversionWaitsForItsMask) {
  PySelectionKit* kit = NewKit();
  CQELImageBuffer* mask = Stripes(10);
  PyObject* alone = kit->Selection_MaskToPoint(mask, true);
  ASSERT_NE(alone, nullptr);
  void* data = nullptr;
  uint w = 0, h = 0;
  ASSERT_TRUE(mask->Lock(data, w, h));
  std::atomic<int> answer{-2};
  // The probe below is a call of its own: a conversion that came while it
  // ran was refused, and is asked again until it is inside.
  std::thread worker([&] {
    ScriptThread script;
    for (int i = 0; i < 10000; ++i) {
      answer = Answer(kit->Selection_MaskToPoint(mask, true), alone);
      if (answer.load() != 0) break;  // the answer, or a wrong one (-1)
      vxtest::LetOthersRun();
    }
  });
  EXPECT_TRUE(vxtest::AwaitBusy([&] { return Busy(*kit); }));
  EXPECT_EQ(kit->Uninitialize(), E_FAIL);
  EXPECT_EQ(kit->Manual_Initialize(nullptr, 4, 4), E_FAIL);
  CQELImageBuffer* other = Stripes(4);
  EXPECT_EQ(kit->Selection_MaskToPoint(other, false), nullptr);
  other->Release();
  EXPECT_TRUE(vxtest::DeletionWaited([&] { delete kit; }, [&] { mask->Unlock(); }, worker));
  EXPECT_EQ(answer.load(), 1);
  Py_DECREF(alone);
  mask->Release();
}

TEST(SelectionThreads, DeletionWaitsForTheRunningConversion) {
  PySelectionKit* kit = NewKit();
  CQELImageBuffer* mask = Stripes(10);
  PyObject* alone = kit->Selection_MaskToPoint(mask, true);
  ASSERT_NE(alone, nullptr);
  std::atomic<bool> deleting{false};
  std::atomic<int> wrong{0};
  std::thread worker([&] {
    ScriptThread script;
    // The flag is read with the interpreter lock held, and set under it
    // before the deletion gives it up: no conversion starts after it.
    while (!deleting) {
      const int answer = Answer(kit->Selection_MaskToPoint(mask, true), alone);
      if (answer < 0) ++wrong;
      // A refused call keeps the interpreter lock: give it up, as the
      // interpreter makes a script thread do, for the call that refused it
      // (the busy probe gives it up inside and needs it back to end).
      if (answer == 0) vxtest::LetOthersRun();
    }
  });
  vxtest::DeleteWhileBusy([&] { return Busy(*kit); }, deleting, [&] { delete kit; }, worker);
  EXPECT_EQ(wrong.load(), 0);
  Py_DECREF(alone);
  mask->Release();
}

}  // namespace
