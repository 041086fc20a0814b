// Attributed text, exact font lookup and the text storage's edits of the
// drawing layer's text system, with the tests' Liberation, DejaVu and URW
// faces.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/TextSystem.h"

namespace vxdraw {
namespace {

// fontconfig's font set made of the given files alone, in their order, for
// the object's life.
class OwnFontSet {
 public:
  explicit OwnFontSet(const std::vector<std::string>& files) : m_old(FcConfigReference(nullptr)) {
    FcConfig* config = FcConfigCreate();
    FcConfigBuildFonts(config);
    for (const std::string& file : files)
      EXPECT_TRUE(FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()))) << file;
    FcConfigSetCurrent(config);
    FcConfigDestroy(config);
  }
  ~OwnFontSet() {
    FcConfigSetCurrent(m_old);
    FcConfigDestroy(m_old);
  }
  OwnFontSet(const OwnFontSet&) = delete;
  OwnFontSet& operator=(const OwnFontSet&) = delete;

 private:
  FcConfig* m_old;
};

TEST(VxFontTest, LookupIsExact) {
  struct Case {
    const char* name;
    const char* family;  // nullptr: not found
    bool bold, italic;
  };
  const Case cases[] = {
      {"Helvetica", "Liberation Sans", false, false},
      {"Arial", "Liberation Sans", false, false},
      {"Liberation Sans", "Liberation Sans", false, false},
      {"DejaVu Sans", "DejaVu Sans", false, false},
      {"Liberation Sans Bold Italic", "Liberation Sans", true, true},
      {"LiberationSans-Bold", "Liberation Sans", true, false},
      {"NoSuchFace", nullptr, false, false},
      {"liberation sans", nullptr, false, false},
      {"", nullptr, false, false},
  };
  for (const Case& c : cases) {
    VxFontRef font = VxFont::FontWithName(c.name, 20);
    if (!c.family) {
      EXPECT_FALSE(font) << c.name;
      continue;
    }
    ASSERT_TRUE(font) << c.name;
    EXPECT_EQ(c.family, font->FamilyName()) << c.name;
    EXPECT_EQ(c.bold, font->IsBold()) << c.name;
    EXPECT_EQ(c.italic, font->IsItalic()) << c.name;
    EXPECT_EQ(20, font->PointSize());
    EXPECT_EQ(font->FamilyName(), font->Spec().family);
  }
  EXPECT_EQ(VxFont::kDefaultSize, VxFont::FontWithName("Helvetica", 0)->PointSize());
}

TEST(VxFontTest, Traits) {
  VxFontRef regular = VxFont::FontWithName("Liberation Sans", 30);
  ASSERT_TRUE(regular);
  VxFontRef both = VxFont::ConvertFontToHaveTrait(regular, VxFont::kBoldTrait | VxFont::kItalicTrait);
  EXPECT_EQ("Liberation Sans Bold Italic", both->FullName());
  EXPECT_EQ(30, both->PointSize());
  EXPECT_EQ(regular, VxFont::ConvertFontToHaveTrait(regular, 0));
  VxFontRef bold = VxFont::FontWithName("Liberation Sans Bold", 30);
  EXPECT_EQ(bold, VxFont::ConvertFontToHaveTrait(bold, VxFont::kBoldTrait));
  // A family without a bold face keeps the font as it is.
  if (VxFontRef single = VxFont::FontWithName("DejaVu Math TeX Gyre", 12)) {
    EXPECT_EQ(single, VxFont::ConvertFontToHaveTrait(single, VxFont::kBoldTrait));
  }
}

TEST(VxFontTest, ItalicAngleFromThePostTable) {
  EXPECT_EQ(-12.0, VxFont::FontWithName("Liberation Sans Italic", 12)->ItalicAngle());
  EXPECT_EQ(0.0, VxFont::FontWithName("Liberation Sans", 12)->ItalicAngle());
}

