// The radial-blur manager of the facade tests: every operation noted in
// g_blurTest with the record it was handed, which it writes over when the
// test asks (as a manager may), answering the shared result.
#pragma once

#include <cstdint>
#include <cstring>

#include "photo/blur/BlurTestControl.h"
#include "photo/include/IBlur.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
// The set and get operations for circular, zoom and motion blur pass through the private Note,
// which adds the "Radial." prefix, hands name, record and scalars to g_blurTest and may then
// overwrite the record. Records arrive by reference, so both the noted address and the overwriting
// concern the caller's own object. Operations without a record call g_blurTest directly and spell
// the prefix out.
inline namespace VX_PHOTO_NS {

class RadialBlurManager {
 public:
  explicit RadialBlurManager(uint64_t nAffinityMask) { g_blurTest.masks.push_back(nAffinityMask); }
  RadialBlurManager(const RadialBlurManager&) = delete;
  RadialBlurManager& operator=(const RadialBlurManager&) = delete;

  void SetThreadPool(PThreadPool*) {}
  HRESULT SetCircularBlurImage(RadialBlurImage& i, float x, float y) { return Note("SetCircularBlurImage", i, {x, y}); }
  HRESULT SetCircularBlurImageChunk(RadialBlurImageChunk& i, float x, float y) {
    return Note("SetCircularBlurImageChunk", i, {x, y});
  }
  // A call with s = 2.5 and d = 0.5 is filed as "Radial.GetCircularBlurImage" with values {2.5,
  // 0.5}; the order of the values is that of the parameters.
  HRESULT GetCircularBlurImage(RadialBlurImage& i, float s, float d) { return Note("GetCircularBlurImage", i, {s, d}); }
  HRESULT GetCircularBlurImageChunk(RadialBlurImageChunk& i, float s, float d) {
    return Note("GetCircularBlurImageChunk", i, {s, d});
  }
  HRESULT SetZoomBlurImage(RadialBlurImage& i, float x, float y) { return Note("SetZoomBlurImage", i, {x, y}); }
  HRESULT SetZoomBlurImageChunk(RadialBlurImageChunk& i, float x, float y) {
    return Note("SetZoomBlurImageChunk", i, {x, y});
  }
  HRESULT GetZoomBlurImage(RadialBlurImage& i, float s, float d) { return Note("GetZoomBlurImage", i, {s, d}); }
  HRESULT GetZoomBlurImageChunk(RadialBlurImageChunk& i, float s, float d) {
    return Note("GetZoomBlurImageChunk", i, {s, d});
  }
  // The three motion sources are told apart by the operation's name.
  HRESULT SetMotionBlurImage(RadialBlurImage& i, uint32_t n, float d) {
    // The overload is picked by the type of the second argument: uint32_t lands here, float in the
    // two-float form. The cast is needed because uint32_t to double counts as narrowing inside
    // braces, while float to double does not.
    return Note("SetMotionBlurImage(length)", i, {double(n), d});
  }
  HRESULT SetMotionBlurImageChunk(RadialBlurImageChunk& i, uint32_t n, float d) {
    return Note("SetMotionBlurImageChunk(length)", i, {double(n), d});
  }
  HRESULT SetMotionBlurImage(RadialBlurImage& i, float s, float d) {
    return Note("SetMotionBlurImage(two floats)", i, {s, d});
  }
  HRESULT SetMotionBlurImageChunk(RadialBlurImageChunk& i, float s, float d) {
    return Note("SetMotionBlurImageChunk(two floats)", i, {s, d});
  }
  HRESULT SetMotionBlurImage(RadialBlurImage& i, float s, float d, int32_t w, int32_t h) {
    return Note("SetMotionBlurImage(whole size)", i, {s, d, double(w), double(h)});
  }
  HRESULT SetMotionBlurImageChunk(RadialBlurImageChunk& i, float s, float d, int32_t w, int32_t h) {
    return Note("SetMotionBlurImageChunk(whole size)", i, {s, d, double(w), double(h)});
  }
  HRESULT GetMotionBlurImage(RadialBlurImage& i) { return Note("GetMotionBlurImage", i, {}); }
  HRESULT GetMotionBlurImageChunk(RadialBlurImageChunk& i) { return Note("GetMotionBlurImageChunk", i, {}); }
  // With no record to hand over, the call is filed with a null pRecord and empty bytes, and
  // bScribble has no effect on it.
  HRESULT ReleaseBuffer() { return g_blurTest.Note("Radial.ReleaseBuffer"); }
  HRESULT SetRadialBlurEnableBrightness(bool bEnable) {
    return g_blurTest.Note("Radial.SetRadialBlurEnableBrightness", {double(bEnable)});
  }

 private:
  template <typename Record>
  HRESULT Note(const char* op, Record& record, std::vector<double> values) {
    // The joined name is a temporary that lives until this statement ends, which is enough because
    // BlurCall stores it as a std::string.
    const HRESULT hr = g_blurTest.Note((std::string("Radial.") + op).c_str(), &record, std::move(values));
    // This must follow the noting, so that the filed bytes show the record as it arrived and not
    // the 0xA5 fill. When bThrowBadAlloc is set, the line above throws and the record stays as it
    // was.
    if (g_blurTest.bScribble) std::memset(static_cast<void*>(&record), 0xA5, sizeof(record));
    return hr;
  }
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
