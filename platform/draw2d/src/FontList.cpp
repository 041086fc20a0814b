/*
 * Collects the installed font families through fontconfig and sorts them into the lists of
 * FontFamilies: the families themselves, those with bold, italic or bold italic faces, and the
 * symbol families. The result is cleared first, so a failed query leaves it empty. The fontconfig
 * calls run under the text library lock, and names are copied into strings before the font set
 * that owns them is destroyed.
 */
#include "platform/FontList.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <unordered_set>

#include "BitmapContextAccess.h"
#include "TextLibraries.h"

namespace vxdraw {

bool ListFontFamilies(FontFamilies* out) {
  if (!out) return false;
  *out = FontFamilies();
  KeepDrawingLibrariesLoaded();
  TextLibraryLock lock;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_SYMBOL, nullptr);
  FcFontSet* set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  if (!set) return false;
  // A family comes back once per face, so these sets keep its name from entering the family and
  // symbol lists twice.
  std::unordered_set<std::string> seen, symbol;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* face = set->fonts[i];
    FcChar8* family = nullptr;
    if (FcPatternGetString(face, FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
    const std::string name = reinterpret_cast<const char*>(family);
    if (seen.insert(name).second) out->families.push_back(name);
    FcChar8* style = nullptr;
    if (FcPatternGetString(face, FC_STYLE, 0, &style) == FcResultMatch && style) {
      const std::string s = reinterpret_cast<const char*>(style);
      // Styles are compared whole: "Bold Condensed" enters none of the three lists.
      if (s == "Bold") out->bold.push_back(name);
      if (s == "Italic") out->italic.push_back(name);
      if (s == "Bold Italic") out->boldItalic.push_back(name);
    }
    FcBool isSymbol = FcFalse;
    if (FcPatternGetBool(face, FC_SYMBOL, 0, &isSymbol) == FcResultMatch && isSymbol && symbol.insert(name).second)
      out->symbol.push_back(name);
  }
  FcFontSetDestroy(set);
  // The symbol list in the family list's order.
  std::vector<std::string> ordered;
  for (const std::string& name : out->families)
    if (symbol.count(name)) ordered.push_back(name);
  out->symbol.swap(ordered);
  return true;
}

}  // namespace vxdraw
