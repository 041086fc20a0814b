// The audio box on the media layer's manual clock: boundaries, loops, the
// end of the file and deliveries to a box that is gone.
#include <Python.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <future>
#include <string>

#include "AudioBox.h"
#include "Interpreter.h"
#include "platform/media/tests/MediaFixtures.h"

namespace {

std::wstring Wav(const std::string& name, double seconds) {
  std::string path = std::string(::testing::TempDir()) + "/box_" + std::to_string(::getpid()) + "_" + name;
  EXPECT_TRUE(vxmedia_test::WriteWav(path, 8000, 1, std::vector<int16_t>(std::lround(seconds * 8000), 500)));
  return std::wstring(path.begin(), path.end());
}

// Waits, without the interpreter lock, until what the main queue held has
// run (twice: deliveries may post more).
void Drain() {
  PyAutoUnlock unlocked;
  vxmedia_test::DrainMainQueue();
}

// A callable that deletes the box in `g_pBoxToDelete`.
AudioBox* g_pBoxToDelete = nullptr;
PyObject* DeleteBox(PyObject*, PyObject*) {
  delete g_pBoxToDelete;
  g_pBoxToDelete = nullptr;
  Py_RETURN_NONE;
}
PyMethodDef kDeleteBox = {"delete_box", DeleteBox, METH_VARARGS, nullptr};

class AudioBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<vxmedia::ManualPlayerClock>();
    vxmedia::SetDefaultPlayerClock(clock);
    events = PyList_New(0);
    PyObject* make = retouch_module_test::Eval("lambda l: (lambda *a: l.append(a[0]))");
    ASSERT_TRUE(make);
    callable = PyObject_CallFunctionObjArgs(make, events, nullptr);
    Py_DECREF(make);
  }
  void TearDown() override {
    Py_XDECREF(callable);
    Py_XDECREF(events);
    vxmedia::SetDefaultPlayerClock(nullptr);
  }
  int Count(const char* name) {
    int n = 0;
    for (Py_ssize_t i = 0; i < PyList_Size(events); ++i) {
      PyObject* item = PyList_GetItem(events, i);
      if (PyUnicode_Check(item) && std::string(PyUnicode_AsUTF8(item)) == name) ++n;
    }
    return n;
  }

  std::shared_ptr<vxmedia::ManualPlayerClock> clock;
  PyObject* events = nullptr;
  PyObject* callable = nullptr;
};

TEST_F(AudioBoxTest, LoopsAtTheLastWholeSecond) {
  AudioBox box;
  box.SetCallback(callable);
  ASSERT_TRUE(box.Open(Wav("long.wav", 3.7).c_str()));
  EXPECT_EQ(Count("OpenOK"), 1);
  box.SetLoop(true);
  box.Play();
  clock->Advance(2.9);
  Drain();
  EXPECT_EQ(Count("Repeat"), 0);
  clock->Advance(0.1);
  Drain();
  EXPECT_EQ(Count("Repeat"), 1);
  EXPECT_EQ(box.GetRepeatCount(), 1);
  EXPECT_FLOAT_EQ(box.GetPos(), 0.0f);
  for (int i = 0; i < 2; ++i) {
    clock->Advance(3.0);
    Drain();
  }
  EXPECT_EQ(box.GetRepeatCount(), 3);
  EXPECT_EQ(Count("Complete"), 0);
  ASSERT_TRUE(box.Open(Wav("again.wav", 3.7).c_str()));
  EXPECT_EQ(box.GetRepeatCount(), 0);
  EXPECT_TRUE(box.GetLoop());
}

TEST_F(AudioBoxTest, WithoutLoopCompletesAndPlaysToTheEnd) {
  AudioBox box;
  box.SetCallback(callable);
  ASSERT_TRUE(box.Open(Wav("long.wav", 3.7).c_str()));
  box.Play();
  clock->Advance(3.0);
  Drain();
  EXPECT_EQ(Count("Complete"), 1);
  EXPECT_FLOAT_EQ(box.GetPos(), 3.0f);
  clock->Advance(1.0);
  Drain();
  EXPECT_FLOAT_EQ(box.GetPos(), 3.7f);
  EXPECT_EQ(Count("Repeat"), 0);
}

TEST_F(AudioBoxTest, ShortFileHasItsBoundaryAtZero) {
  AudioBox box;
  box.SetCallback(callable);
  ASSERT_TRUE(box.Open(Wav("short.wav", 0.6).c_str()));
  box.SetLoop(true);
  box.Play();
  clock->Advance(1.0);
  Drain();
  EXPECT_EQ(box.GetRepeatCount(), 0);  // playback starts at the boundary: never passed
  EXPECT_FLOAT_EQ(box.GetPos(), 0.6f);
}

TEST_F(AudioBoxTest, NoDeliveryReachesADestroyedBox) {
  auto box = std::make_unique<AudioBox>();
  box->SetCallback(callable);
  ASSERT_TRUE(box->Open(Wav("long.wav", 3.7).c_str()));
  box->SetLoop(true);
  box->Play();
  clock->Advance(3.0);  // the boundary's delivery is queued
  box.reset();
  Drain();
  EXPECT_EQ(Count("Repeat"), 0);
}

// The callable deletes the box when it hears Open's answer: Open answers,
// and lets go of nothing of the box after.
TEST_F(AudioBoxTest, CallableDeletesTheBoxOnOpensAnswer) {
  PyObject* deleter = PyCFunction_New(&kDeleteBox, nullptr);
  ASSERT_TRUE(deleter);
  for (const bool good : {true, false}) {
    const std::wstring path = good ? Wav("answer.wav", 0.6) : L"/nonexistent/missing.wav";
    AudioBox* box = g_pBoxToDelete = new AudioBox;
    box->SetCallback(deleter);
    EXPECT_EQ(box->Open(path.c_str()), good);
    EXPECT_EQ(g_pBoxToDelete, nullptr) << good;
  }
  Py_DECREF(deleter);
}

}  // namespace
