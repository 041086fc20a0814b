// A stand-in for the drawing plug-in that records what it is handed, one
// line a call, read by FakeDraw_Log (and cleared by FakeDraw_Clear). Every
// call answers S_OK; InitBuffer keeps a zeroed surface for GetBuffer.
// FakeDraw_Hold makes the drawings the module runs without the interpreter
// lock wait at their start until FakeDraw_Let, so that a test knows one is
// inside the plug-in (FakeDraw_AwaitHeld) while it calls from elsewhere.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "draw/GDIDrawHelper.h"
#include "platform/VxExport.h"

namespace {

// Guards the log text and the hold state below, and is the mutex g_holdChanged waits on. It is not
// recursive, so nothing that already holds it may call Log.
std::mutex g_lock;
std::string g_log, g_logCopy;
std::condition_variable g_holdChanged;
bool g_bHold = false;
// Drawings waiting in AwaitLet right now, not a running total: each one takes itself off again
// when it wakes.
int g_nHeld = 0;

void Log(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_log += line;
  g_log += '\n';
}

// Reads exactly 512 ints with no length to check against, so a non-null pointer must reach that
// many.
std::string Points(const int* p) {
  if (!p) return "null";
  std::string out;
  for (int i = 0; i < 512; ++i) out += (i ? "," : "") + std::to_string(p[i]);
  return out;
}

// Reads four bytes; the longest result, 255,255,255,255, is 15 characters and fits the buffer.
std::string Bytes(const unsigned char* p) {
  if (!p) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%u,%u,%u,%u", p[0], p[1], p[2], p[3]);
  return text;
}

class FakeDrawHelper final : public IGDIDrawHelper {
 public:
  // No count is kept: the object lives until DeleteInstance, whatever is added or released.
  HRESULT AddRef() override { return S_OK; }
  HRESULT Release() override { return S_OK; }
  HRESULT InitBuffer(int nWidth, int nHeight, bool bWithBoundary, bool) override {
    // Logged before the size check, so a refused size leaves its line too.
    Log("InitBuffer " + std::to_string(nWidth) + " " + std::to_string(nHeight) + " " +
        std::to_string(bWithBoundary));
    // Sides outside 1 to 4096 answer E_FAIL and leave the previous surface as it was.
    if (nWidth <= 0 || nHeight <= 0 || nWidth > 4096 || nHeight > 4096) return E_FAIL;
    // Four bytes a pixel, so 300 by 110 gives 132000. The assignment may move the storage, which
    // ends the use of a pointer taken earlier from GetBuffer.
    m_surface.assign(size_t(nWidth) * size_t(nHeight) * 4, 0);
    return S_OK;
  }
  // Lends the object's own memory without logging the call; before a successful InitBuffer the
  // answer is still S_OK, with null and 0.
  HRESULT GetBuffer(char*& pData, int& nSize) override {
    pData = m_surface.empty() ? nullptr : m_surface.data();
    nSize = int(m_surface.size());
    return S_OK;
  }
  HRESULT GetBoundaryBuffer(char*& pData, int& nSize) override {
    pData = nullptr;
    nSize = 0;
    return S_OK;
  }
  // Only logged: the surface stays and GetBuffer goes on handing it out.
  HRESULT ReleaseBuffer() override { return Named("ReleaseBuffer"); }
  HRESULT DrawHistogramGraphRGB(int* pRed, int* pGreen, int* pBlue, int nMaxRed, int nMaxGreen, int nMaxBlue,
                                int nBinCount, int nMaxAll, bool bSeparateMaxima) override {
    // The wait comes before the arrays are read and the line is logged, so a held drawing shows
    // nothing in the log yet and its caller must keep the arrays alive until the hold ends.
    AwaitLet();
    std::string line = "DrawHistogramGraphRGB max " + std::to_string(nMaxRed) + " " + std::to_string(nMaxGreen) +
                       " " + std::to_string(nMaxBlue) + " bins " + std::to_string(nBinCount) + " all " +
                       std::to_string(nMaxAll) + " separate " + std::to_string(bSeparateMaxima);
    // A null channel leaves a bare bar, which keeps the three groups in their places; at most 256
    // bins are read, even for a larger nBinCount.
    for (const int* channel : {pRed, pGreen, pBlue}) {
      line += " |";
      for (int bin = 0; channel && bin < nBinCount && bin < 256; ++bin) line += " " + std::to_string(channel[bin]);
    }
    Log(line);
    return S_OK;
  }
  HRESULT DrawEllipse(int, int, int, int, int, int) override { return Named("DrawEllipse"); }
  HRESULT DrawRedEyeCursor(int, int, int, int) override { return Named("DrawRedEyeCursor"); }
  HRESULT DrawBrushCursor(int, int, int, int, int, int, int, int, const wchar_t*, int nShape) override {
    return Named("DrawBrushCursor " + std::to_string(nShape));
  }
  HRESULT DrawSpotRemovalCursor(int, int, int, int) override { return Named("DrawSpotRemovalCursor"); }
  HRESULT DrawSpotRemovalEllipse(float, float, float, float, unsigned int, int, bool, bool) override {
    return Named("DrawSpotRemovalEllipse");
  }
  HRESULT DrawArrow(int nX, int nY, int nSize, unsigned int uColor) override {
    char text[96];
    std::snprintf(text, sizeof text, "DrawArrow %d %d %d 0x%08X", nX, nY, nSize, uColor);
    return Named(text);
  }
  HRESULT DrawToneCurve(int* pCurve, int* pUpper, int* pLower, bool bFillBetween) override {
    return Named("DrawToneCurve " + std::to_string(bFillBetween) + " " + Points(pCurve) + " " + Points(pUpper) +
                 " " + Points(pLower));
  }
  HRESULT SetToneCurveColor(unsigned char* pColor) override { return Named("SetToneCurveColor " + Bytes(pColor)); }
  HRESULT SetHistogramColor(unsigned char* pForeground, unsigned char* pBackground) override {
    return Named("SetHistogramColor " + Bytes(pForeground) + " " + Bytes(pBackground));
  }
  HRESULT CleanDrawGraph() override { return Named("CleanDrawGraph"); }
  HRESULT UpdateIrregularLine(int*, bool*, int nPointCount, double, double) override {
    AwaitLet();
    return Named("UpdateIrregularLine " + std::to_string(nPointCount));
  }
  HRESULT ConnectPointsWithLine(int*, int nPointCount) override {
    AwaitLet();
    return Named("ConnectPointsWithLine " + std::to_string(nPointCount));
  }
  HRESULT UpdateSelectionMask(VxGDI_STRUCT::tagSelectionLine* pRuns, unsigned int* pRunCount,
                              tagMaskPara* pParameters) override {
    AwaitLet();
    // The run count is logged as it came in; neither it nor the runs are written.
    std::string line = std::string("UpdateSelectionMask runs ") + (pRuns ? "set" : "null") + " count " +
                       (pRunCount ? std::to_string(*pRunCount) : "null");
    if (pParameters)
      line += " notify " + std::to_string(pParameters->bNotify) + " image " +
              std::to_string(pParameters->nImageWidth) + " " + std::to_string(pParameters->nImageHeight);
    return Named(line);
  }
  HRESULT SetIrregularLineStyle(bool bDashed, unsigned char* pColor, bool bInvertMask) override {
    return Named("SetIrregularLineStyle " + std::to_string(bDashed) + " " + Bytes(pColor) + " " +
                 std::to_string(bInvertMask));
  }
  HRESULT AddIrregularLineBGImgShift() override { return Named("AddIrregularLineBGImgShift"); }
  HRESULT SaveGraphToImage(const wchar_t*, const wchar_t*) override { return Named("SaveGraphToImage"); }
  HRESULT SaveCGContextToImage(vximageio::ContextRef*, const wchar_t*, const wchar_t*) override {
    return Named("SaveCGContextToImage");
  }
  HRESULT BackDoor(long nCode, void* pValue) override {
    // A non-null value is read as an int whatever the code, so it must point to one.
    return Named("BackDoor " + std::to_string(nCode) + " " +
                 (pValue ? std::to_string(*static_cast<int*>(pValue)) : std::string("null")));
  }

