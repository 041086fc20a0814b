// Metadata as script dictionaries: the plug-in's record read into nested
// dictionaries, and the script's export dictionary written into a record.
#include <Python.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "PyIngestBridge.h"
#include "IngestScriptValues.h"
#include "support/AssertLine.h"
#include "support/CallTrace.h"

namespace {

using ingestpy::Put;
using ingestpy::Wide;

// A null text becomes empty bytes, so a script finds b"" and not None for a text the plug-in left
// unset.
PyObject* Narrow(const char* text) { return PyBytes_FromString(text ? text : ""); }

using ingestpy::Held;

PyObject* Int(int32_t value) { return PyLong_FromLong(value); }
// Kept apart from Int so that values above 2147483647 reach the script as positive numbers:
// 4294967295 stays that and does not become -1.
PyObject* Unsigned(uint32_t value) { return PyLong_FromUnsignedLong(value); }

// Returns a new reference, or null when the dictionary itself cannot be made; the three other
// section builders here follow the same pattern.
PyObject* FileInfoDict(const FileInfo& f) {
  PyObject* d = PyDict_New();
  if (!d) return nullptr;
  Put(d, "nWidth", Int(f.nWidth));
  Put(d, "nHeight", Int(f.nHeight));
  Put(d, "nOrientation", Int(f.nOrientation));
  Put(d, "nRawSDKMode", Int(f.nRawSDKMode));
  Put(d, "nColors", Int(f.nColors));
  Put(d, "dRAWWhitePointX", PyFloat_FromDouble(f.dRAWWhitePointX));
  Put(d, "dRAWWhitePointY", PyFloat_FromDouble(f.dRAWWhitePointY));
  Put(d, "dRAWWhitePointZ", PyFloat_FromDouble(f.dRAWWhitePointZ));
  Put(d, "nColorProfileSpace", Int(f.nColorProfileSpace));
  return d;
}

// The ISO entry: the array as "n, " texts unless empty or holding 65535,
// else the maker-note ISO, else the recommended exposure index, else None.
PyObject* IsoEntry(const ExifInfo& e) {
  std::string text;
  // A null array ends the loop at once whatever the count says, so the text stays empty and the
  // fallbacks below are tried.
  for (int32_t i = 0; e.pISOSpeedRating && i < e.nISOSpeedRatingCount; ++i)
    text += std::to_string(e.pISOSpeedRating[i]) + ", ";
  // One 65535 discards the whole array, not just that element: {100, 65535} with no maker-note ISO
  // and a recommended exposure index of 400 gives "400, ". Without it, {100, 200} gives "100, 200,
  // ".
  if (text.empty() || text.find("65535") != std::string::npos) {
    if (e.nMakerNoteISO != 0) {
      text = std::to_string(e.nMakerNoteISO) + ", ";
    } else if (e.nRecommendedExposureIndex != 0) {
      text = std::to_string(e.nRecommendedExposureIndex) + ", ";
    } else {
      Py_RETURN_NONE;
    }
  }
  // The trailing ", " is part of the value, also for a single number, so a script that splits the
  // text gets an empty last piece.
  return PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// The texts come in different Python types: those through Narrow are bytes, while the lens model
// goes through Wide because its field is wide. A field moved from one helper to another may change
// the type that scripts see.
PyObject* ExifInfoDict(const ExifInfo& e) {
  PyObject* d = PyDict_New();
  if (!d) return nullptr;
  Put(d, "nApertureNume", Int(e.nApertureNume));
  Put(d, "nApertureDenomi", Int(e.nApertureDenomi));
  Put(d, "pszModel", Narrow(e.pszModel));
  Put(d, "pszMake", Narrow(e.pszMake));
  Put(d, "pszSoftwareUsed", Held(e.pszSoftwareUsed));
  Put(d, "pszDateTime", Held(e.pszDateTime));
  Put(d, "pszCopyright", Narrow(e.pszCopyright));
  Put(d, "pszLensModel", Wide(e.pszLensModel));
  Put(d, "pszImageDescription", Narrow(e.pszImageDescription));
  Put(d, "pszLensName", Narrow(e.pszLensName));
  Put(d, "pszMakerNoteLensModel", Narrow(e.pszMakerNoteLensModel));
  Put(d, "pszMakerNoteCameraProfile", Narrow(e.pszMakerNoteCameraProfile));
  Put(d, "nFocusDistance", Int(e.nFocusDistance));
  Put(d, "nLensID", Int(e.nLensID));
  Put(d, "nSensorFormatFactorNume", Int(e.nSensorFormatFactorNume));
  Put(d, "nSensorFormatFactorDenomi", Int(e.nSensorFormatFactorDenomi));
  Put(d, "nFlash", Int(e.nFlash));
  Put(d, "nFocalLengthNume", Int(e.nFocalLengthNume));
  Put(d, "nFocalLengthDenomi", Int(e.nFocalLengthDenomi));
  Put(d, "bHasGPS", Unsigned(e.bHasGPS));
  // -1 stands for no rating: the key is then left out and not set to None, so scripts must test
  // for it. A rating of 0 is still entered. The percentage below works the same way.
  if (e.nRating != -1) Put(d, "nRating", Int(e.nRating));
  if (e.nRatingPercent != -1) Put(d, "nRatingPercent", Int(e.nRatingPercent));
  Put(d, "nISOSpeedRatingCount", Int(e.nISOSpeedRatingCount));
  // The entry is one text or None, not a list, and the count above describes only the plug-in's
  // array. With an empty array and a maker-note ISO of 800 the count is 0 while this entry is
  // "800, ".
  Put(d, "nISOSppedRatingArray", IsoEntry(e));
  Put(d, "nShortForcal", Int(e.nShortForcal));
  Put(d, "nLongForcal", Int(e.nLongForcal));
  Put(d, "nFocalLengthIn35mmFilm", Int(e.nFocalLengthIn35mmFilm));
  Put(d, "nShutterSpeedNume", Int(e.nShutterSpeedNume));
  Put(d, "nShutterSpeedDenomi", Int(e.nShutterSpeedDenomi));
  Put(d, "nExposureTimeNume", Int(e.nExposureTimeNume));
  Put(d, "nExposureTimeDenomi", Int(e.nExposureTimeDenomi));
  Put(d, "nExposureBiasNume", Int(e.nExposureBiasNume));
  Put(d, "nExposureBiasDenomi", Int(e.nExposureBiasDenomi));
  Put(d, "nExposureProgram", Int(e.nExposureProgram));
  Put(d, "nMeteringMode", Int(e.nMeteringMode));
  Put(d, "nWhiteBalanceMode", Int(e.nWhiteBalanceMode));
  Put(d, "nFNumberNume", Int(e.nFNumberNume));
  Put(d, "nFNumberDenomi", Int(e.nFNumberDenomi));
  Put(d, "pszDateTimeOriginal", Held(e.pszDateTimeOriginal));
  Put(d, "pszDateTimeDigitalize", Held(e.pszDateTimeDigitalize));
  Put(d, "nResolution", Unsigned(e.nResolution));
  Put(d, "nResolutionUnit", Unsigned(e.nResolutionUnit));
  return d;
}

// One dictionary entry: its key and the record member it is read from. A row sets just one of the
// two member pointers, the one for its table's record type, and the loops use that pointer without
// testing it.
struct WideField {
  const char* szName;
  wchar_t* IPTCInfo::*pIptc;
  wchar_t* XMPInfo::*pXmp;
};

// The key is the member's own name turned into text, so renaming a member in the record also
// renames the key that scripts look up.
#define VX_IPTC(f) {#f, &IPTCInfo::f, nullptr}
#define VX_XMP(f) {#f, nullptr, &XMPInfo::f}

// The dictionaries' wide entries, in their order.
const WideField kIptcEntries[] = {
    VX_IPTC(pszCopyrightNotice), VX_IPTC(pszKeywords),      VX_IPTC(pszDateCreated),
    VX_IPTC(pszCreator),         VX_IPTC(pszCountry),       VX_IPTC(pszCity),
    VX_IPTC(pszDescription),     VX_IPTC(pszDescriptionWriter), VX_IPTC(pszJobTitle),
    VX_IPTC(pszJobIdentifier),   VX_IPTC(pszStatusTitle),   VX_IPTC(pszProvinceState),
    VX_IPTC(pszSubLocation),     VX_IPTC(pszHeadLine),      VX_IPTC(pszCategory),
    VX_IPTC(pszOtherCategories), VX_IPTC(pszISOCountryCode), VX_IPTC(pszSpecialInstruction),
    VX_IPTC(pszSource),          VX_IPTC(pszCredit),
};

// pszRating has no row: it is an array inside the record, not a pointer, so it does not fit the
// member type and XmpInfoDict enters it by itself.
const WideField kXmpEntries[] = {
    VX_XMP(pszColorLabel), VX_XMP(pszCreatorTool), VX_XMP(pszDCRights), VX_XMP(pszAddress),
    VX_XMP(pszCity), VX_XMP(pszCountry), VX_XMP(pszState), VX_XMP(pszPostalCode), VX_XMP(pszPhone),
    VX_XMP(pszEmail), VX_XMP(pszWebsite), VX_XMP(pszSubjectCode), VX_XMP(pszIntellectualGenre),
    VX_XMP(pszScene), VX_XMP(pszUsageTerms), VX_XMP(pszWebStatement), VX_XMP(pszRightsMarked),
    VX_XMP(pszLensName), VX_XMP(pszProjectionType), VX_XMP(pszUsePanoramaViewer),
    VX_XMP(pszCaptureSoftware), VX_XMP(pszStitchingSoftware), VX_XMP(pszCroppedAreaImageWidthPixels),
    VX_XMP(pszCroppedAreaImageHeightPixels), VX_XMP(pszFullPanoWidthPixels),
    VX_XMP(pszFullPanoHeightPixels), VX_XMP(pszCroppedAreaLeftPixels), VX_XMP(pszCroppedAreaTopPixels),
    VX_XMP(pszPoseHeadingDegrees), VX_XMP(pszPosePitchDegrees), VX_XMP(pszPoseRollDegrees),
    VX_XMP(pszInitialViewHeadingDegrees), VX_XMP(pszInitialViewPitchDegrees),
    VX_XMP(pszInitialViewRollDegrees), VX_XMP(pszInitialHorizontalFOVDegrees), VX_XMP(pszFirstPhotoDate),
    VX_XMP(pszLastPhotoDate), VX_XMP(pszSourcePhotosCount), VX_XMP(pszExposureLockUsed),
    VX_XMP(pszInitialCameraDolly),
};

PyObject* IptcInfoDict(const IPTCInfo& i) {
  PyObject* d = PyDict_New();
  if (!d) return nullptr;
  // Rows must come from kIptcEntries: in an XMP row pIptc is null, and reading through a null
  // member pointer is undefined.
  for (const WideField& f : kIptcEntries) Put(d, f.szName, Wide(i.*(f.pIptc)));
  Put(d, "bContainCodedCharacterSet", Int(i.bContainCodedCharacterSet));
  return d;
}

PyObject* XmpInfoDict(const XMPInfo& x) {
  PyObject* d = PyDict_New();
  if (!d) return nullptr;
  Put(d, "pszRating", Held(x.pszRating));
  for (const WideField& f : kXmpEntries) Put(d, f.szName, Wide(x.*(f.pXmp)));
  return d;
}

// ---- The writing direction ----

// The value of the byte-string key `szKey`, borrowed; null when absent.
PyObject* Lookup(PyObject* pDict, const char* szKey) {
  // A section that is no dictionary counts as one without keys, so callers can pass on whatever
  // they found under a section's name without checking its type.
  if (!pDict || !PyDict_Check(pDict)) return nullptr;
  // Keys are compared as bytes. In Python 3 b"Iptc" and "Iptc" are different keys, so an entry
  // stored under a str key is not found.
  PyObject* key = PyBytes_FromString(szKey);
  if (!key) {
    PyErr_Clear();
    return nullptr;
  }
  // The result is owned by the dictionary and not by the temporary key, so the key can be released
  // at once. Callers must not release the value, nor use it after the dictionary has dropped it.
  PyObject* value = PyDict_GetItemWithError(pDict, key);
  Py_DECREF(key);
  // A failed lookup is treated like a missing key; its exception is cleared so that it does not
  // surface in a later, unrelated Python call.
  if (!value) PyErr_Clear();
  return value;
}

// A new wide copy of `text` (n characters and NUL), or null.
wchar_t* WideCopy(const wchar_t* text, size_t n) {
  // A failed allocation gives null and no C++ exception, which lets StoreWide keep the old text.
  auto* copy = new (std::nothrow) wchar_t[n + 1];
  if (!copy) return nullptr;
  wmemcpy(copy, text, n);
  copy[n] = L'\0';
  return copy;
}

// Stores a new copy of `text` in `field`, freeing what it held.
void StoreWide(wchar_t*& field, const std::wstring& text) {
  // An empty text is no request to clear: the old value stays.
  if (text.empty()) return;
  // The copy is made before the old text is freed, so running out of memory leaves the field valid
  // and unchanged. The field must hold null or a block that FreeOwned can free.
  wchar_t* copy = WideCopy(text.data(), text.size());
  if (!copy) return;
  FreeOwned(field);
  field = copy;
}

// Accepts str only; bytes, numbers and None give false with `out` untouched and no Python
// exception left set.
bool AsWide(PyObject* value, std::wstring& out) {
  if (!value || !PyUnicode_Check(value)) return false;
  Py_ssize_t n = 0;
  // The length is asked for because without it Python refuses a str with an embedded NUL. The
  // buffer belongs to this function and must go back through PyMem_Free, not delete or free.
  wchar_t* text = PyUnicode_AsWideCharString(value, &n);
  if (!text) {
    PyErr_Clear();
    return false;
  }
  out.assign(text, static_cast<size_t>(n));
  PyMem_Free(text);
  return true;
}

// A text key into a wide field; a missing key, a value that is no str and
// an empty text leave the field as it is.
void ParseWide(PyObject* pDict, const char* szKey, wchar_t*& field) {
  std::wstring text;
  if (!AsWide(Lookup(pDict, szKey), text) || text.empty()) return;
  StoreWide(field, text);
  dprintf("[PyIngestBridge] parse To MeatadataArray, %ls:%s", text.c_str(), szKey);
}

// An integer key read as the unsigned parse codes read it ("I" for 32
// bits, "H" for 16): the value's low bits, without a range check (-1 gives
// every bit set); a value that is no int leaves the field.
template <class T>
void ParseUnsigned(PyObject* pDict, const char* szKey, T& field) {
  PyObject* value = Lookup(pDict, szKey);
  if (!value || !PyLong_Check(value)) return;
  const unsigned long u = PyLong_AsUnsignedLongMask(value);
  // The result alone cannot show a failure, since all bits set is also what a valid -1 gives; only
  // the error flag tells them apart.
  if (PyErr_Occurred()) {
    PyErr_Clear();
    return;
  }
  // Narrows to the field's width: for a 16-bit field 65537 is stored as 1. A Python bool passes
  // the check above too, so True is stored as 1.
  field = static_cast<T>(u);
}

// "CaptureTime": bytes or str, as the 20-byte date field.
void ParseCaptureTime(PyObject* pDict, char (&field)[20]) {
  PyObject* value = Lookup(pDict, "CaptureTime");
  const char* text = nullptr;
  Py_ssize_t n = 0;
  if (value && PyBytes_Check(value)) {
    // Both branches borrow memory held by the Python object, so nothing is freed here; the text is
    // good only while the dictionary keeps the value.
    text = PyBytes_AS_STRING(value);
    n = PyBytes_GET_SIZE(value);
  } else if (value && PyUnicode_Check(value)) {
    text = PyUnicode_AsUTF8AndSize(value, &n);
    if (!text) PyErr_Clear();
  }
  // Without usable text the old date stays. An empty text does get past this point and clears the
  // field, unlike the wide fields, where it changes nothing.
  if (!text) return;
  // The field is read as a NUL-ended text: at most 19 bytes and the NUL.
  const size_t kept = strnlen(text, std::min<size_t>(static_cast<size_t>(n), sizeof(field) - 1));
  // Zeroing all 20 bytes first supplies the ending NUL and removes the rest of a longer old date.
  // A 25-byte text keeps its first 19 bytes.
  memset(field, 0, sizeof(field));
  memcpy(field, text, kept);
  dprintf(" parse To MeatadataArray, CaptureTime:%s", field);
}

// Like WideField, but the key is spelled out, because the export dictionary's names differ from
// the member names: "IptcCaption" goes to pszDescription.
struct TextKey {
  const char* szKey;
  wchar_t* IPTCInfo::*pIptc;
  wchar_t* XMPInfo::*pXmp;
};

// The export dictionary's text keys, in the order they are read.
const TextKey kIptcKeys[] = {
    {"Copyright", &IPTCInfo::pszCopyrightNotice, nullptr},
    {"IptcCity", &IPTCInfo::pszCity, nullptr},
    {"IptcCountry", &IPTCInfo::pszCountry, nullptr},
    {"IptcCreator", &IPTCInfo::pszCreator, nullptr},
    {"IptcJobIdentifier", &IPTCInfo::pszJobIdentifier, nullptr},
    {"IptcLocation", &IPTCInfo::pszSubLocation, nullptr},
    {"IptcState", &IPTCInfo::pszProvinceState, nullptr},
    {"IptcCategory", &IPTCInfo::pszCategory, nullptr},
    {"IptcOtherCategories", &IPTCInfo::pszOtherCategories, nullptr},
    {"IptcSource", &IPTCInfo::pszSource, nullptr},
    {"IptcStatusTitle", &IPTCInfo::pszStatusTitle, nullptr},
    {"IptcCredit", &IPTCInfo::pszCredit, nullptr},
    {"IptcDescriptionWriter", &IPTCInfo::pszDescriptionWriter, nullptr},
    {"IptcISOCountryCode", &IPTCInfo::pszISOCountryCode, nullptr},
    {"IptcCaption", &IPTCInfo::pszDescription, nullptr},
    {"IptcJobTitle", &IPTCInfo::pszJobTitle, nullptr},
    {"IptcInstruction", &IPTCInfo::pszSpecialInstruction, nullptr},
    {"IptcHeadLine", &IPTCInfo::pszHeadLine, nullptr},
    {"IptcDateCreated", &IPTCInfo::pszDateCreated, nullptr},
};

#define VX_XMP_KEY(k, f) {k, nullptr, &XMPInfo::f}
// For keys that equal the member name without its psz: City gives the key "City" and the member
// pszCity. The macro above is for keys that differ, such as "SceneCode" for pszScene.
#define VX_XMP_SAME(f) {#f, nullptr, &XMPInfo::psz##f}

// The list is narrower than kXmpEntries: pszDCRights and pszLensName are read out to scripts but
// have no key here, so an export dictionary cannot set them. "Rating" is handled by ParseRating
// because it fills several fields.
const TextKey kXmpKeys[] = {
    VX_XMP_SAME(CreatorTool), VX_XMP_SAME(ColorLabel), VX_XMP_SAME(Address), VX_XMP_SAME(City),
    VX_XMP_SAME(Country), VX_XMP_SAME(State), VX_XMP_SAME(PostalCode), VX_XMP_SAME(Phone),
    VX_XMP_KEY("EMail", pszEmail), VX_XMP_SAME(Website), VX_XMP_SAME(SubjectCode),
    VX_XMP_SAME(IntellectualGenre), VX_XMP_KEY("SceneCode", pszScene),
    VX_XMP_KEY("CopyrightState", pszRightsMarked), VX_XMP_KEY("RightUsageTerms", pszUsageTerms),
    VX_XMP_KEY("CopyrightInfoURL", pszWebStatement), VX_XMP_SAME(ProjectionType),
    VX_XMP_KEY("PanoramaViewer", pszUsePanoramaViewer), VX_XMP_SAME(CaptureSoftware),
    VX_XMP_SAME(StitchingSoftware), VX_XMP_SAME(CroppedAreaImageWidthPixels),
    VX_XMP_SAME(CroppedAreaImageHeightPixels), VX_XMP_SAME(FullPanoWidthPixels),
    VX_XMP_SAME(FullPanoHeightPixels), VX_XMP_SAME(CroppedAreaLeftPixels), VX_XMP_SAME(CroppedAreaTopPixels),
    VX_XMP_SAME(PoseHeadingDegrees), VX_XMP_SAME(PosePitchDegrees), VX_XMP_SAME(PoseRollDegrees),
    VX_XMP_SAME(InitialViewHeadingDegrees), VX_XMP_SAME(InitialViewPitchDegrees),
    VX_XMP_SAME(InitialViewRollDegrees), VX_XMP_SAME(InitialHorizontalFOVDegrees),
    VX_XMP_SAME(FirstPhotoDate), VX_XMP_SAME(LastPhotoDate), VX_XMP_SAME(SourcePhotosCount),
    VX_XMP_SAME(ExposureLockUsed), VX_XMP_SAME(InitialCameraDolly),
};

// The joined keyword text stays within this many wide characters with its
// NUL; a keyword that would pass it is dropped with all after it.
constexpr size_t kKeywordChars = 65535;

// Joins the list into one text with a newline after each keyword, the last included: ["sea",
// "sky"] becomes "sea\nsky\n". Only a real list is taken; a tuple or a single str leaves the field
// alone.
void ParseKeywords(PyObject* pDict, wchar_t*& field) {
  PyObject* list = Lookup(pDict, "Keywords");
  if (!list || !PyList_Check(list)) return;
  std::wstring joined;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    std::wstring item;
    // An item that is no str is skipped and the rest still count, whereas a keyword that does not
    // fit ends the loop.
    if (!AsWide(PyList_GET_ITEM(list, i), item)) continue;
    // The two ones are the newline after this keyword and the final NUL. With 65000 characters
    // joined, a keyword of 533 just fits (65535) and one of 534 does not.
    if (joined.size() + item.size() + 1 + 1 > kKeywordChars) break;
    joined += item;
    joined += L'\n';
  }
  // If no keyword was taken the joined text is empty, and StoreWide then keeps the record's old
  // keywords.
  StoreWide(field, joined);
}

// Sets the export rating, its percentage and the XMP rating text together from one number. Each
// early return comes before the first write, so a missing or unusable value leaves all three as
// they were.
void ParseRating(PyObject* pDict, Metadata& m) {
  PyObject* value = Lookup(pDict, "Rating");
  if (!value || !PyLong_Check(value)) return;
  int overflow = 0;
  // A number too large for 64 bits is reported through `overflow` and not as an exception. The
  // result is then -1, which would pass the range test below, so the flag has to be tested as
  // well.
  const long long r = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (PyErr_Occurred()) PyErr_Clear();
  if (overflow || r < INT32_MIN || r > INT32_MAX) return;
  m.nExportRating = static_cast<int32_t>(r);
  // Ratings 0 to 5 give 0, 1, 25, 50, 75 and 99: the formula serves 2 to 4, while at 1 and 5 it
  // would give 0 and 100. Other ratings use the formula too, so -1 gives -50 and 6 gives 125.
  long long percent = r == 0 ? 0 : r == 1 ? 1 : r == 5 ? 99 : r * 25 - 25;
  // Taken in 64 bits: in 32 the product of a rating beyond about 86
  // million would overflow; such a rating gets the nearest 32-bit value.
  if (percent < INT32_MIN) percent = INT32_MIN;
  if (percent > INT32_MAX) percent = INT32_MAX;
  m.nExportRatingPercent = static_cast<int32_t>(percent);
  // One digit and its NUL: a rating beyond 0 to 9 leaves the text empty.
  wmemset(m.stXMPInfo.pszRating, L'\0', sizeof(m.stXMPInfo.pszRating) / sizeof(wchar_t));
  // The array was zeroed just before, so writing the first character is enough: 5 gives "5", while
  // 12 leaves an empty text although its number and percentage are stored.
  if (r >= 0 && r <= 9) m.stXMPInfo.pszRating[0] = static_cast<wchar_t>(L'0' + r);
}

}  // namespace

