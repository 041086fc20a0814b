// A selection engine stand-in: small objects whose answers show what the
// caller handed them, a log of the calls made with the records they got,
// and a counter of objects alive. The smart lasso takes its refusals, its
// boundary length and the square its EndSelection draws from settings that
// a test sets by name (FakeKelto_LassoSet).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "retouch/loaders/KeltoBoundary.h"

namespace {

// Raised by CreateKeltoObject and lowered by ReleaseKeltoObject only after each has succeeded, so
// a refused creation or a refused release leaves it unchanged.
std::atomic<int> g_nLive{0};
std::atomic<int> g_nRefusals{0};  // creations still to refuse
std::mutex g_lock;
// Addresses of the objects Make has handed out and ReleaseKeltoObject has not yet taken back.
// Guarded by g_lock.
std::set<IKeltoBase*> g_live;

// Guards the log, its copy and the settings. Log and Setting both take it and it is not recursive,
// so neither may be called while it is held.
std::mutex g_logLock;
// g_logCopy backs the pointer that FakeKelto_Calls returns, so that the log itself can go on
// growing while a test reads the text.
std::string g_log, g_logCopy;
// Clearing the log leaves the settings alone: a value stays in force until FakeKelto_LassoSet
// overwrites it.
std::map<std::string, long long> g_settings;

// One entry of the call log: the call's name and its arguments, printf
// style, one entry a line.
__attribute__((format(printf, 1, 2))) void Log(const char* szFormat, ...) {
  // vsnprintf cuts an entry at 511 characters plus the NUL. A longer one loses its tail but still
  // takes one line of the log.
  char entry[512];
  va_list args;
  va_start(args, szFormat);
  std::vsnprintf(entry, sizeof(entry), szFormat, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(g_logLock);
  g_log += entry;
  g_log += '\n';
}

// A setting's value, or `fallback` when the test set none.
long long Setting(const std::string& key, long long fallback = 0) {
  std::lock_guard<std::mutex> guard(g_logLock);
  const auto it = g_settings.find(key);
  return it == g_settings.end() ? fallback : it->second;
}

// E_FAIL when the test set "refuse.<call>", else S_OK.
HRESULT Refusal(const char* szCall) { return Setting(std::string("refuse.") + szCall) ? E_FAIL : S_OK; }

// The first byte of a plane or picture, or -1 without one: shows which
// plane the caller passed where.
int First(const unsigned char* p) { return p ? p[0] : -1; }

template <class I, class T>
void* Make() {
  // Only an identifier that CreateKeltoObject knows gets this far, so an unknown one does not use
  // up a refusal. The null answer becomes E_OUTOFMEMORY there.
  if (g_nRefusals > 0) {
    --g_nRefusals;
    return nullptr;
  }
  T* p = new (std::nothrow) T;
  if (!p) return nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  g_live.insert(static_cast<I*>(p));
  return static_cast<I*>(p);
}

// Each fake answers its own identifier with its primary interface.
template <class I>
HRESULT Answer(I* self, const VxInterfaceId& iid, const VxInterfaceId& own, void** out) {
  // A foreign identifier sets *out to null as well as failing. A match hands out the object itself
  // without counting a reference, so ReleaseKeltoObject remains the one way to end it.
  if (!out) return E_FAIL;
  *out = IsEqualInterfaceId(iid, own) ? self : nullptr;
  return *out ? S_OK : E_FAIL;
}

// Fills a disc, rim included, and clips it to the mask, so the centre may lie outside. With r = 1
// it sets the centre and its four direct neighbours: a corner has 1 + 1 = 2, which is more than 1.
// r = 0 sets one pixel and a negative r none, as the row range is then empty.
void Paint(KT_AlphaImage& mask, int x, int y, int r, unsigned char value) {
  for (int row = std::max(0, y - r); row <= std::min(mask.height - 1, y + r); ++row)
    for (int col = std::max(0, x - r); col <= std::min(mask.width - 1, x + r); ++col)
      if ((row - y) * (row - y) + (col - x) * (col - x) <= r * r) mask.pixels[row * mask.stride + col] = value;
}

// Paints each stroke straight into the caller's mask as a disc. The width doubles as the
// "initialised" mark: it is set by a successful Initialize, zeroed by Uninitialize, and the
// selecting and history calls refuse while it is 0.
class FakeMagic : public IMagicSelection {
 public:
  HRESULT QueryInterface(const VxInterfaceId& iid, void** out) override {
    return Answer<IMagicSelection>(this, iid, IID_MAGIC_SELECTION, out);
  }
  HRESULT Initialize(const KT_Image& image, bool bSelectAlpha) override {
    // The entry is written before the arguments are checked, so a refused call shows in the log
    // too. The addresses let a test tell which buffer and which object were used.
    Log("Magic.Initialize(%d,%d,%d,%d,%d,%p,%d)@%p", image.width, image.height, image.channels, image.stride,
        image.format, static_cast<void*>(image.pixels), int(bSelectAlpha), static_cast<void*>(this));
    if (!image.pixels || image.width <= 0 || image.height <= 0) return E_FAIL;
    // Only the size is kept. No later call reads the image, so this fake does not need the
    // caller's pixels to stay alive.
    m_nWidth = image.width;
    m_nHeight = image.height;
    return S_OK;
  }
  // Planes are logged and the image is refused: the stand-in draws only
  // over interleaved images.
  HRESULT Initialize(const KT_SplitImage& image) override {
    Log("Magic.InitializePlanar(%d,%d,%d,%u,%p,%p,%p)@%p", image.width, image.height, image.stride, image.reserved,
        static_cast<void*>(image.pRed), static_cast<void*>(image.pGreen), static_cast<void*>(image.pBlue),
        static_cast<void*>(this));
    return E_FAIL;
  }
  HRESULT Uninitialize() override {
    Log("Magic.Uninitialize@%p", static_cast<void*>(this));
    m_nWidth = m_nHeight = 0;
    return S_OK;
  }
  HRESULT MagicSelect(const SelectionStroke& s, KT_AlphaImage& mask, bool& bUpdated) override {
    Log("Magic.MagicSelect(%d,%d,%d,%d,%d,%d,%lld;%d,%d,%d,%p)", s.nX, s.nY, s.nRadius, int(s.bForeground),
        int(s.bContinue), int(s.bStrokeEnd), static_cast<long long>(s.nTimeStamp), mask.width, mask.height,
        mask.stride, static_cast<void*>(mask.pixels));
    // Cleared ahead of the checks, so that a refused stroke reports no update instead of leaving
    // the caller's old value.
    bUpdated = false;
    // The stroke's centre must lie inside the image, though its disc may reach over the edge,
    // where Paint clips it. Radius 0 is accepted.
    if (!m_nWidth || s.nX < 0 || s.nY < 0 || s.nX >= m_nWidth || s.nY >= m_nHeight || s.nRadius < 0) return E_FAIL;
    if (mask.width != m_nWidth || mask.height != m_nHeight) return E_FAIL;
    // A background stroke writes 0 and so erases what earlier strokes selected. Pixels outside the
    // disc keep their value.
    Paint(mask, s.nX, s.nY, s.nRadius, s.bForeground ? 255 : 0);
    bUpdated = true;
    ++m_nStrokes;
    return S_OK;
  }
  HRESULT ClearStrokeHistory() override {
    Log("Magic.ClearStrokeHistory");
    if (!m_nWidth) return E_FAIL;
    m_nStrokes = 0;
    return S_OK;
  }
  HRESULT GetCurrentTimeStamp(int64_t& t) override {
    // A made-up clock that answers 100, 200, 300 and so on, which makes the logged times the same
    // in each run.
    m_lClock += 100;
    t = m_lClock;
    Log("Magic.GetCurrentTimeStamp=%lld", static_cast<long long>(t));
    return S_OK;
  }
  HRESULT Undo(int n) override {
    Log("Magic.Undo(%d)", n);
    // Checks the count and the initialised state but touches no mask. Redo works the same way.
    return n <= 0 || !m_nWidth ? E_FAIL : S_OK;
  }
  HRESULT Redo(int n) override {
    Log("Magic.Redo(%d)", n);
    return n <= 0 || !m_nWidth ? E_FAIL : S_OK;
  }
  HRESULT UpdateAlphaImage(KT_AlphaImage& mask, const SelectionStroke* p, int nRecorded, int nTotal) override {
    // Replays strokes nRecorded up to, but not including, nTotal over the mask: 2 and 5 paint
    // p[2], p[3] and p[4]. Equal counts succeed without reading p. This call leaves no log entry.
    if (nRecorded < 0 || nTotal < nRecorded || mask.width != m_nWidth || mask.height != m_nHeight) return E_FAIL;
    for (int i = nRecorded; i < nTotal; ++i) Paint(mask, p[i].nX, p[i].nY, p[i].nRadius, p[i].bForeground ? 255 : 0);
    return S_OK;
  }

 private:
  int m_nWidth = 0, m_nHeight = 0, m_nStrokes = 0;
  int64_t m_lClock = 0;
};

// The area of the seed's colour: every channel within tolerance × 255 of
// the seed's, 4-connected to it when continuous; refuses what the engine
// refuses, leaving the mask as it was.
class FakeWand : public IMagicWand {
 public:
  HRESULT QueryInterface(const VxInterfaceId& iid, void** out) override {
    return Answer<IMagicWand>(this, iid, IID_MAGIC_WAND, out);
  }
  HRESULT Initialize(const KT_Image& image) override {
    Log("Wand.Initialize(%d,%d,%d,%d,%d,%p)@%p", image.width, image.height, image.channels, image.stride,
        image.format, static_cast<void*>(image.pixels), static_cast<void*>(this));
    // The engine's wand takes 8-bit BGRA only.
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.format != 1 || image.channels != 4)
      return E_FAIL;
    // Copies the description, not the pixels. Apply reads through this pointer, so the caller's
    // image must stay valid for as long as Apply is called.
    m_image = image;
    return S_OK;
  }
  HRESULT Uninitialize() override {
    Log("Wand.Uninitialize@%p", static_cast<void*>(this));
    m_image = KT_Image();
    return S_OK;
  }
  HRESULT Apply(KT_AlphaImage& mask, const KT_Point& seed, float fTolerance, char bContinuous, char bAntiAliasing,
                KT_SELECT_OPERATION nMergeMode) override {
    Log("Wand.Apply(%d,%d,%d,%p;%d,%d;%g,%d,%d,%d)", mask.width, mask.height, mask.stride,
        static_cast<void*>(mask.pixels), seed.x, seed.y, double(fTolerance), int(bContinuous), int(bAntiAliasing),
        int(nMergeMode));
    const int w = m_image.width, h = m_image.height;
    // Everything is checked before the first write, which keeps a refused mask intact. The
    // tolerance test is phrased as a negated range so that a NaN, for which both comparisons are
    // false, is refused too.
    if (!m_image.pixels || !mask.pixels || !(fTolerance >= 0.0f && fTolerance <= 1.0f) || seed.x < 0 ||
        seed.y < 0 || seed.x >= w || seed.y >= h || mask.width != w || mask.height != h || nMergeMode < 0 ||
        nMergeMode > 3)
      return E_FAIL;
    const unsigned char* pSeed = Pixel(seed.x, seed.y);
    // Compares the first three bytes of a pixel with the seed's, each on its own, and ignores the
    // fourth. A tolerance of 0.1 gives a limit of 25.5, so a difference of 25 passes and 26 does
    // not.
    auto similar = [&](int x, int y) {
      const unsigned char* p = Pixel(x, y);
      for (int c = 0; c < 3; ++c)
        if (std::abs(int(p[c]) - int(pSeed[c])) > fTolerance * 255.0f) return false;
      return true;
    };
    // The area is worked out here first and merged into the mask afterwards, so the mask's old
    // content has no influence on which pixels belong to it. Rows are w bytes apart, without
    // padding.
    std::vector<unsigned char> region(size_t(w) * h, 0);
    if (bContinuous) {
      // Flood fill with its own stack instead of recursion, so a large area cannot exhaust the
      // call stack. A pixel is marked at the moment it is pushed, hence pushed at most once, which
      // is what ends the loop.
      std::vector<KT_Point> todo{seed};
      region[size_t(seed.y) * w + seed.x] = 1;
      while (!todo.empty()) {
        const KT_Point p = todo.back();
        todo.pop_back();
        const KT_Point next[4] = {{p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}};
        for (const KT_Point& n : next) {
          // The bounds tests have to come first: both the region lookup and similar() index memory
          // with n unchecked.
          if (n.x < 0 || n.y < 0 || n.x >= w || n.y >= h || region[size_t(n.y) * w + n.x] || !similar(n.x, n.y))
            continue;
          region[size_t(n.y) * w + n.x] = 1;
          todo.push_back(n);
        }
      }
    } else {
      // Without continuity each pixel of the image is compared with the seed, wherever it lies.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) region[size_t(y) * w + x] = similar(x, y);
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The mask is stepped by its own stride, which may be wider than the w bytes per row of
        // region.
        unsigned char& m = mask.pixels[size_t(y) * mask.stride + x];
        const bool in = region[size_t(y) * w + x];
        // For a mask value of 200, a pixel inside the area becomes 255 with new, 255 with add, 0
        // with subtract and stays 200 with the remaining mode. Outside the area the results are 0,
        // 200, 200 and 0.
        if (nMergeMode == KT_SELECT_NEW) m = in ? 255 : 0;
        else if (nMergeMode == KT_SELECT_ADD) m = in ? 255 : m;
        else if (nMergeMode == KT_SELECT_SUBTRACT) m = in ? 0 : m;
        else m = in ? m : 0;
      }
    return S_OK;
  }

 private:
  // Does no bounds check; Apply tests the seed and each neighbour before asking for it. The offset
  // is computed in size_t so that a large image does not overflow an int.
  const unsigned char* Pixel(int x, int y) const {
    return m_image.pixels + size_t(y) * m_image.stride + size_t(x) * m_image.channels;
  }
  KT_Image m_image;
};

// Control points in call order; the boundary lists them with the first one
// flagged. EndSelection needs a closed outline; with "square.size" set it
// clears the mask and writes that square at ("square.x", "square.y"),
// otherwise it fills the whole mask. A refused call writes nothing.
class FakeLasso : public ISmartLasso {
 public:
  // ReleaseKeltoObject logs its own entry before it deletes, so this one follows the "Release@"
  // line and proves that the destructor ran through the base pointer.
  ~FakeLasso() override { Log("~FakeLasso"); }
  HRESULT QueryInterface(const VxInterfaceId& iid, void** out) override {
    return Answer<ISmartLasso>(this, iid, IID_SMART_LASSO, out);
  }
  HRESULT Initialize(const KT_Image& image, bool bSelectAlpha) override {
    // Logs the first byte of the pixels rather than their address, so the text is the same from
    // run to run. A missing picture shows as -1.
    Log("Initialize(image %dx%d channels=%d stride=%d format=%d first=%d alpha=%d)", image.width, image.height,
        image.channels, image.stride, image.format, First(image.pixels), int(bSelectAlpha));
    // Missing pixels fail whatever the settings say; "refuse.Initialize" matters only for a
    // picture that is there. Both forms of Initialize share that setting, and neither keeps the
    // image.
    return image.pixels ? Refusal("Initialize") : E_FAIL;
  }
  HRESULT Initialize(const KT_SplitImage& image) override {
    Log("Initialize(split %dx%d stride=%d reserved=%u planes=%d,%d,%d)", image.width, image.height, image.stride,
        image.reserved, First(image.pRed), First(image.pGreen), First(image.pBlue));
    return image.pRed && image.pGreen && image.pBlue ? Refusal("Initialize") : E_FAIL;
  }
  HRESULT Uninitialize() override {
    Log("Uninitialize()");
    return S_OK;
  }
  HRESULT GetCurrentTimeStamp(int64_t& t) override {
    // Answers 7, 14, 21 and so on. The time is advanced and written to t even when the call is set
    // to be refused.
    m_lClock += 7;
    t = m_lClock;
    Log("GetCurrentTimeStamp=%lld", static_cast<long long>(t));
    return Refusal("GetCurrentTimeStamp");
  }
  HRESULT StartSelection(const KT_Point& p) override {
    Log("StartSelection(%d,%d)", p.x, p.y);
    // E_FAIL is a negative HRESULT, so "< 0" means refused. The refusal comes before the change
    // here, and the earlier points survive it.
    if (Refusal("StartSelection") < 0) return E_FAIL;
    // Starts the outline over with p as its one point; control points from before are dropped.
    m_points.assign(1, p);
    return S_OK;
  }
  HRESULT ComputeBoundaryToCursor(const KT_Point& c, int r, float s, const int64_t& t, const uint32_t& f) override {
    // No path to the cursor is computed and no point is added, so the boundary's length is the
    // same before and after this call.
    Log("ComputeBoundaryToCursor(%d,%d,%d,%g,%lld,%u)", c.x, c.y, r, double(s), static_cast<long long>(t), f);
    m_lLastTime = t;
    m_nLastFlags = f;
    return Refusal("ComputeBoundaryToCursor");
  }
  HRESULT AddEndControlPoint(const KT_Point& p) override {
    Log("AddEndControlPoint(%d,%d)", p.x, p.y);
    if (Refusal("AddEndControlPoint") < 0) return E_FAIL;
    m_points.push_back(p);
    return S_OK;
  }
  HRESULT DeleteEndControlPoint(KT_Point& dst, const KT_Point& c) override {
    Log("DeleteEndControlPoint(%d,%d)", c.x, c.y);
    // The starting point cannot be deleted. The refusal still writes dst, as (-5, -6), so a caller
    // that uses dst after a failure gives itself away.
    if (m_points.size() < 2) {
      dst.x = -5;
      dst.y = -6;
      return E_FAIL;
    }
    m_points.pop_back();
    // Answers the point that is now last: with A, B, C stored, C goes and dst becomes B. The
    // cursor c is logged but has no part in the choice.
    dst = m_points.back();
    return S_OK;
  }
  HRESULT GetEditPointFromCursor(bool& bFound, KT_Lasso_Point& out, const KT_Point& c, float s) override {
    Log("GetEditPointFromCursor(%d,%d,%g)", c.x, c.y, double(s));
    if (Refusal("GetEditPointFromCursor") < 0) return E_FAIL;
    // Finds a point for any cursor, one pixel right and down of it: (10, 20) gives (11, 21). The
    // shift lets a test tell the engine's answer from the caller's own cursor.
    bFound = true;
    out.x = c.x + 1;
    out.y = c.y + 1;
    out.isControlPoint = true;
    return S_OK;
  }
  HRESULT InsertControlPointToBoundary(const KT_Point& p) override {
    // Logged and answered only: inserting, deleting and moving control points leave m_points as it
    // is, so GetBoundary does not show them.
    Log("InsertControlPointToBoundary(%d,%d)", p.x, p.y);
    return Refusal("InsertControlPointToBoundary");
  }
  HRESULT DeleteControlPoint(const KT_Point& p) override {
    Log("DeleteControlPoint(%d,%d)", p.x, p.y);
    return Refusal("DeleteControlPoint");
  }
  HRESULT StartMoveControl(const KT_Point& p) override {
    Log("StartMoveControl(%d,%d)", p.x, p.y);
    return Refusal("StartMoveControl");
  }
  HRESULT SetMoveDestination(const KT_Point& p, const int64_t& t, const uint32_t& f) override {
    Log("SetMoveDestination(%d,%d,%lld,%u)", p.x, p.y, static_cast<long long>(t), f);
    m_lLastTime = t;
    m_nLastFlags = f;
    return Refusal("SetMoveDestination");
  }
  HRESULT EndMoveControl() override {
    Log("EndMoveControl()");
    return Refusal("EndMoveControl");
  }
  HRESULT GetBoundaryLength(int& n) override {
    Log("GetBoundaryLength()");
    if (Refusal("GetBoundaryLength") < 0) return E_FAIL;
    // "length" replaces the true count when a test sets it, and a value of 0 counts as set.
    // Otherwise the answer is the number of control points.
    n = static_cast<int>(Setting("length", static_cast<long long>(m_points.size())));
    return S_OK;
  }
  HRESULT GetBoundary(KT_Lasso_Point* p) override {
    Log("GetBoundary()");
    if (Refusal("GetBoundary") < 0) return E_FAIL;
    // Writes one entry per stored control point, whatever "length" says, so p needs room for that
    // many.
    for (size_t i = 0; i < m_points.size(); ++i) {
      p[i].x = m_points[i].x;
      p[i].y = m_points[i].y;
      p[i].isControlPoint = i == 0;
    }
    return S_OK;
  }
  HRESULT CloseBoundary() override {
    Log("CloseBoundary()");
    if (Refusal("CloseBoundary") < 0) return E_FAIL;
    m_bClosed = true;
    return S_OK;
  }
  HRESULT IsClosed(bool& b) override {
    // Neither logged nor open to refusal, so asking does not alter what a test sees in the log.
    b = m_bClosed;
    return S_OK;
  }
  HRESULT ClearSelection() override {
    Log("ClearSelection()");
    // The outline is emptied before the refusal is looked up, so it is gone whichever result the
    // call answers.
    m_points.clear();
    m_bClosed = false;
    return Refusal("ClearSelection");
  }
  HRESULT EndSelection(KT_AlphaImage& mask) override {
    Log("EndSelection(%dx%d stride=%d)", mask.width, mask.height, mask.stride);
    if (!m_bClosed || !mask.pixels || Refusal("EndSelection") < 0) return E_FAIL;
    const long long nSize = Setting("square.size");
    // An unset "square.size" reads as 0 and leads here. Only the width of each row is filled;
    // padding up to the stride keeps its bytes.
    if (nSize <= 0) {
      for (int y = 0; y < mask.height; ++y) std::memset(mask.pixels + y * mask.stride, 255, mask.width);
    } else {
      const long long x0 = Setting("square.x"), y0 = Setting("square.y");
      // Visits the mask's pixels rather than the square's, so a square that sticks out is simply
      // cut off. The far edge is excluded: x = 2 with size 3 covers columns 2, 3 and 4.
      for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
          mask.pixels[y * mask.stride + x] = x >= x0 && x < x0 + nSize && y >= y0 && y < y0 + nSize ? 255 : 0;
    }
    // Success uses the outline up. A second EndSelection is refused until CloseBoundary has been
    // called again.
    m_points.clear();
    m_bClosed = false;
    return S_OK;
  }

