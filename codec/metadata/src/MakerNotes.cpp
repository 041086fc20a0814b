/*
 * Turns the maker-note values Exiv2 has decoded into items of the maker-note group, driven by a
 * table of rules. ReadMakerNoteItems walks the table in order, passes over items the collector
 * already holds, looks up each rule's key and lets Apply convert the value in the way the rule
 * names. A value that is missing, out of range or refused adds nothing, so a later rule for the
 * same item gets its turn. The collector is thus the shared state that makes table order a
 * priority order. The format factor comes last and is worked out from plain EXIF focal lengths.
 */
#include "MakerNotes.h"

#include <cmath>
#include <iterator>
#include <numeric>
#include <string>

namespace vxmeta {

namespace {

// Selects the branch of Apply. kText and kPrint take the value as a whole; the others need the
// rule's index to lie within the value.
enum class Conv {
  kText,           // the stored text
  kPrint,          // Exiv2's interpretation (lens tables, style names)
  kInt,            // the value at `index`
  kIntHundredths,  // the value at `index`, stored in 0.01 units
  kRational,       // the value at `index` as a rational (integers over 1)
  kCanonFocusCm,   // centimetres; 65535 is infinity
  kCanonFocal,     // the value at `index` over the focal units of the camera settings
  kCanonLensMin,   // camera settings "Lens": long, short, units
  kCanonLensMax,
  kCanonIso,       // 100 x 2^(v/32) / 32
  kNikonFocus,     // 10^(v/40) centimetres
  kNikonFocal,     // 5 x 2^(v/24) millimetres
};

// `index` counts the components of a value from 0: Exif.Nikon3.Lens supplies the shortest focal
// length at 0 and the longest at 1. Some conversions read fixed positions and use it only for the
// count check.
struct Rule {
  int32_t item;
  const char* key;
  Conv conv;
  int index;
};

// For each item the first rule that yields a value wins.
const Rule kRules[] = {
    // Canon
    {VX_MN_LENS_NAME, "Exif.CanonCs.LensType", Conv::kPrint, 0},
    {VX_MN_LENS_MODEL, "Exif.Canon.LensModel", Conv::kText, 0},
    {VX_MN_LENS_ID, "Exif.CanonCs.LensType", Conv::kInt, 0},
    {VX_MN_FOCUS_DISTANCE, "Exif.CanonFi.FocusDistanceUpper", Conv::kCanonFocusCm, 0},
    {VX_MN_FOCAL_LENGTH, "Exif.Canon.FocalLength", Conv::kCanonFocal, 1},
    {VX_MN_ISO, "Exif.CanonSi.ISOSpeed", Conv::kCanonIso, 0},
    {VX_MN_LENS_MIN_FOCAL, "Exif.CanonCs.Lens", Conv::kCanonLensMin, 0},
    {VX_MN_LENS_MAX_FOCAL, "Exif.CanonCs.Lens", Conv::kCanonLensMax, 0},
    {VX_MN_CAMERA_PROFILE, "Exif.CanonPr.PictureStyle", Conv::kPrint, 0},
    // Nikon (lens data versions 3, 2, 1)
    {VX_MN_LENS_NAME, "Exif.NikonLd3.LensIDNumber", Conv::kPrint, 0},
    {VX_MN_LENS_NAME, "Exif.NikonLd2.LensIDNumber", Conv::kPrint, 0},
    {VX_MN_LENS_NAME, "Exif.NikonLd1.LensIDNumber", Conv::kPrint, 0},
    {VX_MN_LENS_MODEL, "Exif.Nikon3.Lens", Conv::kPrint, 0},
    {VX_MN_LENS_ID, "Exif.NikonLd3.LensIDNumber", Conv::kInt, 0},
    {VX_MN_LENS_ID, "Exif.NikonLd2.LensIDNumber", Conv::kInt, 0},
    {VX_MN_LENS_ID, "Exif.NikonLd1.LensIDNumber", Conv::kInt, 0},
    {VX_MN_FOCUS_DISTANCE, "Exif.NikonLd3.FocusDistance", Conv::kNikonFocus, 0},
    {VX_MN_FOCUS_DISTANCE, "Exif.NikonLd2.FocusDistance", Conv::kNikonFocus, 0},
    {VX_MN_FOCAL_LENGTH, "Exif.NikonLd3.FocalLength", Conv::kNikonFocal, 0},
    {VX_MN_FOCAL_LENGTH, "Exif.NikonLd2.FocalLength", Conv::kNikonFocal, 0},
    {VX_MN_ISO, "Exif.Nikon3.ISOSpeed", Conv::kInt, 1},
    {VX_MN_LENS_MIN_FOCAL, "Exif.Nikon3.Lens", Conv::kRational, 0},
    {VX_MN_LENS_MAX_FOCAL, "Exif.Nikon3.Lens", Conv::kRational, 1},
    {VX_MN_CAMERA_PROFILE, "Exif.NikonPc.Name", Conv::kText, 0},
    // Olympus
    {VX_MN_LENS_NAME, "Exif.OlympusEq.LensType", Conv::kPrint, 0},
    {VX_MN_LENS_MODEL, "Exif.OlympusEq.LensModel", Conv::kText, 0},
    {VX_MN_LENS_MIN_FOCAL, "Exif.OlympusEq.MinFocalLength", Conv::kRational, 0},
    {VX_MN_LENS_MAX_FOCAL, "Exif.OlympusEq.MaxFocalLength", Conv::kRational, 0},
    // Sony
    {VX_MN_LENS_NAME, "Exif.Sony1.LensID", Conv::kPrint, 0},
    {VX_MN_LENS_NAME, "Exif.Sony2.LensID", Conv::kPrint, 0},
    {VX_MN_LENS_ID, "Exif.Sony1.LensID", Conv::kInt, 0},
    {VX_MN_LENS_ID, "Exif.Sony2.LensID", Conv::kInt, 0},
    // Fujifilm
    {VX_MN_LENS_MIN_FOCAL, "Exif.Fujifilm.MinFocalLength", Conv::kRational, 0},
    {VX_MN_LENS_MAX_FOCAL, "Exif.Fujifilm.MaxFocalLength", Conv::kRational, 0},
    {VX_MN_CAMERA_PROFILE, "Exif.Fujifilm.FilmMode", Conv::kPrint, 0},
    // Pentax
    {VX_MN_LENS_NAME, "Exif.Pentax.LensType", Conv::kPrint, 0},
    {VX_MN_FOCAL_LENGTH, "Exif.Pentax.FocalLength", Conv::kIntHundredths, 0},
    // Panasonic
    {VX_MN_LENS_MODEL, "Exif.Panasonic.LensType", Conv::kText, 0},
    {VX_MN_CAMERA_PROFILE, "Exif.Panasonic.PhotoStyle", Conv::kPrint, 0},
    // Samsung
    {VX_MN_LENS_NAME, "Exif.Samsung2.LensType", Conv::kPrint, 0},
    {VX_MN_LENS_ID, "Exif.Samsung2.LensType", Conv::kInt, 0},
    {VX_MN_ISO, "Exif.Samsung2.ISO", Conv::kInt, 0},
};

// A value with no components counts as absent, so callers may read component 0 without a check of
// their own. The pointer refers into `exif` and must not outlive it.
const Exiv2::Exifdatum* Find(const Exiv2::ExifData& exif, const char* key) {
  const auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end() || it->count() == 0) return nullptr;
  return &*it;
}

// Guards the rounding and the cast to int32_t in AddMillimetres: NaN, infinities, negative values
// and anything from 2147483647 up are refused, while zero passes.
bool Finite32(double v) { return std::isfinite(v) && v >= 0 && v < 2147483647.0; }

// Reduces num / den to lowest terms.
void Reduce(int64_t* num, int64_t* den) {
  // gcd(0, n) is n, so a zero numerator becomes 0/1.
  const int64_t g = std::gcd(*num, *den);
  if (g > 1) {
    *num /= g;
    *den /= g;
  }
}

// The signs are checked before reducing and the 32-bit limit after it, so a large pair that
// shrinks enough is kept: 4000000000/2000000000 becomes 2/1. A pair that stays too large is
// refused, not rounded.
bool AddRatio(ItemCollector* out, int32_t item, int64_t num, int64_t den) {
  if (num < 0 || den <= 0) return false;
  Reduce(&num, &den);
  if (num > INT32_MAX || den > INT32_MAX) return false;
  return out->AddRational(VX_META_GROUP_MAKER_NOTE, item, VX_META_TYPE_URATIONAL,
                          int32_t(num), int32_t(den));
}

// Rounds to the nearest whole number, 49.6 to 50. The unit plays no part in the arithmetic, which
// is why Apply can use it for ISO values too.
bool AddMillimetres(ItemCollector* out, int32_t item, double mm) {
  if (!Finite32(mm)) return false;
  return out->AddInt(VX_META_GROUP_MAKER_NOTE, item, int32_t(std::lround(mm)));
}

// True only when the collector took an item. Exiv2 may throw from the conversions; the caller
// catches that for each rule.
bool Apply(const Exiv2::ExifData& exif, const Rule& rule, const Exiv2::Exifdatum& d,
           ItemCollector* out) {
  const long index = rule.index;
  // A value too short for the rule ends here: an ISO value with a single component has nothing at
  // index 1.
  if (rule.conv != Conv::kText && rule.conv != Conv::kPrint && index >= d.count()) return false;
  const int32_t g = VX_META_GROUP_MAKER_NOTE;
  switch (rule.conv) {
    case Conv::kText: {
      std::string text = d.toString();
      // Without a NUL, find gives npos and the whole text stays. Blanks are stripped after the
      // cut, since padding may stand before the NUL; text of blanks alone yields no item.
      text = text.substr(0, text.find('\0'));
      while (!text.empty() && text.back() == ' ') text.pop_back();
      return !text.empty() && out->AddText(g, rule.item, text);
    }
    case Conv::kPrint: {
      // The whole EXIF set goes along because Exiv2 interprets some values with the help of other
      // tags.
      const std::string text = d.print(&exif);
      // Exiv2 shows values its tables do not know in parentheses.
      if (text.empty() || text.front() == '(') return false;
      return out->AddText(g, rule.item, text);
    }
    case Conv::kInt: return out->AddInt(g, rule.item, int32_t(d.toLong(index)));
    // A stored 5000 becomes 50.
    case Conv::kIntHundredths: return AddMillimetres(out, rule.item, d.toLong(index) / 100.0);
    case Conv::kRational: {
      const Exiv2::Rational r = d.toRational(index);
      return AddRatio(out, rule.item, r.first, r.second);
    }
    case Conv::kCanonFocusCm: {
      const long v = d.toLong(0);
      // Zero is refused along with infinity. The largest accepted value, 65534, gives 655340 mm,
      // so the product below always fits.
      if (v <= 0 || v >= 65535) return false;
      return out->AddInt(g, rule.item, int32_t(v * 10));
    }
    case Conv::kCanonFocal:
    case Conv::kCanonLensMin:
    case Conv::kCanonLensMax: {
      long units = 1;
      if (rule.conv == Conv::kCanonFocal) {
        // The units of Canon's focal length are in another tag than the length itself; when that
        // tag is absent the divisor stays 1.
        if (const auto* u = Find(exif, "Exif.CanonCs.FocalUnits")) units = u->toLong(0);
      } else if (d.count() >= 3) {
        units = d.toLong(2);
      }
      // Keeps the division below from meeting a zero or negative divisor.
      if (units <= 0) units = 1;
      // With a lens value of {350, 180, 10} the shortest focal length is 180/10, reduced to 18/1,
      // and the longest is 350/10, reduced to 35/1. With fewer than two components the shortest
      // becomes 0 and is refused next.
      const long v = rule.conv == Conv::kCanonFocal  ? d.toLong(index)
                     : rule.conv == Conv::kCanonLensMin ? (d.count() >= 2 ? d.toLong(1) : 0)
                                                        : d.toLong(0);
      if (v <= 0) return false;
      if (rule.conv == Conv::kCanonFocal) return AddMillimetres(out, rule.item, double(v) / units);
      return AddRatio(out, rule.item, v, units);
    }
    case Conv::kCanonIso: {
      const long v = d.toLong(0);
      // 160 gives 2^5 x 100 / 32 = 100, and 192 gives 200. Near the upper bound the result no
      // longer fits 32 bits, and AddMillimetres refuses it.
      if (v <= 0 || v > 1024) return false;
      return AddMillimetres(out, rule.item, std::exp2(v / 32.0) * 100.0 / 32.0);
    }
    case Conv::kNikonFocus: {
      const long v = d.toLong(0);
      if (v <= 0 || v > 255) return false;
      // The factor 10 turns centimetres into millimetres: 80 gives 10^2 cm, stored as 1000.
      return AddMillimetres(out, rule.item, 10.0 * std::pow(10.0, v / 40.0));
    }
    case Conv::kNikonFocal: {
      const long v = d.toLong(0);
      if (v <= 0 || v > 255) return false;
      // 72 gives 5 x 2^3 = 40 mm.
      return AddMillimetres(out, rule.item, 5.0 * std::exp2(v / 24.0));
    }
  }
  return false;
}

// Crop factor from the EXIF focal lengths: 35 mm equivalent over actual.
void AddFormatFactor(const Exiv2::ExifData& exif, ItemCollector* out) {
  // Both lengths must be present and positive. An equivalent of 75 with an actual 50/1 gives 75 x
  // 1 over 50, reduced to 3/2; the product is formed in 64 bits because it can exceed 32.
  const auto* f35 = Find(exif, "Exif.Photo.FocalLengthIn35mmFilm");
  const auto* f = Find(exif, "Exif.Photo.FocalLength");
  if (!f35 || !f) return;
  const long equivalent = f35->toLong(0);
  const Exiv2::Rational focal = f->toRational(0);
  if (equivalent <= 0 || focal.first <= 0 || focal.second <= 0) return;
  AddRatio(out, VX_MN_SENSOR_FORMAT_FACTOR, int64_t(equivalent) * focal.second, focal.first);
}

}  // namespace

void ReadMakerNoteItems(const Exiv2::ExifData& exif, ItemCollector* out) {
  if (!out->Wants(VX_META_GROUP_MAKER_NOTE)) return;
  bool any = false;
  for (const Rule& rule : kRules) {
    // Asks the collector, not the previous rule's result, so a rule that yielded nothing leaves
    // the item open for the next one.
    if (out->Has(VX_META_GROUP_MAKER_NOTE, rule.item)) continue;
    // The try block is inside the loop so that one bad value costs one rule and not the rest of
    // the table.
    try {
      const Exiv2::Exifdatum* d = Find(exif, rule.key);
      if (d && Apply(exif, rule, *d, out)) any = true;
    } catch (const std::exception&) {
      // A value Exiv2 cannot interpret: the item stays out.
    }
  }
  // The factor needs no maker-note value, but it is given only for files that have a maker note,
  // even one from which no rule produced an item.
  if (any || exif.findKey(Exiv2::ExifKey("Exif.Photo.MakerNote")) != exif.end()) {
    try {
      AddFormatFactor(exif, out);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace vxmeta
