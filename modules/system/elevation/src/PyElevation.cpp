#include "PyElevation.h"

#include <Python.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "support/DebugLog.h"

#ifndef VX_PKEXEC
#define VX_PKEXEC "/usr/bin/pkexec"
#endif

extern char** environ;

namespace elevation {

const char* AgentPath() { return VX_PKEXEC; }

namespace {

// One argument as 8-bit text: bytes as they are, str as UTF-8. False for
// another type or a text holding a NUL (it would cut the argument short).
bool ArgumentText(PyObject* pItem, std::string* pOut) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_Check(pItem)) {
    if (PyBytes_AsStringAndSize(pItem, &data, &size) != 0) return false;
  } else if (PyUnicode_Check(pItem)) {
    data = const_cast<char*>(PyUnicode_AsUTF8AndSize(pItem, &size));
    if (!data) {
      PyErr_Clear();
      return false;
    }
  } else {
    return false;
  }
  pOut->assign(data, static_cast<size_t>(size));
  return pOut->find('\0') == std::string::npos;
}

}  // namespace
}  // namespace elevation

bool SUDO(char* szTool, PyObject* pArgs) {
  // 1. The argument vector: the agent, the tool, then the list's items.
  // Only a tool named by its absolute path is run: the agent would look a
  // bare name up on PATH, which the caller's environment decides, and run
  // whatever it found there with administrator rights. List items may be
  // str as well as bytes (text crosses as str, the modules' rule).
  if (!szTool || szTool[0] != '/' || !pArgs || !PyList_Check(pArgs)) return false;
  std::vector<std::string> texts;
  texts.push_back(elevation::AgentPath());
  texts.push_back(szTool);
  const Py_ssize_t count = PyList_GET_SIZE(pArgs);
  for (Py_ssize_t i = 0; i < count; ++i) {
    std::string text;
    if (!elevation::ArgumentText(PyList_GET_ITEM(pArgs, i), &text)) return false;
    texts.push_back(std::move(text));
  }
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(&text[0]);
  argv.push_back(nullptr);

  // 2.-3. Start the agent with the tool; its output goes nowhere. No shell,
  // no search of PATH: the agent's path is fixed at build time.
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int rc = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    dprintf("[PyElevation][SUDO] Failed to AuthorizationExecuteWithPrivileges, return code %i", rc);
    return false;
  }

  // 4. Nobody waits for the tool: a detached waiter reaps it, so that no
  // zombie is left behind.
  try {
    std::thread([child] {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread: the child stays unreaped until the process ends.
  }
  return true;
}
