/*
 * Reads the face regions stored in an image's XMP metadata into a list of records, edits that list
 * in memory and writes it back through the toolkit. Setup comes first, since it records the path
 * and the pixel sizes by which stored fractions become rectangles and back. Load then fills the
 * list, numbering each record by its place in the stored array, and that number is how a later
 * Commit finds the item to rewrite, append or delete. Edits pick a face by overlap with a given
 * rectangle and hand back its number. Every metadata call relies on the toolkit having been
 * started, which a process-wide user count under a lock keeps track of.
 */
#include "face/tagweaver/FaceEmbedImage.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engutil/files/CNumericScope.h"
#include "face/tagweaver/XmpFile.h"

namespace face {
inline namespace VX_FACE_NS {

const char kPhotoNamespace[] = "http://ns.microsoft.com/photo/1.2/";
const char kRegionInfoNamespace[] = "http://ns.microsoft.com/photo/1.2/t/RegionInfo#";
const char kRegionNamespace[] = "http://ns.microsoft.com/photo/1.2/t/Region#";

namespace {

// Paths below the photo namespace's RegionInfo.
const char kRegionInfo[] = "RegionInfo";
// The MPRI prefix here and the MPREG prefix in FieldPath are the ones Initialize registers for the
// two region namespaces, so the paths and the registrations must change together.
const char kRegions[] = "RegionInfo/MPRI:Regions";

const char kRectangle[] = "Rectangle";
const char kAlternateRectangle[] = "AlternateRectangle";
const char kAlternateProperty[] = "AlternateProperty";
const char kPersonTagType[] = "PersonTagType";
const char kPersonDisplayName[] = "PersonDisplayName";

// The longest name a record carries (its array less the terminating NUL).
constexpr size_t kNameBytes = sizeof(FE_Face::name) - 1;

// A toolkit text, freed when it goes.
class XmpText {
 public:
  XmpText() : s_(xmp_string_new()) {}
  ~XmpText() {
    if (s_ != nullptr) xmp_string_free(s_);
  }
  // Not copyable, because two owners of one toolkit string would free it twice.
  XmpText(const XmpText&) = delete;
  XmpText& operator=(const XmpText&) = delete;
  XmpStringPtr get() const { return s_; }
  // Gives an empty text when the allocation failed, so callers can use the result without a null
  // check.
  const char* c_str() const { return s_ != nullptr ? xmp_string_cstr(s_) : ""; }

 private:
  XmpStringPtr s_;
};

// Array items count from 1 while face numbers count from 0, so callers pass the face number plus
// one: face 1 is item 2, "RegionInfo/MPRI:Regions[2]".
std::string ItemPath(int64_t item) { return std::string(kRegions) + "[" + std::to_string(item) + "]"; }

// For item 2 and "Rectangle" this gives "RegionInfo/MPRI:Regions[2]/MPREG:Rectangle".
std::string FieldPath(int64_t item, const char* field) { return ItemPath(item) + "/MPREG:" + field; }

bool Has(XmpPtr meta, const std::string& path) { return xmp_has_property(meta, kPhotoNamespace, path.c_str()); }

// The simple value at `path`; false when it is missing (or the toolkit
// cannot reach it).
bool Get(XmpPtr meta, const std::string& path, XmpText& value) {
  uint32_t options = 0;
  return value.get() != nullptr && xmp_get_property(meta, kPhotoNamespace, path.c_str(), value.get(), &options);
}

bool Set(XmpPtr meta, const std::string& path, const char* value) {
  return xmp_set_property(meta, kPhotoNamespace, path.c_str(), value, 0);
}

// Items of the region array, counted from the first.
int64_t ItemCount(XmpPtr meta) {
  // The probe stops at the first item that does not exist, so the cost grows with the number of
  // regions and an empty or absent array counts as 0.
  int64_t count = 0;
  while (Has(meta, ItemPath(count + 1))) ++count;
  return count;
}

// A single-precision value to the nearest integer (half away from zero,
// then truncated), limited to the int range; a value that is not finite
// counts as 0. (A stored fraction can be anything: converting an
// out-of-range float to int is undefined.)
int32_t NearestInt(float value) {
  if (!std::isfinite(value)) return 0;
  // Adding half away from zero before the truncating cast gives 2.5 -> 3 and -2.5 -> -3.
  const float rounded = value >= 0.0f ? value + 0.5f : value - 0.5f;
  // INT32_MAX has no exact float and would round up to 2^31, so the comparison uses 2^31 itself
  // with >=; anything that passes is castable.
  if (rounded >= 2147483648.0f) return INT32_MAX;
  if (rounded <= -2147483648.0f) return INT32_MIN;
  return int32_t(rounded);
}

// The low limit is applied last and wins when the limits cross: with a width of 0 the range is 0
// to -1 and the result is 0.
int32_t Clamp(int32_t value, int32_t low, int32_t high) {
  if (value > high) value = high;
  return value < low ? low : value;
}

int32_t LimitToInt(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  return value < INT32_MIN ? INT32_MIN : int32_t(value);
}

// One decimal integer as "%d" reads it (leading blanks, a sign, digits),
// limited to the int range; false when there is none.
bool ReadInt(const char*& text, int32_t& value) {
  char* end = nullptr;
  // strtoll limits an oversized number to the 64-bit range by itself, and LimitToInt then brings
  // it into 32 bits.
  const long long read = std::strtoll(text, &end, 10);
  if (end == text) return false;
  text = end;
  value = LimitToInt(int64_t(read));
  return true;
}

// "%d, %d, %d, %d": the values read before the first mismatch are stored,
// the others keep theirs.
void ReadInts(const char* text, int32_t* const* values, int count) {
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      // The comma must follow the digits directly, while blanks after it are skipped by ReadInt.
      // "3, 1, x" stores 3 and 1 and leaves the last two values as they were.
      if (*text != ',') return;
      ++text;
    }
    if (!ReadInt(text, *values[i])) return;
  }
}

void CopyRect(FE_Face& to, const FE_Face& from) {
  to.left = from.left;
  to.top = from.top;
  to.right = from.right;
  to.bottom = from.bottom;
}

// Copies the whole array less its last byte and sets that byte to NUL, so a caller's name that
// lacks a terminator still ends inside the record. The array references make any other buffer size
// a compile error.
void CopyName(char (&to)[256], const char (&from)[256]) {
  std::memcpy(to, from, kNameBytes);
  to[kNameBytes] = '\0';
}

// The process's users of the toolkit.
std::mutex& ToolkitLock() {
  // A function-local static is built on first use, and the language makes that construction
  // thread-safe, so the lock exists however early Initialize is called.
  static std::mutex lock;
  return lock;
}
// Read and changed only while ToolkitLock is held; the toolkit runs while this is above 0.
int g_toolkit_users = 0;

bool IsJpeg2000Signature(const char* path) {
  static const unsigned char kSignature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  unsigned char head[sizeof(kSignature)] = {};
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  const size_t read = std::fread(head, 1, sizeof(head), file);
  std::fclose(file);
  // A file shorter than the signature gives a short read and does not match.
  return read == sizeof(head) && std::memcmp(head, kSignature, sizeof(head)) == 0;
}

}  // namespace

