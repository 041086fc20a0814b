// The three engine files under a hostile caller, opened as their loader
// opens them and called through their interface tables by position: rows
// narrower than their pixels, null places, sizes no machine holds and values
// outside their range.
// Every table runs on each engine that has the slot; every buffer a call
// may touch has guard bytes on both sides.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EngineModule.h"
#include "SlotCall.h"
#include "engutil/core/RecordChecks.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IAmbrel.h"
#include "photo/include/IAmbrelInternal.h"
#include "photo/include/IBlur.h"
#include "photo/include/IClone.h"
#include "photo/include/IDenoise.h"
#include "photo/include/IFill.h"
#include "photo/include/IHdr.h"
#include "photo/include/INote.h"

// Sizes past any memory are asked of the allocator and must answer null in
// the sanitizer build as they do outside it (the engines answer
// E_OUTOFMEMORY for them), not end the process.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

struct EngineFile {
  const char* name;
  const char* path;
  int version;
};
const EngineFile kEngines[] = {
    {"Ambrel4", VX_AMBREL4_MODULE, 4}, {"Ambrel5", VX_AMBREL5_MODULE, 5}, {"Ambrel6", VX_AMBREL6_MODULE, 6}};

// A block of `bytes` with guard bytes on both sides.
class Guarded {
 public:
  explicit Guarded(size_t bytes, uint8_t fill = 0) : bytes_(bytes), store_(bytes + 2 * kGuard, kMark) {
    std::memset(data(), fill, bytes);
  }
  uint8_t* data() { return store_.data() + kGuard; }
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (store_[i] != kMark || store_[kGuard + bytes_ + i] != kMark) return false;
    return true;
  }

 private:
  static constexpr size_t kGuard = 4096;
  static constexpr uint8_t kMark = 0xA5;
  size_t bytes_;
  std::vector<uint8_t> store_;
};

// One engine file's interfaces, and the buffers a case hands it.
struct Engine {
  explicit Engine(const EngineFile& file) : module(file.path), version(file.version) {}
  template <class Interface>
  Interface* Get(const VxInterfaceId& id) const {
    return module.Query<Interface>(id);
  }
  uint8_t* Buffer(size_t bytes, uint8_t fill = 0) {
    buffers.push_back(std::make_unique<Guarded>(bytes, fill));
    return buffers.back()->data();
  }
  bool GuardsIntact() const {
    for (const auto& b : buffers)
      if (!b->GuardsIntact()) return false;
    return true;
  }

  EngineModule module;
  int version;
  std::vector<std::unique_ptr<Guarded>> buffers;
};

struct Case {
  const char* name;
  int firstVersion;  // the first engine version that has the slot
  std::function<HRESULT(Engine&)> call;
};

// Runs every case on a fresh object of each engine that has its slot (or,
// for cases that leave an object as it was, on one object of each engine)
// and expects `expected` with the guard bytes intact.
void RunTable(const std::vector<Case>& table, HRESULT expected, bool freshObjects = true) {
  for (const EngineFile& file : kEngines) {
    std::unique_ptr<Engine> shared;
    for (const Case& c : table) {
      if (file.version < c.firstVersion) continue;
      std::unique_ptr<Engine> fresh;
      std::unique_ptr<Engine>& made = freshObjects ? fresh : shared;
      if (!made) made = std::make_unique<Engine>(file);
      Engine& engine = *made;
      ASSERT_EQ("", engine.module.Error()) << file.name;
      EXPECT_EQ(expected, c.call(engine)) << file.name << ": " << c.name;
      EXPECT_TRUE(engine.GuardsIntact()) << file.name << ": " << c.name;
    }
  }
}

constexpr int32_t kW = 64, kH = 48;
// An answer no engine gives: a case that found its output touched, or a
// call that never returned.
constexpr HRESULT kNoAnswer = HRESULT(0x8000FFFF);

// A picture and a mask that the fill takes: a square hole in a flat picture.
HRESULT SetFillScene(Engine& e) {
  IFill* fill = e.Get<IFill>(IID_IFILL);
  uint8_t* mask = e.Buffer(size_t(kW) * kH);
  for (int y = 20; y < 28; ++y) std::memset(mask + size_t(y) * kW + 20, 255, 8);
  const HRESULT image = fill->SetFillImage(FillImage{kW, kH, kW * 4, 0, e.Buffer(size_t(kW) * kH * 4, 90)});
  return image != S_OK ? image : fill->SetFillMask(FillMask{kW, kH, kW, mask});
}

CloneImage ClonePicture(Engine& e, int32_t stride) {
  CloneImage image;
  image.rcPatch = RECT{0, 0, kW, kH};
  image.rcImage = RECT{0, 0, kW, kH};
  image.nStride = stride;
  image.pBuffer = e.Buffer(size_t(kW * 4) * kH, 50);
  return image;
}

CloneMask CloneMaskOf(Engine& e, int32_t stride) {
  CloneMask mask;
  mask.rcMask = RECT{0, 0, kW, kH};
  mask.nStride = stride;
  mask.pBuffer = e.Buffer(size_t(kW) * kH, 255);
  return mask;
}

