// Fonts by their exact names: fontconfig's list of installed faces, read
// once per lookup. The paragraph layout matches families with substitutes;
// a title's font lookup must be able to fail.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TYPE1_TABLES_H
#include FT_FONT_FORMATS_H

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "TextLibraries.h"
#include "platform/TextSystem.h"

namespace vxdraw {

struct VxFont::Face {
  // An OpenType file may carry several full names (name records of several
  // platforms: Nimbus Sans's "NimbusSans-Italic" and "Nimbus Sans Italic");
  // the first is the face's.
  std::vector<std::string> families, fullNames;
  std::string postScriptName, file, format;
  int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
};

namespace {

std::string StringOf(FcPattern* pattern, const char* object, int n = 0) {
  FcChar8* value = nullptr;
  return FcPatternGetString(pattern, object, n, &value) == FcResultMatch ? reinterpret_cast<char*>(value) : "";
}

VxFont::Face FaceOf(FcPattern* pattern) {
  VxFont::Face face;
  FcChar8* value = nullptr;
  for (int n = 0; FcPatternGetString(pattern, FC_FAMILY, n, &value) == FcResultMatch; ++n) {
    face.families.emplace_back(reinterpret_cast<char*>(value));
  }
  for (int n = 0; FcPatternGetString(pattern, FC_FULLNAME, n, &value) == FcResultMatch; ++n) {
    face.fullNames.emplace_back(reinterpret_cast<char*>(value));
  }
  face.postScriptName = StringOf(pattern, FC_POSTSCRIPT_NAME);
  face.file = StringOf(pattern, FC_FILE);
  face.format = StringOf(pattern, FC_FONTFORMAT);
  FcPatternGetInteger(pattern, FC_INDEX, 0, &face.index);
  FcPatternGetInteger(pattern, FC_WEIGHT, 0, &face.weight);
  FcPatternGetInteger(pattern, FC_SLANT, 0, &face.slant);
  FcPatternGetInteger(pattern, FC_WIDTH, 0, &face.width);
  return face;
}

// One face often comes as several files: an OpenType file beside Type 1
// files of the same names (.t1, and .pfb links for X11). The paragraph
// layout shapes only TrueType and CFF outlines, so those are the files to
// measure, the ones drawn: they come first (every pick below takes the first
// of equals), and a family that has any has no other faces. The Type 1 files
// of a face can even tell another width (Nimbus Sans Narrow's say normal,
// its OpenType files semi-condensed) and so win a pick by width.
bool IsLayoutFormat(const VxFont::Face& face) { return face.format == "TrueType" || face.format == "CFF"; }

std::vector<VxFont::Face> InstalledFaces(const char* family = nullptr) {
  TextLibraryLock lock;
  std::vector<VxFont::Face> faces;
  FcPattern* pattern = family ? FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, nullptr) : FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME, FC_FILE, FC_INDEX, FC_WEIGHT,
                                          FC_SLANT, FC_WIDTH, FC_FONTFORMAT, nullptr);
  FcFontSet* set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  for (int i = 0; set && i < set->nfont; ++i) faces.push_back(FaceOf(set->fonts[i]));
  if (set) FcFontSetDestroy(set);
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  const auto others = std::stable_partition(faces.begin(), faces.end(), IsLayoutFormat);
  if (family && others != faces.begin()) faces.erase(others, faces.end());
  return faces;
}

// fontconfig's choice for a family name, substitutes included.
bool MatchFamily(const std::string& family, VxFont::Face& face) {
  TextLibraryLock lock;
  FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family.c_str(), nullptr);
  if (!pattern) return false;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  face = FaceOf(match);
  FcPatternDestroy(match);
  return !face.families.empty();
}

bool IsBoldWeight(int weight) { return weight >= FC_WEIGHT_BOLD; }
bool IsItalicSlant(int slant) { return slant != FC_SLANT_ROMAN; }

