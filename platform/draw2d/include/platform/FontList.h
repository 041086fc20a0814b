// The installed font families, as fontconfig lists them.
#pragma once

#include <string>
#include <vector>

namespace vxdraw {

struct FontFamilies {
  // One entry per family name (a face's first), in the order first seen.
  std::vector<std::string> families;
  // Families with a face marked as a symbol font, once each.
  std::vector<std::string> symbol;
  // The family once per face whose style is exactly "Bold", "Italic" or
  // "Bold Italic".
  std::vector<std::string> bold;
  std::vector<std::string> italic;
  std::vector<std::string> boldItalic;
};

// False, with nothing listed, when fontconfig gives no list.
bool ListFontFamilies(FontFamilies* out);

}  // namespace vxdraw