DenoiseImage DenoisePicture(Engine& e, int32_t stride) {
  DenoiseImage image;
  image.width = kW;
  image.height = kH;
  image.stride = stride;
  image.buffer = e.Buffer(size_t(kW) * 8 * kH, 40);
  return image;
}

RadialBlurImage RadialPicture(Engine& e, int32_t stride) {
  return RadialBlurImage{kW, kH, stride, 0, e.Buffer(size_t(kW) * 8 * kH, 60), 0, 0, kW, kH};
}

// A smart-focus request: the picture and hint handed over, then the mask
// of the picture's size asked for. The records are checked when the mask
// is asked for; a refused request writes nothing into the mask.
HRESULT SmartFocusRequest(Engine& e, SmartFocusImage image, SmartFocusMask hint) {
  IAmbrelInternal* internal = e.Get<IAmbrelInternal>(IID_IAMBRELINTERNAL);
  const HRESULT set = internal->SetSmartFocusImage(image, hint);
  if (set != S_OK) return set;
  SmartFocusMask mask{kW, kH, kW, e.Buffer(size_t(kW) * kH, 77)};
  const HRESULT hr = internal->GetSmartFocusMask(mask);
  if (hr != S_OK)
    for (int32_t i = 0; i < kW * kH; ++i)
      if (mask.pBuffer[i] != 77) return kNoAnswer;
  return hr;
}

// Rows `stride` bytes apart that do not hold a row of their picture.
TEST(HostileEngines, StrideBelowTheRowIsRefused) {
  RunTable(
      {
          {"fill mask 100 x 100 at stride 99", 4,
           [](Engine& e) {
             IFill* fill = e.Get<IFill>(IID_IFILL);
             const HRESULT image =
                 fill->SetFillImage(FillImage{100, 100, 400, 0, e.Buffer(size_t(400) * 100, 7)});
             return image != S_OK ? image : fill->SetFillMask(FillMask{100, 100, 99, e.Buffer(size_t(99) * 100, 255)});
           }},
          {"fill picture", 4,
           [](Engine& e) {
             return e.Get<IFill>(IID_IFILL)->SetFillImage(FillImage{kW, kH, kW * 4 - 1, 0, e.Buffer(size_t(kW) * 4 * kH)});
           }},
          {"fill output", 4,
           [](Engine& e) {
             const HRESULT set = SetFillScene(e);
             if (set != S_OK) return set;
             FillImage out{kW, kH, kW * 4 - 1, 0, e.Buffer(size_t(kW) * 4 * kH)};
             int32_t budget = 0;
             return e.Get<IFill>(IID_IFILL)->GetFillImage(out, 1, budget);
           }},
          {"denoise source", 4,
           [](Engine& e) { return e.Get<IDenoise>(IID_IDENOISE)->SetDenoiseImage(DenoisePicture(e, kW * 8 - 1)); }},
          {"clone removal source", 4,
           [](Engine& e) { return e.Get<IClone>(IID_ICLONE)->SetObjectRemovalImage(ClonePicture(e, kW * 4 - 4)); }},
          {"clone removal mask", 4,
           [](Engine& e) { return e.Get<IClone>(IID_ICLONE)->SetObjectRemovalMask(CloneMaskOf(e, kW - 1)); }},
          {"clone source", 4,
           [](Engine& e) {
             return e.Get<IClone>(IID_ICLONE)->SetCloneImage(ClonePicture(e, kW * 4 - 1), CloneMaskOf(e, kW));
           }},
          {"clone target mask", 4,
           [](Engine& e) {
             return e.Get<IClone>(IID_ICLONE)->SetCloneImage(ClonePicture(e, kW * 4), CloneMaskOf(e, kW / 2));
           }},
          {"motion blur source", 6,
           [](Engine& e) {
             return e.Get<IBlur>(IID_IBLUR)->SetMotionBlurImage(RadialPicture(e, kW * 8 - 2), uint32_t(5), 0.0f);
           }},
          {"motion blur source by strength", 6,
           [](Engine& e) {
             return e.Get<IBlur>(IID_IBLUR)->SetMotionBlurImage(RadialPicture(e, 8), 20.0f, 0.0f, kW, kH);
           }},
          {"smart focus picture", 6,
           [](Engine& e) {
             return SmartFocusRequest(e, SmartFocusImage{kW, kH, kW * 4 - 1, 0, e.Buffer(size_t(kW) * 4 * kH)},
                                      SmartFocusMask{kW, kH, kW, e.Buffer(size_t(kW) * kH)});
           }},
          {"smart focus hint", 6,
           [](Engine& e) {
             return SmartFocusRequest(e, SmartFocusImage{kW, kH, kW * 4, 0, e.Buffer(size_t(kW) * 4 * kH)},
                                      SmartFocusMask{kW, kH, kW - 1, e.Buffer(size_t(kW) * kH)});
           }},
      },
      E_INVALIDARG);
}

