#include "face/features/FaceBlob.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace face {
inline namespace VX_FACE_NS {

namespace {

bool IsRotatedPose(int32_t pose) { return pose == 2 || pose == 3; }

// A string holding a copy of `n` bytes at `text`; an empty one (no text)
// when memory is short.
SV_String CopyString(const char* text, size_t n) {
  SV_String s;
  char* copy = new (std::nothrow) char[n + 1];
  if (copy == nullptr) return s;
  if (n > 0) std::memcpy(copy, text, n);
  copy[n] = '\0';
  s.text = copy;
  s.length = int32_t(n);
  return s;
}

}  // namespace

void CFaceBlob::SetFace(const FR_Face& face) {
  m_left = uint16_t(face.x);
  m_top = uint16_t(face.y);
  m_right = uint16_t(int64_t(face.x) + face.width);
  m_bottom = uint16_t(int64_t(face.y) + face.height);
  m_pose = uint16_t(face.pose);
  m_neighbor = uint16_t(face.neighbor);
  m_importance = uint16_t(face.importance);
  if (IsRotatedPose(face.pose)) {
    m_rleft = uint16_t(face.rx);
    m_rtop = uint16_t(face.ry);
    m_rright = uint16_t(int64_t(face.rx) + face.rwidth);
    m_rbottom = uint16_t(int64_t(face.ry) + face.rheight);
  }
}

void CFaceBlob::GetFace(FR_Face& face) const {
  face.x = m_left;
  face.y = m_top;
  face.width = int32_t(m_right) - m_left;
  face.height = int32_t(m_bottom) - m_top;
  face.pose = m_pose;
  face.neighbor = m_neighbor;
  face.importance = m_importance;
  if (IsRotatedPose(m_pose)) {
    face.rx = m_rleft;
    face.ry = m_rtop;
    face.rwidth = int32_t(m_rright) - m_rleft;
    face.rheight = int32_t(m_rbottom) - m_rtop;
  }
}

void CFaceBlob::SetRect(const RECT& rect) {
  m_left = uint16_t(rect.left);
  m_top = uint16_t(rect.top);
  m_right = uint16_t(rect.right);
  m_bottom = uint16_t(rect.bottom);
}

SV_String CFaceNameList::ParseString(const uint8_t* data, int& consumed, int limit) {
  consumed = 0;
  const size_t window = size_t(std::max(limit, 1));
  // A caller's null block would otherwise be read through.
  if (data == nullptr) return SV_String{};
  const void* zero = std::memchr(data, 0, window);
  if (zero == nullptr) return SV_String{};
  const size_t n = size_t(static_cast<const uint8_t*>(zero) - data);
  SV_String s = CopyString(reinterpret_cast<const char*>(data), n);
  if (s.text != nullptr) consumed = int(2 * n + 2);
  return s;
}

void CFaceNameList::Load(const BLOB& blob) {
  // A block with a size but no bytes would otherwise be read through null.
  if (blob.cbSize <= 0 || blob.pBlobData == nullptr) return;
  const int size = blob.cbSize;
  // A text and its zero byte fit in half the block (the record's other half
  // is filler), and never past its end.
  const int half = std::max(size / 2, 1);
  int done = 0;
  while (done < size) {
    int consumed = 0;
    SV_String name = ParseString(blob.pBlobData + done, consumed, std::min(half, size - done));
    if (consumed == 0) return;
    try {
      m_Names.push_back(std::move(name));
    } catch (const std::bad_alloc&) {
      return;
    }
    done += consumed;
  }
}

int CFaceNameList::GetBlobSize() const {
  int size = 0;
  for (const SV_String& name : m_Names) size += 2 * name.length + 2;
  return size;
}

void CFaceNameList::ToBlob(uint8_t* out) const {
  if (out == nullptr) return;
  for (const SV_String& name : m_Names) {
    const size_t n = size_t(name.length);
    if (n > 0) std::memcpy(out, name.text, n);
    std::memset(out + n, 0, n + 2);
    out += 2 * n + 2;
  }
}

bool CFaceNameList::SetName(const SV_String& name, int index) {
  if (index < 0 || index >= Count()) return false;
  // A null text, or a length past the text's zero byte, would have the copy
  // read through null or past the caller's text; such a name is taken up to
  // its zero byte.
  const char* text = name.text != nullptr ? name.text : "";
  const size_t n = strnlen(text, size_t(std::max(name.length, 0)));
  SV_String& entry = m_Names[size_t(index)];
  if (size_t(entry.length) == n && entry.text != nullptr && std::memcmp(entry.text, text, n) == 0) return true;
  SV_String copy = CopyString(text, n);
  // Without memory for the copy the entry keeps its name; answering true
  // would report the lost name as set.
  if (copy.text == nullptr) return false;
  entry = std::move(copy);
  return true;
}

bool CFaceNameList::RemoveName(int index) {
  if (index < 0 || index >= Count()) return false;
  m_Names.erase(m_Names.begin() + index);
  return true;
}

}  // namespace VX_FACE_NS
}  // namespace face
