// Names of the system's result codes, shared by the engines that print them.
#pragma once

#include <cstdint>
#include <string>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// "S_OK", "S_FALSE", "E_FAIL", "E_NOTIMPL", "E_POINTER", "E_OUTOFMEMORY",
// "E_INVALIDARG" for those codes, else "0x%08X" of the low 32 bits. `code`
// is the sign-extended 32-bit result.
std::string GetHRESULTString(int64_t code);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
