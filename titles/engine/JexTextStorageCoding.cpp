// The text storage in a keyed archive. The records travel as their exact
// bytes under the table's keys; the attributed text, fonts, colours and
// shadows in this system's own encoding:
// - attributed text: "NSString" (the UTF-16 text), "NSAttributeRuns" (data:
//   each run's length, little-endian 32-bit) and "NSAttributes" (array of
//   one attribute dictionary per run);
// - attribute dictionary: NSDictionary with the names "NSFont", "NSColor",
//   "NSStrokeColor", "NSStrokeWidth", "NSShadow";
// - font {"NSName" (PostScript name), "NSSize"}; colour {"NSRGBA": four
//   32-bit floats}; shadow {"NSShadowBlurRadius", "NSShadowColor",
//   "NSShadowOffsetX", "NSShadowOffsetY"}; a stroke width a number.
#include <cmath>
#include <cstring>
#include <map>

#include "JexTextStorage.h"

using vxdraw::VxAttributeName;
using vxdraw::VxAttributes;
using vxdraw::VxAttributeValue;
using vxsys::PlistValue;

namespace {

// The first name is the object's own class and the rest are its ancestors. InitWithCoder and the
// Decoder test only the front of the chain, so the first entry here and in the lists below has to
// match the name they compare with.
const std::vector<std::string> kStorageClass = {"JexTextStorage", "NSTextStorage", "NSMutableAttributedString",
                                                "NSAttributedString", "NSObject"};
const std::vector<std::string> kStringClass = {"NSAttributedString", "NSObject"};
const std::vector<std::string> kFontClass = {"NSFont", "NSObject"};
const std::vector<std::string> kColourClass = {"NSColor", "NSObject"};
const std::vector<std::string> kShadowClass = {"NSShadow", "NSObject"};

// One table serves both directions: Key turns a name into its archive key and Decoder::Attributes
// turns a key back into a name. The addresses of these literals also serve as identities in
// Encoder::Once.
const std::pair<VxAttributeName, const char*> kNames[] = {
    {VxAttributeName::Font, "NSFont"},          {VxAttributeName::ForegroundColor, "NSColor"},
    {VxAttributeName::StrokeColor, "NSStrokeColor"}, {VxAttributeName::StrokeWidth, "NSStrokeWidth"},
    {VxAttributeName::Shadow, "NSShadow"}};

// Each byte becomes one UTF-16 unit with no UTF-8 decoding, so the result is the same text only
// for ASCII input.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Writes values into the archiver and hands back their uids, with 0 standing for "no object". One
// Encoder should serve a whole archive, because the record of what is already written lives in it.
class Encoder {
 public:
  explicit Encoder(vxsys::KeyedArchiver& archiver) : a(archiver) {}

