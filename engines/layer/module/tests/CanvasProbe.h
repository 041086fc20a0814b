// The test-only module's echo functions: one per C type of the layer
// module's conversions, each giving back what the typemap made of the
// script value.
#pragma once

#include <cmath>
#include <cstddef>
#include <cwchar>

#include "layer/include/DorvikTypes.h"

typedef struct _object PyObject;

namespace canvasprobe {

int EchoInt(int value);
int EchoBOOL(signed char value);  // a BOOL
unsigned int EchoUnsigned(unsigned int value);
unsigned char EchoUnsignedChar(unsigned char value);
size_t EchoSize(size_t value);
long EchoLong(long value);
double EchoDouble(double value);
double EchoFloat(float value);
bool EchoBool(bool value);
// The wide characters received, as a list of ints (None for a null text).
PyObject* EchoWideText(wchar_t const* text);
int EchoWideChar(wchar_t value);
// The bytes received up to the first zero (None for null); `IsInPlace`
// tells whether the last call saw the script's own bytes.
PyObject* EchoChars(char* text);
// A record by value: its two coordinates summed.
double EchoPoint(Dorvik::Point point);
// A record by pointer: 1 when one came, 0 for None.
int EchoBufferData(Dorvik::BufferData* buffer);
// The address given, as an int.
size_t EchoVoid(void* p);
// Records to pass around (static, not owned).
Dorvik::Rect* SomeRect();
Dorvik::BufferData* SomeBufferData();
Dorvik::Point* SomePoint();
// A 'void **' list of two addresses (one static list, refilled by each
// call), as a host hands the layer module a list of text contexts.
void** ContextList(void* first, void* second);

}  // namespace canvasprobe
