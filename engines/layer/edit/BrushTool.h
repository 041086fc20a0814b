// The brush tool: a brush's pattern, the strokes drawn with it dab by dab
// through the blend tool, and whole strokes drawn into an object buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>

#include "layer/base/LayerWorkerPool.h"
#include "layer/blend/BlendTool.h"
#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CBrushTool : public CBaseEffect {
 public:
  // One dab's pattern (cells nChannelNumber apart, rows nStride apart) and
  // its colour; A is the alpha cap.
  struct BrushPatternParam {
    BufferData bufPattern;
    Color crBrush;
  };

  static constexpr int kCurveEntries = 256;
  // Normalised distance 0 to 255 to coverage (brush and pen; airbrush).
  static const unsigned char m_BrushCurveMapping[];
  static const unsigned char m_AirBrushCurveMapping[];

  CBrushTool(LayerWorkerPool* pool, CBlendTool* blend);
  ~CBrushTool() override;
  CBrushTool(const CBrushTool&) = delete;
  CBrushTool& operator=(const CBrushTool&) = delete;

  // Records whether c is 1; the brush has no vector path of its own. S_OK.
  HRESULT EnableSSE4(signed char c);
  // Stores the brush and its derived state: S_OK.
  HRESULT SetBrushParam(BrushParam* param);
  // Sets and returns the pattern size of a brush size and hardness.
  int QueryBrushPatterSize(int& nPatternSize, int nBrushSize, int nHardness);
  // A live stroke is its caller's (the thread whose BeginStroke began it):
  // another thread's Draw or EndStroke is refused with E_FAIL, the busy
  // answer, touching nothing, and so is its BeginStroke until the owner's
  // EndStroke (or its next BeginStroke). The engine takes calls from more
  // than one caller, answering busy while one is inside; the stroke's
  // target, saved copy and point list live in the tool between calls, so a
  // second caller's BeginStroke would retarget the first caller's stroke
  // and its next Draw would paint into the other caller's layer. Brush
  // settings changed during a stroke apply from the next dab on: the
  // pattern is rebuilt before it.
  //
  // S_OK; E_INVALIDARG for unusable buffers; E_NOTIMPL for layers other
  // than 8-bit BGRA; E_OUTOFMEMORY; E_FAIL while another thread's stroke
  // is open.
  HRESULT BeginStroke(BufferData* target, BufferData* mask, Point pt);
  // S_FALSE when nothing was drawn, else the blend tool's result; E_FAIL
  // without a begun stroke or for a stroke another thread began;
  // E_OUTOFMEMORY when a changed brush's pattern cannot be had.
  HRESULT Draw(Point pt, signed char bForce);
  // One dab centred at (x, y) into the stroke layer: S_OK.
  HRESULT DrawMask(int x, int y);
  // S_OK or E_OUTOFMEMORY; E_FAIL for a stroke another thread began.
  HRESULT EndStroke(Point*& pPoints, int& nCount);
  // S_OK; E_INVALIDARG for a null record or one without points.
  HRESULT GetBoundingBox(Rect& box, StrokeParam* param);
  // S_OK, E_INVALIDARG or E_OUTOFMEMORY.
  HRESULT DrawObject(BufferData* buffer, Point origin, StrokeParam* param);
  // DrawObject's cells [part.left, part.right) x [part.top, part.bottom) of
  // an object whose top-left pixel lies at origin, into a buffer whose
  // pixel (0, 0) is the part's top-left cell: the same bytes there, with
  // the work of the dabs that reach the part alone. The same answers.
  HRESULT DrawObjectPart(BufferData* buffer, Point origin, const Rect& part, StrokeParam* param);
  // BLEND_MODE_CLEAR for an erasing brush, else the brush's mode.
  BLEND_MODE GetBlendMode() const;

  // The pattern of the current brush: S_OK or E_OUTOFMEMORY.
  HRESULT UpdateBrushPattern();
  // The pattern dissolved into the scratch pattern.
  HRESULT ApplyDissolvePattern(int opacity, const DissolveParam& param, bool restart);
  // One dab with its top-left at dab - origin - D / 2 of the object: S_OK,
  // S_FALSE when that corner lies left of or above the object.
  HRESULT DrawBrushPatternOnObjectBuffer(BufferData& object, Point origin, const BrushPatternParam& pattern,
                                         Point dab);

  int PatternSizeForTest() const { return m_nPatternSize; }
  float HardRadiusForTest() const { return m_fHardRadius; }
  int SpacingForTest() const { return m_nSpacing; }
  int AlphaCapForTest() const { return m_nAlphaCap; }
  const unsigned char* PatternForTest() const { return m_pPattern; }
  const unsigned char* StrokeLayerForTest() const { return m_pStrokeLayer; }
  Rect DirtyRectForTest() const { return m_rectDirty; }
  bool SSE4ForTest() const { return m_bSSE4; }

 private:
  bool Dissolving() const { return m_enBlendMode == BLEND_MODE_DISSOLVE; }
  // Whether the live stroke is another thread's.
  bool OthersStroke() const { return m_bStrokeReady && m_stroker != std::this_thread::get_id(); }
  // The pattern of the current settings, and in dissolve mode the scratch
  // pattern for it: S_OK or E_OUTOFMEMORY.
  HRESULT PatternForDabs();
  HRESULT PrepareScratchPattern();
  HRESULT AppendPoint(Point pt);
  HRESULT StampLive(Point pt, bool restart);
  BrushPatternParam CurrentPattern() const;
  // Where a dab's D x D cells start in the object (col, row), and whether
  // any lies in the part (none when the start is left of or above the
  // object: the dab is skipped).
  bool DabReachesPart(Point origin, Point dab, const Rect& part, int64_t& col, int64_t& row) const;
  // DrawBrushPatternOnObjectBuffer's cells that lie in the part.
  void StampPart(BufferData& buffer, const BrushPatternParam& pattern, int64_t col, int64_t row, const Rect& part);
  void FreeWorkingBuffers();

  LayerWorkerPool* m_pThreadPool;
  CBlendTool* m_pBlendTool;
  bool m_bSSE4 = false;

  // The brush and what it gives.
  BrushParam m_BrushParam;
  bool m_bErase = false;
  int m_nBrushType = BRUSH_TYPE_BRUSH;
  BLEND_MODE m_enBlendMode = BLEND_MODE_NORMAL;
  int m_nAlphaCap = 0;
  int m_nDissolveOpacity = 100;
  int m_nHardness = 0;
  int m_nPatternSize = 0;
  float m_fHardRadius = 0;
  int m_nSpacing = 1;
  bool m_bPatternDirty = true;

  // The pattern and its dissolved copy, D x D bytes each.
  unsigned char* m_pPattern = nullptr;
  size_t m_nPatternCapacity = 0;
  unsigned char* m_pScratchPattern = nullptr;
  size_t m_nScratchCapacity = 0;
  int m_nPixelBytes = 4;
  int m_nPatternPitch = 0;

  // The live stroke, its caller, and whether that caller's EndStroke is
  // still to come.
  bool m_bStrokeReady = false;
  std::thread::id m_stroker;
  bool m_bStrokeOpen = false;
  int m_nLastFormat = PIXEL_BGRA32;
  unsigned char* m_pTarget = nullptr;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nStride = 0;
  Rect m_rectClip;
  const unsigned char* m_pMask = nullptr;
  int m_nMaskStride = 0;
  int m_nMaskWidth = 0;
  int m_nMaskHeight = 0;
  Point m_ptMaskOrigin;
  Rect m_rectDirty;
  unsigned char* m_pStrokeLayer = nullptr;
  unsigned char* m_pSavedLayer = nullptr;
  uint64_t m_nWorkingPixels = 0;

  Point* m_pPoints = nullptr;
  size_t m_nPointCount = 0;
  size_t m_nPointCapacity = 0;
  Point* m_pOutput = nullptr;
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
