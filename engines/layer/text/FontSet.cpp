#include "layer/text/FontSet.h"

#include <mutex>

namespace Dorvik {
inline namespace VX_LAYER_NS {

std::set<std::wstring> g_font_set;

namespace {
// Editors of several engines add names on their own threads at once.
std::mutex g_fontSetLock;
}  // namespace

const wchar_t* InternFontName(const std::wstring& name) {
  const std::lock_guard<std::mutex> hold(g_fontSetLock);
  return g_font_set.insert(name).first->c_str();
}

std::size_t FontNameCount() {
  const std::lock_guard<std::mutex> hold(g_fontSetLock);
  return g_font_set.size();
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
