#include "PySystemProbe.h"

#include <Python.h>
#include <cxxabi.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/PowerAssertion.h"
#include "platform/SystemLog.h"
#include "support/CocoaHelper.h"
#include "support/DebugLog.h"

namespace systemprobe {
namespace {

std::mutex g_seamMutex;
StatvfsFn g_pfnStatvfs = nullptr;
std::function<void()> g_walkStartHook;

int CallStatvfs(const char* path, struct statvfs* out) {
  StatvfsFn fn;
  {
    std::lock_guard<std::mutex> lock(g_seamMutex);
    fn = g_pfnStatvfs;
  }
  return fn ? fn(path, out) : statvfs(path, out);
}

void CallWalkStartHook() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(g_seamMutex);
    hook = g_walkStartHook;
  }
  if (hook) hook();
}

constexpr const char* kAssertionName = "[Miravel] DisableSuspend";
constexpr const char* kAssertionType = "NoDisplaySleepAssertion";

}  // namespace

void SetStatvfsForTest(StatvfsFn fn) {
  std::lock_guard<std::mutex> lock(g_seamMutex);
  g_pfnStatvfs = fn;
}

void SetWalkStartHookForTest(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(g_seamMutex);
  g_walkStartHook = std::move(hook);
}

}  // namespace systemprobe

namespace {

// The objects that started a walk; read and changed under the interpreter
// lock.
std::set<PySystemProbe*>& WalkingProbes() {
  static auto* s_pProbes = new std::set<PySystemProbe*>();
  return *s_pProbes;
}

}  // namespace

PySystemProbe::PySystemProbe()
    : m_bParseRunning(false), m_bStopParse(false), m_bSuspendEnabled(true), m_nAssertionID(0) {
  dprintf("[PySystemProbe][Constructor]");
}

PySystemProbe::~PySystemProbe() {
  dprintf("[PySystemProbe][Destructor]");
  // A walk still running would use this object after it is gone.
  WalkingProbes().erase(this);
  StopWalks();
  // The base drops the callable; a held power assertion stays held.
}

void PySystemProbe::StopWalks() {
  m_bClosing = true;
  m_bStopParse = true;
  // Taken out of the list under the interpreter lock: while the joins give
  // it up, another thread's call (a walk asked for at exit) may join the
  // finished ones or add one.
  std::vector<WalkThread> walks = std::move(m_vWalks);
  m_vWalks.clear();
  // The thread may be waiting for the interpreter lock to send an event.
  PyAutoUnlock unlock;
  for (WalkThread& walk : walks) {
    if (walk.thread.joinable()) walk.thread.join();
  }
}

PyObject* PySystemProbe::StopEveryWalk(PyObject*, PyObject*) {
  std::set<PySystemProbe*>& probes = WalkingProbes();
  while (!probes.empty()) {
    PySystemProbe* pProbe = *probes.begin();
    probes.erase(probes.begin());
    pProbe->StopWalks();
  }
  Py_RETURN_NONE;
}

void PySystemProbe::StopWalksAtExit() {
  static bool s_bRegistered = false;
  if (s_bRegistered) return;
  static PyMethodDef s_def = {"stop_every_walk", &PySystemProbe::StopEveryWalk, METH_NOARGS, nullptr};
  PyObject* pFunction = PyCFunction_New(&s_def, nullptr);
  PyObject* pAtExit = pFunction ? PyImport_ImportModule("atexit") : nullptr;
  PyObject* pResult = pAtExit ? PyObject_CallMethod(pAtExit, "register", "O", pFunction) : nullptr;
  if (pResult)
    s_bRegistered = true;
  else
    PyErr_Clear();
  Py_XDECREF(pResult);
  Py_XDECREF(pAtExit);
  Py_XDECREF(pFunction);
}

int PySystemProbe::SetSystemProbeCallback(PyObject* pCallable) {
  SetCallback(pCallable);
  return 1;
}

PyObject* PySystemProbe::GetAvailableDiskSpaceMB(const wchar_t* wszPath) {
  const std::string path = convertWideCharStringToCppStdString(wszPath);
  struct statvfs info = {};
  int rc;
  int error = 0;
  {
    PyAutoUnlock unlock;
    rc = systemprobe::CallStatvfs(path.c_str(), &info);
    if (rc != 0) error = errno;
  }
  if (rc != 0) {
    vxsys::SystemLog(std::string("[GetAvailableDiskSpaceMB] attributesOfFileSystemForPath error. error = ") +
                     std::strerror(error));
    Py_RETURN_NONE;
  }
  const int64_t freeBytes = static_cast<int64_t>(static_cast<uint64_t>(info.f_bavail) * info.f_frsize);
  return PyLong_FromLong(static_cast<int32_t>(freeBytes / 1048576));
}