  uint64_t Colour(const vxdraw::VxColorRef& colour) {
    if (!colour) return 0;
    // Sharing goes by address, not by content: one colour used by ten runs is archived once, while
    // two separate colours with equal components are archived twice.
    return Once(colour.get(), [&] {
      // The order red, green, blue, alpha is the format. The 16 bytes go out in the machine's own
      // byte order, and the Decoder refuses any other size.
      const float rgba[4] = {colour->red, colour->green, colour->blue, colour->alpha};
      return a.Add(a.Object(kColourClass, {{"NSRGBA", PlistValue::MakeData(rgba, sizeof rgba)}}));
    });
  }
  uint64_t Value(const VxAttributeValue& value) {
    // Font, colour and number are tried in turn, so what is left has to be a shadow; std::get
    // throws on any other alternative.
    if (const auto* font = std::get_if<vxdraw::VxFontRef>(&value)) {
      if (!*font) return 0;
      return Once(font->get(), [&] {
        const uint64_t name = a.Add(PlistValue::MakeString(Widen((*font)->PostScriptName())));
        return a.Add(a.Object(kFontClass, {{"NSName", PlistValue::MakeUid(name)},
                                           {"NSSize", PlistValue::MakeReal((*font)->PointSize())}}));
      });
    }
    if (const auto* colour = std::get_if<vxdraw::VxColorRef>(&value)) return Colour(*colour);
    // A number has no address to share by, so it is added anew at each use.
    if (const auto* number = std::get_if<double>(&value)) return a.Add(PlistValue::MakeReal(*number));
    const auto& shadow = std::get<vxdraw::VxShadowRef>(value);
    if (!shadow) return 0;
    return Once(shadow.get(), [&] {
      // The colour is written first because the shadow needs its uid. A shadow without a colour
      // stores uid 0, which the Decoder accepts as "none".
      const uint64_t colour = Colour(shadow->color);
      return a.Add(a.Object(kShadowClass, {{"NSShadowBlurRadius", PlistValue::MakeReal(shadow->blurRadius)},
                                           {"NSShadowColor", PlistValue::MakeUid(colour)},
                                           {"NSShadowOffsetX", PlistValue::MakeReal(shadow->offsetX)},
                                           {"NSShadowOffsetY", PlistValue::MakeReal(shadow->offsetY)}}));
    });
  }
  uint64_t Attributes(const VxAttributes& attributes) {
    std::vector<std::pair<uint64_t, uint64_t>> entries;
    for (const auto& [name, value] : attributes) {
      const uint64_t v = Value(value);
      // A null font, colour or shadow gives 0 and is left out of the dictionary, so it reads back
      // as an attribute that was not set.
      if (!v) continue;
      entries.emplace_back(Key(name), v);
    }
    return a.AddDictionary(entries);
  }
  // The attributed text's three members.
  template <class Text>
  std::vector<std::pair<std::string, vxsys::PlistRef>> TextMembers(const Text& text) {
    const std::u16string& units = text.String();
    std::vector<uint8_t> runs;
    std::vector<uint64_t> attributes;
    // Walks the text run by run, adding one length and one dictionary in each pass, so the two
    // lists stay in step. Empty text gives no runs and an empty array.
    for (size_t i = 0; i < units.size();) {
      vxdraw::VxRange run;
      const VxAttributes at = text.AttributesAt(i, &run);
      // The lower bound of i + 1 keeps the loop moving if a run comes back empty, and the upper
      // bound keeps it inside the text. With 5 units, i = 3 and a run end of 9, end is 5 and the
      // length 2.
      const size_t end = std::min(std::max(run.End(), i + 1), units.size());
      const uint32_t length = static_cast<uint32_t>(end - i);
      // Lowest byte first, whatever the machine's order: a length of 300 (0x12C) is stored as 2C
      // 01 00 00.
      for (int b = 0; b < 4; ++b) runs.push_back(static_cast<uint8_t>(length >> (8 * b)));
      attributes.push_back(Attributes(at));
      i = end;
    }
    return {{"NSString", PlistValue::MakeUid(a.Add(PlistValue::MakeString(units)))},
            {"NSAttributeRuns", PlistValue::MakeData(runs.data(), runs.size())},
            {"NSAttributes", PlistValue::MakeUid(a.AddArray(attributes))}};
  }

  // Borrowed, not owned: the archiver has to outlive the Encoder.
  vxsys::KeyedArchiver& a;

 private:
  template <class Make>
  uint64_t Once(const void* object, Make make) {
    // Looks the object up by address and calls make only the first time. The object must stay
    // alive as long as the Encoder is used, or a new one at the same address would be given the
    // old uid.
    auto it = m_done.find(object);
    if (it != m_done.end()) return it->second;
    const uint64_t uid = make();
    // Stored only after make returns, since make may come back into Once, as a shadow does for its
    // colour.
    m_done[object] = uid;
    return uid;
  }
  uint64_t Key(VxAttributeName name) {
    for (const auto& entry : kNames) {
      const char* text = entry.second;
      // The literal's address is the same on each call, so a key string such as "NSFont" is
      // archived once however many dictionaries use it.
      if (entry.first == name) return Once(text, [&] { return a.Add(PlistValue::MakeAscii(text)); });
    }
    return 0;
  }
  // Holds both attribute objects and the key literals of kNames, each under its address.
  std::map<const void*, uint64_t> m_done;
};

// Reads back what the Encoder wrote, checking kind and size before use. A false result means the
// archive does not have the expected form, and the caller gives up the whole read.
class Decoder {
 public:
  explicit Decoder(const vxsys::KeyedUnarchiver& unarchiver) : u(unarchiver) {}

