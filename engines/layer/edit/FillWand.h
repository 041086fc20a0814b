// The fill tool's magic wand: the pixels within a tolerance of the drop
// point's colour (optionally only the 4-connected region around it), with
// optional edge marks, written as a BGRA image of the fill colour. Its
// passes run in row bands on the engine's pool, portable or SSE4.1, with
// the same bytes.
#pragma once

#include <cstdint>

#include "layer/base/LayerWorkerPool.h"
#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

struct MagicWandPoint {
  int x = 0;
  int y = 0;
};

struct MagicWandRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class MagicWand {
 public:
  // Task kinds of one pass.
  enum : int { kTaskBuildMask = 1, kTaskKeepConnected = 2, kTaskMarkEdges = 3, kTaskWriteImage = 4 };
  static constexpr int kMaxThreads = 8;

  explicit MagicWand(LayerWorkerPool* pool);
  virtual ~MagicWand();
  MagicWand(const MagicWand&) = delete;
  MagicWand& operator=(const MagicWand&) = delete;

  // Whether a source is 8-bit BGRA with pixels (4 bytes a pixel, rows
  // holding them), as Initialize takes it.
  static bool Accepts(const BufferData& src);
  // E_FAIL for a source that is not 8-bit BGRA with pixels (4 bytes a
  // pixel); E_OUTOFMEMORY when the work mask cannot be had.
  virtual HRESULT Initialize(const BufferData& src);
  virtual HRESULT Uninitialize();
  // E_FAIL when not initialised, for an output without pixels, of another
  // size, not four-channel or with rows shorter than 4 x width, a drop point
  // outside the image or a tolerance outside 0 to 1; else the passes' result.
  virtual HRESULT Apply(BufferData& out, int x, int y, float fTolerance, unsigned char bContinuous,
                        unsigned char bAntiAliasing, uint32_t color);
  virtual HRESULT GetMagicWandMask(unsigned char* pMask, int nPitch, int nRows, const BufferData& src,
                                   const MagicWandPoint& drop, float fTolerance, const MagicWandRect& band);
  virtual HRESULT FindContinuousArea(unsigned char* pMask, int nPitch, int nRows, const MagicWandPoint& drop);
  virtual HRESULT ExtractContinuousMask(unsigned char* pMask, int nPitch, int nRows, const MagicWandRect& band);
  virtual HRESULT ApplyAntiAliasingToMask(unsigned char* pMask, int nPitch, int nRows, const MagicWandRect& band);
  virtual HRESULT CvtAlphaMaskToBGRAImage(BufferData& out, uint32_t color, const unsigned char* pMask, int nPitch,
                                          int nRows, const MagicWandRect& band);
  virtual HRESULT Apply_SIMD(BufferData& out, int x, int y, float fTolerance, unsigned char bContinuous,
                             unsigned char bAntiAliasing, uint32_t color);
  virtual HRESULT GetMagicWandMask_SIMD(unsigned char* pMask, int nPitch, int nRows, const BufferData& src,
                                        const MagicWandPoint& drop, float fTolerance, const MagicWandRect& band);
  virtual HRESULT ExtractContinuousMask_SIMD(unsigned char* pMask, int nPitch, int nRows,
                                             const MagicWandRect& band);
  virtual HRESULT ApplyAntiAliasingToMask_SIMD(unsigned char* pMask, int nPitch, int nRows,
                                               const MagicWandRect& band);
  // Band i of m of rect: floor(height / m) rows each, the last the rest.
  virtual HRESULT GetBlockRect_H(MagicWandRect& band, const MagicWandRect& rect, int i, int m);

  void SetSSE4(unsigned char c) { m_bSSE4 = c; }
  bool IsInitialized() const { return m_bInitialized != 0; }
  const unsigned char* Mask() const { return m_pMask; }
  int Pitch() const { return m_nPitch; }
  int Rows() const { return m_nRows; }

 private:
  struct TaskParam {
    int nKind = 0;
    int nIndex = 0;
    MagicWandRect band;
    MagicWand* pWand = nullptr;
    BufferData out;
    MagicWandPoint drop;
    float fTolerance = 0;
    uint32_t color = 0;
    unsigned char bContinuous = 0;
    unsigned char bAntiAliasing = 0;
  };

  static void RunThread_Apply(void* record, int* result);
  static void RunThread_Apply_SIMD(void* record, int* result);
  // One task kind on every band; the last negative result.
  HRESULT RunThread(int kind, void (*band)(void*, int*));
  HRESULT RunPasses(BufferData& out, int x, int y, float fTolerance, unsigned char bContinuous,
                    unsigned char bAntiAliasing, uint32_t color, bool simd);

  unsigned char m_bInitialized = 0;
  unsigned char m_bSSE4 = 0;
  BufferData m_src;
  unsigned char* m_pMask = nullptr;
  int m_nPitch = 0;
  int m_nRows = 0;
  LayerWorkerPool* m_pThreadPool = nullptr;
  int m_nThreadCount = 1;
  TaskParam m_tasks[kMaxThreads];
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
