// The script side of the print module: the module functions and the
// conversions its interface uses.
#pragma once

#include <Python.h>

#include "PrinterList.h"

// A printing string as str; None for a nil string; null with a script error
// when the text cannot be made.
PyObject* VxPrintString(const CFStringRef& text);

// A wrapped argument's native form: a value copied, a reference as its
// address.
template <class T>
struct VxPrintArg {
  static T From(void* p) { return *static_cast<T*>(p); }
};
template <class T>
struct VxPrintArg<T&> {
  static T* From(void* p) { return static_cast<T*>(p); }
};

// Appends a wide string to a script list as str; -1 when it cannot be made.
int PyList_AppendString(PyObject* list, const wchar_t* text);

PyObject* GetPrinterList();
PyObject* GetDefaultPrinterName();
PyObject* GetPrinterInfo(const wchar_t* name);

// Test copy of the module only: VX_PRINT_FAIL_CALL="CALL STATUS" makes that
// printing call answer STATUS.
void VxPrintTestSeamFromEnvironment();