// Copies the record into Python objects section by section and returns a new reference. The
// section names differ from those the export direction reads ("ExifInfo" here, "Exif" there), so
// this dictionary cannot be handed back unchanged as export metadata.
PyObject* PyIngestBridge::m_fnFillMetaData(const Metadata& record) {
  PyObject* d = PyDict_New();
  if (!d) return nullptr;
  Put(d, "FileInfo", FileInfoDict(record.stFileInfo));
  Put(d, "ExifInfo", ExifInfoDict(record.stExifInfo));
  // Sections that are not filled are still entered as None, so their keys exist. Py_NewRef gives
  // Put a new reference, as the other calls here do.
  Put(d, "GPSInfo", Py_NewRef(Py_None));
  Put(d, "ThumbnailInfo", Py_NewRef(Py_None));
  Put(d, "IPTCInfo", IptcInfoDict(record.stIPTCInfo));
  Put(d, "ExtendInfo", Py_NewRef(Py_None));
  Put(d, "XMPInfo", XmpInfoDict(record.stXMPInfo));
  return d;
}

// Overlays the script's values on a record that may already hold some: whatever is missing or of
// the wrong type keeps its old value. Such entries are not reported, so S_OK does not mean that
// every key was used.
HRESULT PyIngestBridge::m_fnFillMeatadataArray(Metadata* pRecord, PyObject* pDict) {
  if (!pRecord) {
    VxPrintNullPointer("metadataArray");
    return E_POINTER;
  }
  if (!pDict) {
    VxPrintNullPointer("pyDict");
    return E_POINTER;
  }
  ExifInfo& exif = pRecord->stExifInfo;
  if (PyObject* image = Lookup(pDict, "ImageMetadata")) ParseCaptureTime(image, exif.pszDateTimeOriginal);
  if (PyObject* e = Lookup(pDict, "Exif")) {
    ParseWide(e, "Lens", exif.pszLensModel);
    ParseUnsigned(e, "Resolution", exif.nResolution);
    ParseUnsigned(e, "ResolutionUnit", exif.nResolutionUnit);
  }
  if (PyObject* iptc = Lookup(pDict, "Iptc")) {
    for (const TextKey& k : kIptcKeys) ParseWide(iptc, k.szKey, pRecord->stIPTCInfo.*(k.pIptc));
    // Keywords are handled apart from the table because their value is a list, not a str.
    ParseKeywords(iptc, pRecord->stIPTCInfo.pszKeywords);
  }
  PyObject* xmp = Lookup(pDict, "XMP");
  // Everything after this belongs to the XMP section; a dictionary without one is still a success,
  // and what was stored above stays.
  if (!xmp) return S_OK;
  ParseRating(xmp, *pRecord);
  for (const TextKey& k : kXmpKeys) ParseWide(xmp, k.szKey, pRecord->stXMPInfo.*(k.pXmp));
  return S_OK;
}

