/*
 * Keeps an undoable history of brush strokes and paints it into 8-bit maps. New strokes go at the
 * end, and m_nCurIndex names the newest one in effect; moving back and forth shifts that index
 * alone, so undone strokes survive until add_stroke cuts them off. Painting maps a stroke's kind
 * to a byte, scales its points and hands them pairwise to draw_stroke_point, which chooses between
 * a disc and a band. Full replays and the incremental DrawLastStrokePoint end in that same step.
 */
#include "selection/softmask/MaskingStroke.h"

#include <cmath>
#include <limits>

#include "engutil/draw/QvImageDraw.h"

namespace VX_SELECTION_NS {

namespace {

// Strokes only ever set pixels: the band of qvThickLine without its end
// caps, so that joints get no extra disc.
void Disc(QvImage* target, QvPoint centre, int radius, int value) {
  engutil::qvFillCircle(target, centre, radius, value);
}
void Band(QvImage* target, QvPoint from, QvPoint to, int halfWidth, int value) {
  engutil::qvThickLine(target, from, to, halfWidth, value, true, true);
}

MaskingStrokePoint Scaled(const MaskingStrokePoint& p, float scale) {
  // A scale that compares unequal to 1 (NaN included) scales.
  if (scale == 1.0f) return p;
  // Position and radius round separately: (8, 7) with radius 3 at scale 0.25 gives 2, 1.75 and
  // 0.75, stored as (2, 2) with radius 1.
  return {RoundHalfAway(static_cast<float>(p.nX) * scale), RoundHalfAway(static_cast<float>(p.nY) * scale),
          RoundHalfAway(static_cast<float>(p.nRadius) * scale)};
}

QvPoint Less(const MaskingStrokePoint& p, QvPoint offset) {
  // Subtracting in 64 bits avoids signed overflow, which would be undefined for extreme
  // coordinates.
  return {static_cast<int32_t>(int64_t{p.nX} - offset.x), static_cast<int32_t>(int64_t{p.nY} - offset.y)};
}

// The value of a stroke kind, or -1 for one that does not draw.
int KindValue(const StrokeValueSet& values, KT_MaskStrokeType kind) {
  switch (kind) {
    case STROKE_ADD: return values.nAdd;
    // A value of 0 is still drawn, which is how a subtract stroke erases under kStrokeMapValues;
    // -1 alone means skip.
    case STROKE_SUBTRACT: return values.nSubtract < 256 ? values.nSubtract : -1;
    case STROKE_FOREGROUND: return values.nForeground < 256 ? values.nForeground : -1;
    case STROKE_BACKGROUND: return values.nBackground < 256 ? values.nBackground : -1;
    default: return -1;  // stored as given, drawn as no kind
  }
}

}  // namespace


MaskingStrokeList::~MaskingStrokeList() { Release(); }

void MaskingStrokeList::Release() {
  // Swapping with a temporary gives the memory back; clear() would keep the capacity.
  std::vector<MaskingStroke>().swap(m_vStrokes);
  m_nCurIndex = -1;
}

bool MaskingStrokeList::is_valid_stroke_idx(int index) const { return index >= -1 && index < Count(); }

void MaskingStrokeList::add_stroke(const MaskingStroke& stroke) {
  // The copy is made first, so that running out of memory leaves the
  // history, undone strokes included, as it was.
  MaskingStroke copy = stroke;
  // Growing comes before the cut below because it can throw; after it, push_back has room and
  // cannot fail halfway. The copy above also covers an argument that refers to a stroke of this
  // very list.
  if (m_vStrokes.size() == m_vStrokes.capacity()) m_vStrokes.reserve(m_vStrokes.size() ? 2 * m_vStrokes.size() : 4);
  // With 5 strokes and index 1, strokes 2 to 4 go; with index -1 the list becomes empty.
  if (!m_vStrokes.empty() && m_nCurIndex < Count() - 1) m_vStrokes.resize(size_t(m_nCurIndex + 1));
  m_vStrokes.push_back(std::move(copy));
  m_nCurIndex = Count() - 1;
}

int MaskingStrokeList::push_stroke_into_list(const MaskingStroke& stroke) {
  m_vStrokes.push_back(stroke);
  // Jumping to the end puts undone strokes back in effect: 5 strokes at index 1 become 6 at index
  // 5.
  m_nCurIndex = Count() - 1;
  return m_nCurIndex;
}

void MaskingStrokeList::CreateNewStroke(KT_MaskStrokeType kind) {
  MaskingStroke stroke;
  stroke.eType = kind;
  add_stroke(stroke);
}

bool MaskingStrokeList::AddStrokePoint(const MaskingStrokePoint& point) {
  if (m_vStrokes.empty() || m_nCurIndex < 0) return false;
  m_vStrokes[size_t(m_nCurIndex)].vPoints.push_back(point);
  return true;
}

bool MaskingStrokeList::CanMoveToPrevStroke(int n) const {
  // The sum is 64-bit so that a huge n cannot wrap. From index 2, n = 3 reaches -1 and passes,
  // while n = 4 is refused.
  return n > 0 && !m_vStrokes.empty() && int64_t{m_nCurIndex} - n >= -1;
}

bool MaskingStrokeList::CanMoveToNextStroke(int n) const {
  return n > 0 && !m_vStrokes.empty() && int64_t{m_nCurIndex} + n < Count();
}

bool MaskingStrokeList::MoveToPrevStroke(int n) {
  if (!CanMoveToPrevStroke(n)) return false;
  m_nCurIndex -= n;
  return true;
}

bool MaskingStrokeList::MoveToNextStroke(int n) {
  if (!CanMoveToNextStroke(n)) return false;
  m_nCurIndex += n;
  return true;
}

void MaskingStrokeList::draw_stroke(QvImage* target, float scale, const StrokeValueSet& values,
                                    const MaskingStroke& stroke) {
  const int value = KindValue(values, stroke.eType);
  if (value < 0 || stroke.vPoints.empty()) return;
  // Radius -1 marks "no predecessor" and makes the first point a disc.
  MaskingStrokePoint previous{0, 0, -1};
  for (const MaskingStrokePoint& point : stroke.vPoints) {
    const MaskingStrokePoint current = Scaled(point, scale);
    draw_stroke_point(target, uint8_t(value), {0, 0}, current, previous);
    previous = current;
  }
}

bool MaskingStrokeList::DrawAllStrokes(QvImage* target, float scale, const StrokeValueSet& values, bool all) const {
  if (m_vStrokes.empty() || m_nCurIndex < 0) return false;
  const size_t end = all ? m_vStrokes.size() : size_t(m_nCurIndex) + 1;
  // Order matters: strokes overwrite pixels, so a later subtract erases an earlier add but not the
  // reverse.
  for (size_t i = 0; i < end; ++i) draw_stroke(target, scale, values, m_vStrokes[i]);
  return true;
}

// The caller's value is used as it is, whatever the stroke's kind. The offset is subtracted after
// scaling, so it counts in pixels of the target.
bool MaskingStrokeList::DrawLastStrokePoint(QvImage* target, float scale, uint8_t value, QvPoint offset) const {
  if (m_vStrokes.empty() || m_nCurIndex < 0) return false;
  const std::vector<MaskingStrokePoint>& points = m_vStrokes[size_t(m_nCurIndex)].vPoints;
  if (points.empty()) return false;
  const MaskingStrokePoint last = Scaled(points.back(), scale);
  const MaskingStrokePoint previous =
      points.size() >= 2 ? Scaled(points[points.size() - 2], scale) : MaskingStrokePoint{0, 0, -1};
  draw_stroke_point(target, value, offset, last, previous);
  return true;
}

void MaskingStrokeList::draw_stroke_point(QvImage* target, uint8_t value, QvPoint offset,
                                          MaskingStrokePoint current, MaskingStrokePoint previous) {
  // The previous radius serves just for this sign test; a band has the current point's width
  // throughout.
  if (previous.nRadius < 0)
    Disc(target, Less(current, offset), current.nRadius, value);
  else
    Band(target, Less(previous, offset), Less(current, offset), current.nRadius, value);
}

}  // namespace VX_SELECTION_NS