  bool Colour(const PlistValue* object, vxdraw::VxColorRef& out) {
    const std::vector<std::string> chain = u.ClassesOf(object);
    const PlistValue* rgba = object ? object->Find("NSRGBA") : nullptr;
    // The size must be exactly four 32-bit floats, so the copy below neither runs past the data
    // nor leaves a component unset.
    if (chain.empty() || chain.front() != "NSColor" || !rgba || rgba->kind != PlistValue::Kind::Data ||
        rgba->data.size() != 16)
      return false;
    float c[4];
    std::memcpy(c, rgba->data.data(), 16);
    out = vxdraw::MakeCalibratedColor(c[0], c[1], c[2], c[3]);
    return true;
  }
  // Takes an integer as well as a real, so a size stored as 12 reads the same as 12.0. On failure
  // `out` keeps its value.
  static bool Number(const PlistValue* v, double& out) {
    if (!v) return false;
    if (v->kind == PlistValue::Kind::Real) {
      out = v->real;
    } else if (v->kind == PlistValue::Kind::Integer) {
      out = static_cast<double>(v->integer);
    } else {
      return false;
    }
    return true;
  }
  // One value for each archived object, shared as the archive shares it.
  bool Value(VxAttributeName name, const PlistValue* object, VxAttributes& out) {
    // The name is part of the key because it decides how an object is read: one colour object used
    // for both text and stroke gets an entry for each.
    auto it = m_values.find({object, name});
    if (it != m_values.end()) {
      out[name] = it->second;
      return true;
    }
    if (!Decode(name, object, out)) return false;
    // Decode can succeed without setting a value, when neither the named font nor the substitute
    // can be made; then there is nothing to remember.
    if (out.count(name)) m_values[{object, name}] = out[name];
    return true;
  }
  bool Decode(VxAttributeName name, const PlistValue* object, VxAttributes& out) {
    switch (name) {
      case VxAttributeName::Font: {
        const std::vector<std::string> chain = u.ClassesOf(object);
        // The object is looked into only when its class chain is not empty; the test below relies
        // on the same order.
        const PlistValue* fontName = chain.empty() ? nullptr : u.Resolve(object->Find("NSName"));
        double size = 0;
        // An infinite or NaN size is refused here, before it can reach the font lookup.
        if (chain.empty() || chain.front() != "NSFont" || !fontName || fontName->kind != PlistValue::Kind::String ||
            !Number(object->Find("NSSize"), size) || !std::isfinite(size))
          return false;
        std::string utf8;
        // FontWithName is given plain ASCII: a unit of 0x80 or above becomes '?', so "Bé" is
        // looked up as "B?".
        for (char16_t c : fontName->string) utf8.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        vxdraw::VxFontRef font = vxdraw::VxFont::FontWithName(utf8, size);
        if (!font) font = vxdraw::VxFont::FontWithName("Helvetica", size);  // not installed here
        if (font) out[name] = font;
        return true;
      }
      case VxAttributeName::ForegroundColor:
      // Both colour attributes have the same archived form; `name` alone decides which one is set.
      case VxAttributeName::StrokeColor: {
        vxdraw::VxColorRef colour;
        if (!Colour(object, colour)) return false;
        out[name] = colour;
        return true;
      }
      case VxAttributeName::StrokeWidth: {
        double width = 0;
        if (!Number(object, width)) return false;
        out[name] = width;
        return true;
      }
      case VxAttributeName::Shadow: {
        const std::vector<std::string> chain = u.ClassesOf(object);
        // Filled in place but put into `out` only after all members have been read, so a damaged
        // shadow is dropped whole.
        auto shadow = std::make_shared<vxdraw::VxShadow>();
        if (chain.empty() || chain.front() != "NSShadow" ||
            !Number(object->Find("NSShadowBlurRadius"), shadow->blurRadius) ||
            !Number(object->Find("NSShadowOffsetX"), shadow->offsetX) ||
            !Number(object->Find("NSShadowOffsetY"), shadow->offsetY))
          return false;
        const PlistValue* colourUid = object->Find("NSShadowColor");
        if (!colourUid || colourUid->kind != PlistValue::Kind::Uid) return false;
        // Uid 0 is what the Encoder writes for a shadow without a colour, so the shadow keeps the
        // colour it was made with. A missing "NSShadowColor" is an error, unlike a zero one.
        if (colourUid->uid != 0 && !Colour(u.Resolve(colourUid), shadow->color)) return false;
        out[name] = vxdraw::VxShadowRef(shadow);
        return true;
      }
    }
    return false;
  }
  bool Attributes(const PlistValue* object, VxAttributes& out) {
    std::vector<std::pair<const PlistValue*, const PlistValue*>> entries;
    if (!u.DictionaryEntries(object, entries)) return false;
    // Replaces the old contents. After a failure `out` may hold part of the entries, so callers
    // must discard it.
    out.clear();
    for (const auto& [key, value] : entries) {
      if (key->kind != PlistValue::Kind::String) return false;
      bool known = false;
      for (const auto& [name, text] : kNames) {
        if (key->string != Widen(text)) continue;
        if (!Value(name, value, out)) return false;
        known = true;
      }
      // An unknown key fails the read instead of being skipped, so a new attribute needs its row
      // in kNames before archives that carry it can be read.
      if (!known) return false;
    }
    return true;
  }
  // Builds the text in a local and moves it to `out` at the end, so a failed read leaves `out` as
  // it was.
  bool Text(const PlistValue* object, vxdraw::VxAttributedString& out) {
    if (!object) return false;
    const PlistValue* text = u.Resolve(object->Find("NSString"));
    const PlistValue* runs = object->Find("NSAttributeRuns");
    std::vector<const PlistValue*> attributes;
    // Each run takes four bytes and one dictionary: 12 bytes go with exactly 3 dictionaries.
    // Checking this first lets the loop below index both lists without further tests.
    if (!text || text->kind != PlistValue::Kind::String || !runs || runs->kind != PlistValue::Kind::Data ||
        runs->data.size() % 4 != 0 || !u.ArrayMembers(u.Resolve(object->Find("NSAttributes")), attributes) ||
        attributes.size() != runs->data.size() / 4)
      return false;
    vxdraw::VxAttributedString result(text->string, {});
    uint64_t at = 0;
    for (size_t r = 0; r < attributes.size(); ++r) {
      const uint8_t* p = &runs->data[4 * r];
      // Each byte is widened before its shift, so a high bit in the last one cannot become a sign.
      // 2C 01 00 00 gives 300.
      const uint64_t length = uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24;
      VxAttributes set;
      // The sum is taken in 64 bits and cannot wrap for a 32-bit length. For a text of 5 units,
      // runs of 3 and 2 pass, while 3 and 3 stop at 6 > 5. The Encoder writes no empty run, so a
      // zero length is refused too.
      if (length == 0 || at + length > text->string.size() || !Attributes(attributes[r], set)) return false;
      result.SetAttributes(set, vxdraw::VxRange{size_t(at), size_t(length)});
      at += length;
    }
    // The runs must cover the text to its end: 3 and 1 over 5 units is refused.
    if (at != text->string.size()) return false;
    out = std::move(result);
    return true;
  }