// Pictures whose rows do not hold their pixels, of the features that
// answer E_FAIL for a record they refuse: the denoise result, the stereo
// source, the single-image HDR, the circular and the zoom blur.
TEST(HostileEngines, StrideBelowTheRowAnswersEFailWhereRefusalsDo) {
  RunTable(
      {
          {"stereo source", 4,
           [](Engine& e) {
             return e.Get<IAmbrel2>(IID_IAMBREL2)->SetSourceImage(
                 AmbrelImage{kW, kH, kW * 4 - 1, 4, 0, e.Buffer(size_t(kW) * 4 * kH)});
           }},
          {"denoise output", 4,
           [](Engine& e) {
             DenoiseImage out = DenoisePicture(e, kW * 8 - 8);
             return e.Get<IDenoise>(IID_IDENOISE)->GetDenoiseImage(out);
           }},
          {"HDR source", 4,
           [](Engine& e) {
             return e.Get<IHdr>(IID_IHDR)->SetHDRImage(
                 HDRImage{kW, kH, kW * 8 - 1, 0, e.Buffer(size_t(kW) * 8 * kH), 0, 0, 0, 0});
           }},
          {"circular blur source", 6,
           [](Engine& e) {
             return e.Get<IBlur>(IID_IBLUR)->SetCircularBlurImage(RadialPicture(e, kW * 8 - 1), 0.5f, 0.5f);
           }},
          {"zoom blur source", 6,
           [](Engine& e) {
             return e.Get<IBlur>(IID_IBLUR)->SetZoomBlurImage(RadialPicture(e, kW * 4), 0.5f, 0.5f);
           }},
          {"circular blur result", 6,
           [](Engine& e) {
             return e.Get<IBlur>(IID_IBLUR)->GetCircularBlurImage(RadialPicture(e, kW * 8 - 1), 50.0f, 0.0f);
           }},
      },
      E_FAIL);
}

// Every fault of a bokeh source's record answers E_FAIL, rows too short
// for their pixels among them.
TEST(HostileEngines, BokehRecordFaultsAnswerEFail) {
  const auto bokeh = [](Engine& e, int32_t stride, int32_t x, int32_t format) {
    return e.Get<IBlur>(IID_IBLUR)->SetBokehImage(
        BokehImage{kW, kH, stride, format, e.Buffer(size_t(kW) * 8 * kH), x, 0, kW, kH});
  };
  RunTable(
      {
          {"bokeh source, rows one byte short", 6, [&](Engine& e) { return bokeh(e, kW * 8 - 1, 0, 0); }},
          {"bokeh source, rows of four bytes a pixel", 6, [&](Engine& e) { return bokeh(e, kW * 4, 0, 0); }},
          {"bokeh source, not the whole picture", 6, [&](Engine& e) { return bokeh(e, kW * 8, 1, 0); }},
          {"bokeh source, another format", 6, [&](Engine& e) { return bokeh(e, kW * 8, 0, 1); }},
      },
      E_FAIL);
}

