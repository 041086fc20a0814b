// The soft-masking brush's strokes: the points of each stroke in arrival
// order, the history of strokes with the position of the newest one in
// effect (strokes after it are undone and kept for redo), and their
// rasterising into 8-bit maps. Positions and radii are pixels of the
// full-size source image; a map of another size is drawn at a scale.
//
// The trimap that the strokes and an alpha produce holds per byte:
//   bit 0        the invalid mark (the pixel's result must be computed)
//   bits 1 - 2   the class: 6 known foreground, 4 known background,
//                2 unknown under an add stroke, 0 unknown from a partial alpha
//
// Nothing here belongs to one engine: the engines that carry soft masking
// compile this file unchanged. Growing a stroke or the list may throw
// std::bad_alloc; the list is then as it was before the call.
#pragma once

#include <cstdint>
#include <vector>

#include "engutil/image/QvImage.h"
#include "selection/base/Rounding.h"
#include "selection/base/SelectionSettings.h"
#include "selection/include/KeltoInterfaces.h"

namespace VX_SELECTION_NS {

using engutil::QvImage;
using engutil::QvPoint;

// The stroke kinds, the values of the script-visible constants of the same
// names.
enum : KT_MaskStrokeType {
  STROKE_ADD = 0,         // paints the area to be matted
  STROKE_SUBTRACT = 1,    // erases earlier strokes back to no stroke
  STROKE_FOREGROUND = 2,  // definite foreground (alpha 255)
  STROKE_BACKGROUND = 3,  // definite background (alpha 0)
};

// The byte each stroke kind draws. A 16-bit value of 256 or more keeps
// strokes of that kind from being drawn at all; add strokes always draw.
struct StrokeValueSet {
  uint8_t nAdd;
  uint16_t nSubtract;
  uint16_t nForeground;
  uint16_t nBackground;
};

// The value sets soft masking draws with: the stroke map (input of the
// trimap fill and the alpha refinement), the invalid marks, the area of the
// add strokes.
inline constexpr StrokeValueSet kStrokeMapValues{255, 0, 127, 63};
inline constexpr StrokeValueSet kInvalidMarkValues{1, 0, 0, 0};
inline constexpr StrokeValueSet kAddAreaValues{255, 0, 0, 0};

// Trimap classes (the byte ANDed with 6) and the invalid bit.
struct MaskingValue {
  static constexpr uint8_t kClassMask = 6;
  static constexpr uint8_t kForeground = 6;
  static constexpr uint8_t kBackground = 4;
  static constexpr uint8_t kUnknownPainted = 2;
  static constexpr uint8_t kUnknownFromAlpha = 0;
  static constexpr uint8_t kInvalidBit = 1;

  static bool IsForeground(uint8_t v) { return (v & kClassMask) == kForeground; }
  static bool IsBackground(uint8_t v) { return (v & kClassMask) == kBackground; }
};

inline bool g_Is255(uint8_t v) { return v == 255; }


struct MaskingStrokePoint {
  int32_t nX;
  int32_t nY;
  int32_t nRadius;
};

struct MaskingStroke {
  std::vector<MaskingStrokePoint> vPoints;
  KT_MaskStrokeType eType = STROKE_ADD;
};

class MaskingStrokeList {
 public:
  MaskingStrokeList() = default;
  ~MaskingStrokeList();
  MaskingStrokeList(const MaskingStrokeList&) = delete;
  MaskingStrokeList& operator=(const MaskingStrokeList&) = delete;

  // Frees every stroke; no stroke in effect.
  void Release();
  bool IsEmpty() const { return m_vStrokes.empty(); }
  int Count() const { return static_cast<int>(m_vStrokes.size()); }
  // -1 <= index < count.
  bool is_valid_stroke_idx(int index) const;

  // Drops the undone strokes (all of them when none is in effect), then
  // appends a copy; the copy becomes the newest stroke in effect.
  void add_stroke(const MaskingStroke& stroke);
  // Appends a copy, dropping nothing; answers the new current index.
  int push_stroke_into_list(const MaskingStroke& stroke);
  void CreateNewStroke(KT_MaskStrokeType kind);
  // Appends to the stroke in effect; false (nothing added) when none is.
  bool AddStrokePoint(const MaskingStrokePoint& point);

  // Move the current index by n > 0 strokes within -1 ... count - 1.
  bool MoveToPrevStroke(int n);
  bool MoveToNextStroke(int n);
  bool CanMoveToPrevStroke(int n) const;
  bool CanMoveToNextStroke(int n) const;

  // One stroke with the value its kind takes from `values`: the first point
  // (and any point after one whose scaled radius is negative) a disc, every
  // other point a band from its predecessor with its own radius. Points are
  // scaled and rounded unless the scale is exactly 1. Pixels are set, never
  // blended.
  static void draw_stroke(QvImage* target, float scale, const StrokeValueSet& values,
                          const MaskingStroke& stroke);
  // Strokes 0 ... current (every stroke when `all`) in order, onto what the
  // target holds. False, nothing drawn, when no stroke is in effect.
  bool DrawAllStrokes(QvImage* target, float scale, const StrokeValueSet& values, bool all) const;
  // The newest segment of the stroke in effect at `offset` less: a band from
  // its last-but-one point to its last point, or a disc of the last point.
  // False when no stroke is in effect or it has no point.
  bool DrawLastStrokePoint(QvImage* target, float scale, uint8_t value, QvPoint offset) const;
  // One segment, unscaled: a disc at `current` when the previous point's
  // radius is negative, else a band from `previous`.
  static void draw_stroke_point(QvImage* target, uint8_t value, QvPoint offset,
                                MaskingStrokePoint current, MaskingStrokePoint previous);

  const std::vector<MaskingStroke>& Strokes() const { return m_vStrokes; }
  int CurrentIndex() const { return m_nCurIndex; }

 private:
  std::vector<MaskingStroke> m_vStrokes;  // oldest first
  int32_t m_nCurIndex = -1;               // newest stroke in effect; -1: none
};

}  // namespace VX_SELECTION_NS
