// The magic wand object (IID_MAGIC_WAND): from a seed pixel of one bound 8-bit
// BGRA source it marks the pixels of similar colour (optionally only the
// 4-connected part), optionally rings the region with 127 and merges it into
// the caller's mask. The work runs on the calling thread or in horizontal
// bands on the wand's own workers; with SSE4.1 the vectorised loops are used.
// Every form writes the same bytes.
//
// Work mask: source pixel (x, y) is byte (y + 1) * m_nMaskWidth + 16 + x;
// 16 bytes before each row's image part and at least one after it, one row
// above the image and at least one below, all 0 at the start of each Apply.
// Values: 0 outside, 255 inside, 1 the flood-fill mark, 127 the ring.
#pragma once

#include <cstdint>

#include "engutil/threads/PThreadTool.h"
#include "selection/image/KeltoShare.h"
#include "selection/include/KeltoInterfaces.h"

namespace kelto {

using engutil::PThreadControl;

enum MagicWandThreadTaskType : int32_t {
  MW_TASK_GET_MASK = 1,
  MW_TASK_EXTRACT_CONTINUOUS = 2,
  MW_TASK_ANTI_ALIASING = 3,
  MW_TASK_MERGE = 4,
};

class MagicWand;

// One worker's task record.
struct MagicWandThreadParam {
  int nIndex;
  KT_Rect block;  // this worker's band, in source pixels
  MagicWand* pOwner;
  int nResult;  // result code of the last task this worker ran
  KT_AlphaImage mask;
  KT_Point seed;
  float fTolerance;
  char bContinuous;
  char bAntiAliasing;
  KT_SELECT_OPERATION nMergeMode;
};

class MagicWand : public IMagicWand {
 public:
  MagicWand();
  ~MagicWand() override;
  MagicWand(const MagicWand&) = delete;
  MagicWand& operator=(const MagicWand&) = delete;

  // IID_MAGIC_WAND: the object. Any other identifier: E_FAIL and *out left
  // as the caller had it; a null out: E_FAIL.
  HRESULT QueryInterface(const VxInterfaceId& iid, void** out) override;

  // E_FAIL for a source that is not 8-bit BGRA with a size and pixels, or
  // whose view holds no pixels (the object is then unbound); E_OUTOFMEMORY
  // when the work mask cannot be had.
  HRESULT Initialize(const KT_Image& image) override;
  HRESULT Uninitialize() override;
  // E_FAIL, destination untouched, for an unbound object, a mask without
  // pixels or of another size, a seed outside, a tolerance outside 0 ... 1
  // or a merge mode outside 0 ... 3.
  HRESULT Apply(KT_AlphaImage& mask, const KT_Point& seed, float fTolerance, char bContinuous, char bAntiAliasing,
                KT_SELECT_OPERATION nMergeMode) override;

  // The steps; each works inside `block` (source pixels) of the work mask.
  virtual HRESULT GetMagicWandMask(unsigned char*& pMask, int& nWidth, int& nHeight, const QvImage* pSource,
                                   const KT_Point& seed, float fTolerance, const KT_Rect& block);
  virtual HRESULT FindContinuousArea(unsigned char*& pMask, int& nWidth, int& nHeight, const KT_Point& seed);
  virtual HRESULT ExtractContinuousMask(unsigned char*& pMask, int& nWidth, int& nHeight, const KT_Rect& block);
  virtual HRESULT ApplyAntiAliasingToMask(unsigned char*& pMask, int& nWidth, int& nHeight, const KT_Rect& block);
  virtual HRESULT NewMaskToDst(KT_AlphaImage& dst, unsigned char*& pMask, int& nWidth, int& nHeight,
                               const KT_Rect& block);
  virtual HRESULT AddMaskToDst(KT_AlphaImage& dst, unsigned char*& pMask, int& nWidth, int& nHeight,
                               const KT_Rect& block);
  virtual HRESULT SubtractMaskToDst(KT_AlphaImage& dst, unsigned char*& pMask, int& nWidth, int& nHeight,
                                    const KT_Rect& block);
  virtual HRESULT IntersectMaskToDst(KT_AlphaImage& dst, unsigned char*& pMask, int& nWidth, int& nHeight,
                                     const KT_Rect& block);