// Null places where a slot writes or reads a record by reference, called
// by position with the pointer the interface's reference is at the
// machine level. A refused call leaves its object as it was, so one object
// of each engine takes the whole table.
TEST(HostileEngines, NullPlacesAnswerEPointer) {
  const auto fill = [](Engine& e) { return e.Get<IFill>(IID_IFILL); };
  const auto clone = [](Engine& e) { return e.Get<IClone>(IID_ICLONE); };
  const auto hdr = [](Engine& e) { return e.Get<IHdr>(IID_IHDR); };
  const auto stereo = [](Engine& e) { return e.Get<IAmbrel2>(IID_IAMBREL2); };
  const auto multi = [](Engine& e) { return e.Get<IMultiFrameHdr>(IID_IMULTIFRAMEHDR); };
  const auto note = [](Engine& e) { return e.Get<INote>(IID_INOTE); };
  const auto blur = [](Engine& e) { return e.Get<IBlur>(IID_IBLUR); };
  // The internal table each version answers; its first thirteen slots are
  // the same in all three.
  const auto internal = [](Engine& e) {
    return e.Get<void>(e.version == 4   ? IID_IAMBRELINTERNAL_V4
                       : e.version == 5 ? IID_IAMBRELINTERNAL_V5
                                        : IID_IAMBRELINTERNAL);
  };
  static int32_t number = 0;
  static uint8_t* bytes = nullptr;
  static HistogramUnit* histogram = nullptr;
  static float strength = 0;
  static DenoiseImage denoiseImage;
  static CloneImagePlanarRGB planar;
  static CloneMask cloneMask;
  static CloneImage cloneImage;
  static FillImage fillImage;
  static AmbrelImage stereoImage;
  static AutoNoteCorners corners;
  static FocusWeightImage weights;
  // The address a C caller passes for a null reference.
  using Null = void*;
  RunTable(
      {
          {"GetFillImage picture", 4, [&](Engine& e) { return CallSlot(fill(e), 4, Null(nullptr), int32_t(1), &number); }},
          {"GetFillImage budget", 4, [&](Engine& e) { return CallSlot(fill(e), 4, &fillImage, int32_t(1), Null(nullptr)); }},
          {"QueryFillProgress", 4, [&](Engine& e) { return CallSlot(fill(e), 6, Null(nullptr)); }},
          {"GetFillImageChunk picture", 5,
           [&](Engine& e) { return CallSlot(e.Get<IFill2>(IID_IFILL2), 8, Null(nullptr), int32_t(1), &number); }},
          {"QueryFillMaskStatus", 5, [&](Engine& e) { return CallSlot(e.Get<IFill3>(IID_IFILL3), 9, Null(nullptr)); }},
          {"GetDenoiseImage", 4, [&](Engine& e) { return CallSlot(e.Get<IDenoise>(IID_IDENOISE), 4, Null(nullptr)); }},
          {"GetObjectRemovalImage picture", 4,
           [&](Engine& e) { return CallSlot(clone(e), 6, Null(nullptr), &cloneMask, BLENDING_NONE); }},
          {"GetCloneImage picture", 4,
           [&](Engine& e) { return CallSlot(clone(e), 8, Null(nullptr), &cloneMask, BLENDING_NONE); }},
          {"GetCloneImage mask", 4,
           [&](Engine& e) { return CallSlot(clone(e), 8, &cloneImage, Null(nullptr), BLENDING_NONE); }},
          {"GetHDRImage", 4, [&](Engine& e) { return CallSlot(hdr(e), 3, Null(nullptr)); }},
          {"QueryHDRNecessaryPaddingSize", 4, [&](Engine& e) { return CallSlot(hdr(e), 4, Null(nullptr)); }},
          {"QueryProgress", 4, [&](Engine& e) { return CallSlot(stereo(e), 7, Null(nullptr)); }},
          {"GetStereoImage left", 4, [&](Engine& e) { return CallSlot(stereo(e), 8, Null(nullptr), &stereoImage); }},
          {"GetStereoImage right", 4, [&](Engine& e) { return CallSlot(stereo(e), 8, &stereoImage, Null(nullptr)); }},
          {"GetAmbrelStereoMode", 4, [&](Engine& e) { return CallSlot(stereo(e), 10, Null(nullptr)); }},
          {"GetMultiFrameHDRSuggestedSetting", 5, [&](Engine& e) { return CallSlot(multi(e), 4, Null(nullptr)); }},
          {"GetMultiFrameHDRPreviewSize", 5, [&](Engine& e) { return CallSlot(multi(e), 7, Null(nullptr), &number); }},
          {"GetMultiFrameHDRPreviewResult", 5, [&](Engine& e) { return CallSlot(multi(e), 8, Null(nullptr)); }},
          {"GetMultiFrameHDRPreviewChunk", 5, [&](Engine& e) { return CallSlot(multi(e), 9, Null(nullptr)); }},
          {"GetMultiFrameHDRProductionSize", 5, [&](Engine& e) { return CallSlot(multi(e), 10, &number, Null(nullptr)); }},
          {"GetMultiFrameHDRProductionResult", 5, [&](Engine& e) { return CallSlot(multi(e), 11, Null(nullptr)); }},
          {"GetMultiFrameHDRProductionChunk", 5, [&](Engine& e) { return CallSlot(multi(e), 12, Null(nullptr)); }},
          {"QueryMultiFrameHDRProgress", 5, [&](Engine& e) { return CallSlot(multi(e), 14, Null(nullptr)); }},
          {"GetCircleFocusWeightImage", 6,
           [&](Engine& e) { return CallSlot(blur(e), 7, weights, kW, kH, Null(nullptr)); }},
          {"GetLinearFocusWeightImage", 6,
           [&](Engine& e) { return CallSlot(blur(e), 8, weights, kW, kH, Null(nullptr)); }},
          {"GetAutoNoteCorners", 6, [&](Engine& e) { return CallSlot(note(e), 3, int32_t(0), Null(nullptr)); }},
          {"SetAutoNoteCorners width", 6, [&](Engine& e) { return CallSlot(note(e), 4, corners, Null(nullptr), &number); }},
          {"SetAutoNoteCorners height", 6,
           [&](Engine& e) { return CallSlot(note(e), 4, corners, &number, Null(nullptr)); }},
          {"GetAutoNoteImage", 6,
           [&](Engine& e) { return CallSlot(note(e), 5, Null(nullptr), AutoNoteEnhanceParameter{}); }},
          {"GetSmartFocusMask", 6,
           [&](Engine& e) { return CallSlot(e.Get<IAmbrelInternal>(IID_IAMBRELINTERNAL), 21, Null(nullptr)); }},
          {"GetObjectRemovalImage mask", 4,
           [&](Engine& e) { return CallSlot(clone(e), 6, &cloneImage, Null(nullptr), BLENDING_NONE); }},
          {"GetObjectRemovalImagePlanar picture", 5,
           [&](Engine& e) { return CallSlot(clone(e), 10, Null(nullptr), &cloneMask, BLENDING_NONE); }},
          {"GetCloneImagePlanar mask", 5,
           [&](Engine& e) { return CallSlot(clone(e), 12, &planar, Null(nullptr), BLENDING_NONE); }},
          {"GetFillImageChunk budget", 5,
           [&](Engine& e) { return CallSlot(e.Get<IFill2>(IID_IFILL2), 8, &fillImage, int32_t(1), Null(nullptr)); }},
          {"GetDenoiseAutoParameter", 5,
           [&](Engine& e) { return CallSlot(e.Get<IDenoise>(IID_IDENOISE), 13, denoiseImage, Null(nullptr)); }},
          {"QueryHDRNecessaryPaddingSize of a size", 4,
           [&](Engine& e) { return CallSlot(hdr(e), 5, Null(nullptr), kW, kH); }},
          {"GetMultiFrameHDRPreviewSize height", 5,
           [&](Engine& e) { return CallSlot(multi(e), 7, &number, Null(nullptr)); }},
          {"GetMultiFrameHDRProductionSize width", 5,
           [&](Engine& e) { return CallSlot(multi(e), 10, Null(nullptr), &number); }},
          {"GetStereoParameter", 4, [&](Engine& e) { return CallSlot(internal(e), 3, Null(nullptr)); }},
          {"GetStereoBatchInfo", 4, [&](Engine& e) { return CallSlot(internal(e), 4, Null(nullptr)); }},
          {"GetColorModelDebug list", 4,
           [&](Engine& e) { return CallSlot(internal(e), 5, Null(nullptr), &number, int32_t(0)); }},
          {"GetColorModelDebug count", 4,
           [&](Engine& e) { return CallSlot(internal(e), 5, &histogram, Null(nullptr), int32_t(0)); }},
          {"GetSlopeInfo", 4,
           [&](Engine& e) { return CallSlot(internal(e), 6, Null(nullptr), &number, &number, &number, &number, &number); }},
          {"GetDepthCueBuffer", 4,
           [&](Engine& e) { return CallSlot(internal(e), 7, &bytes, Null(nullptr), &number, int32_t(0)); }},
          {"GetFaceDetectionInfo", 4,
           [&](Engine& e) { return CallSlot(internal(e), 8, Null(nullptr), Null(nullptr)); }},
          {"GetMultiScaleStrength", 4,
           [&](Engine& e) { return CallSlot(internal(e), 13, Null(nullptr), &strength, &strength, &strength); }},
          {"GetExecutionTime", 4,
           [&](Engine& e) { return CallSlot(internal(e), e.version == 4 ? 19 : 15, &number, Null(nullptr), &number); }},
          {"GetAutoNoteDebugImage", 6, [&](Engine& e) { return CallSlot(internal(e), 19, Null(nullptr), int32_t(0)); }},
      },
      E_POINTER, false);
}

