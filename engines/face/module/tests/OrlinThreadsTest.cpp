// The agent against the engine stand-in with callbacks arriving on the
// engine's threads (also under ThreadSanitizer): destruction while a thread
// delivers progress packs, and two pixel requests for one path at once. And
// against the engine itself: a batch guess, the interpreter lock given up,
// beside group queries on another script thread, and the settings the
// engine's threads read beside the calls that set them.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "OrlinAgent.h"
#include "ScriptThreads.h"
#include "buffers/QELImageBuffer.h"

namespace orlin_threads_test {

typedef HRESULT (*ObjectFn)(const VxInterfaceId*, void**);

// The agent bound to a freshly loaded engine (by default the stand-in), as
// Init leaves it (the test program lies outside the application tree, so
// the test opens the engine and Init runs the registration steps on the
// object it finds).
struct BoundAgent {
  OrlinAgent* agent = new OrlinAgent();
  void* lib = nullptr;

  explicit BoundAgent(const char* engine = FAKE_SELVAN, const char* database = "/tmp/orlin-threads-db") {
    lib = dlopen(engine, RTLD_LAZY | RTLD_LOCAL);
    if (!lib) return;
    agent->m_hSelvanLib = dlopen(engine, RTLD_LAZY | RTLD_LOCAL);  // the agent's own reference
    void* object = nullptr;
    reinterpret_cast<ObjectFn>(dlsym(lib, "SV_CreateObject"))(&CLSID_FaceRecog, &object);
    agent->m_pFaceRecog = static_cast<IFaceRecog*>(object);
    PyObject* folder = PyUnicode_FromString(database);
    EXPECT_TRUE(agent->Init(folder));
    Py_DECREF(folder);
  }
  ~BoundAgent() {
    delete agent;
    if (lib) dlclose(lib);
  }
  template <class Fn>
  Fn Export(const char* name) {
    return reinterpret_cast<Fn>(dlsym(lib, name));
  }
};

// Counts the packs the script callable saw.
int g_packs = 0;
PyObject* CountPack(PyObject*, PyObject*) {
  ++g_packs;
  Py_RETURN_NONE;
}
PyMethodDef g_countPack = {"count_pack", CountPack, METH_VARARGS, nullptr};

TEST(OrlinAgentThreads, DestructionWhileEngineThreadDeliversProgress) {
  BoundAgent bound;
  ASSERT_NE(nullptr, bound.lib);
  PyObject* callable = PyCFunction_New(&g_countPack, nullptr);
  ASSERT_TRUE(bound.agent->SetProgressCallback(callable));
  Py_DECREF(callable);
  {
    // The stand-in returns once its thread delivered a pack, which needs
    // the interpreter lock.
    PyAutoUnlock unlock;
    ASSERT_EQ(1, bound.Export<int (*)()>("FakeSelvan_StartProgress")());
  }
  // The thread still delivers while the agent is destroyed.
  delete bound.agent;
  bound.agent = nullptr;
  EXPECT_GT(g_packs, 0);
}

// The pixel callable: waits until both requests are in progress (with the
// interpreter lock given up), then fills its request with a colour of its
// own through FillSelvanBuffer.
OrlinAgent* g_agent = nullptr;
std::mutex g_waitLock;
std::condition_variable g_waitChanged;
int g_waiting = 0;
unsigned char g_nextColour = 0x40;

PyObject* GivePixels(PyObject*, PyObject* args) {
  const char* path = nullptr;
  unsigned int width = 0, height = 0, stride = 0;
  if (!PyArg_ParseTuple(args, "sIII", &path, &width, &height, &stride)) return nullptr;
  unsigned char colour = 0;
  {
    PyAutoUnlock unlock;
    std::unique_lock<std::mutex> lock(g_waitLock);
    colour = g_nextColour;
    g_nextColour = static_cast<unsigned char>(g_nextColour + 0x40);
    ++g_waiting;
    g_waitChanged.notify_all();
    g_waitChanged.wait(lock, [] { return g_waiting >= 2; });
  }
  CQELImageBuffer* buffer = new CQELImageBuffer();
  bool filled = buffer->Allocate(width, height, 4);
  if (filled) {
    std::memset(buffer->GetData(), colour, static_cast<size_t>(width) * height * 4);
    std::vector<wchar_t> wide(std::strlen(path) + 1);
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<unsigned char>(path[i]);
    filled = g_agent->FillSelvanBuffer(buffer, static_cast<int>(width), static_cast<int>(height),
                                       static_cast<int>(stride), 1, wide.data());
  }
  buffer->Release();
  return PyBool_FromLong(filled);
}
PyMethodDef g_givePixels = {"give_pixels", GivePixels, METH_VARARGS, nullptr};

TEST(OrlinAgentThreads, TwoRequestsForOnePathKeepTheirBuffers) {
  BoundAgent bound;
  ASSERT_NE(nullptr, bound.lib);
  g_agent = bound.agent;
  PyObject* callable = PyCFunction_New(&g_givePixels, nullptr);
  ASSERT_TRUE(bound.agent->SetGetImgBufCallback(callable));
  Py_DECREF(callable);
  unsigned char first[24] = {};
  unsigned char second[24] = {};
  int answered = 0;
  {
    PyAutoUnlock unlock;
    answered = bound.Export<int (*)(const char*, unsigned char*, unsigned char*, uint32_t, uint32_t, uint32_t)>(
        "FakeSelvan_RequestImageTwice")("/p/a.jpg", first, second, 4, 2, 12);
  }
  EXPECT_EQ(3, answered);
  const std::set<unsigned char> a(first, first + 24);
  const std::set<unsigned char> b(second, second + 24);
  ASSERT_EQ(1u, a.size());
  ASSERT_EQ(1u, b.size());
  EXPECT_NE(*a.begin(), *b.begin());
  EXPECT_TRUE(bound.agent->m_pMapSelvanBuffer.empty());
  g_agent = nullptr;
}

// The engine's receive-group record is what a batch guess sets and
// restores and what the group queries save, set and read: a script thread
// queries groups while another's batch guesses run with the interpreter lock
// given up. On an empty database every guess answers true and every query
// an empty list.
TEST(OrlinAgentThreads, GroupQueriesBesideBatchGuesses) {
  char folder[] = "/tmp/orlin-guess-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  {
    BoundAgent bound(SELVAN, folder);
    ASSERT_NE(nullptr, bound.lib) << dlerror();
    OrlinAgent& agent = *bound.agent;
    int refused = 0, odd = 0;
    std::thread guesses([&] {
      vxtest::ScriptThread script;
      for (int i = 0; i < 40; ++i)
        if (!agent.BatchGuess()) ++refused;
    });
    std::thread queries([&] {
      vxtest::ScriptThread script;
      for (int i = 0; i < 200; ++i) {
        PyObject* groups = agent.QueryGroups(FR_GroupAll);
        if (!groups || !PyList_Check(groups) || PyList_Size(groups) != 0) ++odd;
        Py_XDECREF(groups);
        vxtest::LetOthersRun(std::chrono::microseconds(50));
      }
    });
    Py_BEGIN_ALLOW_THREADS guesses.join();
    queries.join();
    Py_END_ALLOW_THREADS
    EXPECT_EQ(0, refused);
    EXPECT_EQ(0, odd);
  }
  std::string remove = std::string("rm -rf ") + folder;
  EXPECT_EQ(0, system(remove.c_str()));
}