// The URW faces come as OpenType files and as Type 1 files of the same
// names (.t1, and .pfb links to them). Nimbus Sans Narrow Oblique tells them
// apart: its OpenType "post" table says -9.9 degrees, its Type 1 FontInfo
// -9.9 too, of which FreeType reads the whole degrees, -9; its Type 1 files
// also say normal width where the OpenType ones say semi-condensed.
TEST(VxFontTest, ItalicAngleWhateverTheFileFormat) {
  const std::string otf = "/usr/share/fonts/opentype/urw-base35/", t1 = "/usr/share/fonts/type1/urw-base35/",
                    x11 = "/usr/share/fonts/X11/Type1/";
  if (access((otf + "NimbusSansNarrow-Oblique.otf").c_str(), R_OK) != 0) GTEST_SKIP() << "no fonts-urw-base35";
  struct Case {
    std::vector<std::string> files;  // in fontconfig's order
    const char* name;
    unsigned traits;  // added to the named face
    double angle;
  };
  const Case cases[] = {
      // Type 1 alone: its FontInfo entry.
      {{t1 + "NimbusSansNarrow-Oblique.t1"}, "Nimbus Sans Narrow Oblique", 0, -9},
      {{x11 + "NimbusSans-Italic.pfb"}, "NimbusSans-Italic", 0, -12},
      {{t1 + "NimbusSans-Regular.t1"}, "Nimbus Sans", 0, 0},
      // One face in both forms, Type 1 listed first: the OpenType file,
      // found by its full name (the second of its two) and by its PostScript
      // name, and as the family's face with the italic trait.
      {{t1 + "NimbusSansNarrow-Oblique.t1", x11 + "NimbusSansNarrow-Oblique.pfb", otf + "NimbusSansNarrow-Oblique.otf"},
       "Nimbus Sans Narrow Oblique", 0, -9.9},
      {{t1 + "NimbusSansNarrow-Oblique.t1", otf + "NimbusSansNarrow-Oblique.otf"}, "NimbusSansNarrow-Oblique", 0, -9.9},
      {{t1 + "NimbusSansNarrow-Regular.t1", t1 + "NimbusSansNarrow-Oblique.t1", x11 + "NimbusSansNarrow-Oblique.pfb",
        otf + "NimbusSansNarrow-Regular.otf", otf + "NimbusSansNarrow-Oblique.otf"},
       "Nimbus Sans Narrow", VxFont::kItalicTrait, -9.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " from " << c.files[0]);
    OwnFontSet set(c.files);
    VxFontRef font = VxFont::FontWithName(c.name, 12);
    ASSERT_TRUE(font);
    font = VxFont::ConvertFontToHaveTrait(font, c.traits);
    EXPECT_EQ(c.angle != 0, font->IsItalic());
    EXPECT_NEAR(c.angle, font->ItalicAngle(), 1e-4);
  }
  // The tests' own font set is back.
  EXPECT_EQ("Liberation Sans", VxFont::FontWithName("Liberation Sans", 12)->FamilyName());
}

VxColorRef Red() {
  static VxColorRef red = MakeCalibratedColor(1, 0, 0, 1);
  return red;
}

TEST(VxAttributedStringTest, RunsAfterInsertsAndRemovals) {
  VxAttributedString text(u"abcdef", {{VxAttributeName::StrokeWidth, -3.0}});
  ASSERT_TRUE(text.AddAttribute(VxAttributeName::ForegroundColor, Red(), VxRange{2, 2}));
  VxRange run;
  VxAttributes at = text.AttributesAt(0, &run);
  EXPECT_EQ(0u, run.location);
  EXPECT_EQ(2u, run.length);
  EXPECT_EQ(1u, at.size());
  at = text.AttributesAt(3, &run);
  EXPECT_EQ(2u, run.location);
  EXPECT_EQ(2u, run.length);
  EXPECT_EQ(2u, at.size());
  // Inserted text takes the attributes of the unit before it.
  ASSERT_TRUE(text.Replace(VxRange{4, 0}, u"XY"));
  at = text.AttributesAt(5, &run);
  EXPECT_EQ(u"abcdXYef", text.String());
  EXPECT_EQ(2u, run.location);
  EXPECT_EQ(4u, run.length);
  ASSERT_TRUE(text.RemoveAttribute(VxAttributeName::StrokeWidth, VxRange{3, 4}));
  EXPECT_EQ(1u, text.AttributesAt(3).size());
  EXPECT_EQ(0u, text.AttributesAt(6).size());
  EXPECT_EQ(1u, text.AttributesAt(7).size());
  // Ranges outside the text change nothing.
  EXPECT_FALSE(text.Replace(VxRange{9, 0}, u"z"));
  EXPECT_FALSE(text.AddAttribute(VxAttributeName::Shadow, VxShadowRef(), VxRange{7, 2}));
  EXPECT_EQ(u"abcdXYef", text.String());
  EXPECT_TRUE(text.AttributesAt(8).empty());
}