// Peak resident memory of this process in bytes.
uint64_t PeakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return uint64_t(usage.ru_maxrss) * 1024;
}

// One frame of `side` x `side` reported by the size callback; the frame
// callback is never reached.
int HugeFrameSize(void* user, int, int& width, int& height) {
  width = height = *static_cast<int*>(user);
  return 1;
}
int NoFrame(void*, int, MultiFrameHDRImagePlanar&) { return -1; }

// Sizes whose working set no machine holds (a million pixels a side, far
// past any memory at the bytes each engine keeps per pixel): refused with
// E_OUTOFMEMORY at once, before anything is sized. The records point at a
// small buffer: a call that read it at that size would leave its guards.
TEST(HostileEngines, SizesPastMemoryAreRefusedBeforeTheyAreSized) {
  constexpr int32_t kSide = 1000000;
  static int side = kSide;
  const uint64_t before = PeakResidentBytes();
  RunTable(
      {
          {"SetHDRImage", 4,
           [](Engine& e) {
             return e.Get<IHdr>(IID_IHDR)->SetHDRImage(HDRImage{kSide, kSide, kSide * 8, 0, e.Buffer(64), 0, 0, 0, 0});
           }},
          {"SetSourceImage", 4,
           [](Engine& e) {
             return e.Get<IAmbrel2>(IID_IAMBREL2)->SetSourceImage(AmbrelImage{kSide, kSide, kSide * 4, 4, 0, e.Buffer(64)});
           }},
          {"InitMultiFrameHDR, three frames", 5,
           [](Engine& e) {
             return e.Get<IMultiFrameHdr>(IID_IMULTIFRAMEHDR)
                 ->InitMultiFrameHDR(MultiFrameHDRInfo{3, &side, NoFrame, HugeFrameSize});
           }},
          {"SetBokehImage", 6,
           [](Engine& e) {
             return e.Get<IBlur>(IID_IBLUR)->SetBokehImage(
                 BokehImage{kSide, kSide, kSide * 8, 0, e.Buffer(64), 0, 0, kSide, kSide});
           }},
          {"SetCircularBlurImage", 6,
           [](Engine& e) {
             return e.Get<IBlur>(IID_IBLUR)->SetCircularBlurImage(
                 RadialBlurImage{kSide, kSide, kSide * 8, 0, e.Buffer(64), 0, 0, kSide, kSide}, 0.5f, 0.5f);
           }},
          {"SetAutoNoteImage", 6,
           [](Engine& e) {
             return e.Get<INote>(IID_INOTE)->SetAutoNoteImage(AutoNoteImage{kSide, kSide, kSide * 4, 0, e.Buffer(64)});
           }},
      },
      E_OUTOFMEMORY);
  EXPECT_LT(PeakResidentBytes() - before, uint64_t(256) << 20);
}

// A denoise source of a million pixels a side is refused by the manager
// of versions 5 and 6, whose noise measurement cannot have its planes
// (E_FAIL), and stored by version 4's, which measures it only when a run
// starts; neither sizes anything for it at once.
TEST(HostileEngines, DenoiseSourcePastMemory) {
  constexpr int32_t kSide = 1000000;
  const uint64_t before = PeakResidentBytes();
  for (const EngineFile& file : kEngines) {
    Engine e(file);
    DenoiseImage image;
    image.width = image.height = kSide;
    image.stride = kSide * 8;
    image.buffer = e.Buffer(64);
    EXPECT_EQ(e.Get<IDenoise>(IID_IDENOISE)->SetDenoiseImage(image), file.version == 4 ? S_OK : E_FAIL)
        << file.name;
    EXPECT_TRUE(e.GuardsIntact()) << file.name;
  }
  EXPECT_LT(PeakResidentBytes() - before, uint64_t(256) << 20);
}