int PySystemProbe::ParseFolderList(const wchar_t* wszPath) {
  // Once the walks were stopped (the interpreter exits), none starts again.
  if (m_bParseRunning || m_bClosing) return 0;
  JoinFinishedWalks();
  // Another thread's call may have started a walk while the joins gave the
  // lock up.
  if (m_bParseRunning) return 0;
  m_strParsePath = wszPath ? wszPath : L"";
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Set before the thread starts: a walk that ends at once clears it after.
  m_bParseRunning = true;
  try {
    m_vWalks.push_back(WalkThread{std::thread(&PySystemProbe::WalkThreadMain, this, m_strParsePath, done), done});
    WalkingProbes().insert(this);
  } catch (const std::system_error& e) {
    m_bParseRunning = false;
    dprintf(L"[PySystemProbe] ::ParseFolderList (err : %d)", e.code().value());
    return 0;
  } catch (const std::bad_alloc&) {
    m_bParseRunning = false;
    dprintf(L"[PySystemProbe] ::ParseFolderList (err : %d)", ENOMEM);
    return 0;
  }
  StopWalksAtExit();
  return 1;
}

void PySystemProbe::JoinFinishedWalks() {
  // Taken out of the list under the interpreter lock, so that no other
  // call meets them, then joined with the lock given up: a thread that is
  // ending may still need it, and so may a delete waiting for this call.
  std::vector<WalkThread> finished;
  for (auto it = m_vWalks.begin(); it != m_vWalks.end();) {
    if (*it->done) {
      finished.push_back(std::move(*it));
      it = m_vWalks.erase(it);
    } else {
      ++it;  // still running after a script cleared the flag: joined later
    }
  }
  if (finished.empty()) return;
  PyAutoUnlock unlock;
  for (WalkThread& walk : finished) walk.thread.join();
}

void PySystemProbe::WalkThreadMain(std::wstring root, std::shared_ptr<std::atomic<bool>> done) {
  try {
    m_bStopParse = false;
    systemprobe::CallWalkStartHook();
    Walk(root);
    CallBack("(s)", "Parse_Folder_Complete");
  } catch (abi::__forced_unwind&) {
    // The thread is being ended (the interpreter ends a thread that asks for
    // its lock after it was finalised): the unwind must go on.
    throw;
  } catch (...) {
    // Nothing else escapes a thread.
  }
  m_bParseRunning = false;
  *done = true;
}

void PySystemProbe::ParseFolder(const wchar_t* wszPath) {
  Walk(wszPath ? std::wstring(wszPath) : std::wstring());
}

void PySystemProbe::Walk(const std::wstring& root) {
  if (m_bStopParse || m_bClosing) return;
  std::string base = convertWideCharStringToCppStdString(root.c_str());
  if (base.empty() || base.back() != '/') base += '/';
  systemprobe::WalkFolders(base, [this] { return m_bStopParse || m_bClosing; }, [&](const std::string& relative) {
    CallBack("(ss)", "ParseFolder", (base + relative).c_str());
  });
}

void PySystemProbe::StopParseFolderThread() { m_bStopParse = true; }

void PySystemProbe::DisableSuspend() {
  if (!m_bSuspendEnabled) return;
  int descriptor = -1;
  bool ok;
  {
    PyAutoUnlock unlock;
    ok = vxpower::PowerAssertion::Create(systemprobe::kAssertionName, systemprobe::kAssertionType, &descriptor,
                                         nullptr);
  }
  if (!ok) return;
  m_nAssertionID = descriptor;
  m_bSuspendEnabled = false;
  dprintf("[PySystemProbe] Success to DisableSuspend");
}

void PySystemProbe::RestoreSuspend() {
  if (m_bSuspendEnabled) return;
  if (!vxpower::PowerAssertion::Release(m_nAssertionID)) return;
  m_nAssertionID = 0;
  m_bSuspendEnabled = true;
  dprintf("[PySystemProbe] Success to RestoreSuspend");
}

bool PySystemProbe::SupportOpenCL() {
  unsigned count;
  {
    PyAutoUnlock unlock;
    count = systemprobe::GpuDeviceCount();
  }
  return count != 0;
}

extern "C" unsigned PySystemProbe_GetOpenCLDeviceCount() { return systemprobe::AllDeviceCount(); }
