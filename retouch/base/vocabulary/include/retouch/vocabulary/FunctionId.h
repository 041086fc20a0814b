// Function identifiers of the retouch core's tasks and their texts.
//
// An identifier is serial << 4 | category, with VIDEOSPEC_SEQUENCED on the
// four engine-sequenced tasks; the values are the shared definitions' own.
#pragma once

#include <string>

#include "definitions/SharedConstants.h"

typedef FUNCTION_ID _FUNCTION_ID;
// Algorithm generation: EFFECT_VERSION_UNKNOWN 0, EFFECT_VERSION_3 to
// EFFECT_VERSION_9, EFFECT_VERSION_LATEST 10 (the shared constants).
typedef int EFFECT_VERSION;

// The task category: the low four bits.
inline int FunctionCategory(_FUNCTION_ID id) { return static_cast<int>(id) & 0xF; }

// Display name, or "Unknown: (0x%08x)".
std::string FunctionIDToString(_FUNCTION_ID id);
// Enumerator name, or "0x%X".
std::string DbgGetFunctionIdString(_FUNCTION_ID id);
// Wide display name, or L"Unknown: (0x%08x)" in a per-thread buffer that
// stays valid until the thread's next call.
const wchar_t* FunctionIDToWsz(_FUNCTION_ID id);