// A document straightened to 40,000 x 40,000 from a 64 x 64 photograph:
// its corners answer the size the engine proposes for it, whatever memory
// the machine has; a Get of that size is the caller's to ask for.
TEST(HostileEngines, DocumentLargerThanThePhotographGetsItsSize) {
  constexpr int64_t kSide = 40000;
  Engine e(kEngines[2]);
  INote* note = e.Get<INote>(IID_INOTE);
  ASSERT_NE(note, nullptr);
  ASSERT_EQ(S_OK, note->SetAutoNoteImage(AutoNoteImage{64, 64, 256, 0, e.Buffer(256 * 64, 128)}));
  AutoNoteCorners corners;
  corners.ptTopRight = {kSide, 0};
  corners.ptBottomRight = {kSide, kSide};
  corners.ptBottomLeft = {0, kSide};
  int32_t width = -1, height = -1;
  EXPECT_EQ(S_OK, note->SetAutoNoteCorners(corners, width, height));
  EXPECT_GT(width, 64);
  EXPECT_GT(height, 64);
  EXPECT_TRUE(e.GuardsIntact());
}

// The frame count a merge takes is bounded: a million frames of 32 x 24
// are refused at once.
TEST(HostileEngines, MultiFrameCountIsBounded) {
  static int side = 32;
  for (const EngineFile& file : kEngines) {
    if (file.version < 5) continue;
    Engine e(file);
    EXPECT_EQ(E_INVALIDARG, e.Get<IMultiFrameHdr>(IID_IMULTIFRAMEHDR)
                                ->InitMultiFrameHDR(MultiFrameHDRInfo{1000000, &side, NoFrame, HugeFrameSize}))
        << file.name;
  }
}

// Values outside their range, refused with nothing written.
TEST(HostileEngines, OutOfRangeValuesAreRefused) {
  // A clone of the whole picture, or of `patch` when it is given.
  const auto cloneGet = [](Engine& e, int32_t mode, RECT patch = RECT{0, 0, kW, kH}) {
    IClone* clone = e.Get<IClone>(IID_ICLONE);
    const HRESULT set = clone->SetCloneImage(ClonePicture(e, kW * 4), CloneMaskOf(e, kW));
    if (set != S_OK) return set;
    CloneImage out = ClonePicture(e, kW * 4);
    out.rcPatch = patch;
    CloneMask mask = CloneMaskOf(e, kW);
    const HRESULT hr = CallSlot(clone, 8, &out, &mask, mode);
    // Nothing written: the picture keeps its 50s.
    for (int32_t i = 0; i < kW * 4 * kH; ++i)
      if (out.pBuffer[i] != 50) return kNoAnswer;
    return hr;
  };
  // An 8-bit chunk picture of kH rows, row kH / 2 missing from its table.
  const auto fillChunk = [](Engine& e, uint8_t fill) {
    auto** rows = reinterpret_cast<uint8_t**>(e.Buffer(sizeof(uint8_t*) * kH));
    for (int32_t y = 0; y < kH; ++y) rows[y] = y == kH / 2 ? nullptr : e.Buffer(size_t(kW) * 4, fill);
    return FillImageChunk{kW, kH, 0, rows};
  };
  RunTable(
      {
          {"clone patch right of the picture", 4,
           [&](Engine& e) { return cloneGet(e, BLENDING_NONE, RECT{kW, 0, 2 * kW, kH}); }},
          {"clone patch above the picture", 4,
           [&](Engine& e) { return cloneGet(e, BLENDING_NONE, RECT{0, INT_MIN, kW, INT_MIN + kH}); }},
          // A row table with a null row, as picture and as output.
          {"fill chunk picture with a null row", 5,
           [&](Engine& e) { return e.Get<IFill2>(IID_IFILL2)->SetFillImageChunk(fillChunk(e, 90)); }},
          {"fill chunk output with a null row", 5,
           [&](Engine& e) {
             const HRESULT set = SetFillScene(e);
             if (set != S_OK) return set;
             FillImageChunk out = fillChunk(e, 7);
             int32_t budget = 0;
             const HRESULT hr = e.Get<IFill2>(IID_IFILL2)->GetFillImageChunk(out, 1, budget);
             for (int32_t y = 0; y < kH; ++y)
               for (int32_t i = 0; out.ppRows[y] && i < kW * 4; ++i)
                 if (out.ppRows[y][i] != 7) return kNoAnswer;
             return hr;
           }},
          {"denoise format 99", 4,
           [](Engine& e) {
             DenoiseImage image = DenoisePicture(e, kW * 8);
             image.pixel_format = 99;
             return e.Get<IDenoise>(IID_IDENOISE)->SetDenoiseImage(image);
           }},
          {"denoise format -1", 4,
           [](Engine& e) {
             DenoiseImage image = DenoisePicture(e, kW * 8);
             image.pixel_format = -1;
             return e.Get<IDenoise>(IID_IDENOISE)->SetDenoiseImage(image);
           }},
          {"smart focus 0 x 0", 6,
           [](Engine& e) {
             return SmartFocusRequest(e, SmartFocusImage{0, 0, 0, 0, e.Buffer(16)},
                                      SmartFocusMask{0, 0, 0, e.Buffer(16)});
           }},
          {"smart focus hint of another size", 6,
           [](Engine& e) {
             return SmartFocusRequest(e, SmartFocusImage{kW, kH, kW * 4, 0, e.Buffer(size_t(kW) * 4 * kH)},
                                      SmartFocusMask{kW / 2, kH, kW, e.Buffer(size_t(kW) * kH)});
           }},
      },
      E_INVALIDARG);
}

