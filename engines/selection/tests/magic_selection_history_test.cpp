// The magic selection's label maps, action history, undo and redo, against
// replays from cleared maps; painting, the processed-stroke test, time
// stamps and rebuilding from a stroke list.
#include <gtest/gtest.h>
#include <time.h>
#include <x86intrin.h>

#include <cstring>
#include <random>
#include <vector>

#include "FailingAlloc.h"
#include "platform/HostInfo.h"
#include "selection/magicselect/MagicSelection.h"

namespace {

using kelto::MagicSelection;
using kelto::QvImage;
using kelto::QvRect;

// A planar source of W x H, all planes on one buffer.
struct Bound {
  Bound(int w, int h) : pixels(size_t(w) * h, 90) {
    source.width = w;
    source.height = h;
    source.stride = w;
    source.pRed = source.pGreen = source.pBlue = pixels.data();
    ok = m.Initialize(source) == S_OK;
  }
  SelectionStroke Stroke(int x, int y, int r, bool fore, bool cont = false) const {
    SelectionStroke s;
    s.nX = x, s.nY = y, s.nRadius = r, s.bForeground = fore, s.bContinue = cont, s.bStrokeEnd = !cont;
    return s;
  }
  void Record(const SelectionStroke& s) { m.RecordStroke(s, m.SourceSquare(s.nX, s.nY, s.nRadius), m.WorkingSquare(s.nX, s.nY, s.nRadius)); }
  int Packed(int x, int y) const { return m.PackedLabel(x, y); }
  int Working(int x, int y) const { return m.m_pStrokeMap->imageData[size_t(y) * m.m_pStrokeMap->rowStride + x]; }

