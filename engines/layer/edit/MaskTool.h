// The mask tool: feathering, merging and inverting selection masks, the
// bounding box of a mask's selected area, and a mask applied to a layer's
// alpha. Merge, Inverse and ApplyMask cut their region into at most eight
// column bands over the pool, one task slot a band; small regions, and a
// tool without a pool, run in one block on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "layer/base/TaskSlots.h"
#include "layer/base/LayerWorkerPool.h"
#include "layer/blend/BlendTool.h"
#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CMaskTool : public CBaseEffect {
 public:
  static constexpr int kMaxTasks = 8;

  // A merge task: copies of both masks, each rectROI narrowed to the task's
  // band, and the request with the task's own rectBlock.
  struct MERGE_PARAM {
    CMaskTool* pTool = nullptr;
    BufferData bufSrc;
    BufferData bufDst;
    SelectionMergeParam prmMerge{MERGE_ADD, {}, {}};
    ~MERGE_PARAM() { pTool = nullptr; }
  };
  // An inversion task: a copy of the mask, its rectROI the task's band.
  struct INVERSE_PARAM {
    CMaskTool* pTool = nullptr;
    BufferData bufMask;
    ~INVERSE_PARAM() { pTool = nullptr; }
  };
  // A mask-application task; rectBlock is in mask coordinates.
  struct APPLYMASK_PARAM {
    CMaskTool* pTool = nullptr;
    BufferData bufObject;
    Point ptOrigin;
    BufferData bufMask;
    Rect rectBlock;
    ~APPLYMASK_PARAM() { pTool = nullptr; }
  };
  // One box-filter pass over one band: rows [top, bottom) of the first
  // `right` samples (nBlurType 0), or columns [left, right) of the first
  // `bottom` rows (nBlurType 1), read from pSrc and written to pDst.
  struct BOXBLUR_PARAM {
    CMaskTool* pTool = nullptr;
    unsigned char* pSrc = nullptr;
    unsigned char* pDst = nullptr;
    int nRadius = 0;
    Rect rectBlock;
    int nWidth = 0;
    int nStride = 0;  // bytes
    int nBlurType = 0;
  };

  // pool may be null: every operation then runs on the calling thread.
  explicit CMaskTool(LayerWorkerPool* pool);
  ~CMaskTool() override;
  CMaskTool(const CMaskTool&) = delete;
  CMaskTool& operator=(const CMaskTool&) = delete;

  // Nonzero switches the SSE4.1 box-blur passes on; returns S_OK.
  HRESULT EnableSSE4(signed char c);
  // Two box blurs in place, radius r then 3r / 2, each clamped to the
  // mask. S_OK (also for r < 1 and null pixels, nothing touched);
  // E_POINTER for a null record or no work memory; E_NOTIMPL for a depth
  // other than 8 or 16 bits; E_INVALIDARG, nothing changed, for a size that
  // is not positive or a row step shorter than a row; a failing pass's
  // result.
  HRESULT Feather(BufferData* mask, FeatherParam* param);
  // One box blur in place; S_FALSE, unchanged, for a radius below 1;
  // otherwise as Feather.
  HRESULT BoxBlur(BufferData* mask, FeatherParam* param);
  // The 16-bit source blurred into the destination (the source left with
  // the row pass's intermediate): S_OK, E_POINTER for a null plane, or the
  // last failing task's result.
  template <class T>
  HRESULT m_fnBoxBlur(T* src, T* dst, int width, int height, int stride, int radius);
  // The source merged into the target in place. E_POINTER for a null
  // record; E_NOTIMPL, nothing changed, for depths that differ or are
  // neither 8 nor 16 bits, and after "MergeMode(%d) is not supported!!!"
  // for a mode other than add, subtract and intersect. Writes stay inside
  // the target's buffer; a target pixel whose source position lies outside
  // the source's buffer pairs with 0.
  HRESULT Merge(BufferData* mask, BufferData* other, SelectionMergeParam* param);
  // Each first sample of the rectROI (clipped to the buffer) complemented.
  // E_POINTER for a null mask or pixels; E_NOTIMPL for other depths.
  HRESULT Inverse(BufferData* mask);
  // The box of the nonzero first bytes over the whole mask (rectROI
  // ignored); {2147483647, 2147483647, -2147483647, -2147483647} when none.
  // E_INVALIDARG, out unchanged, for null pixels.
  HRESULT GetBoundingBox(Rect& out, const BufferData& mask);
  // The object's alpha scaled by the mask (the object placed at `offset` in
  // mask coordinates), and its rectROI set to the area the selection
  // reaches. S_FALSE, rectROI {0, 0, 0, 0}, when nothing overlaps;
  // E_POINTER for missing descriptors or pixels; E_INVALIDARG for an object
  // that is not four 8-bit channels.
  HRESULT ApplyMask(BufferData* buffer, Point offset, BufferData* mask);

  // The ApplyMask kernel over one block (mask coordinates) on the calling
  // thread; returns S_OK.
  static HRESULT m_fnApplyMask(BufferData& object, Point origin, const BufferData& mask, Rect block);
  // Row band `index` of `count`.
  static Rect m_fnGetBlockRectH(Rect r, int index, int count);
  // Column band `index` of `count` (the two are the same).
  static Rect m_fnGetBlockRectT(Rect r, int index, int count);
  static Rect GetBlockRect(Rect r, int index, int count);

  // Task functions: (record, result).
  template <class T>
  static void Process_Merge(void* record, int* result);
  template <class T>
  static void Process_Inverse(void* record, int* result);
  static void Process_ApplyMask(void* record, int* result);
  // One pass over one band (a BOXBLUR_PARAM): the SSE4.1 form when it is
  // switched on and the processor has SSE4.1.
  template <class T>
  static void Process_BoxBlur(void* record, int* result);
  // The SSE4.1 passes: four rows (H) or four adjacent columns (T) a vector.
  // SSE4.1 code: only after the processor check. E_POINTER for a null
  // plane, else S_OK.
  static HRESULT m_fnBoxBlurH_SSE4_BGRA32(const unsigned char* src, unsigned char* dst, int width, int stride,
                                          Rect& band, int radius);
  static HRESULT m_fnBoxBlurT_SSE4_BGRA32(const unsigned char* src, unsigned char* dst, int width, int stride,
                                          Rect& band, int radius);
  static HRESULT m_fnBoxBlurH_SSE4_BGRA64(const unsigned short* src, unsigned short* dst, int width, int stride,
                                          Rect& band, int radius);
  static HRESULT m_fnBoxBlurT_SSE4_BGRA64(const unsigned short* src, unsigned short* dst, int width, int stride,
                                          Rect& band, int radius);
  // The radius a blur of a width x height mask uses.
  static int ClampRadius(int64_t radius, int width, int height);

  // Tests: the pass tasks for 8-bit and 16-bit samples (null restores the
  // tool's own).
  void SetBlurTasksForTest(ThreadTask task8, ThreadTask task16);

  bool SSE4EnabledForTest() const { return m_bEnableSSE4; }

 private:
  // The number of bands the pool allows (0 without a pool).
  int PoolBands() const;
  // Runs tasks 0 .. n-1 and answers the highest-index negative result.
  HRESULT RunTasks(int n, ThreadTask task, void* records, size_t record_size);
  // The single-block form: one record on the calling thread.
  static HRESULT RunHere(ThreadTask task, void* record);
  // True when a blur of a width x height mask runs in bands on the pool.
  bool Parallel(int width, int height) const;
  // True when Feather and BoxBlur run on the calling thread row by row with
  // a few rows of work memory (the tool's own pass tasks, not in bands).
  bool InRows(bool wide, int width, int height) const;
  // The blurs of `radii` (already clamped) one after the other, in place,
  // row by row: S_OK, or E_POINTER, the mask unchanged, when the work memory
  // cannot be had.
  static HRESULT BlurHere(BufferData& mask, const int* radii, int count);
  // One blur over the pair (a, b): rows from a into b, then, when no row
  // task failed, columns from b back into a. The task's failure or S_OK.
  template <class T>
  HRESULT m_fnBlurPair(T* a, T* b, int width, int height, int stride, int radius);
  // Refuses sizes the passes cannot read: E_INVALIDARG, else S_OK with the
  // plane's bytes.
  static HRESULT CheckBlurPlane(const BufferData& mask, size_t sample, size_t& bytes);

  LayerWorkerPool* m_pThreadPool;
  CTaskSlots<kMaxTasks> m_slots;
  MERGE_PARAM* m_pMergeParam = nullptr;
  INVERSE_PARAM* m_pInverseParam = nullptr;
  BOXBLUR_PARAM* m_pBlurParam = nullptr;
  ThreadTask m_fnBlurTask8;
  ThreadTask m_fnBlurTask16;
  bool m_bEnableSSE4 = false;
  // False when the constructor could not have its records.
  bool m_bReady = false;
};

extern template void CMaskTool::Process_Merge<unsigned char>(void*, int*);
extern template void CMaskTool::Process_Merge<unsigned short>(void*, int*);
extern template void CMaskTool::Process_Inverse<unsigned char>(void*, int*);
extern template void CMaskTool::Process_Inverse<unsigned short>(void*, int*);
extern template void CMaskTool::Process_BoxBlur<unsigned char>(void*, int*);
extern template void CMaskTool::Process_BoxBlur<unsigned short>(void*, int*);
extern template HRESULT CMaskTool::m_fnBoxBlur<unsigned short>(unsigned short*, unsigned short*, int, int, int, int);

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