// Values a slot hands on without refusing them: a clone's blend mode and
// format, an HDR tile outside its picture, a bokeh mode other than
// production (rendered as preview) and a shape outside the four (rendered
// with the kernel the engine holds), and a smart-focus picture, only stored
// by its Set. Nothing outside the pictures is touched.
TEST(HostileEngines, ValuesHandedOnAreNotRefused) {
  const auto bokehGet = [](Engine& e, int32_t mode, int32_t shape) {
    IBlur* blur = e.Get<IBlur>(IID_IBLUR);
    const HRESULT set =
        blur->SetBokehImage(BokehImage{kW, kH, kW * 8, 0, e.Buffer(size_t(kW) * 8 * kH, 30), 0, 0, kW, kH});
    if (set != S_OK) return set;
    return CallSlot(blur, 4, BokehImage{kW, kH, kW * 8, 0, e.Buffer(size_t(kW) * 8 * kH), 0, 0, kW, kH}, mode,
                    shape, int32_t(50));
  };
  // An HDR tile wholly outside the picture it is placed in: the glow has
  // nothing to adjust there, and the tile is rendered all the same.
  const auto hdrTile = [](Engine& e, int32_t x, int32_t y) {
    uint8_t* pixels = e.Buffer(size_t(kW) * 8 * kH, 33);
    HDRImage tile{kW, kH, kW * 8, 0, pixels, kW, kH, x, y};
    IHdr* hdr = e.Get<IHdr>(IID_IHDR);
    const HRESULT set = hdr->SetHDRImage(HDRImage{kW, kH, kW * 8, 0, e.Buffer(size_t(kW) * 8 * kH, 33), 0, 0, 0, 0});
    return set != S_OK ? set : hdr->GetHDRImage(tile);
  };
  // A clone whose blend mode is none of the five: every mode but 0 is
  // handed to the mean-value clone.
  const auto cloneGet = [](Engine& e, int32_t mode) {
    IClone* clone = e.Get<IClone>(IID_ICLONE);
    const HRESULT set = clone->SetCloneImage(ClonePicture(e, kW * 4), CloneMaskOf(e, kW));
    if (set != S_OK) return set;
    CloneImage out = ClonePicture(e, kW * 4);
    CloneMask mask = CloneMaskOf(e, kW);
    return CallSlot(clone, 8, &out, &mask, mode);
  };
  RunTable(
      {
          {"clone blend mode 99", 4, [&](Engine& e) { return cloneGet(e, 99); }},
          {"clone blend mode -1", 4, [&](Engine& e) { return cloneGet(e, -1); }},
          // A source's format is not checked when it is set.
          {"clone pixel format 5", 4,
           [](Engine& e) {
             CloneImage image = ClonePicture(e, kW * 8);
             image.ePixelFormat = ClonePixelFormat(5);
             return e.Get<IClone>(IID_ICLONE)->SetObjectRemovalImage(image);
           }},
          // A fill picture's format is not checked when it is set; an output
          // of a format the fill does not write is left as it is.
          {"fill picture format 77", 4,
           [](Engine& e) {
             return e.Get<IFill>(IID_IFILL)->SetFillImage(FillImage{kW, kH, kW * 8, 77, e.Buffer(size_t(kW) * 8 * kH)});
           }},
          {"fill output format 77", 4,
           [](Engine& e) {
             const HRESULT set = SetFillScene(e);
             if (set != S_OK) return set;
             FillImage out{kW, kH, kW * 8, 77, e.Buffer(size_t(kW) * 8 * kH)};
             int32_t budget = 0;
             return e.Get<IFill>(IID_IFILL)->GetFillImage(out, 1, budget);
           }},
          {"HDR tile left of the picture", 4, [&](Engine& e) { return hdrTile(e, -kW, 0); }},
          {"HDR tile below the picture", 4, [&](Engine& e) { return hdrTile(e, 0, kH); }},
          {"HDR tile at INT_MIN", 4, [&](Engine& e) { return hdrTile(e, INT_MIN, INT_MIN); }},
          {"bokeh mode -1", 6, [&](Engine& e) { return bokehGet(e, -1, 0); }},
          {"bokeh mode 2", 6, [&](Engine& e) { return bokehGet(e, 2, 0); }},
          {"bokeh mode 7", 6, [&](Engine& e) { return bokehGet(e, 7, 0); }},
          {"bokeh shape 7", 6, [&](Engine& e) { return bokehGet(e, 0, 7); }},
          {"bokeh shape -1", 6, [&](Engine& e) { return bokehGet(e, 1, -1); }},
          // A smart-focus picture's format is only logged, and its Set
          // stores the two records without reading them, whatever their
          // size.
          {"smart focus format 9", 6,
           [](Engine& e) {
             return e.Get<IAmbrelInternal>(IID_IAMBRELINTERNAL)
                 ->SetSmartFocusImage(SmartFocusImage{kW, kH, kW * 4, 9, e.Buffer(size_t(kW) * 4 * kH)},
                                      SmartFocusMask{kW, kH, kW, e.Buffer(size_t(kW) * kH)});
           }},
          {"smart focus picture a million a side", 6,
           [](Engine& e) {
             constexpr int32_t kSide = 1000000;
             return e.Get<IAmbrelInternal>(IID_IAMBRELINTERNAL)
                 ->SetSmartFocusImage(SmartFocusImage{kSide, kSide, kSide * 4, 0, e.Buffer(64)},
                                      SmartFocusMask{kSide, kSide, kSide, e.Buffer(64)});
           }},
      },
      S_OK);
}

