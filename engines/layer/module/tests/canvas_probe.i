/* _CanvasProbe: a test-only module generated with the layer module's
 * conversions (CanvasTypemaps.i): one echo function per C type. */
%include "project.i"
%include "CanvasTypemaps.i"

%{
#include <Python.h>

#include "CanvasProbe.h"

namespace canvasprobe {
int EchoInt(int value) { return value; }
int EchoBOOL(signed char value) { return value; }
unsigned int EchoUnsigned(unsigned int value) { return value; }
unsigned char EchoUnsignedChar(unsigned char value) { return value; }
size_t EchoSize(size_t value) { return value; }
long EchoLong(long value) { return value; }
double EchoDouble(double value) { return value; }
double EchoFloat(float value) { return value; }
bool EchoBool(bool value) { return value; }
PyObject* EchoWideText(wchar_t const* text) {
  if (!text) Py_RETURN_NONE;
  PyObject* list = PyList_New(0);
  for (const wchar_t* p = text; *p; ++p) {
    PyObject* unit = PyLong_FromLong(static_cast<long>(*p));
    PyList_Append(list, unit);
    Py_DECREF(unit);
  }
  return list;
}
int EchoWideChar(wchar_t value) { return static_cast<int>(value); }
PyObject* EchoChars(char* text) {
  if (!text) Py_RETURN_NONE;
  return PyBytes_FromString(text);
}
double EchoPoint(Dorvik::Point point) { return double(point.x) + double(point.y); }
int EchoBufferData(Dorvik::BufferData* buffer) { return buffer != nullptr; }
size_t EchoVoid(void* p) { return reinterpret_cast<size_t>(p); }
Dorvik::Rect* SomeRect() {
  static Dorvik::Rect rect;
  return &rect;
}
Dorvik::BufferData* SomeBufferData() {
  static Dorvik::BufferData buffer;
  return &buffer;
}
Dorvik::Point* SomePoint() {
  static Dorvik::Point point{1.5f, 2.0f};
  return &point;
}
void** ContextList(void* first, void* second) {
  static void* list[2];
  list[0] = first;
  list[1] = second;
  return list;
}
}  // namespace canvasprobe
%}

/* The records are known to the probe by name only. */
namespace Dorvik {
struct Rect;
struct BufferData;
struct Point;
}

%typemap(out) PyObject* "$result = $1;";
%include "CanvasProbe.h"