// Formats a pixel rectangle as left, top, width and height, each a fraction of the pixel space; an
// empty result means failure. For example 160, 48, 480, 144 in 640 x 480 gives "0.250000,
// 0.100000, 0.500000, 0.200000".
std::string RectangleText(int32_t left, int32_t top, int32_t right, int32_t bottom, int width, int height) {
  // A pixel space of no size would store "inf" or "nan" fractions that no
  // reader can turn back into a rectangle; the write fails instead.
  if (width <= 0 || height <= 0) return std::string();
  const float w = float(width);
  const float h = float(height);
  const float x = float(left) / w;
  const float y = float(top) / h;
  // Widened before subtracting, because the difference of two 32-bit edges can overflow an int.
  const float rw = float(int64_t(right) - left) / w;
  const float rh = float(int64_t(bottom) - top) / h;
  char text[256];
  // printf's decimal mark follows the numeric locale, and a decimal comma would clash with the
  // commas between the values, so the scope has to be in place before the text is formatted.
  const engutil::CNumericScope numeric;
  const int n = std::snprintf(text, sizeof(text), "%.6f, %.6f, %.6f, %.6f", double(x), double(y), double(rw),
                              double(rh));
  if (n <= 0 || size_t(n) >= sizeof(text)) return std::string();
  return std::string(text, size_t(n));
}

