// The system probe object of _PySystemProbe: free disk space, a background
// walk that reports every sub-folder of a tree, a keep-awake switch and the
// OpenCL GPU probe, plus the other platform's operations as fixed answers.
#pragma once

#include <sys/statvfs.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/PyCallback.h"

typedef struct _object PyObject;
#include "definitions/VxBaseTypes.h"

class PySystemProbe : public PyCallback {
 public:
  PySystemProbe();
  virtual ~PySystemProbe();

  int SetSystemProbeCallback(PyObject* pCallable);
  PyObject* GetAvailableDiskSpaceMB(const WCHAR* wszPath);
  int ParseFolderList(const WCHAR* wszPath);
  void ParseFolder(const WCHAR* wszPath);
  void StopParseFolderThread();
  void DisableSuspend();
  void RestoreSuspend();
  bool SupportOpenCL();

  // The other platform's operations: fixed answers.
  void GetCurUserName() {}
  void GetLinkFile(const WCHAR*) {}
  void TraversePath(const WCHAR*) {}
  void GetVistaShieldIcon(int) {}
  void SendMessageLightMode(const WCHAR*, int) {}
  void PyAutoUnlock_SendMessage(const WCHAR*, const WCHAR*, unsigned int, unsigned int, char*) {}
  void updateAddPreset(const WCHAR*) {}
  void updateAddMvlcp(const WCHAR*) {}
  void UpdateNetworkStatus(BOOL) {}
  void CreateNetworkStatusWorkThread() {}
  int SendMail(PyObject*, PyObject*, const WCHAR*) { return 0; }
  std::wstring GetOSRegion() { return std::wstring(); }
  bool IsDWMEnabled() { return true; }
  int FindStringByWMI(char*) { return 1; }
  void GetMonitorDPI(int, int) {}
  void GetMonitorRectByPoint(int, int) {}
  void GetDisplayDevices() {}
  int IsInternetConnected() { return 1; }

  std::atomic<bool> m_bParseRunning;
  std::atomic<bool> m_bStopParse;
  std::wstring m_strParsePath;
  bool m_bSuspendEnabled;
  int32_t m_nAssertionID;

 private:
  struct WalkThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void WalkThreadMain(std::wstring root, std::shared_ptr<std::atomic<bool>> done);
  // Sends "ParseFolder" for every sub-folder under `root`.
  void Walk(const std::wstring& root);
  void JoinFinishedWalks();
  // Stops every walk and joins its thread, the interpreter lock given up.
  void StopWalks();
  // Run at the interpreter's exit (atexit), while it still serves threads:
  // every object's walks are stopped, so that none calls into an
  // interpreter that is gone.
  static PyObject* StopEveryWalk(PyObject*, PyObject*);
  static void StopWalksAtExit();

  std::vector<WalkThread> m_vWalks;  // walk threads not joined yet
  std::atomic<bool> m_bClosing{false};  // the destructor runs: every walk stops
};

namespace systemprobe {

// Walks the tree under `root` (ending in "/"): depth first, parents before
// their children, the entries of one folder in byte order of their names.
// Each entry that is a folder (links followed) is reported by its path
// relative to the root; links are never descended. `stopped` is asked
// before each entry. An unreadable folder gives nothing.
void WalkFolders(const std::string& root, const std::function<bool()>& stopped,
                 const std::function<void(const std::string& relative)>& onFolder);

// Test seams: the file-system query behind GetAvailableDiskSpaceMB, and a
// call a walk thread makes after clearing the stop flag, before the walk.
using StatvfsFn = int (*)(const char* path, struct statvfs* out);
void SetStatvfsForTest(StatvfsFn fn);  // null restores statvfs
void SetWalkStartHookForTest(std::function<void()> hook);

// The number of OpenCL devices whose type has the GPU bit, and of all
// devices (the layer's manager, made on first use).
unsigned GpuDeviceCount();
unsigned AllDeviceCount();

}  // namespace systemprobe

// Exported plain function: the OpenCL layer's count of all devices.
extern "C" unsigned PySystemProbe_GetOpenCLDeviceCount();
