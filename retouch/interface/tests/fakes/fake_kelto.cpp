// A selection engine stand-in: small objects whose answers show what the
// retouch core handed them, and a counter of objects alive.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "retouch/loaders/KeltoInterfaces.h"

namespace {

std::atomic<int> g_nLive{0};
std::mutex g_lock;
std::set<IKeltoBase*> g_live;

template <class I, class T>
void* Make() {
  T* p = new (std::nothrow) T;
  if (!p) return nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  g_live.insert(static_cast<I*>(p));
  return static_cast<I*>(p);
}

// Each fake answers its own identifier with its primary interface.
template <class I>
HRESULT Answer(I* self, const VxInterfaceId& iid, const VxInterfaceId& own, void** out) {
  if (!out) return E_FAIL;
  *out = IsEqualInterfaceId(iid, own) ? self : nullptr;
  return *out ? S_OK : E_FAIL;
}

void Paint(KT_AlphaImage& mask, int x, int y, int r, unsigned char value) {
  for (int row = std::max(0, y - r); row <= std::min(mask.height - 1, y + r); ++row)
    for (int col = std::max(0, x - r); col <= std::min(mask.width - 1, x + r); ++col)
      if ((row - y) * (row - y) + (col - x) * (col - x) <= r * r) mask.pixels[row * mask.stride + col] = value;
}

// The soft masking's call log, one line a call.
std::string g_softLog;

__attribute__((format(printf, 1, 2))) void Log(const char* szFormat, ...) {
  char line[256];
  va_list args;
  va_start(args, szFormat);
  std::vsnprintf(line, sizeof(line), szFormat, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(g_lock);
  g_softLog += line;
  g_softLog += '\n';
}

class FakeMagic : public IMagicSelection {
 public:
  HRESULT QueryInterface(const VxInterfaceId& iid, void** out) override {
    return Answer<IMagicSelection>(this, iid, IID_MAGIC_SELECTION, out);
  }
  HRESULT Initialize(const KT_Image& image, bool) override {
    if (!image.pixels || image.width <= 0 || image.height <= 0) return E_FAIL;
    m_nWidth = image.width;
    m_nHeight = image.height;
    return S_OK;
  }
  HRESULT Initialize(const KT_SplitImage&) override { return E_FAIL; }
  HRESULT Uninitialize() override {
    m_nWidth = m_nHeight = 0;
    return S_OK;
  }
  HRESULT MagicSelect(const SelectionStroke& s, KT_AlphaImage& mask, bool& bUpdated) override {
    bUpdated = false;
    if (!m_nWidth || s.nX < 0 || s.nY < 0 || s.nX >= m_nWidth || s.nY >= m_nHeight || s.nRadius < 0) return E_FAIL;
    if (mask.width != m_nWidth || mask.height != m_nHeight) return E_FAIL;
    Paint(mask, s.nX, s.nY, s.nRadius, s.bForeground ? 255 : 0);
    bUpdated = true;
    ++m_nStrokes;
    return S_OK;
  }
  HRESULT ClearStrokeHistory() override {
    if (!m_nWidth) return E_FAIL;
    m_nStrokes = 0;
    return S_OK;
  }
  HRESULT GetCurrentTimeStamp(int64_t& t) override {
    m_lClock += 100;
    t = m_lClock;
    return S_OK;
  }
  HRESULT Undo(int n) override { return n <= 0 || !m_nWidth ? E_FAIL : S_OK; }
  HRESULT Redo(int n) override { return n <= 0 || !m_nWidth ? E_FAIL : S_OK; }
  HRESULT UpdateAlphaImage(KT_AlphaImage& mask, const SelectionStroke* p, int nRecorded, int nTotal) override {
    if (nRecorded < 0 || nTotal < nRecorded || mask.width != m_nWidth || mask.height != m_nHeight) return E_FAIL;
    for (int i = nRecorded; i < nTotal; ++i) Paint(mask, p[i].nX, p[i].nY, p[i].nRadius, p[i].bForeground ? 255 : 0);
    return S_OK;
  }

 private:
  int m_nWidth = 0, m_nHeight = 0, m_nStrokes = 0;
  int64_t m_lClock = 0;
};

class FakeLasso : public ISmartLasso {
 public:
  HRESULT QueryInterface(const VxInterfaceId& iid, void** out) override {
    return Answer<ISmartLasso>(this, iid, IID_SMART_LASSO, out);
  }
  HRESULT Initialize(const KT_Image& image, bool) override { return image.pixels ? S_OK : E_FAIL; }
  HRESULT Initialize(const KT_SplitImage&) override { return E_FAIL; }
  HRESULT Uninitialize() override { return S_OK; }
  HRESULT GetCurrentTimeStamp(int64_t& t) override {
    t = 7;
    return S_OK;
  }
  HRESULT StartSelection(const KT_Point& p) override {
    m_points.assign(1, p);
    return S_OK;
  }
  HRESULT ComputeBoundaryToCursor(const KT_Point&, int, float, const int64_t& t, const uint32_t& f) override {
    m_lLastTime = t;
    m_nLastFlags = f;
    return S_OK;
  }
  HRESULT AddEndControlPoint(const KT_Point& p) override {
    m_points.push_back(p);
    return S_OK;
  }
  HRESULT DeleteEndControlPoint(KT_Point& dst, const KT_Point&) override {
    if (m_points.size() < 2) {
      dst.x = -5;
      dst.y = -6;
      return E_FAIL;
    }
    m_points.pop_back();
    dst = m_points.back();
    return S_OK;
  }
  HRESULT GetEditPointFromCursor(bool& bFound, KT_Lasso_Point& out, const KT_Point& c, float) override {
    bFound = true;
    out.x = c.x + 1;
    out.y = c.y + 1;
    out.isControlPoint = true;
    return S_OK;
  }
  HRESULT InsertControlPointToBoundary(const KT_Point&) override { return S_OK; }
  HRESULT DeleteControlPoint(const KT_Point&) override { return S_OK; }
  HRESULT StartMoveControl(const KT_Point&) override { return S_OK; }
  HRESULT SetMoveDestination(const KT_Point&, const int64_t& t, const uint32_t& f) override {
    m_lLastTime = t;
    m_nLastFlags = f;
    return S_OK;
  }
  HRESULT EndMoveControl() override { return S_OK; }
  HRESULT GetBoundaryLength(int& n) override {
    n = static_cast<int>(m_points.size());
    return S_OK;
  }
  HRESULT GetBoundary(KT_Lasso_Point* p) override {
    for (size_t i = 0; i < m_points.size(); ++i) {
      p[i].x = m_points[i].x;
      p[i].y = m_points[i].y;
      p[i].isControlPoint = i == 0;
    }
    return S_OK;
  }
  HRESULT CloseBoundary() override {
    m_bClosed = true;
    return S_OK;
  }
  HRESULT IsClosed(bool& b) override {
    b = m_bClosed;
    return S_OK;
  }
  HRESULT ClearSelection() override {
    m_points.clear();
    m_bClosed = false;
    return S_OK;
  }
  HRESULT EndSelection(KT_AlphaImage& mask) override {
    if (!m_bClosed || !mask.pixels) return E_FAIL;
    for (int y = 0; y < mask.height; ++y) std::memset(mask.pixels + y * mask.stride, 255, mask.width);
    return S_OK;
  }

  int64_t m_lLastTime = 0;
  unsigned m_nLastFlags = 0;

 private:
  std::vector<KT_Point> m_points;
  bool m_bClosed = false;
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
    if (!image.pixels || !alpha.pixels || image.width <= 0 || image.height <= 0) return E_FAIL;
    if (alpha.width != image.width || alpha.height != image.height || image.channels < 3) return E_FAIL;
    m_nWidth = image.width;
    m_nHeight = image.height;
    m_nChannels = image.channels;
    m_source.resize(size_t(m_nWidth) * m_nHeight * m_nChannels);
    m_initial.resize(size_t(m_nWidth) * m_nHeight);
    for (int y = 0; y < m_nHeight; ++y) {
      std::memcpy(&m_source[size_t(y) * m_nWidth * m_nChannels], image.pixels + size_t(y) * image.stride,
                  size_t(m_nWidth) * m_nChannels);
      std::memcpy(&m_initial[size_t(y) * m_nWidth], alpha.pixels + size_t(y) * alpha.stride, size_t(m_nWidth));
    }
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
    m_current = Stroke{e, {}};
    return S_OK;
  }
  HRESULT UpdateStroke(int x, int y, int r) override {
    Log("UpdateStroke %d %d %d", x, y, r);
    m_current.points.push_back({x, y, r});
    return S_OK;
  }
  HRESULT EndStroke() override {
    Log("EndStroke");
    m_strokes.resize(m_nApplied);
    m_strokes.push_back(m_current);
    m_nApplied = m_strokes.size();
    m_current = Stroke();
    return S_OK;
  }
  HRESULT Run(const float& fScale, const int& x, const int& y, const int& w, const int& h) override {
    Log("Run %g %d %d %d %d", fScale, x, y, w, h);
    if (!m_nWidth || fScale <= 0) return E_FAIL;
    m_fScale = fScale;
    m_matte = m_initial;
    KT_AlphaImage whole;
    whole.width = whole.stride = m_nWidth;
    whole.height = m_nHeight;
    whole.pixels = m_matte.data();
    for (size_t i = 0; i < m_nApplied; ++i)
      for (const Dab& d : m_strokes[i].points)
        Paint(whole, d.x, d.y, d.r, m_strokes[i].kind == 0 || m_strokes[i].kind == 2 ? 255 : 0);
    return S_OK;
  }
  HRESULT GetViewCurrentOneStrokeMask(KT_StrokeMaskROIImage& m) override {
    Log("StrokeMask %d %d %d %d %d %d %d", m.nViewWidth, m.nViewHeight, m.nLeft, m.nTop, m.nWidth, m.nHeight,
        m.nPitch);
    if (!m.pData) return E_FAIL;
    const double sx = m_nWidth ? double(m.nViewWidth) / m_nWidth : 1.0;
    const double sy = m_nHeight ? double(m.nViewHeight) / m_nHeight : 1.0;
    for (const Dab& d : m_current.points) {
      const double cx = d.x * sx - m.nLeft, cy = d.y * sy - m.nTop, r = d.r * sx;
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
        std::memcpy(p, &m_source[i * m_nChannels], 3);
        p[3] = m_matte[i];
      }
    return S_OK;
  }
  HRESULT GetAlphaMattingMask(KT_AlphaROIImage& a) override {
    Log("Matte %d %d %d %d %d", a.nLeft, a.nTop, a.nWidth, a.nHeight, a.nPitch);
    if (a.nWidth <= 0) return E_FAIL;
    if (!m_nWidth || !a.pData) return S_OK;
    for (int row = 0; row < a.nHeight; ++row)
      for (int col = 0; col < a.nWidth; ++col)
        a.pData[size_t(row) * a.nPitch + col] = m_matte[SourceIndex(a.nLeft + col, a.nTop + row)];
    return S_OK;
  }
  HRESULT Undo(const int& n) override {
    Log("Undo %d", n);
    if (n <= 0 || size_t(n) > m_nApplied) return E_FAIL;
    m_nApplied -= size_t(n);
    return S_OK;
  }
  HRESULT Redo(const int& n) override {
    Log("Redo %d", n);
    if (n <= 0 || m_nApplied + size_t(n) > m_strokes.size()) return E_FAIL;
    m_nApplied += size_t(n);
    return S_OK;
  }
  HRESULT CanUndo(const int&, bool& b) override {
    b = true;
    return S_OK;
  }
  HRESULT CanRedo(const int&, bool& b) override {
    b = false;
    return S_OK;
  }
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
    const int sx = std::clamp(int(x / m_fScale), 0, m_nWidth - 1);
    const int sy = std::clamp(int(y / m_fScale), 0, m_nHeight - 1);
    return size_t(sy) * m_nWidth + sx;
  }