// The inverse of RectangleText: "0.25, 0.1, 0.5, 0.2" in 640 x 480 gives left 160, top 48, and
// extents 320 and 96, so right 480 and bottom 144. Null or unreadable text yields an empty
// rectangle at the origin.
FE_Rect RectangleFromText(const char* text, int width, int height) {
  float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (text != nullptr) {
    const engutil::CNumericScope numeric;
    // Values it does not read stay 0.
    (void)std::sscanf(text, "%f, %f, %f, %f", &v[0], &v[1], &v[2], &v[3]);
  }
  const float w = float(width);
  const float h = float(height);
  FE_Rect r;
  // The corner is held inside the image, but right and bottom are not: they are the corner plus
  // the stored extent, so a region running past the edge keeps its size.
  r.left = Clamp(NearestInt(v[0] * w), 0, LimitToInt(int64_t(width) - 1));
  r.top = Clamp(NearestInt(v[1] * h), 0, LimitToInt(int64_t(height) - 1));
  const int32_t rw = NearestInt(v[2] * w);
  const int32_t rh = NearestInt(v[3] * h);
  // A negative extent collapses to an empty rectangle instead of putting right before left.
  r.right = rw < 0 ? r.left : LimitToInt(int64_t(r.left) + rw);
  r.bottom = rh < 0 ? r.top : LimitToInt(int64_t(r.top) + rh);
  return r;
}

// Two rectangles count as the same face when their overlap covers at least 90 percent of each
// one's area. For 100 x 100 squares, a shift of 5 both ways overlaps 95 x 95 = 9025, which is 90
// percent and matches; a shift of 6 gives 8836, 88 percent, and does not. Testing both areas keeps
// a small face from matching a large one around it.
bool RectanglesMatch(const FE_Rect& face, const FE_Rect& rect) {
  const int64_t left = face.left > rect.left ? face.left : rect.left;
  const int64_t top = face.top > rect.top ? face.top : rect.top;
  const int64_t right = face.right < rect.right ? face.right : rect.right;
  const int64_t bottom = face.bottom < rect.bottom ? face.bottom : rect.bottom;
  // Rectangles that are empty, inverted or merely touching have no overlap and never match, so a
  // face stored with no area cannot be found by rectangle.
  if (left >= right || top >= bottom) return false;
  // 100 x an area of two 32-bit extents needs more than 64 bits.
  typedef __int128 Wide;
  const Wide p = Wide(100) * (right - left) * (bottom - top);
  Wide faceArea = Wide(int64_t(face.right) - face.left) * (int64_t(face.bottom) - face.top);
  Wide rectArea = Wide(int64_t(rect.right) - rect.left) * (int64_t(rect.bottom) - rect.top);
  if (faceArea == 0) faceArea = 1;
  if (rectArea == 0) rectArea = 1;
  return p / faceArea >= 90 && p / rectArea >= 90;
}

// Stores the name and tags the face as a person in one step, so the two stay in agreement. A null,
// empty or too long name leaves both unchanged.
void SetName(FE_Face& face, const char* name) {
  if (name == nullptr) return;
  const size_t length = strnlen(name, kNameBytes);
  // strnlen stops at 255, so a name of exactly 255 bytes looks the same as a longer one; both are
  // refused rather than cut, which could split a multi-byte character.
  if (length == 0 || length > kNameBytes - 1) return;
  std::memcpy(face.name, name, length);
  face.name[length] = '\0';
  face.tagType = FE_TAG_PERSON;
}

