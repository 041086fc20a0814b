#include "engutil/face/BoostFaceClassifier.h"

#include <emmintrin.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "engutil/files/BinaryFileShare.h"
#include "engutil/files/CNumericScope.h"
#include "engutil/host/SimdFlags.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

constexpr int32_t kPoseCount = 5;
constexpr int32_t kMaxSubspaces = settings::kCascadeMaxSubspaces;
// The subspace values a stage starts from its parent branch's value; those
// above keep what the window's previous stage left in them.
constexpr int32_t kInheritedValues = 3;
// Stages below this slot are the trunk every pose shares; they count towards
// no pose.
constexpr int32_t kFirstCountedStage = 9;

template <typename T>
std::unique_ptr<T[]> NewArray(int64_t count) {
  // Zeroed, so that a field a lenient text file leaves unread holds 0.
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]());
}

// Ties to even, as the current rounding mode gives; held inside int32 so a
// huge model or scale cannot make the conversion undefined.
int32_t Round(double v) {
  if constexpr (settings::kFaceRoundsHalfAway)
    v = std::round(v);
  else
    v = std::nearbyint(v);
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v > 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// A bin value truncated toward zero and held to 0 ... bins - 1; NaN and
// values past either end land in the end bins. Without a branch: a weak
// classifier's value falls on either side of a bin edge as the windows come,
// and a branch on it was missed about as often as taken. max gives its
// second operand, 0, for a NaN; below 1 and from the last bin on, the
// truncation of the held value gives the end bins the comparisons gave.
int32_t ClampBin(double value, int32_t bins) {
  const __m128d held = _mm_min_sd(_mm_max_sd(_mm_set_sd(value), _mm_setzero_pd()),
                                  _mm_set_sd(static_cast<double>(bins - 1)));
  return _mm_cvttsd_si32(held);
}

bool RectInside(const HaarRect& r, bool tilted, int32_t sampleWidth, int32_t sampleHeight) {
  if (r.width < 0 || r.height < 0 || r.x < 0 || r.y < 0) return false;
  const int64_t x = r.x, y = r.y, w = r.width, h = r.height;
  if (!tilted) return x + w <= sampleWidth && y + h <= sampleHeight;
  return x - h >= 0 && x + w <= sampleWidth && y + w + h <= sampleHeight;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading the three stored forms through one set of steps.

class CascadeSource {
 public:
  virtual ~CascadeSource() = default;
  // Whether `items` more values can still be there; a stored form too short
  // for what its counts announce is refused before anything is allocated.
  virtual bool Need(int64_t items) = 0;
  virtual bool Int(const char* pattern, int32_t& value) = 0;
  virtual bool Float(const char* pattern, float& value) = 0;
  virtual bool Tilted(uint8_t& value) = 0;
  virtual bool Rect(HaarRect& rect) = 0;
  // The text form's index lines, read and ignored.
  virtual bool Index(const char* pattern) { return true; }
  // Whether a bin without values still has something to read (its line).
  virtual bool HasIndexLines() const { return false; }
};

namespace {

class TextSource final : public CascadeSource {
 public:
  TextSource(FILE* file, int64_t size) : m_pFile(file), m_nSize(size) {}
  // Whether `matched` of `wanted` fields read is a line read: where the
  // engine's form keeps a field whose line does not match, always.
  static bool Read(int matched, int wanted) {
    return settings::kCascadeTextKeepsUnmatched || matched == wanted;
  }
  // Every value takes at least a character and the white space after it.
  bool Need(int64_t items) override {
    const long at = ftell(m_pFile);
    return at >= 0 && items >= 0 && m_nSize - at >= items * 2 - 1;
  }
  bool Int(const char* pattern, int32_t& value) override {
    return Read(fscanf(m_pFile, pattern, &value), 1);
  }
  bool Float(const char* pattern, float& value) override {
    return Read(fscanf(m_pFile, pattern, &value), 1);
  }
  bool Tilted(uint8_t& value) override {
    int32_t v = value;
    if (!Read(fscanf(m_pFile, " tilted %d", &v), 1)) return false;
    value = static_cast<uint8_t>(v & 0xFF);
    return true;
  }
  bool Rect(HaarRect& r) override {
    int32_t index = 0;
    return Read(fscanf(m_pFile, " rect%d %d %d %d %d %e", &index, &r.x, &r.y, &r.width, &r.height,
                       &r.weight),
                6);
  }
  bool Index(const char* pattern) override {
    int32_t ignored = 0;
    return Read(fscanf(m_pFile, pattern, &ignored), 1);
  }
  bool HasIndexLines() const override { return true; }

 private:
  FILE* m_pFile;
  int64_t m_nSize;
};

// The binary form and the word array: a run of 32-bit words.
class WordRunSource : public CascadeSource {
 public:
  bool Tilted(uint8_t& value) override {
    int32_t v = 0;
    if (!Int(nullptr, v)) return false;
    value = v > 0 ? 1 : 0;
    return true;
  }
  bool Rect(HaarRect& r) override {
    return Int(nullptr, r.x) && Int(nullptr, r.y) && Int(nullptr, r.width) &&
           Int(nullptr, r.height) && Float(nullptr, r.weight);
  }
};

class BinarySource final : public WordRunSource {
 public:
  BinarySource(BinaryFileReader& reader, int64_t size) : m_reader(reader), m_nLeft(size) {}
  bool Need(int64_t items) override { return items >= 0 && m_nLeft / 4 >= items; }
  bool Int(const char*, int32_t& value) override {
    if (!TakeFourBytes()) return false;
    value = m_reader.ReadInt();
    return true;
  }
  bool Float(const char*, float& value) override {
    if (!TakeFourBytes()) return false;
    value = m_reader.ReadFloat();
    return true;
  }

 private:
  bool TakeFourBytes() {
    if (m_nLeft < 4) return false;
    m_nLeft -= 4;
    return true;
  }
  BinaryFileReader& m_reader;
  int64_t m_nLeft;
};

class WordSource final : public WordRunSource {
 public:
  // A negative count reads without bound.
  WordSource(const int32_t* words, int64_t count) : m_pWords(words), m_nLeft(count) {}
  bool Need(int64_t items) override { return items >= 0 && (m_nLeft < 0 || m_nLeft >= items); }
  bool Int(const char*, int32_t& value) override {
    if (m_nLeft == 0) return false;
    if (m_nLeft > 0) --m_nLeft;
    value = *m_pWords++;
    return true;
  }
  bool Float(const char*, float& value) override {
    int32_t bits = 0;
    if (!Int(nullptr, bits)) return false;
    memcpy(&value, &bits, sizeof value);
    return true;
  }

 private:
  const int32_t* m_pWords;
  int64_t m_nLeft;
};

int64_t FileSize(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace

class CascadeReader {
 public:
  // Reads a whole model into `out` (a fresh cascade), parent links included.
  static bool Read(CascadeSource& src, CascadeClassifier& out, bool trim) {
    int32_t n = 0;
    if (!src.Need(3) || !src.Int(" sample size %d", out.m_nSampleWidth) ||
        !src.Int(" %d", out.m_nSampleHeight) || !src.Int(" #stage %d", n))
      return false;
    out.m_nStageCount = n;
    // The normalisation window leaves one sample pixel at each border.
    if (n < 0 || out.m_nSampleWidth < 2 || out.m_nSampleHeight < 2) return false;
    if (n == 0) return true;
    if (!src.Need(int64_t{n} * 4)) return false;
    out.m_pStages = NewArray<StageClassifier>(n);
    if (!out.m_pStages) return false;
    for (int32_t i = 0; i < n; ++i)
      if (!ReadStage(src, out, trim)) return false;
    return LinkParents(out);
  }

 private:
  static bool ReadStage(CascadeSource& src, CascadeClassifier& out, bool trim) {
    const int32_t n = out.m_nStageCount;
    int32_t id = 0;
    if (!src.Need(4) || !src.Index(" stage%d") || !src.Int(" id %d", id)) return false;
    if (id < 0 || id >= n || out.m_pStages[id].nId != -1) return false;
    StageClassifier& st = out.m_pStages[id];
    st.nId = id;
    int32_t s = 0;
    if (!src.Int(" pose label %d", st.nPoseLabel) || !src.Int(" #subspace %d", s)) return false;
    if (st.nPoseLabel < 0 || st.nPoseLabel >= kPoseCount || s < 0 || s > kMaxSubspaces)
      return false;
    if (!src.Need(2 * int64_t{s} + 1)) return false;
    st.nSubspaceCount = s;
    if (s > 0) {
      st.pChildIds = NewArray<int32_t>(s);
      st.pThresholds = NewArray<float>(s);
      if (!st.pChildIds || !st.pThresholds) return false;
    }
    bool past = false;
    for (int32_t j = 0; j < s; ++j) {
      if (!src.Int(" child id %d", st.pChildIds[j])) return false;
      past = past || st.pChildIds[j] >= n;
    }
    for (int32_t j = 0; j < s; ++j)
      if (!src.Float(" threshold %e", st.pThresholds[j])) return false;
    if (trim && past)
      for (int32_t j = 0; j < s; ++j) st.pChildIds[j] = -1;
    for (int32_t j = 0; j < s; ++j)
      if (st.pChildIds[j] < -1 || st.pChildIds[j] >= n) return false;

    int32_t w = 0;
    if (!src.Int(" #weak %d", w) || w < 0) return false;
    if (!src.Need(int64_t{w} * 19)) return false;
    st.nWeakCount = w;
    st.fInvWeakCount = w > 0 ? 1.0f / static_cast<float>(w) : 0.0f;
    if (w > 0) {
      st.pWeaks = NewArray<WeakClassifier>(w);
      if (!st.pWeaks) return false;
    }
    for (int32_t k = 0; k < w; ++k) {
      WeakClassifier& weak = st.pWeaks[k];
      if (!src.Index(" weak%d") || !src.Tilted(weak.bTilted)) return false;
      for (HaarRect& r : weak.rects)
        if (!src.Rect(r)) return false;
      if constexpr (settings::kCascadeRefusesZeroWeights)
        if (weak.rects[0].weight == 0.0f || weak.rects[1].weight == 0.0f) return false;
      // The shell reads every weighted rectangle at each window without a
      // bound, so one outside the sample window would read past the sum
      // images.
      for (const HaarRect& r : weak.rects)
        if (r.weight != 0.0f &&
            !RectInside(r, weak.bTilted, out.m_nSampleWidth, out.m_nSampleHeight))
          return false;
      int32_t b = 0;
      if (!src.Float(" minimum bin value %e", weak.fMinBinValue) ||
          !src.Float(" bin interval %e", weak.fBinInterval) || !src.Int(" #bin %d", b))
        return false;
      weak.fInvBinInterval = 1.0f / weak.fBinInterval;
      if (b < 1) return false;
      if constexpr (settings::kCascadeOneBinCountPerStage)
        if (k > 0 && b != st.pWeaks[0].nBinCount) return false;
      weak.nBinCount = b;
      const int64_t values = int64_t{b} * s;
      if (!src.Need(values)) return false;
      if (values > 0) {
        weak.pBins = NewArray<float>(values);
        if (!weak.pBins) return false;
      }
      // In the stored forms a stage without subspaces has nothing in its
      // bins, so a bin count alone must not make the reader spin.
      for (int32_t bin = 0; bin < b && (s > 0 || src.HasIndexLines()); ++bin) {
        if (!src.Index(" bin%d")) return false;
        for (int32_t j = 0; j < s; ++j)
          if (!src.Float(" value %e", weak.pBins[int64_t{bin} * s + j])) return false;
      }
    }
    return st.GenerateThreeRectTable();
  }

  // Every stage the child of at most one subspace, and no loop of parents.
  static bool LinkParents(CascadeClassifier& out) {
    const int32_t n = out.m_nStageCount;
    StageClassifier* stages = out.m_pStages.get();
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < stages[i].nSubspaceCount; ++j) {
        const int32_t c = stages[i].pChildIds[j];
        if (c == -1) continue;
        if (stages[c].nParentId != -1 || c == i) return false;
        stages[c].nParentId = stages[i].nId;
      }
    std::unique_ptr<int32_t[]> walk = NewArray<int32_t>(n);
    if (!walk) return false;
    std::fill(walk.get(), walk.get() + n, 0);
    for (int32_t i = 0; i < n; ++i) {
      int32_t cur = i;
      while (cur != -1 && walk[cur] == 0) {
        walk[cur] = i + 1;
        cur = stages[cur].nParentId;
      }
      if (cur != -1 && walk[cur] == i + 1) return false;
    }
    return true;
  }
};

void CascadeClassifier::m_fnTakeModel(CascadeClassifier& other) {
  m_nSampleWidth = other.m_nSampleWidth;
  m_nSampleHeight = other.m_nSampleHeight;
  m_nStageCount = other.m_nStageCount;
  m_pStages = std::move(other.m_pStages);
}

int CascadeClassifier::Load(const char* path, uint16_t nPoseMask, bool bTrimChildren) {
  FILE* file = path ? fopen(path, "r") : nullptr;
  if (!file) return 0;
  // The model's reals are read with '.' decimals whatever locale the host set.
  const CNumericScope numeric;
  TextSource src(file, FileSize(path));
  CascadeClassifier model;
  const bool ok = CascadeReader::Read(src, model, bTrimChildren) && model.CorrectCasacde(nPoseMask);
  fclose(file);
  if (!ok) return 0;
  m_fnTakeModel(model);
  return 1;
}

int CascadeClassifier::LoadBinary(const char* path, uint16_t nPoseMask, bool bTrimChildren) {
  BinaryFileReader reader;
  if (!path || !reader.OpenFile(path)) return 0;
  BinarySource src(reader, FileSize(path));
  CascadeClassifier model;
  const bool ok = CascadeReader::Read(src, model, bTrimChildren) && model.CorrectCasacde(nPoseMask);
  reader.CloseFile();
  if (!ok) {
    if constexpr (settings::kCascadeFailedBinaryKeepsModel) return 0;
    model.m_pStages.reset();
  }
  m_fnTakeModel(model);
  return ok ? 1 : 0;
}

int CascadeClassifier::LoadArray(const int32_t* pWords, uint16_t nPoseMask, bool bTrimChildren) {
  return LoadArray(pWords, -1, nPoseMask, bTrimChildren);
}

int CascadeClassifier::LoadArray(const int32_t* pWords, int64_t nWordCount, uint16_t nPoseMask,
                                 bool bTrimChildren) {
  if (!pWords) return 0;
  WordSource src(pWords, nWordCount < 0 ? -1 : nWordCount);
  CascadeClassifier model;
  if (!CascadeReader::Read(src, model, bTrimChildren) || !model.CorrectCasacde(nPoseMask))
    return 0;
  m_fnTakeModel(model);
  return 1;
}

void CascadeClassifier::Save(const char* path) const {
  FILE* f = path ? fopen(path, "w") : nullptr;
  if (!f) return;
  if (m_pStages) {
    fprintf(f, "sample size %d %d\n#stage %d\n", m_nSampleWidth, m_nSampleHeight, m_nStageCount);
    for (int32_t i = 0; i < m_nStageCount; ++i) {
      const StageClassifier& st = m_pStages[i];
      const int32_t s = st.nSubspaceCount;
      fprintf(f, "stage%d\nid %d\npose label %d\n#subspace %d\n", i, st.nId, st.nPoseLabel, s);
      for (int32_t j = 0; j < s; ++j) fprintf(f, "child id %d\n", st.pChildIds[j]);
      for (int32_t j = 0; j < s; ++j) fprintf(f, "threshold %.15e\n", st.pThresholds[j]);
      fprintf(f, "#weak %d\n", st.nWeakCount);
      for (int32_t k = 0; k < st.nWeakCount; ++k) {
        const WeakClassifier& w = st.pWeaks[k];
        fprintf(f, "weak%d\ntilted %d\n", k, w.bTilted ? 1 : 0);
        for (int r = 0; r < 3; ++r)
          fprintf(f, "rect%d %d %d %d %d %.15e\n", r, w.rects[r].x, w.rects[r].y,
                  w.rects[r].width, w.rects[r].height, w.rects[r].weight);
        fprintf(f, "minimum bin value %.15e\nbin interval %.15e\n#bin %d\n", w.fMinBinValue,
                w.fBinInterval, w.nBinCount);
        for (int32_t b = 0; b < w.nBinCount; ++b) {
          fprintf(f, "bin%d\n", b);
          for (int32_t j = 0; j < s; ++j)
            fprintf(f, "value %.15e\n", w.pBins[int64_t{b} * s + j]);
        }
      }
    }
  }
  fclose(f);
}

bool CascadeClassifier::SaveBinary(const char* path) const {
  BinaryFileWriter out;
  if (!path || !out.OpenFile(path)) return false;
  out.WriteInt(m_nSampleWidth);
  out.WriteInt(m_nSampleHeight);
  // A cascade whose load failed holds no stages; announcing its count would
  // make a file that ends early.
  out.WriteInt(m_pStages ? m_nStageCount : 0);
  for (int32_t i = 0; m_pStages && i < m_nStageCount; ++i) {
    const StageClassifier& st = m_pStages[i];
    const int32_t s = st.nSubspaceCount;
    out.WriteInt(st.nId);
    out.WriteInt(st.nPoseLabel);
    out.WriteInt(s);
    for (int32_t j = 0; j < s; ++j) out.WriteInt(st.pChildIds[j]);
    for (int32_t j = 0; j < s; ++j) out.WriteFloat(st.pThresholds[j]);
    out.WriteInt(st.nWeakCount);
    for (int32_t k = 0; k < st.nWeakCount; ++k) {
      const WeakClassifier& w = st.pWeaks[k];
      out.WriteInt(w.bTilted ? 1 : 0);
      for (const HaarRect& r : w.rects) {
        out.WriteInt(r.x);
        out.WriteInt(r.y);
        out.WriteInt(r.width);
        out.WriteInt(r.height);
        out.WriteFloat(r.weight);
      }
      out.WriteFloat(w.fMinBinValue);
      out.WriteFloat(w.fBinInterval);
      out.WriteInt(w.nBinCount);
      for (int64_t v = 0; v < int64_t{w.nBinCount} * s; ++v) out.WriteFloat(w.pBins[v]);
    }
  }
  // Every failed write leaves its mark for the close to report.
  return out.CloseFile();
}

bool CascadeClassifier::Set(const CascadeClassifier& other) {
  if (&other == this) return true;
  m_nSampleWidth = other.m_nSampleWidth;
  m_nSampleHeight = other.m_nSampleHeight;
  m_nStageCount = other.m_nStageCount;
  m_pStages.reset();
  // A source whose last load failed has a count but no stages.
  if (other.m_nStageCount < 1 || !other.m_pStages) return true;
  std::unique_ptr<StageClassifier[]> stages = NewArray<StageClassifier>(m_nStageCount);
  if (!stages) return false;
  for (int32_t i = 0; i < m_nStageCount; ++i)
    if (!stages[i].Set(other.m_pStages[i])) return false;
  m_pStages = std::move(stages);
  return true;
}

bool CascadeClassifier::CorrectCasacde(uint16_t nPoseMask) {
  const int32_t n = m_pStages ? m_nStageCount : 0;
  if ((nPoseMask & 0x1F) == 0x1F) {
    for (int32_t i = 0; i < n; ++i) SetStageKept(m_pStages[i], true);
    return true;
  }
  // Without skip flags no pose selected means no pruning at all.
  if constexpr (!settings::kCascadeStageSkipFlag)
    if ((nPoseMask & 0x1F) == 0) return true;
  if (n == 0) return true;
  StageClassifier* stages = m_pStages.get();
  // The keep list: its stages in the order first reached, one mark per
  // subspace.
  std::unique_ptr<int32_t[]> entryOf = NewArray<int32_t>(n);
  std::unique_ptr<int32_t[]> order = NewArray<int32_t>(n);
  std::unique_ptr<uint8_t[]> marks = NewArray<uint8_t>(int64_t{n} * kMaxSubspaces);
  if (!entryOf || !order || !marks) return false;
  std::fill(entryOf.get(), entryOf.get() + n, -1);
  std::fill(marks.get(), marks.get() + int64_t{n} * kMaxSubspaces, 0);
  int32_t entries = 0;
  for (int32_t label = 0; label < kPoseCount; ++label) {
    if (!(nPoseMask & (1u << label))) continue;
    int32_t end = n - 1;
    while (end >= 0 && stages[end].nPoseLabel != label) --end;
    if (end < 0) continue;  // no stage carries the label: nothing leads to it
    SetStageKept(stages[end], true);
    int32_t cur = end;
    for (int32_t p = stages[cur].nParentId; p != -1; cur = p, p = stages[p].nParentId) {
      SetStageKept(stages[p], true);
      for (int32_t j = 0; j < stages[p].nSubspaceCount; ++j) {
        if (stages[p].pChildIds[j] != stages[cur].nId) continue;
        if (entryOf[p] < 0) {
          entryOf[p] = entries;
          order[entries++] = p;
        }
        marks[int64_t{entryOf[p]} * kMaxSubspaces + j] = 1;
      }
    }
  }
  for (int32_t e = 0; e < entries; ++e) {
    StageClassifier& st = stages[order[e]];
    const int32_t s = st.nSubspaceCount;
    int32_t keep[kMaxSubspaces];
    int32_t kept = 0;
    for (int32_t j = 0; j < s; ++j)
      if (marks[int64_t{e} * kMaxSubspaces + j]) keep[kept++] = j;
    if (kept == s) continue;
    // Everything new is allocated before anything is replaced, so a stage is
    // never left half narrowed.
    std::unique_ptr<int32_t[]> children = NewArray<int32_t>(kept);
    std::unique_ptr<float[]> thresholds = NewArray<float>(kept);
    std::unique_ptr<std::unique_ptr<float[]>[]> bins =
        NewArray<std::unique_ptr<float[]>>(st.nWeakCount);
    if (!children || !thresholds || !bins) return false;
    for (int32_t k = 0; k < st.nWeakCount; ++k) {
      const WeakClassifier& w = st.pWeaks[k];
      bins[k] = NewArray<float>(int64_t{w.nBinCount} * kept);
      if (!bins[k]) return false;
      for (int64_t b = 0; b < w.nBinCount; ++b)
        for (int32_t m = 0; m < kept; ++m) bins[k][b * kept + m] = w.pBins[b * s + keep[m]];
    }
    for (int32_t m = 0; m < kept; ++m) {
      children[m] = st.pChildIds[keep[m]];
      thresholds[m] = st.pThresholds[keep[m]];
    }
    for (int32_t k = 0; k < st.nWeakCount; ++k) st.pWeaks[k].pBins = std::move(bins[k]);
    st.pChildIds = std::move(children);
    st.pThresholds = std::move(thresholds);
    st.nSubspaceCount = kept;
    // The groups held the bins just released, and their constants follow
    // the stage's subspace count.
    if (st.pWeakGroups) st.FillWeakGroups();
  }
  // Stages off every kept path are emptied where stages carry the flag;
  // elsewhere they stay as loaded, out of the walk's reach.
  if constexpr (settings::kCascadeStageSkipFlag)
    for (int32_t i = 0; i < n; ++i)
      if (!IsStageKept(stages[i])) stages[i].Clear();
  return true;
}

// ---------------------------------------------------------------------------
// Stages and weak classifiers.

bool WeakClassifier::Set(const WeakClassifier& other, int32_t subspaceCount) {
  nBinCount = other.nBinCount;
  fMinBinValue = other.fMinBinValue;
  fBinInterval = other.fBinInterval;
  fInvBinInterval = other.fInvBinInterval;
  bTilted = other.bTilted;
  for (int r = 0; r < 3; ++r) rects[r] = other.rects[r];
  pBins.reset();
  const int64_t values = int64_t{nBinCount} * subspaceCount;
  if (values < 1) return true;
  pBins = NewArray<float>(values);
  if (!pBins) return false;
  std::copy(other.pBins.get(), other.pBins.get() + values, pBins.get());
  return true;
}

int StageClassifier::Clear() {
  pChildIds.reset();
  pThresholds.reset();
  pWeaks.reset();
  pThreeRectTable.reset();
  pWeakGroups.reset();
  nSubspaceCount = 0;
  nWeakCount = 0;
  fInvWeakCount = 0.0f;
  return 0;
}

bool StageClassifier::Set(const StageClassifier& other) {
  if (&other == this) return true;
  SetStageKept(*this, IsStageKept(other));
  nId = other.nId;
  nPoseLabel = other.nPoseLabel;
  nParentId = other.nParentId;
  Clear();
  nSubspaceCount = other.nSubspaceCount;
  nWeakCount = other.nWeakCount;
  fInvWeakCount = other.fInvWeakCount;
  const int32_t s = nSubspaceCount, w = nWeakCount;
  bool ok = true;
  if (s >= 1) {
    pChildIds = NewArray<int32_t>(s);
    pThresholds = NewArray<float>(s);
    ok = pChildIds && pThresholds;
    if (ok) {
      std::copy(other.pChildIds.get(), other.pChildIds.get() + s, pChildIds.get());
      std::copy(other.pThresholds.get(), other.pThresholds.get() + s, pThresholds.get());
    }
  }
  if (ok && w >= 4) {
    pThreeRectTable = NewArray<int32_t>(w / 4);
    pWeakGroups = NewArray<WeakGroup>(w / 4);
    ok = pThreeRectTable != nullptr && pWeakGroups != nullptr;
    if (ok)
      std::copy(other.pThreeRectTable.get(), other.pThreeRectTable.get() + w / 4,
                pThreeRectTable.get());
  }
  if (ok && w >= 1) {
    pWeaks = NewArray<WeakClassifier>(w);
    ok = pWeaks != nullptr;
    for (int32_t k = 0; ok && k < w; ++k) ok = pWeaks[k].Set(other.pWeaks[k], s);
  }
  // The groups point at this stage's own bins.
  if (ok && w >= 4) FillWeakGroups();
  if (!ok) Clear();
  return ok;
}

void StageClassifier::FillWeakGroups() {
  for (int32_t g = 0; g < nWeakCount / 4; ++g) {
    WeakGroup& group = pWeakGroups[g];
    for (int l = 0; l < 4; ++l) {
      const WeakClassifier& weak = pWeaks[4 * g + l];
      group.fMinBinValue[l] = weak.fMinBinValue;
      group.fInvBinInterval[l] = weak.fInvBinInterval;
      group.fLastBin[l] = static_cast<float>(weak.nBinCount - 1);
      group.nLastBin[l] = weak.nBinCount - 1;
      group.bTilted[l] = weak.bTilted;
      group.pBins[l] = weak.pBins.get();
    }
    group.bAnyTilted = (group.bTilted[0] | group.bTilted[1] | group.bTilted[2] | group.bTilted[3]) != 0;
    group.bTwoBins = nSubspaceCount == 1;
    for (int l = 0; l < 4; ++l) {
      const WeakClassifier& weak = pWeaks[4 * g + l];
      const bool two = weak.pBins && (weak.nBinCount == 1 || weak.nBinCount == 2);
      if (!two) group.bTwoBins = 0;
      group.fTwoBins[0][l] = two ? weak.pBins[0] : 0.0f;
      group.fTwoBins[1][l] = two ? weak.pBins[weak.nBinCount - 1] : 0.0f;
      group.fSplit[l] = weak.nBinCount == 2 ? 1.0f : std::numeric_limits<float>::quiet_NaN();
    }
  }
}

bool StageClassifier::GenerateThreeRectTable() {
  pThreeRectTable.reset();
  pWeakGroups.reset();
  if (nWeakCount < 4) return true;
  if (!pWeaks) return false;
  pThreeRectTable = NewArray<int32_t>(nWeakCount / 4);
  pWeakGroups = NewArray<WeakGroup>(nWeakCount / 4);
  if (!pThreeRectTable || !pWeakGroups) {
    pThreeRectTable.reset();
    pWeakGroups.reset();
    return false;
  }
  FillWeakGroups();
  for (int32_t g = 0; g < nWeakCount / 4; ++g) {
    int32_t any = 0;
    for (int32_t k = 4 * g; k < 4 * g + 4; ++k)
      if (pWeaks[k].rects[2].weight != 0.0f) any = 1;  // a NaN counts as used
    pThreeRectTable[g] = any;
  }
  return true;
}

namespace {

inline float RectSum(const HaarEvalRect& r, int32_t i) {
  return r.p0[i] + r.p3[i] - r.p1[i] - r.p2[i];
}

inline void AddBin(const float* bins, int32_t bin, int32_t s, float* pScores) {
  if (s == 1) {
    pScores[0] += bins[bin];
    return;
  }
  for (int32_t j = 0; j < s; ++j) pScores[j] += bins[int64_t{bin} * s + j];
}

}  // namespace

__attribute__((always_inline)) inline int32_t StageClassifier::m_fnOneBin(
    const WeakClassifier& weak, const HaarEvaluator& e, int32_t nSumIndex, int32_t nTiltedIndex,
    double dInvStd) const {
  const int32_t i = weak.bTilted ? nTiltedIndex : nSumIndex;
  float v = e.rects[0].fWeight * RectSum(e.rects[0], i);
  v = v + e.rects[1].fWeight * RectSum(e.rects[1], i);
  if (e.rects[2].fWeight != 0.0f) v = v + e.rects[2].fWeight * RectSum(e.rects[2], i);
  const double value = (static_cast<double>(v) * dInvStd - static_cast<double>(weak.fMinBinValue)) *
                       static_cast<double>(weak.fInvBinInterval);
  return ClampBin(value, weak.nBinCount);
}

// Inlined into the stage's loop: the call itself would cost a tenth of a
// group's work.
__attribute__((always_inline)) inline __m128i StageClassifier::m_fnFourBins(
    int32_t first, const HaarEvaluator* pEvaluators, int32_t nSumIndex, int32_t nTiltedIndex,
    double dInvStd, const float* pGroupWeights) const {
  const WeakGroup& group = pWeakGroups[first / 4];
  const HaarEvaluator* e = pEvaluators + first;
  int32_t idx[4] = {nSumIndex, nSumIndex, nSumIndex, nSumIndex};
  if (group.bAnyTilted)
    for (int l = 0; l < 4; ++l) idx[l] = group.bTilted[l] ? nTiltedIndex : nSumIndex;
  auto sums = [&](int r) {
    return _mm_setr_ps(RectSum(e[0].rects[r], idx[0]), RectSum(e[1].rects[r], idx[1]),
                       RectSum(e[2].rects[r], idx[2]), RectSum(e[3].rects[r], idx[3]));
  };
  const float* packed = pGroupWeights ? pGroupWeights + int64_t{first} * 3 : nullptr;
  auto weights = [&](int r) {
    if (packed) return _mm_loadu_ps(packed + 4 * r);
    return _mm_setr_ps(e[0].rects[r].fWeight, e[1].rects[r].fWeight, e[2].rects[r].fWeight,
                       e[3].rects[r].fWeight);
  };
  __m128 v = _mm_mul_ps(weights(0), sums(0));
  v = _mm_add_ps(v, _mm_mul_ps(weights(1), sums(1)));
  if (pThreeRectTable[first / 4]) {
    // Every lane's third sum is read: a rectangle without weight has its
    // four corners at the table's start, whose value at the window's index
    // is one finite sum, so x + x - x - x gives +0 there. The lanes without
    // weight are then set to +0 in the register: lanes gathered through a
    // stack array were stored as two halves and read back whole, a load
    // that waited for both stores to leave instead of taking their values.
    const __m128 w2 = weights(2);
    const __m128 used = _mm_cmpneq_ps(w2, _mm_setzero_ps());  // a NaN weight counts as used
    v = _mm_add_ps(v, _mm_mul_ps(w2, _mm_and_ps(used, sums(2))));
  }
  __m128 value = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(v, _mm_set1_ps(static_cast<float>(dInvStd))),
                                       _mm_loadu_ps(group.fMinBinValue)),
                            _mm_loadu_ps(group.fInvBinInterval));
  // Of two bins, the second from 1 on: what holding to 0 ... 1 and
  // truncating below gives, a NaN included (bin 0).
  if (group.bTwoBins)
    return _mm_srli_epi32(_mm_castps_si128(_mm_cmpge_ps(value, _mm_loadu_ps(group.fSplit))), 31);
  // Held inside each weak classifier's own bins before the conversion, which
  // has no answer for NaN or values past the int32 range (max and min give
  // their second operand for a NaN).
  value = _mm_max_ps(value, _mm_setzero_ps());
  value = _mm_min_ps(value, _mm_loadu_ps(group.fLastBin));
  // Then held to 0 ... last bin as integers too, lane by lane without a
  // branch: a last bin past float's exact integers can convert to past it
  // or to INT32_MIN.
  __m128i bin = _mm_cvttps_epi32(value);
  bin = _mm_andnot_si128(_mm_cmplt_epi32(bin, _mm_setzero_si128()), bin);
  const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group.nLastBin));
  const __m128i over = _mm_cmpgt_epi32(bin, last);
  return _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, bin));
}