// The protected rectangles come back corrected in the caller's array.
TEST(HostileEngines, ProtectedRectanglesAreCorrectedInPlace) {
  Engine e(kEngines[2]);
  IFill5* fill = e.Get<IFill5>(IID_IFILL5);
  ASSERT_NE(fill, nullptr);
  ASSERT_EQ(S_OK, fill->SetFillImage(FillImage{kW, kH, kW * 4, 0, e.Buffer(size_t(kW) * 4 * kH)}));
  RECT rects[2] = {{-5, -5, 10, 10}, {30, 40, 20, 100}};
  ASSERT_EQ(S_OK, CallSlot(static_cast<IFill*>(fill), 13, &rects[0], int32_t(2)));
  EXPECT_EQ((std::vector<int64_t>{0, 0, 10, 10}),
            (std::vector<int64_t>{rects[0].left, rects[0].top, rects[0].right, rects[0].bottom}));
  EXPECT_EQ((std::vector<int64_t>{20, 40, 30, kH}),
            (std::vector<int64_t>{rects[1].left, rects[1].top, rects[1].right, rects[1].bottom}));
}

// An edge radius base of any 32-bit value: the padding is twice the scaled
// radius while that is an integer; a base that scales past it holds to the
// picture's longer side, and a tile renders.
TEST(HostileEngines, EdgeRadiusHoldsToThePicture) {
  const struct {
    int32_t base;
    int32_t padding;  // for a 3000 x 2000 picture
  } cases[] = {{2, 4}, {2400, 4000}, {100000000, 166666656}, {INT_MAX, 6000}, {INT_MIN, 2}};
  for (const EngineFile& file : kEngines)
    for (const auto& c : cases) {
      Engine e(file);
      IHdr* hdr = e.Get<IHdr>(IID_IHDR);
      ASSERT_EQ(S_OK, CallSlot(hdr, 10, c.base)) << file.name;
      int32_t padding = -1;
      EXPECT_EQ(S_OK, CallSlot(hdr, 5, &padding, int32_t(3000), int32_t(2000))) << file.name;
      EXPECT_EQ(c.padding, padding) << file.name << ": base " << c.base;
      HDRImage tile{kW, kH, kW * 8, 0, e.Buffer(size_t(kW) * 8 * kH, 70), kW, kH, 0, 0};
      EXPECT_EQ(S_OK, hdr->SetHDRImage(tile)) << file.name << ": base " << c.base;
      EXPECT_EQ(S_OK, hdr->GetHDRImage(tile)) << file.name << ": base " << c.base;
      EXPECT_TRUE(e.GuardsIntact()) << file.name;
    }
}

// A glow radius is the number of glow blocks along the whole picture's
// longer side, and every block keeps two tables: a radius that asks for
// 10^8 blocks is refused with E_OUTOFMEMORY before any is made (the peak
// stays), and a usual radius on the same whole picture is served.
TEST(HostileEngines, GlowBlocksPastMemoryAreRefused) {
  const uint64_t before = PeakResidentBytes();
  for (const EngineFile& file : kEngines) {
    Engine e(file);
    IHdr* hdr = e.Get<IHdr>(IID_IHDR);
    HDRImage tile{kW, kH, kW * 8, 0, e.Buffer(size_t(kW) * 8 * kH, 70), 12000, 8400, 0, 0};
    ASSERT_EQ(S_OK, CallSlot(hdr, 7, int32_t(12000))) << file.name;
    EXPECT_EQ(E_OUTOFMEMORY, hdr->SetHDRImage(tile)) << file.name;
    ASSERT_EQ(S_OK, CallSlot(hdr, 7, int32_t(8))) << file.name;
    EXPECT_EQ(S_OK, hdr->SetHDRImage(tile)) << file.name;
    EXPECT_EQ(S_OK, hdr->GetHDRImage(tile)) << file.name;
    EXPECT_TRUE(e.GuardsIntact()) << file.name;
  }
  EXPECT_LT(PeakResidentBytes() - before, uint64_t(256) << 20);
}

}  // namespace