bool FaceEmbedImage::Initialize() {
  std::lock_guard<std::mutex> hold(ToolkitLock());
  // Later users just join the count; the start and the namespace registrations are done once for
  // all of them.
  if (g_toolkit_users > 0) {
    ++g_toolkit_users;
    return true;
  }
  // The toolkit counts its own starts: a shut-down before the first start
  // would leave every later start failing, so the first user only starts it.
  if (!xmp_init()) return false;
  XmpText prefix;
  const bool registered = prefix.get() != nullptr &&
                          xmp_register_namespace(kPhotoNamespace, "MP", prefix.get()) &&
                          xmp_register_namespace(kRegionInfoNamespace, "MPRI", prefix.get()) &&
                          xmp_register_namespace(kRegionNamespace, "MPREG", prefix.get());
  // Undoes the start above, so that a failed Initialize leaves the count at 0 and the toolkit
  // stopped, and a later call begins afresh.
  if (!registered) {
    xmp_terminate();
    return false;
  }
  g_toolkit_users = 1;
  return true;
}

// The toolkit is shut down with its last user: shutting it down under a
// user still at work would fail that user's calls.
bool FaceEmbedImage::UnInitialize() {
  std::lock_guard<std::mutex> hold(ToolkitLock());
  // A call with no users left does nothing, so the count cannot go below 0.
  if (g_toolkit_users > 0 && --g_toolkit_users == 0) xmp_terminate();
  return true;
}

// Drops faces from earlier use and records the target, then checks that the file can be handled.
// Alternate sizes that are not positive, such as the -1 many callers pass, switch alternate
// rectangles off for both reading and writing.
bool FaceEmbedImage::Setup(const char* path, int width, int height, int altWidth, int altHeight) {
  faces_.clear();
  path_ = path != nullptr ? path : "";
  width_ = width;
  height_ = height;
  altWidth_ = altWidth;
  altHeight_ = altHeight;
  return path != nullptr && IsSupportFormat(path);
}

bool FaceEmbedImage::IsSupportFormat(const char* path) {
  if (path == nullptr) return false;
  XmpFileType format = xmp_files_check_file_format(path);
  // The toolkit has no JPEG 2000 handler and reports such files as of no
  // known format; their signature box names them.
  if (format == XMP_FT_UNKNOWN && IsJpeg2000Signature(path)) format = XMP_FT_JPEG2K;
  // A known format is not enough: the file must also open for reading below.
  if (format != XMP_FT_JPEG && format != XMP_FT_JPEG2K) return false;
  XmpFile file;
  return file.OpenFile(path, XmpFile::kRead);
}

// All or nothing: when any region cannot be read, the faces gathered so far are dropped, so a
// caller does not mistake part of the list for the whole.
bool FaceEmbedImage::Load() {
  faces_.clear();
  if (path_.empty()) return false;
  XmpFile file;
  if (!file.Open(path_.c_str(), XmpFile::kRead)) return false;
  if (ReadRegions(file.Meta())) return true;
  faces_.clear();
  return false;
}

bool FaceEmbedImage::ReadRegions(XmpPtr meta) {
  XmpText value;
  uint32_t options = 0;
  // A file without a region array makes the read fail; an array that exists but holds no items
  // succeeds with no faces.
  if (value.get() == nullptr || !xmp_get_property(meta, kPhotoNamespace, kRegions, value.get(), &options))
    return false;
  const bool alternate = altWidth_ > 0 && altHeight_ > 0;
  const engutil::CNumericScope numeric;
  for (int64_t item = 1; Has(meta, ItemPath(item)); ++item) {
    FE_FaceEx face;
    // The rectangle is the one field a region must have; the others below are optional and leave
    // the record's initial values when absent.
    if (!Get(meta, FieldPath(item, kRectangle), value)) return false;
    const FE_Rect rect = RectangleFromText(value.c_str(), width_, height_);
    face.left = rect.left;
    face.top = rect.top;
    face.right = rect.right;
    face.bottom = rect.bottom;
    if (Get(meta, FieldPath(item, kPersonTagType), value)) {
      const char* text = value.c_str();
      int32_t type = -1;
      // Only the nameless tag types are taken from the stored number. The person type comes from
      // SetName below, which needs a usable name, and a region holding both a nameless type and a
      // name therefore reads as a person.
      if (ReadInt(text, type) &&
          (type == FE_TAG_NOT_A_FACE || type == FE_TAG_OTHERS || type == FE_TAG_NONE)) {
        face.tagType = type;
        face.name[0] = '\0';
      }
    }
    if (Get(meta, FieldPath(item, kPersonDisplayName), value)) SetName(face, value.c_str());
    if (Get(meta, FieldPath(item, kAlternateProperty), value)) {
      int32_t* const values[4] = {&face.pose, &face.neighbor, &face.importance, &face.representative};
      ReadInts(value.c_str(), values, 4);
    }
    if (alternate && Get(meta, FieldPath(item, kAlternateRectangle), value)) {
      const FE_Rect alt = RectangleFromText(value.c_str(), altWidth_, altHeight_);
      face.altLeft = alt.left;
      face.altTop = alt.top;
      face.altRight = alt.right;
      face.altBottom = alt.bottom;
    }
    // The number is the item's place less one, which is what WriteFace and DeleteRegion turn back
    // into an item path.
    face.faceIndex = int32_t(item - 1);
    faces_.push_back(face);
  }
  return true;
}