TEST(VxAttributedStringTest, Utf16OfUtf32) {
  std::u16string out = u"kept";
  const char32_t good[] = {U'a', 0x1F600};
  ASSERT_TRUE(Utf16OfUtf32(good, 2, out));
  EXPECT_EQ(u"a\U0001F600", out);
  EXPECT_EQ(3u, out.size());
  out = u"kept";
  const char32_t surrogate[] = {U'a', 0xD800};
  EXPECT_FALSE(Utf16OfUtf32(surrogate, 2, out));
  const char32_t high[] = {0x110000};
  EXPECT_FALSE(Utf16OfUtf32(high, 1, out));
}

// A plain storage over an attributed string, and a layout manager that
// records what it is told.
class PlainStorage : public VxTextStorage {
 public:
  const std::u16string& String() const override { return m_text.String(); }
  VxAttributes AttributesAt(size_t index, VxRange* effective = nullptr) const override { return m_text.AttributesAt(index, effective); }
  bool ReplaceCharacters(VxRange range, const std::u16string& text) override {
    if (!m_text.Replace(range, text)) return false;
    Edited(kEditedCharacters, range, long(text.size()) - long(range.length));
    return true;
  }
  bool SetAttributes(const VxAttributes& attributes, VxRange range) override {
    if (!m_text.SetAttributes(attributes, range)) return false;
    Edited(kEditedAttributes, range, 0);
    return true;
  }

 private:
  VxAttributedString m_text;
};

struct Told {
  unsigned mask;
  long delta;
};

class Recorder : public VxLayoutManager {
 public:
  void TextStorageEdited(VxTextStorage&, unsigned mask, VxRange, long delta) override { told.push_back({mask, delta}); }
  std::vector<Told> told;
};

TEST(VxTextStorageTest, EditsAreToldOncePerOutermostEdit) {
  PlainStorage storage;
  auto recorder = std::make_shared<Recorder>();
  storage.AddLayoutManager(recorder);
  ASSERT_TRUE(storage.ReplaceCharacters(VxRange{0, 0}, u"hello"));
  ASSERT_TRUE(storage.SetAttributes({{VxAttributeName::ForegroundColor, Red()}}, VxRange{1, 2}));
  ASSERT_EQ(2u, recorder->told.size());
  EXPECT_EQ(2u, recorder->told[0].mask);
  EXPECT_EQ(5, recorder->told[0].delta);
  EXPECT_EQ(1u, recorder->told[1].mask);
  EXPECT_EQ(0, recorder->told[1].delta);
  storage.BeginEditing();
  storage.ReplaceCharacters(VxRange{0, 2}, u"J");
  storage.SetFont(VxFont::FontWithName("Helvetica", 12));
  EXPECT_EQ(2u, recorder->told.size());
  storage.EndEditing();
  ASSERT_EQ(3u, recorder->told.size());
  EXPECT_EQ(3u, recorder->told[2].mask);
  EXPECT_EQ(-1, recorder->told[2].delta);
  EXPECT_EQ(u"Jllo", storage.String());
  for (size_t i = 0; i < storage.Length(); ++i) EXPECT_EQ(1u, storage.AttributesAt(i).count(VxAttributeName::Font)) << i;
  EXPECT_EQ(1u, storage.AttributesAt(1).count(VxAttributeName::ForegroundColor));
}

