// Fonts by their exact names: fontconfig's list of installed faces, read
// once per lookup. The paragraph layout matches families with substitutes;
// a title's font lookup must be able to fail.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "platform/TextSystem.h"

namespace vxdraw {

struct VxFont::Face {
  std::vector<std::string> families;
  std::string fullName, postScriptName, file;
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
  face.fullName = StringOf(pattern, FC_FULLNAME);
  face.postScriptName = StringOf(pattern, FC_POSTSCRIPT_NAME);
  face.file = StringOf(pattern, FC_FILE);
  FcPatternGetInteger(pattern, FC_INDEX, 0, &face.index);
  FcPatternGetInteger(pattern, FC_WEIGHT, 0, &face.weight);
  FcPatternGetInteger(pattern, FC_SLANT, 0, &face.slant);
  FcPatternGetInteger(pattern, FC_WIDTH, 0, &face.width);
  return face;
}

// fontconfig's own set-up is not safe to race.
std::mutex g_fontconfig;

std::vector<VxFont::Face> InstalledFaces(const char* family = nullptr) {
  std::lock_guard<std::mutex> guard(g_fontconfig);
  std::vector<VxFont::Face> faces;
  FcPattern* pattern = family ? FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, nullptr) : FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME, FC_FILE, FC_INDEX, FC_WEIGHT,
                                          FC_SLANT, FC_WIDTH, nullptr);
  FcFontSet* set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  for (int i = 0; set && i < set->nfont; ++i) faces.push_back(FaceOf(set->fonts[i]));
  if (set) FcFontSetDestroy(set);
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  return faces;
}

// fontconfig's choice for a family name, substitutes included.
bool MatchFamily(const std::string& family, VxFont::Face& face) {
  std::lock_guard<std::mutex> guard(g_fontconfig);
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

uint32_t BigEndian32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

VxFont::VxFont(const Face& face, double size)
    : m_family(face.families.empty() ? std::string() : face.families[0]),
      m_fullName(face.fullName),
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
    if (installed.fullName == name || installed.postScriptName == name) {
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
  std::ifstream file(m_file, std::ios::binary);
  if (!file) return 0;
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  size_t sfnt = 0;
  if (bytes.size() >= 12 && BigEndian32(&bytes[0]) == 0x74746366u) {  // "ttcf": a collection
    const uint32_t count = BigEndian32(&bytes[8]);
    if (m_index < 0 || static_cast<uint32_t>(m_index) >= count || 12 + 4 * size_t(m_index) + 4 > bytes.size()) return 0;
    sfnt = BigEndian32(&bytes[12 + 4 * size_t(m_index)]);
  }
  if (sfnt + 12 > bytes.size()) return 0;
  const size_t tables = size_t(bytes[sfnt + 4]) << 8 | bytes[sfnt + 5];
  for (size_t i = 0; i < tables; ++i) {
    const size_t record = sfnt + 12 + 16 * i;
    if (record + 16 > bytes.size()) return 0;
    if (BigEndian32(&bytes[record]) != 0x706F7374u) continue;  // "post"
    const size_t offset = BigEndian32(&bytes[record + 8]);
    if (offset + 8 > bytes.size()) return 0;
    // A 16.16 fixed-point value after the table's version.
    const int32_t angle = static_cast<int32_t>(BigEndian32(&bytes[offset + 4]));
    return angle / 65536.0;
  }
  return 0;
}

}  // namespace vxdraw