void FaceEmbedImage::GetFaces(FE_Face* faces, int capacity) const {
  if (faces == nullptr) return;
  // Comparing as signed 64-bit makes a negative capacity copy nothing; converted to size_t it
  // would become a huge limit.
  for (size_t i = 0; int64_t(i) < capacity && i < faces_.size(); ++i) {
    FE_Face& to = faces[i];
    const FE_FaceEx& from = faces_[i];
    CopyRect(to, from);
    to.tagType = from.tagType;
    CopyName(to.name, from.name);
  }
}

void FaceEmbedImage::GetFacesEx(FE_FaceEx* faces, int capacity) const {
  if (faces == nullptr) return;
  for (size_t i = 0; int64_t(i) < capacity && i < faces_.size(); ++i) faces[i] = faces_[i];
}

bool FaceEmbedImage::GetSingleFaceEx(FE_FaceEx& face, const FE_Rect& rect) const {
  int index = -1;
  if (!FaceRectToFaceIndex(rect, index)) return false;
  face = faces_[size_t(index)];
  return true;
}

// The first match in stored order wins when several faces overlap the rectangle enough; index is
// untouched when none does.
bool FaceEmbedImage::FaceRectToFaceIndex(const FE_Rect& rect, int& index) const {
  for (size_t i = 0; i < faces_.size(); ++i) {
    const FE_FaceEx& f = faces_[i];
    const FE_Rect face = {f.left, f.top, f.right, f.bottom};
    if (RectanglesMatch(face, rect)) {
      index = int(i);
      return true;
    }
  }
  return false;
}

bool FaceEmbedImage::FaceIDToFaceIndex(int faceId, int& index) const {
  index = -1;
  for (size_t i = 0; i < faces_.size(); ++i) {
    if (faces_[i].faceIndex == faceId) index = int(i);
  }
  return index >= 0;
}

// One above the highest number in use, not the first gap: with 0 and 2 taken it gives 3. After
// Load of n faces it gives n, whose item n + 1 does not exist in the file yet, so WriteFace
// appends instead of overwriting a stored region.
int FaceEmbedImage::GetAvailableFaceID() const {
  int next = 0;
  for (const FE_FaceEx& f : faces_) {
    if (f.faceIndex >= next) next = f.faceIndex == INT32_MAX ? INT32_MAX : f.faceIndex + 1;
  }
  return next;
}

int FaceEmbedImage::AddFace(const FE_Face& face) {
  FE_FaceEx added;
  CopyRect(added, face);
  added.tagType = face.tagType;
  CopyName(added.name, face.name);
  added.faceIndex = GetAvailableFaceID();
  faces_.push_back(added);
  return added.faceIndex;
}

// The caller's faceIndex is replaced, since numbers must be unique in the list, and the name is
// terminated in the copy because the record came in whole.
int FaceEmbedImage::AddFaceEx(const FE_FaceEx& face) {
  FE_FaceEx added = face;
  added.name[kNameBytes] = '\0';
  added.faceIndex = GetAvailableFaceID();
  faces_.push_back(added);
  return added.faceIndex;
}

// Takes the face out of the list and returns its number. Commit then finds no face by that number
// and deletes the stored region instead, so the number has to be passed on before DispatchFaceIDs
// renumbers the rest.
int FaceEmbedImage::RemoveFace(const FE_Rect& rect) {
  int index = -1;
  if (!FaceRectToFaceIndex(rect, index)) return -1;
  const int id = faces_[size_t(index)].faceIndex;
  faces_.erase(faces_.begin() + index);
  return id;
}

