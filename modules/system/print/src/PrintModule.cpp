#include "PrintModule.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include "support/DebugLog.h"

PyObject* VxPrintString(const CFStringRef& text) {
  if (!text) Py_RETURN_NONE;
  const std::string utf8 = text->Utf8();
  return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "strict");
}

int PyList_AppendString(PyObject* list, const wchar_t* text) {
  PyObject* item = PyUnicode_FromWideChar(text, -1);
  if (!item) return -1;
  const int result = PyList_Append(list, item);
  Py_DECREF(item);
  return result;
}

// Names reach the scripts whole, whatever their length.
PyObject* GetPrinterList() {
  PyPrinter::sfn_GenPrinterList();
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (const PRINTERINFO& info : PyPrinter::s_vPrinter) {
    const std::wstring name = CFTOW(vxprint::PMPrinterGetName(info.printer.get()));
    if (PyList_AppendString(list, name.c_str()) < 0) {
      Py_DECREF(list);
      return nullptr;
    }
  }
  return list;
}

PyObject* GetDefaultPrinterName() {
  std::wstring name;
  if (!DefaultPrinterName(&name)) Py_RETURN_NONE;
  return PyUnicode_FromWideChar(name.data(), static_cast<Py_ssize_t>(name.size()));
}

PyObject* GetPrinterInfo(const wchar_t* name) {
  if (PyPrinter::sfn_GetPrinterByName(name)) dprintf("%s: FOUND IT\n", __PRETTY_FUNCTION__);
  Py_RETURN_NONE;
}

void VxPrintTestSeamFromEnvironment() {
  const char* spec = std::getenv("VX_PRINT_FAIL_CALL");
  if (!spec) return;
  std::istringstream in(spec);
  std::string call;
  vxprint::OSStatus status = 0;
  if (in >> call >> status) vxprint::SetFailingCallForTest(call, status);
}