  std::vector<unsigned char> pixels;
  KT_SplitImage source;
  MagicSelection m;
  bool ok;
};

std::vector<unsigned char> Bytes(const QvImage* map) {
  return std::vector<unsigned char>(map->imageData, map->imageData + size_t(map->rowStride) * map->height);
}
std::vector<unsigned char> Bytes(const unsigned char* p, size_t n) { return std::vector<unsigned char>(p, p + n); }

// The maps that actions 0 ... n - 1 give from cleared maps, replayed on
// `ref` (bound to the same source).
void ReplayInto(MagicSelection& ref, const MagicSelection& m, int n) {
  ref.ClearStrokeMap();
  for (int i = 0; i < n; ++i) ref.ApplyActionOnStrokeMap(m.m_actionHistory[size_t(i)]);
}

void ExpectConsistent(MagicSelection& ref, const MagicSelection& m) {
  const size_t packed = m.PackedBytes();
  ReplayInto(ref, m, m.m_nActionPosition);
  EXPECT_EQ(Bytes(m.m_pStrokeMap), Bytes(ref.m_pStrokeMap));
  EXPECT_EQ(Bytes(m.m_pPackedSourceMap, packed), Bytes(ref.m_pPackedSourceMap, packed));
  ReplayInto(ref, m, m.m_nBackupPosition);
  EXPECT_EQ(Bytes(m.m_pBackupStrokeMap), Bytes(ref.m_pStrokeMap)) << "backup at " << m.m_nBackupPosition;
  EXPECT_EQ(Bytes(m.m_pBackupPackedMap, packed), Bytes(ref.m_pPackedSourceMap, packed));
  ReplayInto(ref, m, m.m_nCachePosition);
  EXPECT_EQ(Bytes(m.m_pCacheStrokeMap), Bytes(ref.m_pStrokeMap)) << "cache at " << m.m_nCachePosition;
  EXPECT_EQ(Bytes(m.m_pCachePackedMap, packed), Bytes(ref.m_pPackedSourceMap, packed));
}

TEST(MagicSelectionHistory, UndoAndRedoTable) {
  Bound b(240, 180);
  ASSERT_TRUE(b.ok);
  MagicSelection& m = b.m;
  EXPECT_EQ(m.Undo(1), S_OK);  // empty history
  EXPECT_EQ(m.Redo(1), S_OK);
  EXPECT_EQ(m.Undo(0), E_FAIL);
  EXPECT_EQ(m.Redo(-1), E_FAIL);
  for (int i = 0; i < 12; ++i) b.Record(b.Stroke(10 + 17 * i, 20 + 11 * i, 6, i % 3 != 0));
  EXPECT_EQ(m.m_nActionPosition, 12);
  EXPECT_EQ(m.m_nBackupPosition, 10);
  EXPECT_EQ(m.Redo(1), S_OK);  // nothing to redo
  EXPECT_EQ(m.m_nActionPosition, 12);

  // Undo(1) right after a new stroke is a copy of the cache: a marker put
  // into the cache comes back, which no replay would give.
  m.m_pCacheStrokeMap->imageData[0] = 77;
  ASSERT_EQ(m.Undo(1), S_OK);
  EXPECT_EQ(m.m_pStrokeMap->imageData[0], 77);
  EXPECT_EQ(m.m_nActionPosition, 11);
  m.m_pStrokeMap->imageData[0] = m.m_pCacheStrokeMap->imageData[0] = 3;
  ASSERT_EQ(m.Redo(1), S_OK);

  // Target 7 lies below the backup at 10: rebuilt from cleared maps, the
  // backup retaken at 0; redoing past 10 retakes it there.
  ASSERT_EQ(m.Undo(5), S_OK);
  EXPECT_EQ(m.m_nActionPosition, 7);
  EXPECT_EQ(m.m_nBackupPosition, 0);
  ASSERT_EQ(m.Redo(5), S_OK);
  EXPECT_EQ(m.m_nActionPosition, 12);
  EXPECT_EQ(m.m_nBackupPosition, 10);

  MagicSelection ref;
  ASSERT_EQ(ref.Initialize(b.source), S_OK);
  ExpectConsistent(ref, m);
  // Target 0 replays nothing: the backup keeps position 10.
  ASSERT_EQ(m.Undo(100), S_OK);
  EXPECT_EQ(m.m_nActionPosition, 0);
  EXPECT_EQ(m.m_nBackupPosition, 10);
  EXPECT_EQ(Bytes(m.m_pStrokeMap), std::vector<unsigned char>(Bytes(m.m_pStrokeMap).size(), 3));
  ASSERT_EQ(m.Redo(100), S_OK);
  EXPECT_EQ(m.m_nActionPosition, 12);
  ExpectConsistent(ref, m);

  // A new stroke after an Undo removes the undone actions.
  ASSERT_EQ(m.Undo(3), S_OK);
  b.Record(b.Stroke(50, 50, 4, true));
  EXPECT_EQ(m.m_actionHistory.size(), 10u);
  EXPECT_EQ(m.Redo(1), S_OK);
  EXPECT_EQ(m.m_nActionPosition, 10);
  ExpectConsistent(ref, m);

  EXPECT_EQ(m.Uninitialize(), S_OK);
  EXPECT_EQ(m.Undo(1), E_FAIL);
  EXPECT_EQ(m.Redo(1), E_FAIL);
  EXPECT_EQ(m.ClearStrokeHistory(), E_FAIL);
}

// Random drags, kinds and radii with random undo and redo, at a working
// scale below 1: maps and snapshots always equal their replays.
TEST(MagicSelectionHistory, MapsAlwaysEqualTheReplayOfTheirPosition) {
  Bound b(1000, 300);
  ASSERT_TRUE(b.ok);
  ASSERT_LT(b.m.m_fScaleX, 1.0f);
  MagicSelection ref;
  ASSERT_EQ(ref.Initialize(b.source), S_OK);
  std::mt19937 rng(5);
  for (int step = 0; step < 60; ++step) {
    const int what = int(rng() % 10);
    if (what < 7) {
      const bool cont = (rng() % 3) != 0;
      const bool fore = (rng() % 4) != 0;
      const int r = cont ? 9 : 3 + int(rng() % 20);
      b.Record(b.Stroke(int(rng() % 1000), int(rng() % 300), r, fore, cont));
    } else if (what < 9) {
      ASSERT_EQ(b.m.Undo(1 + int(rng() % 6)), S_OK);
    } else {
      ASSERT_EQ(b.m.Redo(1 + int(rng() % 6)), S_OK);
    }
    SCOPED_TRACE(step);
    ExpectConsistent(ref, b.m);
    if (HasFatalFailure() || HasNonfatalFailure()) return;
  }
}

TEST(MagicSelectionHistory, DabsPaintTheirLabelAndEraseTheOppositeInTheRing) {
  Bound b(200, 120);
  ASSERT_TRUE(b.ok);
  b.Record(b.Stroke(100, 60, 40, true));
  b.Record(b.Stroke(60, 60, 5, false));  // a background label beside the ring
  ASSERT_EQ(b.Packed(60, 60), 2);
  // r = 20: ring to 24 on the packed map, to 30 on the working map.
  b.Record(b.Stroke(80, 60, 20, false));
  EXPECT_EQ(b.Packed(80, 60), 2);
  EXPECT_EQ(b.Packed(80 + 19, 60), 2);
  EXPECT_EQ(b.Packed(80 + 23, 60), 3);   // foreground erased in the ring
  EXPECT_EQ(b.Packed(80 + 26, 60), 1);   // beyond it kept
  EXPECT_EQ(b.Packed(60, 60), 2);        // background kept
  EXPECT_EQ(b.Working(80 + 28, 60), 3);
  EXPECT_EQ(b.Working(80 + 32, 60), 1);

  // At the borders: the box starts at column 0 and ends at the width
  // rounded up to 4 (201 -> 204), with no write outside the map.
  Bound edge(201, 40);
  ASSERT_TRUE(edge.ok);
  edge.Record(edge.Stroke(1, 20, 6, true));
  EXPECT_EQ(edge.Packed(0, 20), 1);
  edge.Record(edge.Stroke(199, 20, 6, true));
  EXPECT_EQ(edge.Packed(200, 20), 1);
}

TEST(MagicSelectionHistory, ADragIsOneActionUntilRadiusOrKindChanges) {
  Bound b(200, 120);
  ASSERT_TRUE(b.ok);
  b.Record(b.Stroke(20, 20, 5, true));
  for (int i = 1; i < 6; ++i) b.Record(b.Stroke(20 + 10 * i, 20, 5, true, true));
  ASSERT_EQ(b.m.m_actionHistory.size(), 1u);
  EXPECT_EQ(b.m.m_actionHistory[0].nPointCount, 6);
  EXPECT_GE(b.m.m_actionHistory[0].nPointCapacity, 6);
  EXPECT_EQ(b.Packed(45, 20), 1);  // the segment between points
  b.Record(b.Stroke(90, 20, 6, true, true));
  b.Record(b.Stroke(100, 20, 6, false, true));
  EXPECT_EQ(b.m.m_actionHistory.size(), 3u);
  // After an Undo the next point starts a new action, even mid-drag.
  ASSERT_EQ(b.m.Undo(1), S_OK);
  b.Record(b.Stroke(110, 20, 6, true, true));
  EXPECT_EQ(b.m.m_actionHistory.size(), 3u);
  EXPECT_EQ(b.m.m_actionHistory[2].nPointCount, 1);
}

TEST(MagicSelectionHistory, ProcessedStrokeTest) {
  Bound b(800, 400);
  ASSERT_TRUE(b.ok);
  MagicSelection& m = b.m;
  EXPECT_FALSE(m.UpdatePreviousStroke(b.Stroke(100, 100, 200, true), true));
  EXPECT_TRUE(m.UpdatePreviousStroke(b.Stroke(100, 100, 200, true), false));
  // Radius 200: more than about 103.7 pixels are needed.
  EXPECT_FALSE(m.UpdatePreviousStroke(b.Stroke(203, 100, 200, true, true), false));
  EXPECT_TRUE(m.UpdatePreviousStroke(b.Stroke(204, 100, 200, true, true), false));
  // Radius 150: any move; a repeated point is skipped.
  EXPECT_TRUE(m.UpdatePreviousStroke(b.Stroke(204, 100, 150, true, true), false));
  EXPECT_TRUE(m.UpdatePreviousStroke(b.Stroke(205, 100, 150, true, true), false));
  EXPECT_FALSE(m.UpdatePreviousStroke(b.Stroke(205, 100, 150, true, true), false));
}

TEST(MagicSelectionHistory, RebuildingFromAStrokeList) {
  Bound b(160, 120);
  ASSERT_TRUE(b.ok);
  std::vector<unsigned char> alpha(160 * 120, 7);
  KT_AlphaImage mask;
  mask.width = 160, mask.height = 120, mask.stride = 160, mask.pixels = alpha.data();
  std::vector<SelectionStroke> list = {b.Stroke(20, 20, 5, true), b.Stroke(40, 20, 5, true),
                                       b.Stroke(60, 20, 5, false), b.Stroke(80, 20, 5, true, true),
                                       b.Stroke(100, 20, 5, true)};
  list[0].nTimeStamp = 1000;
  list[1].nTimeStamp = 1050;  // 50 ms: skipped
  list[2].nTimeStamp = 900;   // earlier than the last taken: taken
  list[3].nTimeStamp = 950;   // too soon, but continue and end both set
  list[3].bStrokeEnd = true;
  list[4].nTimeStamp = 1200;
  ASSERT_EQ(b.m.UpdateAlphaImage(mask, list.data(), 5, 5), S_OK);
  EXPECT_EQ(alpha, std::vector<unsigned char>(alpha.size(), 7));
  EXPECT_EQ(b.Packed(40, 20), 3);
  EXPECT_EQ(b.Packed(60, 20), 2);
  EXPECT_EQ(b.Packed(80, 20), 1);
  const size_t actions = b.m.m_actionHistory.size();
  EXPECT_EQ(actions, 4u);

  // Refused before anything is cleared.
  std::vector<SelectionStroke> bad = list;
  bad[4].nX = 160;
  EXPECT_EQ(b.m.UpdateAlphaImage(mask, bad.data(), 2, 5), E_FAIL);
  bad = list;
  bad[3].nRadius = -1;
  EXPECT_EQ(b.m.UpdateAlphaImage(mask, bad.data(), 2, 5), E_FAIL);
  EXPECT_EQ(b.m.UpdateAlphaImage(mask, list.data(), 5, 4), E_FAIL);
  EXPECT_EQ(b.m.m_actionHistory.size(), actions);
  // A radius far beyond the image paints all of it.
  std::vector<SelectionStroke> huge = {b.Stroke(3, 4, INT32_MAX, false)};
  ASSERT_EQ(b.m.UpdateAlphaImage(mask, huge.data(), 1, 1), S_OK);
  EXPECT_EQ(b.Packed(0, 0), 2);
  EXPECT_EQ(b.Packed(159, 119), 2);
  // The strokes past the recorded ones go through the stroke processing
  // and are recorded by it.
  EXPECT_EQ(b.m.UpdateAlphaImage(mask, list.data(), 1, 5), S_OK);
  EXPECT_GT(b.m.m_actionHistory.size(), 1u);
}

TEST(MagicSelectionHistory, TimeStampsFromTheTickRateOrTheMonotonicClock) {
  const vxsys::HostCounterReader previous = vxsys::SetHostCounterReader(
      [](const char* name, uint64_t* values, size_t count) {
        if (std::strcmp(name, "hw.cpufrequency_max") != 0 || count != 1) return false;
        values[0] = 2400000000ull;
        return true;
      });
  {
    MagicSelection m;
    EXPECT_EQ(m.m_nCpuFrequency, 2400000);
    const int64_t before = int64_t(__rdtsc() & uint64_t(INT64_MAX)) / 2400000;
    int64_t stamp = 0;
    EXPECT_EQ(m.GetCurrentTimeStamp(stamp), S_OK);
    const int64_t after = int64_t(__rdtsc() & uint64_t(INT64_MAX)) / 2400000;
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
  }
  vxsys::SetHostCounterReader([](const char*, uint64_t*, size_t) { return false; });
  {
    MagicSelection m;
    EXPECT_EQ(m.m_nCpuFrequency, 0);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t before = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    int64_t stamp = 0;
    EXPECT_EQ(m.GetCurrentTimeStamp(stamp), S_OK);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, before + 1000);
  }
  vxsys::SetHostCounterReader(previous);
}

