// The bokeh manager of the facade tests: the operations the facade calls,
// each noted in g_blurTest and answering its result.
#pragma once

#include <cstdint>

#include "photo/blur/BlurTestControl.h"
#include "photo/include/IBlur.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
// Each operation that returns an HRESULT becomes one g_blurTest.Note call, which files the name,
// the scalars as doubles and a byte copy of the record, then returns the shared result or throws
// std::bad_alloc. The object itself holds no state.
inline namespace VX_PHOTO_NS {

class BokehManager {
 public:
  // BlurTestControl::Reset leaves masks alone, so the values of managers built earlier stay in the
  // list.
  explicit BokehManager(unsigned long value = 0) { g_blurTest.masks.push_back(value); }
  BokehManager(const BokehManager&) = delete;
  BokehManager& operator=(const BokehManager&) = delete;

  void SetThreadPool(PThreadPool*) {}
  // The record is a by-value parameter, so the noted address dies with the call; only the copied
  // bytes can be looked at later.
  HRESULT SetBokehImage(BokehImage image) { return g_blurTest.Note("Bokeh.SetBokehImage", &image, {}); }
  HRESULT SetBokehImageChunk(BokehImageChunk image) { return g_blurTest.Note("Bokeh.SetBokehImageChunk", &image, {}); }
  HRESULT GetBokehImage(BokehImage image, BokehProcessMode eMode, BokehShape eShape, int32_t nStrength) {
    return g_blurTest.Note("Bokeh.GetBokehImage", &image, {double(eMode), double(eShape), double(nStrength)});
  }
  HRESULT GetBokehImageChunk(BokehImageChunk image, BokehProcessMode eMode, BokehShape eShape, int32_t nStrength) {
    return g_blurTest.Note("Bokeh.GetBokehImageChunk", &image, {double(eMode), double(eShape), double(nStrength)});
  }
  HRESULT ReleaseBuffer() { return g_blurTest.Note("Bokeh.ReleaseBuffer"); }
  HRESULT SetEnableNewAlgorithm(bool bEnable) {
    return g_blurTest.Note("Bokeh.SetEnableNewAlgorithm", {double(bEnable)});
  }
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
