// The process-wide set of font family names. A glyph keeps a pointer to the
// set's copy of its name, so equal names are one pointer; names are only
// added, never removed, so the pointers stay valid for the process.
#pragma once

#include <cstddef>
#include <set>
#include <string>

namespace Dorvik {
inline namespace VX_LAYER_NS {

extern std::set<std::wstring> g_font_set;

// The interned copy of name (added when new), and how many names the set
// holds; both under the set's lock.
const wchar_t* InternFontName(const std::wstring& name);
std::size_t FontNameCount();

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