  const vxsys::KeyedUnarchiver& u;

 private:
  // Keyed by the address of the archived object, so the unarchiver's objects must stay in place
  // while the Decoder is used.
  std::map<std::pair<const PlistValue*, VxAttributeName>, VxAttributeValue> m_values;
};

// The record under `key`: data of at least the record's size, copied at
// exactly that size.
template <class Record>
bool RecordOf(const PlistValue* root, const char* key, Record& out) {
  // `root` must not be null. InitWithCoder calls Decoder::Text on it first, which refuses null.
  const PlistValue* data = root->Find(key);
  if (!data || data->kind != PlistValue::Kind::Data || data->data.size() < sizeof(Record)) return false;
  std::memcpy(static_cast<void*>(&out), data->data.data(), sizeof(Record));
  return true;
}

}  // namespace

uint64_t JexTextStorage::EncodeWithCoder(vxsys::KeyedArchiver& archiver) const {
  // One Encoder writes both texts and `_attributes`, so a font they share is archived once.
  Encoder e(archiver);
  // The root's uid is taken before its members are added, and its contents are set at the end,
  // when the uids of the members are known.
  const uint64_t root = archiver.Reserve();
  std::vector<std::pair<std::string, vxsys::PlistRef>> members = e.TextMembers(*this);
  // Stores a record's bytes as they lie in memory, so a change to its layout changes the archive
  // format. The keys must match those read in InitWithCoder.
  auto bytes = [&](const char* key, const void* record, size_t size) {
    members.emplace_back(key, PlistValue::MakeData(record, size));
  };
  bytes("scaleFactor", &fHiHDScaleFactor, sizeof fHiHDScaleFactor);
  bytes("fontStyle", &fontStyle, sizeof fontStyle);
  bytes("faceAttr", &faceAttr, sizeof faceAttr);
  bytes("borderAttr", &borderAttr, sizeof borderAttr);
  bytes("shadowAttr", &shadowAttr, sizeof shadowAttr);
  bytes("charAttr", &charAttr, sizeof charAttr);
  bytes("stringAttr", &stringAttr, sizeof stringAttr);
  bytes("paragraphAttr", &paragraphAttr, sizeof paragraphAttr);
  std::vector<uint64_t> frames;
  // Each keyframe is a data object of its own, and the array keeps their order.
  for (const tagKeyFrame& frame : _keyFrames) frames.push_back(archiver.Add(PlistValue::MakeData(&frame, sizeof frame)));
  members.emplace_back("_keyFrames", PlistValue::MakeUid(archiver.AddArray(frames)));
  members.emplace_back("_attributes", PlistValue::MakeUid(e.Attributes(_attributes)));
  // The backing string repeats the three text member names inside its own object, so they do not
  // clash with those of the root.
  const uint64_t text = archiver.Add(archiver.Object(kStringClass, e.TextMembers(_attrString)));
  members.emplace_back("_attrString", PlistValue::MakeUid(text));
  archiver.Set(root, archiver.Object(kStorageClass, std::move(members)));
  return root;
}