  int m_nWidth = 0, m_nHeight = 0, m_nChannels = 0;
  float m_fScale = 1.0f;
  std::vector<unsigned char> m_source, m_initial, m_matte;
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
    if (!in.pixels || !out.pixels || in.width != out.width || in.height != out.height) return E_FAIL;
    for (int y = 0; y < in.height; ++y)
      std::memcpy(out.pixels + y * out.stride, in.pixels + y * in.stride, in.width);
    out.pixels[0] = static_cast<unsigned char>(nRadius);  // shows the radius the core asked for
    ++m_nCalls;
    return S_OK;
  }
  HRESULT RefineForeground(const KT_Image& image, const KT_AlphaImage& alpha, KT_ForegroundImage& fore) override {
    return image.pixels && alpha.pixels && fore.pData ? S_OK : E_FAIL;
  }
  HRESULT RefineForeground(const KT_SplitImage&, const KT_AlphaImage&, KT_ForegroundSplitImage&) override {
    return E_FAIL;
  }
  int m_nCalls = 0;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int FakeKelto_Live() { return g_nLive.load(); }

// Copies the soft masking's log (as much as fits, NUL-ended) and empties
// it; the log's full length.
__attribute__((visibility("default"))) int FakeKelto_TakeSoftLog(char* pOut, int nSize) {
  std::lock_guard<std::mutex> guard(g_lock);
  const int nLength = static_cast<int>(g_softLog.size());
  if (pOut && nSize > 0) {
    const int n = std::min(nLength, nSize - 1);
    std::memcpy(pOut, g_softLog.data(), size_t(n));
    pOut[n] = 0;
  }
  g_softLog.clear();
  return nLength;
}

