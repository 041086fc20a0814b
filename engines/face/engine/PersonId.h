// The host's view of stored values: a stored person id as the host's pair
// of person id and tag type, and the database's day codes as dates.
#pragma once

#include <cstdint>

#include "face/include/FaceRecog.h"

namespace face {
inline namespace VX_FACE_NS {

// A positive stored id is a person; -2 Others, -3 not a face; anything
// else (0 included) is untagged. The person id is -1 unless a person.
inline void TranslatePersonID(int32_t& personId, FR_TagType& tagType, int32_t stored) {
  if (stored > 0) {
    personId = stored;
    tagType = FR_TagAsPerson;
    return;
  }
  personId = -1;
  tagType = stored == FR_PersonOthers ? FR_TagAsOthers : stored == FR_PersonNotAFace ? FR_TagAsNotAFace : FR_UnTag;
}

// The day code of a date; a date of year 0 carries a raw code in its day
// field. The arithmetic wraps as 32-bit integers do (no undefined overflow).
inline int32_t DateCode(const FR_Date& date) {
  if (date.nYear == 0) return date.nDay;
  const uint32_t code = static_cast<uint32_t>(date.nYear) * 373u + static_cast<uint32_t>(date.nMonth) * 31u +
                        static_cast<uint32_t>(date.nDay) - 32u;
  return static_cast<int32_t>(code);
}

// The date of a day code; a negative code comes back as (0, 0, code).
inline FR_Date DateFromCode(int32_t code) {
  FR_Date date;
  if (code < 0) {
    date.nDay = code;
    return date;
  }
  date.nYear = code / 373;
  date.nMonth = code % 373 / 31 + 1;
  date.nDay = code % 373 % 31 + 1;
  return date;
}

}  // namespace VX_FACE_NS
}  // namespace face
