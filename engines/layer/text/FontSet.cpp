#include "layer/text/FontSet.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

std::set<std::wstring> g_font_set;

const wchar_t* InternFontName(const std::wstring& name) {
  return g_font_set.insert(name).first->c_str();
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