void StageClassifier::Evaluate(uint8_t* pPassed, float* pScores, float fParentScore,
                               const HaarEvaluator* pEvaluators, int32_t nSumIndex,
                               int32_t nTiltedIndex, double dInvStd, const float* pGroupWeights,
                               const WeakBinMemo* pMemo, int32_t nFirst) const {
  m_fnEvaluate(pPassed, pScores, fParentScore, pEvaluators, nSumIndex, nTiltedIndex, dInvStd,
               pGroupWeights, pMemo, nFirst);
}

// Inlined into the walk over a window's stages, where the call and its ten
// arguments came once a stage.
__attribute__((always_inline)) inline void StageClassifier::m_fnEvaluate(
    uint8_t* pPassed, float* pScores, float fParentScore, const HaarEvaluator* pEvaluators,
    int32_t nSumIndex, int32_t nTiltedIndex, double dInvStd, const float* pGroupWeights,
    const WeakBinMemo* pMemo, int32_t nFirst) const {
  for (int32_t j = 0; j < kInheritedValues; ++j) pScores[j] = fParentScore;
  const int32_t s = nSubspaceCount;
  if (s < 1) return;  // an emptied stage passes nothing
  // The stage's bins go to its memo slots where it has one. A computed
  // group's bins are taken out of their register for the lookups rather
  // than read back from the memo: the read-back waited on the store.
  int32_t* const memoBins = pMemo ? pMemo->pBins : nullptr;
  int32_t* const own = pMemo ? memoBins + nFirst : nullptr;
  const int32_t* const sources = pMemo ? pMemo->pSources + nFirst : nullptr;
  const uint8_t* const whole = pMemo ? pMemo->pWholeGroups + nFirst : nullptr;
  const auto fourBins = [&](int32_t k) __attribute__((always_inline)) {
    if (whole && whole[k]) {
      int32_t bin[4];
      for (int l = 0; l < 4; ++l) bin[l] = own[k + l] = memoBins[sources[k + l]];
      return _mm_setr_epi32(bin[0], bin[1], bin[2], bin[3]);
    }
    const __m128i bins =
        m_fnFourBins(k, pEvaluators, nSumIndex, nTiltedIndex, dInvStd, pGroupWeights);
    if (own) _mm_storeu_si128(reinterpret_cast<__m128i*>(own + k), bins);
    return bins;
  };
  const auto lanes = [](__m128i bins, int32_t bin[4]) __attribute__((always_inline)) {
    bin[0] = _mm_cvtsi128_si32(bins);
    bin[1] = _mm_cvtsi128_si32(_mm_shuffle_epi32(bins, 0x55));
    bin[2] = _mm_cvtsi128_si32(_mm_shuffle_epi32(bins, 0xaa));
    bin[3] = _mm_cvtsi128_si32(_mm_shuffle_epi32(bins, 0xff));
  };
  // Bin k of the weak classifiers past the last whole group, evaluated one
  // by one.
  const auto oneBin = [&](int32_t k) __attribute__((always_inline)) {
    const int32_t bin = sources && sources[k] >= 0
                            ? memoBins[sources[k]]
                            : m_fnOneBin(pWeaks[k], pEvaluators[k], nSumIndex, nTiltedIndex,
                                         dInvStd);
    if (own) own[k] = bin;
    return bin;
  };
  const bool fourWide = g_is_support_SSE2 && nWeakCount >= 4 && pThreeRectTable && pWeakGroups;
  int32_t k = 0;
  if (s == 1) {
    // One subspace: the score stays in a register up to the threshold's
    // comparison. Summed through pScores, which the compiler must assume
    // the bin tables alias, every addition waited for the store of the one
    // before. Same additions, same order.
    float score = pScores[0];
    for (; fourWide && k + 4 <= nWeakCount; k += 4) {
      const __m128i bins = fourBins(k);
      const WeakGroup& group = pWeakGroups[k / 4];
      if (group.bTwoBins) {
        // Bin 0 or 1 picked in the register; the same four values added
        // one by one in lane order.
        const __m128 first = _mm_castsi128_ps(_mm_cmpeq_epi32(bins, _mm_setzero_si128()));
        const __m128 v = _mm_or_ps(_mm_and_ps(first, _mm_loadu_ps(group.fTwoBins[0])),
                                   _mm_andnot_ps(first, _mm_loadu_ps(group.fTwoBins[1])));
        score += _mm_cvtss_f32(v);
        score += _mm_cvtss_f32(_mm_shuffle_ps(v, v, 0x55));
        score += _mm_cvtss_f32(_mm_shuffle_ps(v, v, 0xaa));
        score += _mm_cvtss_f32(_mm_shuffle_ps(v, v, 0xff));
        continue;
      }
      int32_t bin[4];
      lanes(bins, bin);
      for (int l = 0; l < 4; ++l) score += group.pBins[l][bin[l]];
    }
    for (; k < nWeakCount; ++k) score += pWeaks[k].pBins[oneBin(k)];
    pScores[0] = score;
    pPassed[0] = pThresholds[0] <= score ? 1 : 0;
    return;
  }
  for (; fourWide && k + 4 <= nWeakCount; k += 4) {
    int32_t bin[4];
    lanes(fourBins(k), bin);
    const WeakGroup& group = pWeakGroups[k / 4];
    for (int l = 0; l < 4; ++l) AddBin(group.pBins[l], bin[l], s, pScores);
  }
  for (; k < nWeakCount; ++k) AddBin(pWeaks[k].pBins.get(), oneBin(k), s, pScores);
  // The loaders hold a stage to kMaxSubspaces; the bound tells the compiler
  // how far the pass flags reach.
  for (int32_t j = 0; j < std::min(s, kMaxSubspaces); ++j)
    pPassed[j] = pThresholds[j] <= pScores[j] ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Setting up a scale and evaluating windows.

namespace {

const float* SumAt(const BoostSum& sum, int32_t offset) { return sum.pData ? sum.pData + offset : nullptr; }

void Corners(const BoostSum& sum, int32_t x, int32_t y, int32_t w, int32_t h,
             const float* out[4]) {
  int32_t off[4];
  sum.pfnOffsets(x, y, w, h, sum.nStep, off);
  for (int c = 0; c < 4; ++c) out[c] = SumAt(sum, off[c]);
}

}  // namespace

namespace {

// The window's normalisation by its grey-level deviation: false for a flat
// or over-contrasted window (deviation below 3 or above 86); a variance
// made negative by rounding (a deviation that is not a number) passes with
// a factor of 1.
bool WindowNorm(const float* const pSumCorners[4], const float* const pSqSumCorners[4],
                double dInvArea, int32_t n, double& invStd) {
  const float cornerSum = pSumCorners[0][n] + pSumCorners[3][n] - pSumCorners[1][n] -
                          pSumCorners[2][n];
  const float squareSum = pSqSumCorners[0][n] + pSqSumCorners[3][n] - pSqSumCorners[1][n] -
                          pSqSumCorners[2][n];
  const double mean = cornerSum * dInvArea;
  const double var = dInvArea * squareSum - mean * mean;
  const double sd = std::sqrt(var);
  invStd = var >= 0.0 ? 1.0 / sd : 1.0;
  return !(sd < 3.0 || sd > 86.0);
}

}  // namespace

void CascadeClassifier::Update(int32_t& nSumStep, int32_t& nTiltedStep, double& dInvArea,
                               const float* pSumCorners[4], const float* pSqSumCorners[4],
                               HaarEvaluator* pEvaluators, const BoostSum& sum,
                               const BoostSum& sqsum, const BoostSum& tilted,
                               double dScale, float* pGroupWeights) const {
  if (!m_pStages) return;
  nSumStep = sum.nStep;
  nTiltedStep = tilted.nStep;
  const int32_t left = Round(dScale);
  const int32_t w = Round((m_nSampleWidth - 2) * dScale);
  const int32_t h = Round((m_nSampleHeight - 2) * dScale);
  dInvArea = 1.0 / (static_cast<double>(w) * static_cast<double>(h));
  Corners(sum, left, left, w, h, pSumCorners);
  Corners(sqsum, left, left, w, h, pSqSumCorners);

  int64_t index = 0;
  for (int32_t i = 0; i < m_nStageCount; ++i) {
    const StageClassifier& st = m_pStages[i];
    if (IsStageKept(st) && st.nWeakCount > 0) {
      for (int32_t k = 0; k < st.nWeakCount; ++k) {
        const WeakClassifier& weak = st.pWeaks[k];
        HaarEvaluator& e = pEvaluators[index + k];
        const BoostSum& image = weak.bTilted ? tilted : sum;
        float plain[3] = {0.0f, 0.0f, 0.0f}, corrected[3] = {0.0f, 0.0f, 0.0f};
        float area0 = 0.0f, total = 0.0f;
        for (int r = 0; r < 3; ++r) {
          const HaarRect& rect = weak.rects[r];
          HaarEvalRect& out = e.rects[r];
          if (rect.weight == 0.0f) {
            for (int u = r; u < 3; ++u) {
              e.rects[u].p0 = e.rects[u].p1 = e.rects[u].p2 = e.rects[u].p3 = SumAt(image, 0);
            }
            break;
          }
          const int32_t ws = Round(rect.width * dScale);
          const int32_t hs = Round(rect.height * dScale);
          int32_t off[4];
          image.pfnOffsets(Round(rect.x * dScale), Round(rect.y * dScale), ws, hs, image.nStep,
                           off);
          out.p0 = SumAt(image, off[0]);
          out.p1 = SumAt(image, off[1]);
          out.p2 = SumAt(image, off[2]);
          out.p3 = SumAt(image, off[3]);
          plain[r] = static_cast<float>(rect.weight * dInvArea);
          if (r == 0) {
            corrected[0] = plain[0];
            area0 = static_cast<float>(ws) * static_cast<float>(hs);
          } else {
            const float ratio = static_cast<float>(int64_t{rect.width} * rect.height) /
                                static_cast<float>(int64_t{weak.rects[0].width} *
                                                   weak.rects[0].height);
            corrected[r] = plain[r] * (ratio * area0) / static_cast<float>(int64_t{ws} * hs);
            total += static_cast<float>(ws) * plain[r] * static_cast<float>(hs);
          }
        }
        // The rectangle-0 weight that makes the feature 0 on a flat window.
        const float balanced = area0 != 0.0f ? -total / area0 : 1.0f;
        e.rects[0].fWeight = (balanced + corrected[0]) * 0.5f;
        e.rects[1].fWeight = (plain[1] + corrected[1]) * 0.5f;
        e.rects[2].fWeight = (plain[2] + corrected[2]) * 0.5f;
      }
      for (int32_t k = 0; pGroupWeights && k + 4 <= st.nWeakCount; k += 4) {
        float* packed = pGroupWeights + (index + k) * 3;
        for (int r = 0; r < 3; ++r)
          for (int l = 0; l < 4; ++l) packed[4 * r + l] = pEvaluators[index + k + l].rects[r].fWeight;
      }
    }
    index += st.nWeakCount;
  }
}

int32_t CascadeClassifier::Evaluate(int32_t* pPoseFlags, int32_t& nMaxCount, int32_t& nBestPose,
                                    int32_t nSumStep, int32_t nTiltedStep, double dInvArea,
                                    const float* const pSumCorners[4],
                                    const float* const pSqSumCorners[4],
                                    const HaarEvaluator* pEvaluators,
                                    const int32_t* pWeakOffsets, StageElement* pQueue, int32_t x,
                                    int32_t y, const float* pGroupWeights,
                                    const WeakBinMemo* pMemo) const {
  if (!pPoseFlags) return 0;
  for (int32_t p = 0; p < kPoseCount; ++p) pPoseFlags[p] = 0;
  if (!m_pStages) return 0;
  const int32_t n = y * nSumStep + x;
  const int32_t t = x + y * nTiltedStep;
  double invStd = 1.0;
  if (!WindowNorm(pSumCorners, pSqSumCorners, dInvArea, n, invStd)) {
    nBestPose = 2;
    nMaxCount = 0;
    return 0;
  }
  int32_t counts[kPoseCount] = {};
  uint8_t passed[kMaxSubspaces] = {};
  // Values 3 and 4 carry over from one stage of the window to the next.
  float scores[kMaxSubspaces > kInheritedValues ? kMaxSubspaces : kInheritedValues] = {};
  // The walk visits the stages in the queue's order. A stage whose only
  // child is taken while the queue is empty is visited next without going
  // through the queue: the chain of one-subspace stages, the usual walk,
  // stays in registers.
  int32_t stage = 0;
  float parentScore = 0.0f;
  int32_t head = 0, tail = 0, exits = 0;
  for (;;) {
    const StageClassifier& st = m_pStages[stage];
    if (stage >= kFirstCountedStage) ++counts[st.nPoseLabel];
    const int32_t first = pWeakOffsets[stage];
    st.m_fnEvaluate(passed, scores, parentScore, pEvaluators + first, n, t, invStd,
                    pGroupWeights ? pGroupWeights + int64_t{first} * 3 : nullptr, pMemo, first);
    // Where the form says so, an exit of a trunk stage is no face.
    const bool exitCounts = settings::kCascadeTrunkExitsCount || stage >= kFirstCountedStage;
    if (st.nSubspaceCount == 1 && head == tail) {
      if (!passed[0]) break;
      if (st.pChildIds[0] == -1) {
        if (exitCounts) {
          pPoseFlags[st.nPoseLabel] = 1;
          ++exits;
        }
        break;
      }
      stage = st.pChildIds[0];
      parentScore = scores[0];
      continue;
    }
    for (int32_t k = 0; k < st.nSubspaceCount; ++k) {
      if (!passed[k]) continue;
      if (st.pChildIds[k] == -1) {
        if (exitCounts) {
          pPoseFlags[st.nPoseLabel] = 1;
          ++exits;
        }
      } else {
        pQueue[tail].nStage = st.pChildIds[k];
        pQueue[tail].fScore = scores[k];
        ++tail;
      }
    }
    if (head == tail) break;
    // The fields read one by one: the element was just stored field by
    // field, and one load of the whole element would wait for both stores
    // to reach the cache instead of taking their values.
    stage = pQueue[head].nStage;
    parentScore = pQueue[head].fScore;
    ++head;
  }
  nMaxCount = 0;
  nBestPose = 0;
  for (int32_t p = 0; p < kPoseCount; ++p)
    if (counts[p] > nMaxCount) {
      nMaxCount = counts[p];
      nBestPose = p;
    }
  return exits;
}

bool CascadeClassifier::EvaluateNoStop(PoseDebugLists& lists, int32_t nSumStep,
                                       int32_t nTiltedStep, double dInvArea,
                                       const float* const pSumCorners[4],
                                       const float* const pSqSumCorners[4],
                                       const HaarEvaluator* pEvaluators,
                                       const int32_t* pWeakOffsets, StageElement* pQueue,
                                       int32_t nQueued, int32_t x, int32_t y) const {
  if (!m_pStages || m_nStageCount < 1 || !pQueue || nQueued < 1) return false;
  const int32_t n = y * nSumStep + x;
  const int32_t t = x + y * nTiltedStep;
  double invStd = 1.0;
  if (!WindowNorm(pSumCorners, pSqSumCorners, dInvArea, n, invStd)) return false;
  float poseScores[kPoseCount] = {};
  uint8_t passed[kMaxSubspaces] = {};
  float scores[kMaxSubspaces > kInheritedValues ? kMaxSubspaces : kInheritedValues] = {};
  pQueue[0] = StageElement{0, 0.0f};
  int32_t tail = 1;
  for (int32_t head = 0; head < tail; ++head) {
    const int32_t stage = pQueue[head].nStage;
    const StageClassifier& st = m_pStages[stage];
    st.Evaluate(passed, scores, pQueue[head].fScore, pEvaluators + pWeakOffsets[stage], n, t,
                invStd);
    for (int32_t b = 0; b < st.nSubspaceCount; ++b) {
      if (st.pChildIds[b] == -1) {
        poseScores[st.nPoseLabel] = scores[b];
      } else if (tail < nQueued) {
        // A loaded cascade is a tree, so every stage comes once and the
        // entries suffice.
        pQueue[tail++] = StageElement{st.pChildIds[b], scores[b]};
      }
    }
  }
  GetStageDebugInfo(lists, poseScores, pQueue, tail);
  return true;
}

void CascadeClassifier::GetStageDebugInfo(PoseDebugLists& lists, const float* poseScores,
                                          const StageElement* pQueue, int32_t nQueued) const {
  if (!m_pStages || m_nStageCount < 1 || !poseScores || !pQueue) return;
  lists.resize(kPoseCount);
  int32_t exitOf[kPoseCount] = {-1, -1, -1, -1, -1};
  int32_t found = 0;
  for (int32_t i = m_nStageCount - 1; i >= 1 && found < kPoseCount; --i) {
    const StageClassifier& st = m_pStages[i];
    if (st.nSubspaceCount != 1 || st.pChildIds[0] != -1) continue;
    const int32_t p = st.nPoseLabel;
    lists[static_cast<size_t>(p)] = {StageDebugInfo{poseScores[p], st.pThresholds[0]}};
    exitOf[p] = i;
    ++found;
  }
  // The score a stage was reached with: entry i holds stage i when the
  // stages are numbered breadth first, else it is looked for.
  const auto reachedWith = [&](int32_t stage) {
    if (stage < nQueued && pQueue[stage].nStage == stage) return pQueue[stage].fScore;
    for (int32_t e = 0; e < nQueued; ++e)
      if (pQueue[e].nStage == stage) return pQueue[e].fScore;
    return 0.0f;
  };
  for (int32_t p = 0; p < kPoseCount; ++p) {
    if (exitOf[p] < 0) continue;
    std::vector<StageDebugInfo>& chain = lists[static_cast<size_t>(p)];
    int32_t reached = exitOf[p];
    for (int32_t cur = m_pStages[reached].nParentId; cur >= 0;
         reached = cur, cur = m_pStages[cur].nParentId) {
      const StageClassifier& st = m_pStages[cur];
      for (int32_t b = 0; b < st.nSubspaceCount; ++b) {
        if (st.pChildIds[b] != reached) continue;
        chain.push_back(StageDebugInfo{reachedWith(reached), st.pThresholds[b]});
        break;
      }
    }
    std::reverse(chain.begin(), chain.end());
  }
}

bool CascadeClassifier::ReadsTilted() const {
  if (!m_pStages) return false;
  for (int32_t i = 0; i < m_nStageCount; ++i) {
    const StageClassifier& st = m_pStages[i];
    if (!st.pWeaks) continue;
    for (int32_t k = 0; k < st.nWeakCount; ++k)
      if (st.pWeaks[k].bTilted) return true;
  }
  return false;
}

bool CascadeClassifierShell::AttachCascade(const CascadeClassifier* pCascade) {
  if (!pCascade) return false;
  DetachCascade();
  const int32_t n = pCascade->m_nStageCount;
  // Every walk starts at stage 0: a cascade without one would have it read
  // past its stage array.
  if (!pCascade->m_pStages || n < 1) return false;
  int64_t weaks = 0;
  for (int32_t i = 0; i < n; ++i) weaks += pCascade->m_pStages[i].nWeakCount;
  // The weak-offset table holds 32-bit indexes, which would wrap past it.
  if (weaks > INT32_MAX) return false;
  m_pQueue = NewArray<StageElement>(n);
  m_pWeakOffsets = NewArray<int32_t>(int64_t{n} + 1);
  m_pEvaluators = NewArray<HaarEvaluator>(weaks > 0 ? weaks : 1);
  m_pGroupWeights = NewArray<float>(3 * (weaks > 0 ? weaks : 1));
  bool ok = m_pQueue && m_pWeakOffsets && m_pEvaluators && m_pGroupWeights;
  if (ok) {
    m_pWeakOffsets[0] = 0;
    for (int32_t i = 0; i < n; ++i)
      m_pWeakOffsets[i + 1] = m_pWeakOffsets[i] + pCascade->m_pStages[i].nWeakCount;
    m_pCascade = pCascade;
    ok = m_fnFindRepeatedWeaks(weaks);
  }
  if (!ok) {
    DetachCascade();
    if constexpr (settings::kCascadeAttachRaises) throw std::bad_alloc();
    return false;
  }
  return true;
}

namespace {

// Whether two weak classifiers give the same bin on every window: the same
// rectangles and weights, sum image, bin constants and way of evaluation
// (bit for bit, so that a NaN matches only itself).
struct WeakKey {
  uint32_t words[21];
};

WeakKey KeyOf(const WeakClassifier& w, bool grouped) {
  WeakKey key{};
  const auto bits = [](float f) {
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
  };
  key.words[0] = (grouped ? 2u : 0u) | (w.bTilted ? 1u : 0u);
  key.words[1] = static_cast<uint32_t>(w.nBinCount);
  key.words[2] = bits(w.fMinBinValue);
  key.words[3] = bits(w.fInvBinInterval);
  key.words[4] = bits(w.fBinInterval);
  for (int r = 0; r < 3; ++r) {
    key.words[5 + 5 * r] = static_cast<uint32_t>(w.rects[r].x);
    key.words[6 + 5 * r] = static_cast<uint32_t>(w.rects[r].y);
    key.words[7 + 5 * r] = static_cast<uint32_t>(w.rects[r].width);
    key.words[8 + 5 * r] = static_cast<uint32_t>(w.rects[r].height);
    key.words[9 + 5 * r] = bits(w.rects[r].weight);
  }
  return key;
}

uint64_t HashOf(const WeakKey& key) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t word : key.words) {
    h ^= word;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

bool CascadeClassifierShell::m_fnFindRepeatedWeaks(int64_t nWeakCount) {
  const CascadeClassifier& c = *m_pCascade;
  const int32_t n = c.m_nStageCount;
  const int64_t slots = nWeakCount > 0 ? nWeakCount : 1;
  m_pBinMemo = NewArray<int32_t>(slots);
  m_pBinSources = NewArray<int32_t>(slots);
  m_pWholeGroups = NewArray<uint8_t>(slots);
  int64_t buckets = 16;
  while (buckets < 2 * slots) buckets *= 2;
  // The weak classifiers of the stages on the path from the root to the
  // stage being visited, by their keys' hashes: a chain per bucket, the
  // latest first, undone stage by stage on the way back up.
  std::unique_ptr<int32_t[]> heads = NewArray<int32_t>(buckets);
  std::unique_ptr<int32_t[]> next = NewArray<int32_t>(slots);
  std::unique_ptr<int32_t[]> added = NewArray<int32_t>(slots);
  std::unique_ptr<WeakKey[]> keys = NewArray<WeakKey>(slots);
  std::unique_ptr<uint64_t[]> hashes = NewArray<uint64_t>(slots);
  std::unique_ptr<uint8_t[]> visited = NewArray<uint8_t>(n);
  struct Frame {
    int32_t nStage, nChild, nAddedMark;
  };
  std::unique_ptr<Frame[]> stack = NewArray<Frame>(n);
  if (!m_pBinMemo || !m_pBinSources || !m_pWholeGroups || !heads || !next || !added || !keys ||
      !hashes || !visited || !stack)
    return false;
  std::fill(m_pBinSources.get(), m_pBinSources.get() + slots, -1);
  std::fill(heads.get(), heads.get() + buckets, -1);
  const uint64_t mask = static_cast<uint64_t>(buckets - 1);
  for (int32_t i = 0; i < n; ++i) {
    const StageClassifier& st = c.m_pStages[i];
    for (int32_t k = 0; k < st.nWeakCount; ++k) {
      const int32_t g = m_pWeakOffsets[i] + k;
      keys[g] = KeyOf(st.pWeaks[k], st.IsGrouped(k));
      hashes[g] = HashOf(keys[g]);
    }
  }
  // A stage reached twice (no tree) could have different sources on each
  // path: then nothing is read from the memo.
  bool tree = true;
  int32_t depth = 0, top = 0;
  const auto enter = [&](int32_t i) {
    if (visited[i]) {
      tree = false;
      return;
    }
    visited[i] = 1;
    stack[depth++] = Frame{i, 0, top};
    const StageClassifier& st = c.m_pStages[i];
    // Evaluators of stages off the kept paths are not set up for a scale.
    if (!IsStageKept(st)) return;
    const int32_t first = m_pWeakOffsets[i];
    for (int32_t k = 0; k < st.nWeakCount; ++k) {
      const int32_t g = first + k;
      for (int32_t w = heads[hashes[g] & mask]; w >= 0; w = next[w])
        if (hashes[w] == hashes[g] && memcmp(&keys[w], &keys[g], sizeof(WeakKey)) == 0) {
          m_pBinSources[g] = w;
          break;
        }
    }
    for (int32_t k = 0; k + 4 <= st.nWeakCount && st.IsGrouped(k); k += 4) {
      const int32_t* src = m_pBinSources.get() + first + k;
      m_pWholeGroups[first + k] = src[0] >= 0 && src[1] >= 0 && src[2] >= 0 && src[3] >= 0;
    }
    for (int32_t k = 0; k < st.nWeakCount; ++k) {
      const int32_t g = first + k;
      if (m_pBinSources[g] >= 0) continue;
      int32_t& head = heads[hashes[g] & mask];
      next[g] = head;
      head = g;
      added[top++] = g;
    }
  };
  enter(0);
  while (depth > 0 && tree) {
    Frame& f = stack[depth - 1];
    const StageClassifier& st = c.m_pStages[f.nStage];
    if (f.nChild < st.nSubspaceCount) {
      const int32_t child = st.pChildIds[f.nChild++];
      if (child >= 0 && child < n) enter(child);
      continue;
    }
    // Back up: the stage's weak classifiers leave the chains, latest first.
    while (top > f.nAddedMark) {
      const int32_t g = added[--top];
      heads[hashes[g] & mask] = next[g];
    }
    --depth;
  }
  if (!tree) {
    std::fill(m_pBinSources.get(), m_pBinSources.get() + slots, -1);
    std::fill(m_pWholeGroups.get(), m_pWholeGroups.get() + slots, 0);
  }
  m_memo = WeakBinMemo{m_pBinMemo.get(), m_pBinSources.get(), m_pWholeGroups.get()};
  return true;
}

void CascadeClassifierShell::TableReach::Add(bool bTilted, int64_t x, int64_t y, int64_t w,
                                             int64_t h) {
  // The corners SumOffests and TiltedOffests name, as columns and rows.
  const int64_t left = bTilted ? x - h : x, right = x + w;
  const int64_t bottom = bTilted ? y + w + h : y + h;
  nLeft = std::min(nLeft, left);
  nTop = std::min(nTop, y);
  nRight = std::max(nRight, right);
  nBottom = std::max(nBottom, bottom);
}

bool CascadeClassifierShell::TableReach::Fits(int64_t x, int64_t y) const {
  if (!bData || nStep <= 0) return false;
  const int64_t rows = nCapacity / nStep;
  return x + nLeft >= 0 && y + nTop >= 0 && x + nRight < nStep && y + nBottom < rows;
}

void CascadeClassifierShell::m_fnMeasureReach(const BoostSum& sum, const BoostSum& sqsum,
                                              const BoostSum& tilted, double dScale) {
  for (auto [reach, table] : {std::pair<TableReach*, const BoostSum*>{&m_sumReach, &sum},
                              {&m_sqSumReach, &sqsum},
                              {&m_tiltedReach, &tilted}}) {
    *reach = TableReach{};
    reach->bData = table->pData != nullptr;
    reach->nStep = table->nStep;
    reach->nCapacity = table->nCapacity;
  }
  const CascadeClassifier& c = *m_pCascade;
  const int32_t left = Round(dScale);
  const int32_t w = Round((c.m_nSampleWidth - 2) * dScale);
  const int32_t h = Round((c.m_nSampleHeight - 2) * dScale);
  m_sumReach.Add(false, left, left, w, h);
  m_sqSumReach.Add(false, left, left, w, h);
  // The rectangles the evaluators read, as the cascade's Update scales them.
  for (int32_t i = 0; i < c.m_nStageCount; ++i) {
    const StageClassifier& st = c.m_pStages[i];
    if (!IsStageKept(st) || st.nWeakCount <= 0) continue;
    for (int32_t k = 0; k < st.nWeakCount; ++k) {
      const WeakClassifier& weak = st.pWeaks[k];
      for (const HaarRect& rect : weak.rects) {
        if (rect.weight == 0.0f) break;
        (weak.bTilted ? m_tiltedReach : m_sumReach)
            .Add(weak.bTilted, Round(rect.x * dScale), Round(rect.y * dScale),
                 Round(rect.width * dScale), Round(rect.height * dScale));
      }
    }
  }
}

CascadeClassifierShell::UpdateKey CascadeClassifierShell::UpdateKeyOf(const BoostSum& sum,
                                                               const BoostSum& sqsum,
                                                               const BoostSum& tilted,
                                                               double dScale) {
  UpdateKey key;
  const BoostSum* tables[3] = {&sum, &sqsum, &tilted};
  for (int i = 0; i < 3; ++i) {
    key.pData[i] = tables[i]->pData;
    key.nStep[i] = tables[i]->nStep;
    key.nCapacity[i] = tables[i]->nCapacity;
    key.pfnOffsets[i] = tables[i]->pfnOffsets;
  }
  key.dScale = dScale;
  key.bSet = true;
  return key;
}

void CascadeClassifierShell::UpdateForScale(const BoostSum& sum, const BoostSum& sqsum,
                                            const BoostSum& tilted, double dScale) {
  const UpdateKey key = UpdateKeyOf(sum, sqsum, tilted, dScale);
  const UpdateKey& last = m_lastUpdate;
  const bool same = last.bSet && m_pCascade && last.dScale == key.dScale &&
                    std::equal(key.pData, key.pData + 3, last.pData) &&
                    std::equal(key.nStep, key.nStep + 3, last.nStep) &&
                    std::equal(key.nCapacity, key.nCapacity + 3, last.nCapacity) &&
                    std::equal(key.pfnOffsets, key.pfnOffsets + 3, last.pfnOffsets);
  if (!same) Update(sum, sqsum, tilted, dScale);
}

void CascadeClassifierShell::Update(const BoostSum& sum, const BoostSum& sqsum,
                                    const BoostSum& tilted, double dScale) {
  m_lastUpdate = UpdateKey{};
  if (!m_pCascade) return;
  m_dScale = dScale;
  m_nSumSize = sum.nCapacity;
  m_nTiltedSize = tilted.nCapacity;
  if (!m_pCascade->m_pStages) return;
  m_pCascade->Update(m_nSumStep, m_nTiltedStep, m_dInvArea, m_pSumCorners, m_pSqSumCorners,
                     m_pEvaluators.get(), sum, sqsum, tilted, dScale, m_pGroupWeights.get());
  if constexpr (settings::kCascadeShellChecksWindow) m_fnMeasureReach(sum, sqsum, tilted, dScale);
  m_lastUpdate = UpdateKeyOf(sum, sqsum, tilted, dScale);
}

int32_t CascadeClassifierShell::Evaluate(int32_t* pPoseFlags, int32_t& nMaxCount,
                                         int32_t& nBestPose, int32_t x, int32_t y) {
  if (!m_pCascade) return 0;
  if constexpr (settings::kCascadeShellChecksWindow) {
    // A negative origin would read before the tables' first element.
    if (x < 0 || y < 0) return 0;
    if (x + int64_t{y} * m_nSumStep >= m_nSumSize ||
        x + int64_t{y} * m_nTiltedStep >= m_nTiltedSize)
      return 0;
    // A window whose reads would leave a table, or wrap into its next row,
    // is no window of the picture.
    if (m_pCascade->m_pStages &&
        (!m_sumReach.Fits(x, y) || !m_sqSumReach.Fits(x, y) || !m_tiltedReach.Fits(x, y)))
      return 0;
  }
  return m_pCascade->Evaluate(pPoseFlags, nMaxCount, nBestPose, m_nSumStep, m_nTiltedStep,
                              m_dInvArea, m_pSumCorners, m_pSqSumCorners, m_pEvaluators.get(),
                              m_pWeakOffsets.get(), m_pQueue.get(), x, y,
                              m_pGroupWeights.get(), &m_memo);
}

bool CascadeClassifierShell::EvaluateNoStop(PoseDebugLists& lists, int32_t x, int32_t y) {
  if (!m_pCascade) return false;
  return m_pCascade->EvaluateNoStop(lists, m_nSumStep, m_nTiltedStep, m_dInvArea, m_pSumCorners,
                                    m_pSqSumCorners, m_pEvaluators.get(), m_pWeakOffsets.get(),
                                    m_pQueue.get(), m_pCascade->m_nStageCount, x, y);
}

void CascadeClassifierShell::DetachCascade() {
  m_pQueue.reset();
  m_pEvaluators.reset();
  m_pGroupWeights.reset();
  m_pWeakOffsets.reset();
  m_pBinMemo.reset();
  m_pBinSources.reset();
  m_pWholeGroups.reset();
  m_memo = WeakBinMemo{};
  m_lastUpdate = UpdateKey{};
  m_pCascade = nullptr;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