// Shared path of the edits below: find the face by rectangle, apply the change to the record in
// place, and report its number for Commit. Without a match nothing changes and faceId keeps the
// caller's value.
template <class Change>
bool FaceEmbedImage::EditMatching(const FE_Rect& rect, int& faceId, Change change) {
  int index = -1;
  if (!FaceRectToFaceIndex(rect, index)) return false;
  FE_FaceEx& face = faces_[size_t(index)];
  change(face);
  faceId = face.faceIndex;
  return true;
}

bool FaceEmbedImage::SetFaceName(const FE_Rect& rect, const char* name, int& faceId) {
  return EditMatching(rect, faceId, [&](FE_FaceEx& face) { SetName(face, name); });
}

// Clears the name with the tag change, as these tag types carry none; on commit WriteFace removes
// the stored name to match.
bool FaceEmbedImage::Tag(const FE_Rect& rect, int32_t tagType, int& faceId) {
  return EditMatching(rect, faceId, [&](FE_FaceEx& face) {
    face.tagType = tagType;
    face.name[0] = '\0';
  });
}

bool FaceEmbedImage::RemoveFaceName(const FE_Rect& rect, int& faceId) { return Tag(rect, FE_TAG_NONE, faceId); }

bool FaceEmbedImage::SetFaceAsOthers(const FE_Rect& rect, int& faceId) { return Tag(rect, FE_TAG_OTHERS, faceId); }

bool FaceEmbedImage::SetFaceAsNotFace(const FE_Rect& rect, int& faceId) {
  return Tag(rect, FE_TAG_NOT_A_FACE, faceId);
}

bool FaceEmbedImage::SetFaceRect(const FE_Rect& rect, const FE_Rect& newRect, int& faceId) {
  return EditMatching(rect, faceId, [&](FE_FaceEx& face) {
    face.left = newRect.left;
    face.top = newRect.top;
    face.right = newRect.right;
    face.bottom = newRect.bottom;
  });
}

bool FaceEmbedImage::SetFaceRepresentative(const FE_Rect& rect, bool representative, int& faceId) {
  return EditMatching(rect, faceId, [&](FE_FaceEx& face) { face.representative = representative ? 1 : 0; });
}

// Makes numbers equal list positions, so that face i is written to item i + 1 with no gaps.
void FaceEmbedImage::DispatchFaceIDs() {
  for (size_t i = 0; i < faces_.size(); ++i) faces_[i].faceIndex = int32_t(i);
}

