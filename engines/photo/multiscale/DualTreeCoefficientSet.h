// The coefficients of one plane's dual-tree transform: four real trees and
// two work planes, and the conversion of the trees' first-level low bands to
// and from their float planes on the engine's workers.
//
// Tree i has row tree (i >> 1) and column tree (i & 1), 0 meaning a and 1
// meaning b. The workers are made once, in the constructor (one shell per
// suggested thread), and each conversion runs on the first
// m_nUsedThreadNumber of them, worker t of N taking the half-height rows
// rint(t h / N) .. rint((t + 1) h / N) of every tree.
#pragma once

#include <memory>

#include "photo/multiscale/MultiScaleCoefficient.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class DualTreeCoefficientSet;

struct CoefficientThreadParameter {
  int nThreadIndex = 0;
  DualTreeCoefficientSet* pOwner = nullptr;
};

class DualTreeCoefficientSet {
 public:
  enum ThreadCommand { ConvertToRmLv = 1, ConvertTo1Lv = 2 };

  // Empty coefficients; makes the workers (std::bad_alloc when their
  // records cannot be had).
  DualTreeCoefficientSet();
  ~DualTreeCoefficientSet();
  DualTreeCoefficientSet(const DualTreeCoefficientSet&) = delete;
  DualTreeCoefficientSet& operator=(const DualTreeCoefficientSet&) = delete;

  // init on the four trees and both work planes with the same arguments
  // (std::bad_alloc passes through); points the source and destination at
  // tree 0.
  void init(int height, int width, bool bFloatOnly);
  void Uninitialize();

  // New records and shells, one per suggested thread, all of them used.
  void InitializeThread();
  void SetThreadPool(PThreadPool* pool);
  // 1 .. the number of shells made.
  void SetUsedThreadNumber(int n);

  // The four trees' first-level low bands to their float planes (x 1/16),
  // and back (x 16, truncated and saturated). True when every worker ran;
  // std::bad_alloc or false as WorkResults answers otherwise.
  bool move1LvBufToRmLvBuf();
  bool moveRmLvBufTo1LvBuf();

  static void* DualTreeCoefficientSetMultiCore(void* record);

  int m_n1LvWidth = 0;
  int m_n1LvHeight = 0;
  int m_n1LvStride = 0;
  int m_n1LvRows = 0;
  int m_nRmLvWidth = 0;
  int m_nRmLvHeight = 0;
  int m_nRmLvStride = 0;
  int m_nRmLvRows = 0;
  MultiScaleCoefficient m_tree[4];
  MultiScaleCoefficient m_auxCoef1;
  MultiScaleCoefficient m_auxCoef2;
  MultiScaleCoefficient* m_pSrcCoef = nullptr;
  MultiScaleCoefficient* m_pDstCoef = nullptr;
  MultiScaleCoefficient* m_pAuxCoef1 = nullptr;
  MultiScaleCoefficient* m_pAuxCoef2 = nullptr;
  int m_nUsedThreadNumber = 0;
  int m_nThreadCommand = 0;
  std::unique_ptr<CoefficientThreadParameter[]> m_pThreadParam;
  PThreadPool* m_pThreadPool = nullptr;
  // Declared last, so destroyed first: a shell's private pool stops before
  // the records its runs read go away.
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;

 private:
  bool RunCommand(int command);
  void ConvertRows(int threadIndex);
  int m_nShellCount = 0;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