 private:
  static HRESULT Named(const std::string& line) {
    Log(line);
    return S_OK;
  }
  // Waits while a hold is on; the object is still this plug-in's when the
  // wait ends (the count is its own).
  void AwaitLet() {
    // A unique_lock, because the wait has to release g_lock: Log and the FakeDraw functions keep
    // working while a drawing is held.
    std::unique_lock<std::mutex> hold(g_lock);
    if (!g_bHold) return;
    ++g_nHeld;
    // Wakes FakeDraw_AwaitHeld. Both directions share one condition variable, so notify_one could
    // wake the wrong kind of waiter.
    g_holdChanged.notify_all();
    g_holdChanged.wait(hold, [] { return !g_bHold; });
    --g_nHeld;
    // Written to the object after the wait, so the object must outlive a held drawing.
    ++m_nWaits;
  }
  std::vector<char> m_surface;
  int m_nWaits = 0;
};

}  // namespace

extern "C" {

// The pointer is stored as IGDIDrawHelper, and DeleteInstance casts back through the same type.
VX_EXPORT int32_t CreateInstance(void** instance) {
  if (!instance) return E_POINTER;
  *instance = static_cast<IGDIDrawHelper*>(new (std::nothrow) FakeDrawHelper());
  return *instance ? S_OK : E_OUTOFMEMORY;
}

VX_EXPORT void* QueryInterface(const char* name, void* instance) {
  return name && instance && std::string(name) == "IGDIDrawHelper" ? instance : nullptr;
}

// Clears the caller's pointer, so a second call with it answers E_POINTER instead of deleting
// twice.
VX_EXPORT int32_t DeleteInstance(void** instance) {
  if (!instance || !*instance) return E_POINTER;
  delete static_cast<FakeDrawHelper*>(static_cast<IGDIDrawHelper*>(*instance));
  *instance = nullptr;
  return S_OK;
}

VX_EXPORT const char* FakeDraw_Log() {
  std::lock_guard<std::mutex> hold(g_lock);
  // The copy keeps the returned text valid through later logging and FakeDraw_Clear, until the
  // next FakeDraw_Log replaces it.
  g_logCopy = g_log;
  return g_logCopy.c_str();
}

VX_EXPORT void FakeDraw_Clear() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_log.clear();
}

// Holds only drawings that reach AwaitLet from now on; one already past it runs to its end.
VX_EXPORT void FakeDraw_Hold() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_bHold = true;
}

// 1 once a drawing waits in the hold, 0 when none has come within `seconds`.
VX_EXPORT int FakeDraw_AwaitHeld(int seconds) {
  std::unique_lock<std::mutex> hold(g_lock);
  // The condition is tested before waiting, so a drawing already held answers 1 at once.
  return g_holdChanged.wait_for(hold, std::chrono::seconds(seconds), [] { return g_nHeld > 0; }) ? 1 : 0;
}

// Releases every held drawing. Each lowers g_nHeld only once it has g_lock again, so the count can
// stay above 0 for a moment after this returns.
VX_EXPORT void FakeDraw_Let() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_bHold = false;
  g_holdChanged.notify_all();
}

}  // extern "C"