PyObject* PyIngestBridge::GetMetadata(const WCHAR* wszPath, int nCodec, int nGroupMask) {
  VX_CALL_TRACE();
  // Must come before the plug-in is used: it registers the call, so that Uninitialize normally
  // waits for it, and the pointer taken here is used to the end even if the object's own is
  // cleared meanwhile.
  const Loaded loaded(*this);
  IMasterAccess* const pAccess = loaded.Access();
  if (!pAccess || !wszPath) return nullptr;
  Metadata* pRecord = nullptr;
  HRESULT hr = pAccess->InitMetadata(&pRecord);
  if (hr >= 0 && pRecord) {
    // The interpreter lock is given up only while the plug-in reads the file, letting other Python
    // threads run. The block must end before the dictionary is built, since creating Python
    // objects needs the lock.
    PyAutoUnlock unlock;
    hr = pAccess->GetMetadata(wszPath, nCodec, nGroupMask, pRecord);
  }
  // A record is converted even when reading failed, so scripts must look at the code before
  // relying on the values. None appears only when no record was made.
  PyObject* dict = pRecord ? m_fnFillMetaData(*pRecord) : Py_NewRef(Py_None);
  // Released only after the conversion, which reads the record's texts, and before the null test
  // below, so that a failed conversion does not leak the record.
  if (pRecord) pAccess->ReleaseMetadata(pRecord);
  if (!dict) return nullptr;
  // The cast to 32 bits unsigned stops a negative code from being sign-extended where long has 64
  // bits: -1 arrives as 4294967295. "N" hands the dictionary's reference to the tuple, so it must
  // not be released here.
  return Py_BuildValue("(kN)", static_cast<unsigned long>(static_cast<uint32_t>(hr)), dict);
}