  virtual HRESULT Apply_SIMD(KT_AlphaImage& mask, const KT_Point& seed, float fTolerance, char bContinuous,
                             char bAntiAliasing, KT_SELECT_OPERATION nMergeMode);
  virtual HRESULT GetMagicWandMask_SIMD(unsigned char*& pMask, int& nWidth, int& nHeight, const QvImage* pSource,
                                        const KT_Point& seed, float fTolerance, const KT_Rect& block);
  virtual HRESULT ExtractContinuousMask_SIMD(unsigned char*& pMask, int& nWidth, int& nHeight,
                                             const KT_Rect& block);
  virtual HRESULT ApplyAntiAliasingToMask_SIMD(unsigned char*& pMask, int& nWidth, int& nHeight,
                                               const KT_Rect& block);
  virtual HRESULT AddMaskToDst_SIMD(KT_AlphaImage& dst, unsigned char*& pMask, int& nWidth, int& nHeight,
                                    const KT_Rect& block);
  virtual HRESULT SubtractMaskToDst_SIMD(KT_AlphaImage& dst, unsigned char*& pMask, int& nWidth, int& nHeight,
                                         const KT_Rect& block);
  virtual HRESULT IntersectMaskToDst_SIMD(KT_AlphaImage& dst, unsigned char*& pMask, int& nWidth, int& nHeight,
                                          const KT_Rect& block);

  // Replaces the workers: one per hardware thread ("machdep.cpu.thread_count",
  // at least 1). S_OK when all run, else E_FAIL (Apply then runs on one band).
  virtual HRESULT InitializeThread();
  virtual HRESULT UnInitializeThread();
  // One pass of every worker over its band; the first non-zero nResult in
  // index order, else S_OK.
  virtual HRESULT RunThread(MagicWandThreadTaskType nTask);
  // Band i of n: height rect.height / n, the last band taking the rest.
  virtual KT_Rect GetBlockRect_H(const KT_Rect& rect, int nIndex, int nCount);

  int ThreadCount() const { return m_nThreadCount; }
  HRESULT ThreadStatus() const { return m_nThreadStatus; }
  bool UsesSimd() const { return m_bUseSimd; }
  // The lock every slot holds while it runs (tests hold it to find the
  // object busy).
  engutil::PCritSec& BusyLock() { return m_csBusy; }

 private:
  static void* ThreadProc(void* param);
  static void* ThreadProc_SIMD(void* param);
  // The steps shared by both families; `simd` picks the pixel loops.
  HRESULT ApplyBody(KT_AlphaImage& mask, const KT_Point& seed, float fTolerance, char bContinuous,
                    char bAntiAliasing, KT_SELECT_OPERATION nMergeMode, bool simd);
  HRESULT RunTask(MagicWandThreadParam& param, bool simd);
  HRESULT Merge(KT_AlphaImage& dst, KT_SELECT_OPERATION mode, const KT_Rect& block, bool simd);
  void ClearBorder();
  void ReleaseBinding();
  // The slots' work, run while the call holds m_csBusy.
  HRESULT InitializeUnguarded(const KT_Image& image);
  HRESULT ApplyUnguarded(KT_AlphaImage& mask, const KT_Point& seed, float fTolerance, char bContinuous,
                         char bAntiAliasing, KT_SELECT_OPERATION nMergeMode);

  bool m_bInitialized = false;
  bool m_bUseSimd = false;
  QvImage* m_pSourceImage = nullptr;
  unsigned char* m_pMaskBuffer = nullptr;
  int m_nMaskWidth = 0;
  int m_nMaskHeight = 0;
  MagicWandThreadParam* m_pThreadParams = nullptr;
  PThreadControl* m_pThreads = nullptr;
  MagicWandThreadTaskType m_nTaskType = MagicWandThreadTaskType(0);
  HRESULT m_nThreadStatus = E_FAIL;
  int m_nThreadCount = 0;
  // Held by Initialize, Uninitialize and Apply for their whole run: a
  // second caller is refused with E_FAIL (one call at a time; the workers
  // and the work mask serve one Apply).
  engutil::PCritSec m_csBusy;
};

}  // namespace kelto