TEST(VxLayoutManagerTest, LineStartsAtTheSixTerminators) {
  struct Case {
    std::u16string text;
    size_t at, start, end, contentsEnd;
  };
  const Case cases[] = {
      {u"ab\ncd", 1, 0, 3, 2},      {u"ab\ncd", 3, 3, 5, 5},      {u"ab\r\ncd", 0, 0, 4, 2},
      {u"ab\r\ncd", 4, 4, 6, 6},   {u"a\rb", 2, 2, 3, 3},        {u"a\u0085b", 0, 0, 2, 1},
      {u"a\u2028b", 2, 2, 3, 3},    {u"a\u2029\u2029", 2, 2, 3, 2}, {u"a\n", 2, 2, 2, 2},
      {u"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    size_t start = 9, end = 9, contentsEnd = 9;
    GetLineStart(c.text, VxRange{c.at, 0}, &start, &end, &contentsEnd);
    EXPECT_EQ(c.start, start) << c.at;
    EXPECT_EQ(c.end, end) << c.at;
    EXPECT_EQ(c.contentsEnd, contentsEnd) << c.at;
  }
}

TEST(VxLayoutManagerTest, BoxesLinesAndUsedRect) {
  PlainStorage storage;
  auto manager = std::make_shared<VxLayoutManager>();
  auto container = std::make_shared<VxTextContainer>();
  manager->AddTextContainer(container);
  storage.AddLayoutManager(manager);
  ASSERT_EQ(&storage, manager->TextStorage());
  EXPECT_EQ(0.0, manager->UsedRectForTextContainer(container.get()).width);
  ASSERT_TRUE(storage.ReplaceCharacters(VxRange{0, 0}, u"AV\u2028fi"));
  storage.SetFont(VxFont::FontWithName("Liberation Sans", 20));
  const TextRect a = manager->BoundingRectForGlyphRange({0, 1}, container.get());
  const TextRect v = manager->BoundingRectForGlyphRange({1, 1}, container.get());
  const TextRect f = manager->BoundingRectForGlyphRange({3, 1}, container.get());
  const TextRect i = manager->BoundingRectForGlyphRange({4, 1}, container.get());
  EXPECT_DOUBLE_EQ(VxLayoutManager::kLineFragmentPadding, a.x);
  EXPECT_DOUBLE_EQ(a.x + a.width, v.x);
  // No kerning ("AV" keeps both advances) and no ligature ("fi" two boxes
  // of their own widths).
  auto alone = [&](const std::u16string& text) {
    storage.ReplaceCharacters(VxRange{0, storage.Length()}, text);
    storage.SetFont(VxFont::FontWithName("Liberation Sans", 20));
    return manager->BoundingRectForGlyphRange({0, 1}, container.get()).width;
  };
  EXPECT_DOUBLE_EQ(alone(u"A"), a.width);
  EXPECT_DOUBLE_EQ(alone(u"V"), v.width);
  EXPECT_DOUBLE_EQ(alone(u"i"), i.width);
  EXPECT_DOUBLE_EQ(alone(u"f"), f.width);
  storage.ReplaceCharacters(VxRange{0, storage.Length()}, u"AV\u2028fi");
  storage.SetFont(VxFont::FontWithName("Liberation Sans", 20));
  // The second line starts again at the padding, below the first.
  EXPECT_DOUBLE_EQ(VxLayoutManager::kLineFragmentPadding, f.x);
  EXPECT_DOUBLE_EQ(a.height, f.y);
  const std::vector<VxLayoutManager::LaidLine>& lines = manager->Lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(3u, lines[1].first);
  const TextRect used = manager->UsedRectForTextContainer(container.get());
  EXPECT_DOUBLE_EQ(lines[0].width + 2 * VxLayoutManager::kLineFragmentPadding, used.width);
  EXPECT_DOUBLE_EQ(lines[0].height + lines[1].height, used.height);
  // The terminator sits at its line's end, width 0; past the text: zero;
  // another container: zero.
  const TextRect ls = manager->BoundingRectForGlyphRange({2, 1}, container.get());
  EXPECT_DOUBLE_EQ(v.x + v.width, ls.x);
  EXPECT_EQ(0.0, ls.width);
  const TextRect past = manager->BoundingRectForGlyphRange({5, 3}, container.get());
  EXPECT_EQ(0.0, past.x + past.y + past.width + past.height);
  VxTextContainer other;
  EXPECT_EQ(0.0, manager->BoundingRectForGlyphRange({0, 1}, &other).width);
  const TextRect both = manager->BoundingRectForGlyphRange({0, 5}, container.get());
  EXPECT_DOUBLE_EQ(used.height, both.height);
}

TEST(VxLayoutManagerTest, OutlivesItsStorage) {
  auto manager = std::make_shared<VxLayoutManager>();
  auto container = std::make_shared<VxTextContainer>();
  manager->AddTextContainer(container);
  {
    PlainStorage storage;
    storage.AddLayoutManager(manager);
    storage.ReplaceCharacters(VxRange{0, 0}, u"A");
  }
  EXPECT_EQ(nullptr, manager->TextStorage());
  EXPECT_EQ(0.0, manager->UsedRectForTextContainer(container.get()).width);
}

}  // namespace
}  // namespace vxdraw