std::shared_ptr<JexTextStorage> JexTextStorage::InitWithCoder(const vxsys::KeyedUnarchiver& unarchiver,
                                                              const vxsys::PlistValue* root) {
  const std::vector<std::string> chain = unarchiver.ClassesOf(root);
  if (chain.empty() || chain.front() != "JexTextStorage") return nullptr;
  Decoder d(unarchiver);
  // Everything is read into a new object that is returned only when all checks have passed, so a
  // caller sees either a complete storage or null.
  auto storage = std::make_shared<JexTextStorage>();
  // Needed only for the comparison of the two texts further down; its attributes are not carried
  // over.
  vxdraw::VxAttributedString base;
  std::vector<const PlistValue*> frames;
  if (!d.Text(root, base) || !RecordOf(root, "scaleFactor", storage->fHiHDScaleFactor) ||
      !RecordOf(root, "fontStyle", storage->fontStyle) || !RecordOf(root, "faceAttr", storage->faceAttr) ||
      !RecordOf(root, "borderAttr", storage->borderAttr) || !RecordOf(root, "shadowAttr", storage->shadowAttr) ||
      !RecordOf(root, "charAttr", storage->charAttr) || !RecordOf(root, "stringAttr", storage->stringAttr) ||
      !RecordOf(root, "paragraphAttr", storage->paragraphAttr) ||
      !unarchiver.ArrayMembers(unarchiver.Resolve(root->Find("_keyFrames")), frames) ||
      !d.Attributes(unarchiver.Resolve(root->Find("_attributes")), storage->_attributes) ||
      !d.Text(unarchiver.Resolve(root->Find("_attrString")), storage->_attrString))
    return nullptr;
  // The base text and the backing string are one text: two copies that
  // disagree mark a damaged archive, which is refused (the current string
  // stays) rather than shown as one of the two.
  if (base.String() != storage->_attrString.String()) return nullptr;
  for (const PlistValue* frame : frames) {
    // A keyframe is read as the first 1032 bytes of its block, as the
    // records are; a shorter block would be read past its end.
    if (frame->kind != PlistValue::Kind::Data || frame->data.size() < sizeof(tagKeyFrame)) return nullptr;
    tagKeyFrame kf;
    std::memcpy(static_cast<void*>(&kf), frame->data.data(), sizeof kf);
    storage->_keyFrames.push_back(kf);
  }
  return storage;
}