TEST(MagicSelectionHistory, AFailedReplayLeavesConsistentMaps) {
  Bound b(200, 120);
  ASSERT_TRUE(b.ok);
  for (int i = 0; i < 3; ++i) b.Record(b.Stroke(30 + 40 * i, 50, 8, true));
  // Target 1 is neither the cache (2) nor below the backup (0): action 0
  // is replayed from the backup, and its scratch cannot be had.
  b.m.ReleaseLocalBuffers();
  failalloc::FailAfter(0);
  EXPECT_EQ(b.m.Undo(2), E_FAIL);
  const bool failed = failalloc::Failed();
  failalloc::FailNone();
  EXPECT_TRUE(failed);
  EXPECT_EQ(b.m.m_nActionPosition, 3);
  MagicSelection ref;
  ASSERT_EQ(ref.Initialize(b.source), S_OK);
  ExpectConsistent(ref, b.m);
  EXPECT_EQ(b.m.Undo(2), S_OK);
  ExpectConsistent(ref, b.m);
}

TEST(MagicSelectionHistory, LabelImages) {
  Bound b(120, 80);
  ASSERT_TRUE(b.ok);
  b.Record(b.Stroke(30, 40, 10, true));
  b.Record(b.Stroke(90, 40, 10, false));
  QvImage* all = b.m.CreateSourceStrokeImageROI(QvRect{0, 0, 120, 80});
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->imageData[40 * all->rowStride + 30], 255);
  EXPECT_EQ(all->imageData[40 * all->rowStride + 90], 0);
  EXPECT_EQ(all->imageData[0], 128);
  engutil::qvReleaseImage(&all);
  // Over foreground labels only: 128 but for the newest dab.
  QvImage* latest = b.m.CreateLatestSourceStrokeImageROI(QvRect{8, 20, 40, 40}, b.Stroke(40, 40, 3, false));
  ASSERT_NE(latest, nullptr);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const int dx = x + 8 - 40, dy = y + 20 - 40;
      const int v = latest->imageData[y * latest->rowStride + x];
      if (dx * dx + dy * dy <= 4) {
        EXPECT_EQ(v, 0);
      } else if (dx * dx + dy * dy > 16) {
        EXPECT_EQ(v, 128) << x << "," << y;
      }
    }
  engutil::qvReleaseImage(&latest);
}

}  // namespace