  int64_t m_lLastTime = 0;
  unsigned m_nLastFlags = 0;

 private:
  std::vector<KT_Point> m_points;
  bool m_bClosed = false;
  int64_t m_lClock = 0;
};

// Soft masking whose matte is the initial one with each finished stroke
// painted on as discs (kinds 0 and 2 give 255, 1 and 3 give 0), and whose
// foreground is the source. A view pixel (x, y) shows source pixel
// (x / scale, y / scale) at the scale of the last Run. The stroke being
// drawn goes into a stroke mask as discs of kind + 1, so a test sees the
// kind passed. Every call is written to a log that FakeKelto_TakeSoftLog
// hands out.
class FakeSoft : public ISoftMasking {
 public:
  HRESULT QueryInterface(const VxInterfaceId& iid, void** out) override {
    return Answer<ISoftMasking>(this, iid, IID_SOFT_MASKING, out);
  }
  HRESULT Initialize(const KT_Image& image, const KT_AlphaImage& alpha, float fScale) override {
    Log("Initialize %d %d %d %d %d alpha %d %d %d scale %g", image.width, image.height, image.channels,
        image.stride, image.format, alpha.width, alpha.height, alpha.stride, fScale);
    // The scale passed in is logged but not stored; the view scale comes from Run. All checks
    // precede the first change, so a refused image leaves the earlier state in place.
    if (!image.pixels || !alpha.pixels || image.width <= 0 || image.height <= 0) return E_FAIL;
    if (alpha.width != image.width || alpha.height != image.height || image.channels < 3) return E_FAIL;
    m_nWidth = image.width;
    m_nHeight = image.height;
    m_nChannels = image.channels;
    // Source and matte are copied without row padding, so one pixel index serves both: i in the
    // matte, i * m_nChannels in the source. The caller may free its buffers afterwards.
    m_source.resize(size_t(m_nWidth) * m_nHeight * m_nChannels);
    m_initial.resize(size_t(m_nWidth) * m_nHeight);
    for (int y = 0; y < m_nHeight; ++y) {
      std::memcpy(&m_source[size_t(y) * m_nWidth * m_nChannels], image.pixels + size_t(y) * image.stride,
                  size_t(m_nWidth) * m_nChannels);
      std::memcpy(&m_initial[size_t(y) * m_nWidth], alpha.pixels + size_t(y) * alpha.stride, size_t(m_nWidth));
    }
    // Until the first Run the matte is the initial one, and the history starts empty.
    m_matte = m_initial;
    m_strokes.clear();
    m_nApplied = 0;
    return S_OK;
  }
  HRESULT Initialize(const KT_SplitImage&, const KT_AlphaImage&, float) override { return E_FAIL; }
  HRESULT UnInitialize() override {
    Log("UnInitialize");
    m_nWidth = m_nHeight = 0;
    return S_OK;
  }
  HRESULT StartStroke(const KT_MaskStrokeType& e) override {
    Log("StartStroke %d", e);
    // A stroke still being drawn is dropped here if EndStroke was not called for it.
    m_current = Stroke{e, {}};
    return S_OK;
  }
  HRESULT UpdateStroke(int x, int y, int r) override {
    Log("UpdateStroke %d %d %d", x, y, r);
    // Positions and radii are in source pixels: Run paints them unscaled onto a mask of the
    // source's size.
    m_current.points.push_back({x, y, r});
    return S_OK;
  }
  HRESULT EndStroke() override {
    Log("EndStroke");
    // Cuts off undone strokes before the new one is added, so they can no longer be redone. With
    // three strokes and one undone, m_nApplied is 2: the third is dropped and the new stroke takes
    // its place.
    m_strokes.resize(m_nApplied);
    m_strokes.push_back(m_current);
    m_nApplied = m_strokes.size();
    // Empties the stroke being drawn, so the stroke mask gets no more discs from it; the matte
    // shows it after the next Run.
    m_current = Stroke();
    return S_OK;
  }
  HRESULT Run(const float& fScale, const int& x, const int& y, const int& w, const int& h) override {
    Log("Run %g %d %d %d %d", fScale, x, y, w, h);
    // SourceIndex divides by the scale, so zero and negative ones must not be stored.
    if (!m_nWidth || fScale <= 0) return E_FAIL;
    m_fScale = fScale;
    // The matte is rebuilt from the initial one each time, which is how an undone stroke
    // disappears: Undo and Redo move only the count, and the change shows at the next Run. The
    // area x, y, w, h is logged but does not limit the rebuild.
    m_matte = m_initial;
    // A view onto m_matte's own buffer, so Paint writes directly into the matte.
    KT_AlphaImage whole;
    whole.width = whole.stride = m_nWidth;
    whole.height = m_nHeight;
    whole.pixels = m_matte.data();
    // Strokes go on in the order they were drawn, so where two overlap the later one decides.
    for (size_t i = 0; i < m_nApplied; ++i)
      for (const Dab& d : m_strokes[i].points)
        Paint(whole, d.x, d.y, d.r, m_strokes[i].kind == 0 || m_strokes[i].kind == 2 ? 255 : 0);
    return S_OK;
  }
  HRESULT GetViewCurrentOneStrokeMask(KT_StrokeMaskROIImage& m) override {
    Log("StrokeMask %d %d %d %d %d %d %d", m.nViewWidth, m.nViewHeight, m.nLeft, m.nTop, m.nWidth, m.nHeight,
        m.nPitch);
    if (!m.pData) return E_FAIL;
    // View pixels per source pixel; 1 stands in when there is no source, to avoid dividing by
    // zero.
    const double sx = m_nWidth ? double(m.nViewWidth) / m_nWidth : 1.0;
    const double sy = m_nHeight ? double(m.nViewHeight) / m_nHeight : 1.0;
    for (const Dab& d : m_current.points) {
      // Scales the disc to the view, then shifts it by the region's corner. With a source 100
      // wide, a view 200 wide and nLeft 40, a disc at x = 30 with radius 5 gets centre 20 and
      // radius 10. The radius follows the horizontal scale alone.
      const double cx = d.x * sx - m.nLeft, cy = d.y * sy - m.nTop, r = d.r * sx;
      // Pixels outside the discs are not written, so the caller decides what the background holds.
      // Adding 1 to the kind keeps kind 0 distinguishable from a zeroed background.
      for (int row = 0; row < m.nHeight; ++row)
        for (int col = 0; col < m.nWidth; ++col)
          if ((row - cy) * (row - cy) + (col - cx) * (col - cx) <= r * r)
            m.pData[size_t(row) * m.nPitch + col] = static_cast<unsigned char>(m_current.kind + 1);
    }
    return S_OK;
  }
  HRESULT GetViewROIImage(KT_ForegroundROIImage& f) override {
    Log("ViewImage %d %d %d %d %d", f.nLeft, f.nTop, f.nWidth, f.nHeight, f.nPitch);
    if (!m_nWidth) return E_FAIL;
    for (int row = 0; row < f.nHeight; ++row)
      for (int col = 0; col < f.nWidth; ++col) {
        const size_t i = SourceIndex(f.nLeft + col, f.nTop + row);
        unsigned char* p = f.pData + size_t(row) * f.nPitch + 4 * size_t(col);
        // The output has four bytes per pixel whatever the source has: three colour bytes from the
        // source, then the matte as the fourth.
        std::memcpy(p, &m_source[i * m_nChannels], 3);
        p[3] = m_matte[i];
      }
    return S_OK;
  }
  HRESULT GetAlphaMattingMask(KT_AlphaROIImage& a) override {
    Log("Matte %d %d %d %d %d", a.nLeft, a.nTop, a.nWidth, a.nHeight, a.nPitch);
    // An empty width fails, but a missing source or buffer answers S_OK with nothing written, so
    // success alone does not mean that the mask was filled.
    if (a.nWidth <= 0) return E_FAIL;
    if (!m_nWidth || !a.pData) return S_OK;
    for (int row = 0; row < a.nHeight; ++row)
      for (int col = 0; col < a.nWidth; ++col)
        a.pData[size_t(row) * a.nPitch + col] = m_matte[SourceIndex(a.nLeft + col, a.nTop + row)];
    return S_OK;
  }
  HRESULT Undo(const int& n) override {
    Log("Undo %d", n);
    // All or nothing: asking for more steps than there are applied strokes undoes none. n is known
    // to be positive before it is cast to size_t.
    if (n <= 0 || size_t(n) > m_nApplied) return E_FAIL;
    m_nApplied -= size_t(n);
    return S_OK;
  }
  HRESULT Redo(const int& n) override {
    Log("Redo %d", n);
    // Only strokes cut by no later EndStroke can return. With five stored and three applied, n = 2
    // works and n = 3 is refused.
    if (n <= 0 || m_nApplied + size_t(n) > m_strokes.size()) return E_FAIL;
    m_nApplied += size_t(n);
    return S_OK;
  }
  HRESULT CanUndo(const int&, bool& b) override {
    // A fixed answer, as in CanRedo; the history is not consulted. Undo and Redo check their
    // counts themselves.
    b = true;
    return S_OK;
  }
  HRESULT CanRedo(const int&, bool& b) override {
    b = false;
    return S_OK;
  }
  // From here to the end of the public part the calls are refused without a log entry.
  HRESULT Confirm(KT_ForegroundImage&, KT_AlphaImage&) override { return E_FAIL; }
  HRESULT Confirm(KT_ForegroundSplitImage&, KT_AlphaImage&) override { return E_FAIL; }
  HRESULT Restore(KT_ForegroundImage&, KT_AlphaImage&) override { return E_FAIL; }
  HRESULT Restore(KT_ForegroundSplitImage&, KT_AlphaImage&) override { return E_FAIL; }
  HRESULT InformConfirmOrRestore(const KT_SoftMaskConfirmOrRestore&) override { return E_FAIL; }
  HRESULT GetConfirmProgress(int&) override { return E_FAIL; }
  HRESULT SetNotifyWnd(void*) override { return E_FAIL; }
  HRESULT SetCallbackConfirmCompleteContext(void*) override { return E_FAIL; }
  HRESULT SetCallbackConfirmComplete(void (*)(void*)) override { return E_FAIL; }