__attribute__((visibility("default"))) HRESULT CreateKeltoObject(const VxInterfaceId& iid, void** ppObject) {
  if (!ppObject) return E_OUTOFMEMORY;
  *ppObject = nullptr;
  if (IsEqualInterfaceId(iid, IID_MAGIC_SELECTION)) *ppObject = Make<IMagicSelection, FakeMagic>();
  else if (IsEqualInterfaceId(iid, IID_SMART_LASSO)) *ppObject = Make<ISmartLasso, FakeLasso>();
  else if (IsEqualInterfaceId(iid, IID_SOFT_MASKING)) *ppObject = Make<ISoftMasking, FakeSoft>();
  else if (IsEqualInterfaceId(iid, IID_POST_PROCESSING)) *ppObject = Make<IPostProcessing, FakePost>();
  if (!*ppObject) return E_OUTOFMEMORY;
  ++g_nLive;
  return S_OK;
}

// Unlike the engine, refuses an object it did not make, so that a test
// shows the core handing back a wrong pointer.
__attribute__((visibility("default"))) HRESULT ReleaseKeltoObject(IKeltoBase** ppObject) {
  if (!ppObject || !*ppObject) return S_OK;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_live.erase(*ppObject)) return E_INVALIDARG;
  }
  delete *ppObject;
  *ppObject = nullptr;
  --g_nLive;
  return S_OK;
}

}  // extern "C"