// The settings the engine's own work reads while the host sets them: a
// script thread sets the batch group counts and registers the notify
// callback with its context again (as a second Init does), while another
// runs analyses of the empty queue, each ending with a notification on the
// analysis thread, and batch guesses, which read the counts.
std::atomic<int> g_ends{0};
void CountEnd(void* context, const FR_NotifyCommand& command) {
  if (context == &g_ends && command.nCommand == FR_CMD_ANALYZE_FINISH) ++g_ends;
}

TEST(OrlinAgentThreads, SettingsBesideAnalysesAndBatchGuesses) {
  char folder[] = "/tmp/orlin-settings-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  {
    BoundAgent bound(SELVAN, folder);
    ASSERT_NE(nullptr, bound.lib) << dlerror();
    OrlinAgent& agent = *bound.agent;
    IFaceRecog& engine = *agent.m_pFaceRecog;
    ASSERT_EQ(S_OK, engine.SetCallbackNotify(&CountEnd));
    ASSERT_EQ(S_OK, engine.SetCallbackContext(&g_ends));
    g_ends = 0;
    int refused = 0, started = 0;
    std::thread settings([&] {
      vxtest::ScriptThread script;
      for (int i = 0; i < 100; ++i) {
        if (!agent.SetBatchGroupCnt(i % 8, i % 8 + 4)) ++refused;
        if (engine.SetCallbackNotify(&CountEnd) != S_OK || engine.SetCallbackContext(&g_ends) != S_OK) ++refused;
        vxtest::LetOthersRun(std::chrono::microseconds(50));
      }
    });
    std::thread work([&] {
      vxtest::ScriptThread script;
      for (int i = 0; i < 10; ++i) {
        if (agent.StartAnalyze()) ++started;
        while (agent.IsRunning()) vxtest::LetOthersRun(std::chrono::milliseconds(1));
        if (!agent.BatchGuess()) ++refused;
      }
    });
    Py_BEGIN_ALLOW_THREADS settings.join();
    work.join();
    Py_END_ALLOW_THREADS
    EXPECT_EQ(0, refused);
    EXPECT_EQ(10, started);
    EXPECT_EQ(started, g_ends.load());
  }
  std::string remove = std::string("rm -rf ") + folder;
  EXPECT_EQ(0, system(remove.c_str()));
}

}  // namespace orlin_threads_test
