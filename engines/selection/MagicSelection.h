// The brush magic selection object (IID_MAGIC_SELECTION), with
// IMagicSelectionEx as its second base. Its segmentation is not built in
// yet: every operation refuses with E_FAIL, while QueryInterface already
// answers as the finished object will.
#pragma once

#include "selection/include/KeltoInterfaces.h"

namespace kelto {

class MagicSelection : public IMagicSelection, public IMagicSelectionEx {
 public:
  MagicSelection() = default;
  ~MagicSelection() override = default;

  // Through either base: *out is nulled first; IID_MAGIC_SELECTION gives the
  // IMagicSelection view, IID_MAGIC_SELECTION_EX the IMagicSelectionEx view,
  // anything else E_FAIL; a null out: E_FAIL.
  HRESULT QueryInterface(const VxInterfaceId& iid, void** out) override;

  HRESULT Initialize(const KT_Image& image, bool bSelectAlpha) override;
  HRESULT Initialize(const KT_SplitImage& image) override;
  HRESULT Uninitialize() override;
  HRESULT MagicSelect(const SelectionStroke& stroke, KT_AlphaImage& mask, bool& bChanged) override;
  HRESULT ClearStrokeHistory() override;
  HRESULT GetCurrentTimeStamp(int64_t& nTimeStamp) override;
  HRESULT Undo(int nStep) override;
  HRESULT Redo(int nStep) override;
  HRESULT UpdateAlphaImage(KT_AlphaImage& mask, const SelectionStroke* strokes, int nRecorded,
                           int nTotal) override;

  HRESULT NotifyBatchTest() override;
  HRESULT SetAggressiveSelectionMode(bool bEnable) override;
  HRESULT SetDoThickEdgeExtension(bool bEnable) override;
  HRESULT SetExactGraySimulation(bool bEnable) override;
  HRESULT DumpThickEdgeExtensionMap(const char* path) override;
  HRESULT SetEnableNewAlgorithm(bool bEnable) override;
};

}  // namespace kelto
