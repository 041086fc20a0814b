// The script host the launcher starts: an embedding of CPython 3. The start
// script is Python source; modules are imported from the tree's Modules/
// folder, found relative to this library so that the working folder does not
// matter.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <dlfcn.h>
#include <libgen.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "platform/VxExport.h"

extern "C" {
VX_EXPORT void N_Initialize();
VX_EXPORT void N_Finalize();
VX_EXPORT int N_Main(int argc, char** argv);
VX_EXPORT void N_RunNSX(const char* path);
VX_EXPORT void N_SetArg(int argc, char** argv);
VX_EXPORT int N_Run_String(const char* source);
}

namespace {

// Folder of this library, resolved through links.
std::string HostFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&N_Initialize), &info) == 0 || info.dli_fname == nullptr)
    return ".";
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return ".";
  return dirname(resolved);
}

void ReportStatus(const char* what, PyStatus status) {
  fprintf(stderr, "scripthost: %s: %s\n", what, status.err_msg ? status.err_msg : "failed");
}

}  // namespace

void N_Initialize() {
  if (Py_IsInitialized()) return;

  // The launcher opened this library with local binding, so libpython came in
  // local too; extension modules resolve against it only once it is global.
  dlopen(VX_LIBPYTHON_SONAME, RTLD_LAZY | RTLD_NOLOAD | RTLD_GLOBAL);

  PyConfig config;
  PyConfig_InitPythonConfig(&config);
  config.parse_argv = 0;
  // The interpreter's own paths are those of the system Python this host was
  // built for, whatever program embeds it.
  PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, VX_PYTHON_PROGRAM);
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) {
    ReportStatus("cannot start the interpreter", status);
    return;
  }

  std::string modules = HostFolder() + "/../../Modules";
  char resolved[PATH_MAX];
  if (realpath(modules.c_str(), resolved) != nullptr) modules = resolved;
  PyObject* path = PySys_GetObject("path");  // borrowed
  PyObject* entry = PyUnicode_DecodeFSDefault(modules.c_str());
  if (path != nullptr && entry != nullptr) PyList_Insert(path, 0, entry);
  Py_XDECREF(entry);
}

void N_SetArg(int argc, char** argv) {
  if (!Py_IsInitialized()) return;
  PyObject* list = PyList_New(0);
  if (list == nullptr) return;
  for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
    PyObject* item = PyUnicode_DecodeFSDefault(argv[i]);
    if (item == nullptr || PyList_Append(list, item) != 0) {
      Py_XDECREF(item);
      Py_DECREF(list);
      PyErr_Print();
      return;
    }
    Py_DECREF(item);
  }
  PySys_SetObject("argv", list);
  Py_DECREF(list);
}

void N_RunNSX(const char* path) {
  if (!Py_IsInitialized() || path == nullptr) return;
  FILE* script = fopen(path, "rb");
  if (script == nullptr) {
    fprintf(stderr, "scripthost: cannot open the start script %s\n", path);
    return;
  }
  // Prints the traceback itself when the script fails; a SystemExit ends the
  // process with the script's status, as it would under the interpreter.
  // Any other uncaught exception ends it with status 1, again as under the
  // interpreter: the launcher's own status would report the failure as a
  // success.
  if (PyRun_SimpleFileExFlags(script, path, 1, nullptr) != 0) Py_Exit(1);
}

int N_Run_String(const char* source) {
  if (!Py_IsInitialized() || source == nullptr) return -1;
  return PyRun_SimpleString(source);
}

int N_Main(int argc, char** argv) { return Py_BytesMain(argc, argv); }

void N_Finalize() {
  if (Py_IsInitialized()) Py_FinalizeEx();
}