 private:
  struct Dab {
    int x, y, r;
  };
  struct Stroke {
    KT_MaskStrokeType kind = 0;
    std::vector<Dab> points;
  };

  // The source pixel under view pixel (x, y), clamped into the source.
  size_t SourceIndex(int x, int y) const {
    // Dividing by the scale leads from view to source: at scale 2, x = 7 gives 3. At scale 0.5, x
    // = 10 gives 20, which a source 16 wide clamps to 15. The clamp needs a width and height of at
    // least 1, so callers test m_nWidth first.
    const int sx = std::clamp(int(x / m_fScale), 0, m_nWidth - 1);
    const int sy = std::clamp(int(y / m_fScale), 0, m_nHeight - 1);
    return size_t(sy) * m_nWidth + sx;
  }

  int m_nWidth = 0, m_nHeight = 0, m_nChannels = 0;
  float m_fScale = 1.0f;
  std::vector<unsigned char> m_source, m_initial, m_matte;
  // The whole history. The first m_nApplied strokes count towards the matte, the rest can be
  // redone, and m_nApplied never exceeds the size.
  std::vector<Stroke> m_strokes;
  size_t m_nApplied = 0;
  Stroke m_current;
};

class FakePost : public IPostProcessing {
 public:
  HRESULT QueryInterface(const VxInterfaceId& iid, void** out) override {
    return Answer<IPostProcessing>(this, iid, IID_POST_PROCESSING, out);
  }
  HRESULT ApplyFeather(const KT_AlphaImage& in, KT_AlphaImage& out, int nRadius) override {
    Log("Post.ApplyFeather(%d,%d,%d,%p;%d,%d,%d,%p;%d)@%p", in.width, in.height, in.stride,
        static_cast<void*>(in.pixels), out.width, out.height, out.stride, static_cast<void*>(out.pixels), nRadius,
        static_cast<void*>(this));
    if (!in.pixels || !out.pixels || in.width != out.width || in.height != out.height) return E_FAIL;
    // Copies row by row because the two masks may have different strides; no feathering is done.
    for (int y = 0; y < in.height; ++y)
      std::memcpy(out.pixels + y * out.stride, in.pixels + y * in.stride, in.width);
    // Must follow the copy, which would otherwise overwrite it. One byte holds the radius modulo
    // 256, so 300 shows as 44.
    out.pixels[0] = static_cast<unsigned char>(nRadius);  // shows the radius the core asked for
    ++m_nCalls;
    return S_OK;
  }
  HRESULT RefineForeground(const KT_Image& image, const KT_AlphaImage& alpha, KT_ForegroundImage& fore) override {
    Log("Post.RefineForeground(%d,%d,%d,%d,%d,%p;%d,%d,%d,%p;%d,%d,%d,%u,%p)@%p", image.width, image.height,
        image.channels, image.stride, image.format, static_cast<void*>(image.pixels), alpha.width, alpha.height,
        alpha.stride, static_cast<void*>(alpha.pixels), fore.nWidth, fore.nHeight, fore.nStride, fore.reserved,
        static_cast<void*>(fore.pData), static_cast<void*>(this));
    // Only checks that the buffers are there; the foreground is left as the caller passed it.
    return image.pixels && alpha.pixels && fore.pData ? S_OK : E_FAIL;
  }
  HRESULT RefineForeground(const KT_SplitImage& image, const KT_AlphaImage& alpha,
                           KT_ForegroundSplitImage& fore) override {
    Log("Post.RefineForegroundPlanar(%d,%d,%d,%u,%p,%p,%p;%d,%d,%d,%p;%d,%d,%d,%u,%p,%p,%p)@%p", image.width,
        image.height, image.stride, image.reserved, static_cast<void*>(image.pRed), static_cast<void*>(image.pGreen),
        static_cast<void*>(image.pBlue), alpha.width, alpha.height, alpha.stride, static_cast<void*>(alpha.pixels),
        fore.nWidth, fore.nHeight, fore.nStride, fore.reserved, static_cast<void*>(fore.pPlanes[0]),
        static_cast<void*>(fore.pPlanes[1]), static_cast<void*>(fore.pPlanes[2]), static_cast<void*>(this));
    // The planar form is logged, then refused even with valid planes.
    return E_FAIL;
  }
  int m_nCalls = 0;
};

}  // namespace

