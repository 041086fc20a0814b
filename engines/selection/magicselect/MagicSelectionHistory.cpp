// The brush's stroke labels and its action history. Labels: 1 foreground,
// 2 background, 3 no stroke; both the working map (one byte a label) and
// the full-resolution packed map (2 bits a label, pixel x mod 4 = 0 in
// bits 7-6) hold them. Undo and Redo rebuild both maps by replaying
// actions from a snapshot: the backup, retaken every ten actions, or the
// cache, taken before the newest action.
//
// Invariant after every call that succeeds: the maps equal the replay of
// actions 0 ... m_nActionPosition - 1 from cleared maps, and each snapshot
// the replay up to its own position.
#include <time.h>
#include <x86intrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engutil/draw/QvImageDraw.h"
#include "selection/magicselect/MagicSelection.h"

namespace kelto {

namespace {

constexpr unsigned char kNoStroke = 3;
constexpr unsigned char kNoStrokePacked = 0xFF;
constexpr float kPackedRingFactor = 1.2f;
constexpr float kWorkingRingFactor = 1.5f;
constexpr int kBackupInterval = 10;
constexpr int64_t kThrottleMs = 99;  // a gap of 99 ms or less is too short
constexpr int kLargeBrushRadius = 150;

// Half away from zero on single-precision values.
int Round(float v) { return int(std::lround(v)); }

int InnerRadius(const QvRect& s) { return std::min(s.width / 2, s.height / 2); }
QvPoint Centre(const QvRect& s) { return QvPoint{s.x + s.width / 2, s.y + s.height / 2}; }

unsigned char PaintLabel(bool foreground) { return foreground ? 1 : 2; }
unsigned char EraseLabel(bool foreground) { return foreground ? 2 : 1; }

int RoundUp4(int v) { return int((int64_t(v) + 3) & ~int64_t(3)); }

uint64_t LoadWord(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Calls f(x, label) for every x of [x0, x1) (0 <= x0, x1 <= the row's
// pixels) whose packed label is not 3, in increasing x; f may move x on
// past pixels it has handled itself. Bytes of four unlabelled pixels
// (0xFF), the common case, are passed over eight at a time.
template <class F>
void ForEachLabelled(const unsigned char* row, int x0, int x1, F f) {
  int x = x0;
  while (x < x1) {
    if ((x & 3) == 0 && x + 32 <= x1 && LoadWord(row + (x >> 2)) == ~uint64_t(0)) {
      x += 32;
      continue;
    }
    const unsigned char byte = row[x >> 2];
    if ((x & 3) == 0 && x + 4 <= x1 && byte == kNoStrokePacked) {
      x += 4;
      continue;
    }
    const int label = (byte >> (6 - 2 * (x & 3))) & 3;
    if (label != kNoStroke) f(x, label);
    ++x;
  }
}

// Thrown out of UpdateAlphaImage's selection steps.
struct InnerMagicSelectFail {
  const char* message = "Inner MagicSelect() Operation Fail";
};

}  // namespace

// ---- the history entry ----

StrokeAction::StrokeAction(const StrokeAction& other)
    : bForeground(other.bForeground), nRadius(other.nRadius), nPointCount(other.nPointCount),
      nPointCapacity(other.nPointCapacity) {
  if (nPointCapacity > 0) {
    pPoints = new QvPoint[size_t(nPointCapacity)]();
    std::memcpy(pPoints, other.pPoints, sizeof(QvPoint) * size_t(nPointCount));
  }
}

StrokeAction& StrokeAction::operator=(const StrokeAction& other) {
  if (this == &other) return *this;
  StrokeAction copy(other);
  std::swap(bForeground, copy.bForeground);
  std::swap(nRadius, copy.nRadius);
  std::swap(pPoints, copy.pPoints);
  std::swap(nPointCount, copy.nPointCount);
  std::swap(nPointCapacity, copy.nPointCapacity);
  return *this;
}

// ---- geometry ----

// A caller's radius is not bounded; beyond W + H a dab covers the image
// whatever its size, so the squares are formed from at most that much and
// no coordinate can overflow.
int MagicSelection::PaintRadius(int r) const { return int(std::min<int64_t>(r, int64_t(m_nWidth) + m_nHeight)); }

QvRect MagicSelection::SourceSquare(int x, int y, int r) const {
  r = PaintRadius(r);
  return QvRect{x - r, y - r, 2 * r + 1, 2 * r + 1};
}

QvRect MagicSelection::WorkingSquare(int x, int y, int r) const {
  r = PaintRadius(r);
  const int x0 = Round(float(x - r) * m_fScaleX);
  const int x1 = Round(float(x + r + 1) * m_fScaleX);
  const int y0 = Round(float(y - r) * m_fScaleY);
  const int y1 = Round(float(y + r + 1) * m_fScaleY);
  return QvRect{x0, y0, x1 - x0, y1 - y0};
}

// ---- the packed map ----

int MagicSelection::PackedLabel(int x, int y) const {
  const unsigned char byte = m_pPackedSourceMap[size_t(y) * size_t(m_nPackedMapStride) + size_t(x >> 2)];
  return (byte >> (6 - 2 * (x & 3))) & 3;
}

QvImage* MagicSelection::ScratchMask(int width, int height) {
  unsigned char* block = RequestAdaptiveBuffer(int64_t(width) * int64_t(height));
  std::memset(block, 0, size_t(width) * size_t(height));
  QvImage* mask = engutil::qvCreateImageHeader(QvSize{width, height}, 8, 1);
  if (!mask || engutil::qvSetImageData(mask, block, width) != 0) {
    engutil::qvReleaseImageHeader(&mask);
    throw LocalBufferBadAlloc();
  }
  return mask;
}

void MagicSelection::MergeIntoPacked(const QvRect& box, const unsigned char* mask, const StrokeValueConfig& config) {
  // (An unbound object has no packed map to write.)
  if (!mask || config.nPaintLabel == 255 || !m_pPackedSourceMap) return;
  // Rows and bytes of the box outside the map would be written past it.
  for (int i = 0; i < box.height; ++i) {
    const int y = box.y + i;
    if (y < 0 || y >= m_nHeight) continue;
    unsigned char* row = m_pPackedSourceMap + size_t(y) * size_t(m_nPackedMapStride);
    const unsigned char* m = mask + size_t(i) * size_t(box.width);
    for (int j = 0; j < box.width; ++j) {
      // Runs of zero mask bytes, eight at a time: they change nothing.
      if (j + 8 <= box.width && LoadWord(m + j) == 0) {
        j += 7;
        continue;
      }
      const int x = box.x + j;
      if (m[j] != 255 && m[j] != 128) continue;
      if (x < 0 || (x >> 2) >= m_nPackedMapStride) continue;
      unsigned char& byte = row[x >> 2];
      const int shift = 6 - 2 * (x & 3);
      const int label = (byte >> shift) & 3;
      int next = label;
      if (m[j] == 255 && label != config.nKeepLabel) next = config.nPaintLabel;
      if (m[j] == 128 && label == config.nEraseLabel) next = kNoStroke;
      byte = static_cast<unsigned char>((byte & ~(3 << shift)) | ((next & 3) << shift));
    }
  }
}

void MagicSelection::AddStrokeToPackedMap(const QvRect& rect, const unsigned char* mask,
                                          const StrokeValueConfig& config) {
  MergeIntoPacked(rect, mask, config);
}

void MagicSelection::DrawCircleStrokeOnPackedSourceMap(const QvRect& square, unsigned char paint,
                                                       unsigned char erase) {
  const QvPoint c{square.x + square.width / 2, square.y + square.height / 2};
  DrawLineStrokeOnPackedSourceMap(c, square, paint, erase);
}

void MagicSelection::DrawLineStrokeOnPackedSourceMap(const QvPoint& from, const QvRect& square, unsigned char paint,
                                                     unsigned char erase) {
  // An unbound object has no packed map to paint.
  if (!m_pPackedSourceMap) return;
  const int r = InnerRadius(square);
  const int ring = Round(kPackedRingFactor * float(r));
  const QvPoint c = Centre(square);
  const bool dab = from.x == c.x && from.y == c.y;
  const int top = std::max(std::min(c.y, from.y) - ring - 1, 0);
  const int left = std::max(std::min(c.x, from.x) - ring - 1, 0) & ~3;
  const int right = RoundUp4(std::min(std::max(c.x, from.x) + ring + 1, m_nWidth));
  const int bottom = std::min(std::max(c.y, from.y) + ring + 1, m_nHeight);
  if (right <= left || bottom <= top) return;
  QvImage* mask = ScratchMask(right - left, bottom - top);
  const QvPoint centre{c.x - left, c.y - top};
  if (dab) {
    engutil::qvFillCircle(mask, centre, ring, 128);
    engutil::qvFillCircle(mask, centre, r, 255);
  } else {
    const QvPoint start{from.x - left, from.y - top};
    engutil::qvThickLine(mask, start, centre, ring, 128, false, false);
    engutil::qvThickLine(mask, start, centre, r, 255, false, false);
  }
  const unsigned char* bytes = mask->imageData;
  engutil::qvReleaseImageHeader(&mask);
  MergeIntoPacked(QvRect{left, top, right - left, bottom - top}, bytes, StrokeValueConfig{paint, erase, 255});
}

// ---- the working map ----

void MagicSelection::DrawCircleStrokeOnScaleMap(const QvRect& square, unsigned char paint, unsigned char erase) {
  // An unbound object has no working map to paint.
  if (!m_pStrokeMap) return;
  const int rs = InnerRadius(square);
  const QvPoint t = Centre(square);
  engutil::qvReplaceCircle(m_pStrokeMap, t, Round(kWorkingRingFactor * float(rs)), kNoStroke, erase);
  engutil::qvFillCircle(m_pStrokeMap, t, rs, paint);
}

void MagicSelection::DrawLineStrokeOnScaleMap(const QvPoint& from, const QvRect& square, unsigned char paint,
                                              unsigned char erase) {
  // An unbound object has no working map to paint.
  if (!m_pStrokeMap) return;
  const int rs = InnerRadius(square);
  const QvPoint t = Centre(square);
  engutil::qvReplaceThickLine(m_pStrokeMap, from, t, Round(kWorkingRingFactor * float(rs)), kNoStroke, erase);
  engutil::qvThickLine(m_pStrokeMap, from, t, rs, paint, false, false);
}

// ---- recording ----

void MagicSelection::AddNewStrokeToActionHistory(const SelectionStroke& stroke) {
  m_actionHistory.resize(size_t(m_nActionPosition));
  StrokeAction action;
  action.bForeground = stroke.bForeground;
  action.nRadius = stroke.nRadius;
  action.pPoints = new QvPoint[1]{QvPoint{stroke.nX, stroke.nY}};
  action.nPointCount = 1;
  action.nPointCapacity = 1;
  m_actionHistory.push_back(action);
  ++m_nActionPosition;
}

void MagicSelection::AppendStrokeToActionHistory(const SelectionStroke& stroke) {
  // Without an action before the position there is none to extend (its
  // index would fall outside the history).
  if (m_nActionPosition < 1 || size_t(m_nActionPosition) > m_actionHistory.size()) return;
  StrokeAction& action = m_actionHistory[size_t(m_nActionPosition - 1)];
  if (action.nPointCount == action.nPointCapacity) {
    const int32_t capacity = std::max(1, action.nPointCapacity * 2);
    QvPoint* points = new QvPoint[size_t(capacity)]();
    std::copy_n(action.pPoints, size_t(action.nPointCount), points);
    delete[] action.pPoints;
    action.pPoints = points;
    action.nPointCapacity = capacity;
  }
  action.pPoints[action.nPointCount++] = QvPoint{stroke.nX, stroke.nY};
}

void MagicSelection::RecordStroke(const SelectionStroke& stroke, const QvRect& sourceSquare,
                                  const QvRect& workingSquare) {
  const unsigned char p = PaintLabel(stroke.bForeground);
  const unsigned char e = EraseLabel(stroke.bForeground);
  if (IsAddNewStroke(m_recordStroke, stroke)) {
    if (m_nActionPosition % kBackupInterval == 0) SaveBackupStrokeMap(m_nActionPosition);
    SaveCacheStrokeMap(m_nActionPosition);
    DrawCircleStrokeOnPackedSourceMap(sourceSquare, p, e);
    DrawCircleStrokeOnScaleMap(workingSquare, p, e);
    AddNewStrokeToActionHistory(stroke);
  } else {
    DrawLineStrokeOnPackedSourceMap(QvPoint{m_recordStroke.nX, m_recordStroke.nY}, sourceSquare, p, e);
    const QvPoint from{Round(float(m_recordStroke.nX) * m_fScaleX), Round(float(m_recordStroke.nY) * m_fScaleY)};
    DrawLineStrokeOnScaleMap(from, workingSquare, p, e);
    AppendStrokeToActionHistory(stroke);
  }
  m_recordStroke = stroke;
}

void MagicSelection::ApplyActionOnStrokeMap(const StrokeAction& action) {
  const unsigned char p = PaintLabel(action.bForeground);
  const unsigned char e = EraseLabel(action.bForeground);
  const int r = action.nRadius;
  for (int32_t i = 0; i < action.nPointCount; ++i) {
    const QvPoint& at = action.pPoints[i];
    const QvRect s = SourceSquare(at.x, at.y, r);
    const QvRect t = WorkingSquare(at.x, at.y, r);
    if (i == 0) {
      DrawCircleStrokeOnPackedSourceMap(s, p, e);
      DrawCircleStrokeOnScaleMap(t, p, e);
      continue;
    }
    const QvPoint& prev = action.pPoints[i - 1];
    DrawLineStrokeOnPackedSourceMap(prev, s, p, e);
    DrawLineStrokeOnScaleMap(QvPoint{Round(float(prev.x) * m_fScaleX), Round(float(prev.y) * m_fScaleY)}, t, p, e);
  }
}

bool MagicSelection::UpdatePreviousStroke(const SelectionStroke& stroke, bool skip) {
  if (skip) return false;
  if (m_lastStroke.nRadius < 0 || m_lastStroke.bForeground != stroke.bForeground ||
      m_lastStroke.nRadius != stroke.nRadius || !stroke.bContinue || stroke.bStrokeEnd) {
    m_lastStroke = stroke;
    return true;
  }
  if (stroke.nX == m_lastStroke.nX && stroke.nY == m_lastStroke.nY) return false;
  if (stroke.nRadius <= kLargeBrushRadius) {
    m_lastStroke = stroke;
    return true;
  }
  const double r = stroke.nRadius;
  const double dx = double(stroke.nX) - m_lastStroke.nX;
  const double dy = double(stroke.nY) - m_lastStroke.nY;
  const double q = r / kLargeBrushRadius;
  const double k = std::min((q * q - 1.0) / 3.0, 1.0);
  if (std::sqrt(dx * dx + dy * dy) / r > 2.0 * k) {
    m_lastStroke = stroke;
    return true;
  }
  return false;
}

// ---- snapshots ----

namespace {

void CopyMaps(const QvImage* fromMap, const unsigned char* fromPacked, QvImage* toMap, unsigned char* toPacked,
              size_t packedBytes) {
  if (fromMap && toMap)
    std::memcpy(toMap->imageData, fromMap->imageData, size_t(toMap->rowStride) * size_t(toMap->height));
  if (fromPacked && toPacked) std::memcpy(toPacked, fromPacked, packedBytes);
}

void ClearMaps(QvImage* map, unsigned char* packed, size_t packedBytes) {
  if (map) std::memset(map->imageData, kNoStroke, size_t(map->rowStride) * size_t(map->height));
  if (packed) std::memset(packed, kNoStrokePacked, packedBytes);
}

}  // namespace

size_t MagicSelection::PackedBytes() const { return size_t(m_nPackedMapStride) * size_t(m_nHeight); }

void MagicSelection::SaveBackupStrokeMap(int position) {
  CopyMaps(m_pStrokeMap, m_pPackedSourceMap, m_pBackupStrokeMap, m_pBackupPackedMap, PackedBytes());
  m_nBackupPosition = position;
}

void MagicSelection::SaveCacheStrokeMap(int position) {
  CopyMaps(m_pStrokeMap, m_pPackedSourceMap, m_pCacheStrokeMap, m_pCachePackedMap, PackedBytes());
  m_nCachePosition = position;
}

void MagicSelection::LoadBackupStrokeMap() {
  CopyMaps(m_pBackupStrokeMap, m_pBackupPackedMap, m_pStrokeMap, m_pPackedSourceMap, PackedBytes());
}

void MagicSelection::LoadCacheStrokeMap() {
  CopyMaps(m_pCacheStrokeMap, m_pCachePackedMap, m_pStrokeMap, m_pPackedSourceMap, PackedBytes());
}

void MagicSelection::ClearStrokeMap() { ClearMaps(m_pStrokeMap, m_pPackedSourceMap, PackedBytes()); }

void MagicSelection::ClearBackupStrokeMap() {
  ClearMaps(m_pBackupStrokeMap, m_pBackupPackedMap, PackedBytes());
  m_nBackupPosition = 0;
}

void MagicSelection::ClearCacheStrokeMap() {
  ClearMaps(m_pCacheStrokeMap, m_pCachePackedMap, PackedBytes());
  m_nCachePosition = 0;
}

void MagicSelection::ClearPreviousStrokeRecord() {
  m_lastStroke = m_recordStroke = SelectionStroke{};
  m_nLastProcessTime = INT64_MIN;
}

void MagicSelection::DoClearStrokeHistory() {
  ClearStrokeMap();
  ClearBackupStrokeMap();
  ClearCacheStrokeMap();
  ClearHistory();
  ClearPreviousStrokeRecord();
}

// ---- undo and redo ----

int MagicSelection::UndoStrokeMap(int n) {
  if (n <= 0 || m_nActionPosition == 0) return 0;
  const int target = std::max(m_nActionPosition - n, 0);
  if (target == m_nCachePosition) {
    LoadCacheStrokeMap();
  } else if (target < m_nBackupPosition) {
    ClearStrokeMap();
    const int b = target > 0 ? kBackupInterval * ((target - 1) / kBackupInterval) : 0;
    // Retaken just before action b is replayed; with no action to replay the
    // backup keeps its pair and position, which still hold for the history.
    for (int i = 0; i < target; ++i) {
      if (i == b) SaveBackupStrokeMap(b);
      ApplyActionOnStrokeMap(m_actionHistory[size_t(i)]);
    }
  } else {
    LoadBackupStrokeMap();
    for (int i = m_nBackupPosition; i < target; ++i) ApplyActionOnStrokeMap(m_actionHistory[size_t(i)]);
  }
  const int undone = m_nActionPosition - target;
  m_nActionPosition = target;
  ClearPreviousStrokeRecord();
  return undone;
}

int MagicSelection::RedoStrokeMap(int n) {
  const int size = int(m_actionHistory.size());
  if (n <= 0 || m_nActionPosition >= size) return 0;
  const int target = int(std::min<int64_t>(int64_t(m_nActionPosition) + n, size));
  const int b = target > 0 ? kBackupInterval * ((target - 1) / kBackupInterval) : 0;
  for (int i = m_nActionPosition; i < target; ++i) {
    if (i == b && b != m_nBackupPosition) SaveBackupStrokeMap(b);
    ApplyActionOnStrokeMap(m_actionHistory[size_t(i)]);
  }
  const int redone = target - m_nActionPosition;
  m_nActionPosition = target;
  ClearPreviousStrokeRecord();
  return redone;
}

void MagicSelection::RecoverStrokeMaps() {
  ReleaseLocalBuffers();
  try {
    ClearStrokeMap();
    ClearBackupStrokeMap();
    for (int i = 0; i < m_nActionPosition; ++i) ApplyActionOnStrokeMap(m_actionHistory[size_t(i)]);
    // The cache may stand for a position whose maps were never finished.
    SaveCacheStrokeMap(m_nActionPosition);
    ClearPreviousStrokeRecord();
  } catch (...) {
    // Maps that cannot be rebuilt would contradict the history they are
    // replayed from; an empty history matches the cleared maps.
    ReleaseLocalBuffers();
    DoClearStrokeHistory();
  }
}

HRESULT MagicSelection::UndoUnguarded(int nStep) {
  if (!m_bInitialized || nStep <= 0) return E_FAIL;
  try {
    UndoStrokeMap(nStep);
    return S_OK;
  } catch (...) {
    RecoverStrokeMaps();
    return E_FAIL;
  }
}

HRESULT MagicSelection::RedoUnguarded(int nStep) {
  if (!m_bInitialized || nStep <= 0) return E_FAIL;
  try {
    RedoStrokeMap(nStep);
    return S_OK;
  } catch (...) {
    RecoverStrokeMaps();
    return E_FAIL;
  }
}

HRESULT MagicSelection::ClearStrokeHistoryUnguarded() {
  if (!m_bInitialized) return E_FAIL;
  DoClearStrokeHistory();
  return S_OK;
}

// ---- time ----

HRESULT MagicSelection::GetCurrentTimeStamp(int64_t& nTimeStamp) {
  if (m_nCpuFrequency > 0) {
    // The fence keeps earlier instructions from running past the read.
    _mm_lfence();
    const uint64_t ticks = __rdtsc();
    nTimeStamp = int64_t(ticks & uint64_t(INT64_MAX)) / m_nCpuFrequency;
    return S_OK;
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  nTimeStamp = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  return S_OK;
}

bool MagicSelection::IsTakenAfterThrottle(const SelectionStroke& stroke) const {
  if (stroke.bContinue && stroke.bStrokeEnd) return true;
  if (m_nLastProcessTime == INT64_MIN || stroke.nTimeStamp < m_nLastProcessTime) return true;
  // Stamps far apart do not overflow: the difference of a later stamp is
  // formed without sign.
  return uint64_t(stroke.nTimeStamp) - uint64_t(m_nLastProcessTime) > uint64_t(kThrottleMs);
}

// ---- rebuilding from a stroke list ----

HRESULT MagicSelection::UpdateAlphaImageUnguarded(KT_AlphaImage& mask, const SelectionStroke* strokes, int nRecorded,
                                         int nTotal) {
  if (!m_bInitialized || !IsAlphaImageValid(mask) || !strokes || nRecorded < 0 || nRecorded > nTotal)
    return E_FAIL;
  for (int i = 0; i < nTotal; ++i) {
    if (!IsStrokeValid(strokes[i])) return E_FAIL;
  }
  try {
    DoClearStrokeHistory();
    for (int i = 0; i < nRecorded; ++i) {
      const SelectionStroke& s = strokes[i];
      if (!IsProcessOperation(s)) continue;
      RecordStroke(s, SourceSquare(s.nX, s.nY, s.nRadius), WorkingSquare(s.nX, s.nY, s.nRadius));
    }
    for (int i = nRecorded; i < nTotal; ++i) {
      bool changed = false;
      if (MagicSelectUnguarded(strokes[i], mask, changed) == E_FAIL) throw InnerMagicSelectFail();
    }
    return S_OK;
  } catch (...) {
    ReleaseLocalBuffers();
    return E_FAIL;
  }
}

// ---- label images ----

void MagicSelection::ApplyStrokeHistory(QvImage* image, const QvRect& rect) const {
  // Without the image or the map there is nothing to write or read; the
  // rectangle is clipped to both, whose rows end there.
  if (!image || !image->imageData || !m_pPackedSourceMap) return;
  const int x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
  const int x1 = int(std::min<int64_t>(int64_t(rect.x) + rect.width, std::min(m_nWidth, image->width)));
  const int y1 = int(std::min<int64_t>(int64_t(rect.y) + rect.height, std::min(m_nHeight, image->height)));
  for (int y = y0; y < y1; ++y) {
    unsigned char* row = image->imageData + size_t(y) * size_t(image->rowStride);
    const unsigned char* packed = m_pPackedSourceMap + size_t(y) * size_t(m_nPackedMapStride);
    ForEachLabelled(packed, x0, x1, [row, packed, x1](int& x, int label) {
      // Four pixels of one byte under one label, as painted areas are.
      if ((x & 3) == 0 && x + 4 <= x1 && (packed[x >> 2] == 0x55 || packed[x >> 2] == 0xAA)) {
        std::memset(row + x, packed[x >> 2] == 0x55 ? 255 : 0, 4);
        x += 3;
        return;
      }
      if (label == 1) row[x] = 255;
      if (label == 2) row[x] = 0;
    });
  }
}

namespace {

// A w x h image of 128 with the packed labels of `rect` drawn in: label 1
// as `first`, label 2 as 0; pixels outside the map stay 128.
QvImage* LabelImage(const unsigned char* packed, int packedStride, int mapWidth, int mapHeight, const QvRect& rect,
                    unsigned char first) {
  if (!packed || rect.width <= 0 || rect.height <= 0) return nullptr;
  QvImage* image = engutil::qvCreateImage(QvSize{rect.width, rect.height}, 8, 1);
  if (!image) return nullptr;
  std::memset(image->imageData, 128, size_t(image->rowStride) * size_t(image->height));
  // The four pixels of every packed byte.
  const unsigned char values[4] = {128, first, 0, 128};
  unsigned char pixels[256][4];
  for (int b = 0; b < 256; ++b)
    for (int i = 0; i < 4; ++i) pixels[b][i] = values[(b >> (6 - 2 * i)) & 3];
  const int x0 = std::max(rect.x, 0);
  const int x1 = int(std::min<int64_t>(int64_t(rect.x) + rect.width, mapWidth));
  for (int i = 0; i < rect.height; ++i) {
    const int y = rect.y + i;
    if (y < 0 || y >= mapHeight) continue;
    unsigned char* row = image->imageData + size_t(i) * size_t(image->rowStride);
    const unsigned char* labels = packed + size_t(y) * size_t(packedStride);
    int x = x0;
    while (x < x1) {
      if ((x & 3) == 0 && x + 32 <= x1 && LoadWord(labels + (x >> 2)) == ~uint64_t(0)) {
        x += 32;
      } else if ((x & 3) == 0 && x + 4 <= x1) {
        std::memcpy(row + (x - rect.x), pixels[labels[x >> 2]], 4);
        x += 4;
      } else {
        row[x - rect.x] = values[(labels[x >> 2] >> (6 - 2 * (x & 3))) & 3];
        ++x;
      }
    }
  }
  return image;
}

}  // namespace

QvImage* MagicSelection::CreateSourceStrokeImageROI(QvRect rect) const {
  return LabelImage(m_pPackedSourceMap, m_nPackedMapStride, m_nWidth, m_nHeight, rect, 255);
}

QvImage* MagicSelection::CreateLatestSourceStrokeImageROI(QvRect rect, const SelectionStroke& stroke) const {
  // Foreground labels are not wanted here: they stay 128.
  QvImage* image = LabelImage(m_pPackedSourceMap, m_nPackedMapStride, m_nWidth, m_nHeight, rect, 128);
  if (!image) return nullptr;
  engutil::qvFillCircle(image, QvPoint{stroke.nX - rect.x, stroke.nY - rect.y}, PaintRadius(stroke.nRadius),
                        stroke.bForeground ? 255 : 0);
  return image;
}

}  // namespace kelto
