// Camera colour profiles and the records that ask for them and list them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "definitions/SharedConstants.h"
#include "definitions/VxBaseTypes.h"
#include "definitions/WideText.h"

typedef struct tagCameraMakers {
  WCHAR wstrCameraMaker[32] = {};
} CameraMakers;

typedef struct tagCameraModel {
  WCHAR wstrCameraModel[64] = {};
} CameraModel;

// One camera, to count and list its profile modes.
typedef struct tagCameraModeQueryParam {
  CAMERAPROFILE_VERSION eProfileVersion = CAMERAPROFILE_VERSION_LATEST;
  WCHAR wstrCameraMaker[32] = {};
  WCHAR wstrCameraModel[64] = {};
} CameraModeQueryParam;

// One profile.
typedef struct tagCameraProfileQueryParam {
  CAMERAPROFILE_VERSION eProfileVersion = CAMERAPROFILE_VERSION_LATEST;
  WCHAR wstrCameraMaker[32] = {};
  WCHAR wstrCameraModel[64] = {};
  WCHAR wstrCameraMode[32] = {};
} CameraProfileQueryParam;

// The sizes of one profile's tables.
typedef struct tagCameraProfileInfos {
  int nHueDivisions = 0;
  int nSatDivisions = 0;
  int nValDivisions = 0;
  int nValAdjSize = 0;
} CameraProfileInfos;

// One cell of the hue/saturation/value table; each cell carries its own axis
// indices, so the table does not fix their order.
typedef struct tagCameraProfileElement {
  int nHueDiv = 0;
  int nSatDiv = 0;
  int nValDiv = 0;
  int nHueShift = 0;
  double dSatScale = 1.0;
  double dValScale = 1.0;
} CameraProfileElement;

// A tone adjustment that applies at one ISO speed.
typedef struct tagValueAdjuster {
  int nISO = 0;
  double dExposure = 0.0;
  int nBlacks = 0;
  int nBrightness = 0;
  int nContrast = 0;
} ValueAdjuster;

// The cells of a table of the given divisions, worked out in 64 bits; -1 when
// a division is negative or the product passes 64 bits.
inline int64_t CameraProfileCellCount(int hue, int sat, int val) {
  if (hue < 0 || sat < 0 || val < 0) return -1;
  int64_t cells = 0;
  if (__builtin_mul_overflow(int64_t(hue) * sat, int64_t(val), &cells)) return -1;
  return cells;
}

// One profile with its tables. The profile frees the tables it allocated
// itself and no others: a table stored in pTable or pValAdjArray from
// elsewhere stays its provider's (freeing it here would free another
// record's table a second time).
typedef struct tagCameraProfile {
  WCHAR wstrCameraMaker[32] = {};
  WCHAR wstrCameraModel[64] = {};
  WCHAR wstrCameraMode[32] = {};
  int nHueDivisions = 0;
  int nSatDivisions = 0;
  int nValDivisions = 0;
  CameraProfileElement* pTable = nullptr;      // hue * sat * val cells
  int nValAdjSize = 0;
  ValueAdjuster* pValAdjArray = nullptr;       // nValAdjSize adjusters; null for none

  ~tagCameraProfile() {
    delete[] ownTable_;
    delete[] ownAdjusters_;
    pTable = nullptr;
    pValAdjArray = nullptr;
  }

#ifndef SWIG
  // A table of hue * sat * val default cells and, when adjusters > 0, that
  // many default adjusters. A negative cell count fails with std::bad_alloc
  // and creates no profile.
  tagCameraProfile(int hue, int sat, int val, int adjusters)
      : nHueDivisions(hue), nSatDivisions(sat), nValDivisions(val), nValAdjSize(adjusters) {
    const int64_t cells = CameraProfileCellCount(hue, sat, val);
    // A count no allocation can hold fails here, whatever the compiler makes
    // of an array size that overflows.
    if (cells < 0 || static_cast<uint64_t>(cells) > PTRDIFF_MAX / sizeof(CameraProfileElement)) throw std::bad_alloc();
    pTable = ownTable_ = new CameraProfileElement[static_cast<size_t>(cells)];
    ownCells_ = cells;
    if (adjusters > 0) {
      try {
        pValAdjArray = ownAdjusters_ = new ValueAdjuster[static_cast<size_t>(adjusters)];
      } catch (...) {
        delete[] ownTable_;
        throw;
      }
      ownAdjusterCount_ = adjusters;
    }
  }
  // Two profiles never own the same tables.
  tagCameraProfile(const tagCameraProfile&) = delete;
  tagCameraProfile& operator=(const tagCameraProfile&) = delete;

  // Stores another table. The table this profile allocated is not freed
  // here: a script may still hold a view of it taken from the getter, so it
  // lives until the profile is destroyed (never leaked, never freed under a
  // view of the live record).
  void SetTable(CameraProfileElement* table) { pTable = table; }
  void SetValueAdjusters(ValueAdjuster* adjusters) { pValAdjArray = adjusters; }

  // The cells a native reader may visit at pTable: the count the divisions
  // give, provided that the profile allocated pTable with at least that many;
  // 0 otherwise (the divisions were changed, or the table is not its own).
  int64_t ReadableCells() const {
    const int64_t cells = CameraProfileCellCount(nHueDivisions, nSatDivisions, nValDivisions);
    return pTable && pTable == ownTable_ && cells >= 0 && cells <= ownCells_ ? cells : 0;
  }
  // The same for pValAdjArray and nValAdjSize.
  int ReadableValueAdjusters() const {
    return pValAdjArray && pValAdjArray == ownAdjusters_ && nValAdjSize > 0 &&
                   nValAdjSize <= ownAdjusterCount_
               ? nValAdjSize
               : 0;
  }

  // Bookkeeping of what the profile allocated; not part of the record.
  CameraProfileElement* ownTable_ = nullptr;
  int64_t ownCells_ = 0;
  ValueAdjuster* ownAdjusters_ = nullptr;
  int ownAdjusterCount_ = 0;
#endif
} CameraProfile;

#ifndef SWIG
static_assert(offsetof(CameraProfile, pTable) == 528 && offsetof(CameraProfile, pValAdjArray) == 544,
              "the declared fields come first, in their declared order");
static_assert(sizeof(CameraProfileElement) == 32 && sizeof(ValueAdjuster) == 32,
              "the table records' declared layouts");
#endif

// The fields spell their bounds as numbers, which messages quote.
#ifndef SWIG
static_assert(MAX_LENGTH_CAMERA_MAKE == 32, "fields of this header are declared with this bound");
static_assert(MAX_LENGTH_CAMERA_MODE == 32, "fields of this header are declared with this bound");
static_assert(MAX_LENGTH_CAMERA_MODEL == 64, "fields of this header are declared with this bound");
#endif