extern "C" {

// Creations less releases: 0 after a test means that each object made was given back.
__attribute__((visibility("default"))) int FakeKelto_Live() { return g_nLive.load(); }

// The next `n` creations answer as a failed allocation.
__attribute__((visibility("default"))) void FakeKelto_RefuseCreates(int n) { g_nRefusals = n; }

// The calls made since the last clear, one a line.
__attribute__((visibility("default"))) const char* FakeKelto_Calls() {
  std::lock_guard<std::mutex> guard(g_logLock);
  // The returned text stays valid until the next call of this function, even if the log is cleared
  // meanwhile.
  g_logCopy = g_log;
  return g_logCopy.c_str();
}
__attribute__((visibility("default"))) void FakeKelto_ClearCalls() {
  std::lock_guard<std::mutex> guard(g_logLock);
  g_log.clear();
}
// Sets one of the smart lasso's settings ("refuse.<call>", "length",
// "square.x", "square.y", "square.size").
__attribute__((visibility("default"))) void FakeKelto_LassoSet(const char* szKey, long long nValue) {
  if (!szKey) return;
  std::lock_guard<std::mutex> guard(g_logLock);
  // Replaces an earlier value. Setting a "refuse." key to 0 lets that call succeed again.
  g_settings[szKey] = nValue;
}
// The calls since the last clear, one a line, as much as fits (NUL-ended),
// but for the objects' creation and release; empties the log. Answers the
// length of what it would copy.
__attribute__((visibility("default"))) int FakeKelto_TakeSoftLog(char* pOut, int nSize) {
  std::string calls;
  {
    std::lock_guard<std::mutex> guard(g_logLock);
    size_t start = 0;
    while (start < g_log.size()) {
      // find answers npos when no line end is left; taking the smaller value then ends the entry
      // at the end of the log.
      const size_t end = std::min(g_log.find('\n', start), g_log.size());
      // 7 and 8 are the lengths of the two prefixes. Those entries carry addresses, which differ
      // between runs.
      if (g_log.compare(start, 7, "Create@") != 0 && g_log.compare(start, 8, "Release@") != 0)
        calls.append(g_log, start, end - start).append("\n");
      start = end + 1;
    }
    // Happens whatever buffer was passed, so a call with a null pOut, made just to learn the
    // length, discards the entries as well.
    g_log.clear();
  }
  const int nLength = static_cast<int>(calls.size());
  if (pOut && nSize > 0) {
    // Leaves room for the NUL. For 25 characters and nSize 10 it copies 9, ends them with a NUL
    // and answers 25, from which the caller can see that the text was cut.
    const int n = std::min(nLength, nSize - 1);
    std::memcpy(pOut, calls.data(), size_t(n));
    pOut[n] = 0;
  }
  return nLength;
}

__attribute__((visibility("default"))) HRESULT CreateKeltoObject(const VxInterfaceId& iid, void** ppObject) {
  if (!ppObject) return E_OUTOFMEMORY;
  *ppObject = nullptr;
  if (IsEqualInterfaceId(iid, IID_MAGIC_SELECTION)) *ppObject = Make<IMagicSelection, FakeMagic>();
  else if (IsEqualInterfaceId(iid, IID_SMART_LASSO)) *ppObject = Make<ISmartLasso, FakeLasso>();
  else if (IsEqualInterfaceId(iid, IID_SOFT_MASKING)) *ppObject = Make<ISoftMasking, FakeSoft>();
  else if (IsEqualInterfaceId(iid, IID_POST_PROCESSING)) *ppObject = Make<IPostProcessing, FakePost>();
  else if (IsEqualInterfaceId(iid, IID_MAGIC_WAND)) *ppObject = Make<IMagicWand, FakeWand>();
  // An unknown identifier, a refusal asked for by the test and a failed allocation all end here
  // with the same code, with *ppObject null and nothing logged.
  if (!*ppObject) return E_OUTOFMEMORY;
  Log("Create@%p", *ppObject);
  ++g_nLive;
  return S_OK;
}

// Unlike the engine, refuses an object it did not make, so that a test
// shows the core handing back a wrong pointer.
__attribute__((visibility("default"))) HRESULT ReleaseKeltoObject(IKeltoBase** ppObject) {
  // Nothing to release counts as success, so releasing twice through the same variable is
  // harmless: the first release sets it to null.
  if (!ppObject || !*ppObject) return S_OK;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Taken off the list before the delete: once the memory is freed, a new object could get the
    // same address, and erasing afterwards would strike out that one. On refusal the caller's
    // pointer is left unchanged.
    if (!g_live.erase(*ppObject)) return E_INVALIDARG;
  }
  Log("Release@%p", static_cast<void*>(*ppObject));
  delete *ppObject;
  *ppObject = nullptr;
  --g_nLive;
  return S_OK;
}

}  // extern "C"
