// Two script threads editing two text contexts of one layer object against
// the staged engine: each picks its context and inserts under the scripts'
// own lock (taken without the interpreter lock, as a script's lock is), the
// interpreter lock given up around each engine call. Run under the thread
// sanitizer with the other threaded tests.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "Interpreter.h"
#include "PyCanvasStack.h"

namespace {

constexpr unsigned int kRounds = 1000;

TEST(LayerModuleEditorThreads, TwoContextsEditedFromTwoThreads) {
  // The loader looks in the working folder's Kernel/Photo first.
  ASSERT_EQ(chdir(VX_TEST_APP_DIR), 0);
  PyCanvasStack canvas;
  ASSERT_NE(canvas.Editor(), nullptr);
  void* contexts[2] = {canvas.CreateContext(), canvas.CreateContext()};
  ASSERT_NE(contexts[0], nullptr);
  ASSERT_NE(contexts[1], nullptr);
  std::mutex scriptLock;
  HRESULT failures[2] = {S_OK, S_OK};
  auto edit = [&](int n) {
    const PyGILState_STATE state = PyGILState_Ensure();
    Dorvik::GlyphAttributes glyph;
    glyph.size = 24.0f;
    glyph.foreground_color = Dorvik::Color{255, 255, 255, 255};
    glyph.name = L"Liberation Sans";
    for (unsigned int i = 0; i < kRounds; ++i) {
      Py_BEGIN_ALLOW_THREADS scriptLock.lock();
      Py_END_ALLOW_THREADS
      HRESULT hr = canvas.SetContext(contexts[n]);
      if (hr >= 0) hr = canvas.Insert(&glyph, n ? L"b" : L"a");
      if (hr < 0) failures[n] = hr;
      scriptLock.unlock();
    }
    PyGILState_Release(state);
  };
  Py_BEGIN_ALLOW_THREADS std::thread first(edit, 0);
  std::thread second(edit, 1);
  first.join();
  second.join();
  Py_END_ALLOW_THREADS
  EXPECT_EQ(failures[0], S_OK);
  EXPECT_EQ(failures[1], S_OK);
  EXPECT_EQ(canvas.GetTextLength(contexts[0]), kRounds);
  EXPECT_EQ(canvas.GetTextLength(contexts[1]), kRounds);
  EXPECT_EQ(canvas.ReleaseContext(contexts[0]), S_OK);
  EXPECT_EQ(canvas.ReleaseContext(contexts[1]), S_OK);
}

}  // namespace