// Writes the field groups selected in `groups` to the face's item, leaving the other fields of
// that item alone. Changes stay in the metadata object until the caller puts it in the file, so a
// failure halfway does not reach the file.
HRESULT FaceEmbedImage::WriteFace(XmpPtr meta, const FE_FaceEx& face, int groups) const {
  if (meta == nullptr) return E_POINTER;
  int64_t item = int64_t(face.faceIndex) + 1;
  if (!Has(meta, ItemPath(item))) {
    // The new item's place is worked out before appending: with 3 stored regions it is 4. The
    // check after the append confirms that the item landed there before fields are set by that
    // path.
    item = ItemCount(meta) + 1;
    if (!xmp_append_array_item(meta, kPhotoNamespace, kRegions, XMP_PROP_VALUE_IS_ARRAY, nullptr,
                               XMP_PROP_VALUE_IS_STRUCT) ||
        !Has(meta, ItemPath(item)))
      return E_FAIL;
  }
  // Four int values take at most 11 characters each, with 6 for separators and 1 for the NUL: 51
  // of the 64 bytes.
  char text[64];
  if (groups & kFieldRectangle) {
    const std::string rect = RectangleText(face.left, face.top, face.right, face.bottom, width_, height_);
    if (rect.empty() || !Set(meta, FieldPath(item, kRectangle), rect.c_str())) return E_FAIL;
  }
  // Without an alternate size or a rectangle of positive extent this group is skipped rather than
  // failed, so plain faces can be written with kFieldAll.
  if ((groups & kFieldAlternateRectangle) && altWidth_ > 0 && altHeight_ > 0 &&
      int64_t(face.altRight) - face.altLeft > 0 && int64_t(face.altBottom) - face.altTop > 0) {
    const std::string rect =
        RectangleText(face.altLeft, face.altTop, face.altRight, face.altBottom, altWidth_, altHeight_);
    if (rect.empty() || !Set(meta, FieldPath(item, kAlternateRectangle), rect.c_str())) return E_FAIL;
  }
  if (groups & kFieldAlternateProperty) {
    std::snprintf(text, sizeof(text), "%d, %d, %d, %d", face.pose, face.neighbor, face.importance,
                  face.representative);
    if (!Set(meta, FieldPath(item, kAlternateProperty), text)) return E_FAIL;
  }
  if (groups & kFieldTag) {
    std::snprintf(text, sizeof(text), "%d", face.tagType);
    if (!Set(meta, FieldPath(item, kPersonTagType), text)) return E_FAIL;
    const std::string name = FieldPath(item, kPersonDisplayName);
    if (face.tagType == FE_TAG_PERSON) {
      const std::string value(face.name, strnlen(face.name, kNameBytes));
      // The name is deleted only if present, since its absence is the wanted result and must not
      // count as a failure.
      if (!Set(meta, name, value.c_str())) return E_FAIL;
    } else if (Has(meta, name) && !xmp_delete_property(meta, kPhotoNamespace, name.c_str())) {
      return E_FAIL;
    }
  }
  return S_OK;
}

// Deleting an array item moves the later ones down by one, so numbers from an earlier Load no
// longer fit the file afterwards.
HRESULT FaceEmbedImage::DeleteRegion(XmpPtr meta, int faceId) {
  if (meta == nullptr) return E_POINTER;
  return xmp_delete_property(meta, kPhotoNamespace, ItemPath(int64_t(faceId) + 1).c_str()) ? S_OK : E_FAIL;
}

// Saves one change: a number still in the list is written, one that has left it is deleted. The
// file is opened afresh here, so the number is right only while the stored regions keep the order
// Load saw.
bool FaceEmbedImage::Commit(int faceId, int groups) {
  if (path_.empty() || faceId < 0) return false;
  XmpFile file;
  if (!file.Open(path_.c_str(), XmpFile::kUpdate)) return false;
  int index = -1;
  const HRESULT hr = FaceIDToFaceIndex(faceId, index) ? WriteFace(file.Meta(), faces_[size_t(index)], groups)
                                                      : DeleteRegion(file.Meta(), faceId);
  // Without a put the file is closed as it was.
  if (hr != S_OK || !file.CanPut() || !file.Put()) return false;
  return file.Close();
}

// Replaces the file's whole region list with the one in memory, creating the containers when
// missing. It needs no earlier Load.
bool FaceEmbedImage::Commit() {
  if (path_.empty()) return false;
  XmpFile file;
  if (!file.Open(path_.c_str(), XmpFile::kUpdate)) return false;
  XmpPtr meta = file.Meta();
  // The structure has to exist before the array inside it can be set; one already there is kept
  // with whatever else it holds.
  if (!Has(meta, kRegionInfo) &&
      !xmp_set_property(meta, kPhotoNamespace, kRegionInfo, "", XMP_PROP_VALUE_IS_STRUCT))
    return false;
  if (!Has(meta, kRegions) && !xmp_set_property(meta, kPhotoNamespace, kRegions, "", XMP_PROP_VALUE_IS_ARRAY))
    return false;
  if (!Has(meta, kRegions)) return false;
  DispatchFaceIDs();
  for (const FE_FaceEx& face : faces_) {
    if (WriteFace(meta, face, kFieldAll) != S_OK) return false;
  }
  // Regions the file held beyond the new list would be read back as faces.
  for (int64_t item = ItemCount(meta); item > int64_t(faces_.size()); --item) {
    if (!xmp_delete_property(meta, kPhotoNamespace, ItemPath(item).c_str())) return false;
  }
  if (!file.CanPut() || !file.Put()) return false;
  return file.Close();
}

}  // namespace VX_FACE_NS
}  // namespace face