// The family's plain face: normal width, the weight closest to regular.
bool RegularFaceOf(const std::string& family, VxFont::Face& face) {
  std::vector<VxFont::Face> faces = InstalledFaces(family.c_str());
  auto plainness = [](const VxFont::Face& f) {
    return std::abs(f.width - FC_WIDTH_NORMAL) * 1000 + (IsItalicSlant(f.slant) ? 500 : 0) +
           std::abs(f.weight - FC_WEIGHT_REGULAR);
  };
  auto best = std::min_element(faces.begin(), faces.end(),
                               [&](const VxFont::Face& a, const VxFont::Face& b) { return plainness(a) < plainness(b); });
  if (best == faces.end()) return false;
  face = *best;
  return true;
}

}  // namespace

VxFont::VxFont(const Face& face, double size)
    : m_family(face.families.empty() ? std::string() : face.families[0]),
      m_fullName(face.fullNames.empty() ? std::string() : face.fullNames[0]),
      m_postScriptName(face.postScriptName),
      m_file(face.file),
      m_index(face.index),
      m_width(face.width) {
  m_spec.family = m_family;
  m_spec.size = size > 0 ? size : kDefaultSize;
  m_spec.bold = IsBoldWeight(face.weight);
  m_spec.italic = IsItalicSlant(face.slant);
}

VxFontRef VxFont::FontWithName(const std::string& name, double size) {
  Face face;
  if (name == "Helvetica" || name == "Arial") {
    if (!MatchFamily(name, face)) return nullptr;
    return std::make_shared<VxFont>(face, size);
  }
  if (name.empty()) return nullptr;
  bool bFamily = false;
  for (const Face& installed : InstalledFaces()) {
    const bool bFullName =
        std::find(installed.fullNames.begin(), installed.fullNames.end(), name) != installed.fullNames.end();
    if (bFullName || installed.postScriptName == name) {
      return std::make_shared<VxFont>(installed, size);
    }
    bFamily = bFamily || std::find(installed.families.begin(), installed.families.end(), name) != installed.families.end();
  }
  if (!bFamily || !RegularFaceOf(name, face)) return nullptr;
  return std::make_shared<VxFont>(face, size);
}

VxFontRef VxFont::ConvertFontToHaveTrait(const VxFontRef& font, unsigned traitMask) {
  if (!font) return font;
  const bool bBold = font->IsBold() || (traitMask & kBoldTrait);
  const bool bItalic = font->IsItalic() || (traitMask & kItalicTrait);
  if (bBold == font->IsBold() && bItalic == font->IsItalic()) return font;
  const int wantWeight = bBold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
  const Face* best = nullptr;
  int bestScore = 0;
  std::vector<Face> faces = InstalledFaces(font->FamilyName().c_str());
  for (const Face& face : faces) {
    if (IsBoldWeight(face.weight) != bBold || IsItalicSlant(face.slant) != bItalic) continue;
    const int score = std::abs(face.width - font->m_width) * 1000 + std::abs(face.weight - wantWeight);
    if (!best || score < bestScore) {
      best = &face;
      bestScore = score;
    }
  }
  if (!best) return font;
  return std::make_shared<VxFont>(*best, font->PointSize());
}

double VxFont::ItalicAngle() const {
  // A library of the call's own: FreeType's handles are not shared between
  // threads.
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return 0;
  double angle = 0;
  FT_Face face = nullptr;
  // fontconfig's index is FreeType's face index (a collection's face, a
  // variable font's named instance).
  if (FT_New_Face(library, m_file.c_str(), m_index, &face) == 0) {
    if (const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST))) {
      angle = post->italicAngle / 65536.0;  // 16.16 fixed point
    } else if (PS_FontInfoRec info; FT_Get_PS_Font_Info(face, &info) == 0) {
      // Type 1: the font's own FontInfo entry, in whole degrees (FreeType
      // reads no fraction); a bare CFF font's in 16.16 fixed point.
      const char* format = FT_Get_Font_Format(face);
      const bool bCff = format && std::strcmp(format, "CFF") == 0;
      angle = bCff ? info.italic_angle / 65536.0 : static_cast<double>(info.italic_angle);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return angle;
}

}  // namespace vxdraw
