// Compact byte forms of a face's geometry and of a list of names.
//
// CFaceBlob: twelve unsigned 16-bit values, 24 bytes in the machine's byte
// order: left, top, right, bottom, pose, neighbour count, importance, a
// reserved value, then the rotated rectangle's left, top, right, bottom
// (set only for the rotated poses 2 and 3). Each value keeps the low 16
// bits of what it is given.
//
// CFaceNameList: names kept as SV_String, in a block of one record a name:
// its n bytes, a zero byte, then n + 1 filler bytes (zero when written,
// skipped when read); no count, header or alignment.
#pragma once

#include <cstdint>
#include <vector>

#include "face/features/FaceRecords.h"
#include "face/include/FaceRecog.h"
#include "platform/VxRect.h"

namespace face {
inline namespace VX_FACE_NS {

class CFaceBlob {
 public:
  CFaceBlob() = default;

  // Fields 1 to 7; the rotated rectangle too for poses 2 and 3.
  void SetFace(const FR_Face& face);
  // x ... importance from the fields; rx ... rheight only for poses 2 and 3
  // (otherwise the face's own are left).
  void GetFace(FR_Face& face) const;
  // The rectangle only.
  void SetRect(const RECT& rect);

  uint16_t m_left = 0;
  uint16_t m_top = 0;
  uint16_t m_right = 0;
  uint16_t m_bottom = 0;
  uint16_t m_pose = 0;
  uint16_t m_neighbor = 0;
  uint16_t m_importance = 0;
  uint16_t m_reserved = 0;
  uint16_t m_rleft = 0;
  uint16_t m_rtop = 0;
  uint16_t m_rright = 0;
  uint16_t m_rbottom = 0;
};
static_assert(sizeof(CFaceBlob) == 24, "twelve 16-bit values, stored as they are");

// A byte block handed in by the caller, read only.
struct BLOB {
  int32_t cbSize = 0;
  const uint8_t* pBlobData = nullptr;
};

class CFaceNameList {
 public:
  CFaceNameList() = default;
  explicit CFaceNameList(const BLOB& blob) { Load(blob); }
  CFaceNameList(const CFaceNameList&) = delete;
  CFaceNameList& operator=(const CFaceNameList&) = delete;

  // Appends the block's names. Reading stops at the block's end, at a text
  // with no zero byte inside the block or one longer than half the block;
  // the names read before stay.
  void Load(const BLOB& blob);
  // The bytes ToBlob writes: the sum of 2 x length + 2.
  int GetBlobSize() const;
  // Writes the block into `out` (GetBlobSize bytes); nothing for null.
  void ToBlob(uint8_t* out) const;
  // False for an index outside the list.
  bool SetName(const SV_String& name, int index);
  bool RemoveName(int index);
  // One record's text from at most max(limit, 1) bytes at `data`; consumed
  // becomes the record's size, or 0 (and the text is empty) when no zero
  // byte lies within those bytes or memory is short.
  static SV_String ParseString(const uint8_t* data, int& consumed, int limit);

  int Count() const { return int(m_Names.size()); }
  const SV_String& Name(int index) const { return m_Names[size_t(index)]; }

 private:
  std::vector<SV_String> m_Names;
};

}  // namespace VX_FACE_NS
}  // namespace face
