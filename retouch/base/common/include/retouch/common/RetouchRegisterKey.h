// The retouch core's environment switches. Each key is read from the
// variable "VxImageRetouch_" followed by the key; its decimal value (atoi)
// keeps its low 8 bits. A switch whose variable is absent keeps its value.
#pragma once

#include <cstdint>

#include "definitions/VxBaseTypes.h"

// Reads one key into the low byte of *pValue. 0 when the variable exists,
// 87 (invalid parameter) when it does not or an argument is null.
int32_t RegQueryValueExW(const wchar_t* wszKey, BYTE* pValue);

// Called with the value of "EnableOCL", when present, for the calling
// thread's OpenCL configuration; may be null.
using RetouchOCLSwitchHook = void (*)(bool bEnable);

// Reads every switch into RetouchDebug and RetouchModuleInfo, in the fixed
// order that lets "DumpDebugMsg" govern the lines of the keys after it; each
// key present is logged as "[RegisterKey] <member> (<value>)". Returns 0.
int32_t ReadRetouchRegisterKeys(RetouchOCLSwitchHook pfnSetThreadOCL = nullptr);

// Frees the image-dump folder buffer (RetouchDebug::s_szDebugImagePath).
void FreeRetouchDebugImagePath();
