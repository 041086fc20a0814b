// The pipeline test kit: synthetic BGRA buffers, the test processors of the
// tile-equivalence harness with their naive whole-image references, and a
// test image object whose block count can be forced.
//
// Test processors (registered in the CPU version-3 table by
// RegisterTestProcessors):
//   FUNCTION_SET_TONE       in-place lookup table (value -> (a*v + b) mod 65536, colour channels)
//   FUNCTION_SET_SHARP      in-place box blur of radius r (asks for a neighbourhood of r)
//   FUNCTION_SET_LENSCORRECT not in place: out(x, y) = in(clamp(x + dx), clamp(y + dy)), its own bound rectangle
//   FUNCTION_GET_BUFFER     output writer: the fitting rectangle into the setting's buffer
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/Image.h"
#include "retouch/pipeline/ImageAnalyzer.h"
#include "retouch/tasks/MaskToolMakers.h"
#include "retouch/pipeline/MasterImage.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/FamilyState.h"
#include "kit/TestSwitches.h"

class CWarpingContainer;

namespace pipelinekit {

// A 16-bit BGRA image with a padded stride (in elements).
struct Image16 {
  int width = 0, height = 0, stride = 0;
  std::vector<uint16_t> px;
  uint16_t* at(int x, int y) { return &px[static_cast<size_t>(y) * stride + 4 * static_cast<size_t>(x)]; }
  const uint16_t* at(int x, int y) const { return &px[static_cast<size_t>(y) * stride + 4 * static_cast<size_t>(x)]; }
  tagBufferData AsBuffer(COLOR_SPACE space = ROMMRGB_SPACE);
};

Image16 MakeImage16(int width, int height, int padPixels, uint32_t seed);

// Task settings of the test processors.
class CTestLutSetting : public CBaseEffectSetting {
 public:
  CTestLutSetting(uint32_t a, uint32_t b);
  CBaseTaskInfo* DeepCopy() const override { return new CTestLutSetting(*this); }
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_NOTIMPL; }
  uint32_t a, b;
};

class CTestBlurSetting : public CSimpleEffectSetting {
 public:
  explicit CTestBlurSetting(int radius);
  CBaseTaskInfo* DeepCopy() const override { return new CTestBlurSetting(*this); }
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_NOTIMPL; }
  int radius;
};

class CTestShiftSetting : public CSimpleEffectSetting {
 public:
  CTestShiftSetting(int dx, int dy);
  CBaseTaskInfo* DeepCopy() const override { return new CTestShiftSetting(*this); }
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_NOTIMPL; }
  int dx, dy;
};

void RegisterTestProcessors();
void UnregisterTestProcessors();

// The naive whole-image references of the test tasks, in list order.
Image16 ReferenceRender(const Image16& source, const TaskInfoList& tasks);

// An output task writing a 16-bit region-sized buffer.
std::shared_ptr<COutputBufferSetting> MakeOutputTask(Image16& out);

// An image object whose block count is forced (0: its own rule).
class CTestImage : public CImage {
 public:
  int m_nForcedBlocks = 0;
  int m_fnDecideBlockCount(int nWidth, int nHeight) override {
    return m_nForcedBlocks > 0 ? m_nForcedBlocks : CImage::m_fnDecideBlockCount(nWidth, nHeight);
  }
  int& MaxBlockPixels() { return m_nMaxBlockPixels; }
  bool& FusePointwise() { return m_bFusePointwise; }
};

// An effect handler with no effect classes: the tests' processors carry
// their own work, and a built-in processor finds no effect.
struct NoEffectHandler : CEffectHandler {
  void* GetEffectByID(_FUNCTION_ID, EFFECT_VERSION) override { return nullptr; }
};

// The services an image object needs to find processors.
struct Services {
  NoEffectHandler handler;
  CImageAnalyzer analyzer;
  CEffectDataPool pool;
  ImageProperty Property(const tagBufferData& source) {
    ImageProperty p;
    p.bufferData = source;
    p.masterBufferData = source;
    p.pEffectHandler = &handler;
    p.pImageAnalyzer = &analyzer;
    p.pEffectDataPool = &pool;
    return p;
  }
};

// Registers an entry for (id, table) and puts back what was there (or
// nothing) when it ends.
class ScopedProcessorRow {
 public:
  ScopedProcessorRow(_FUNCTION_ID id, int nTableCode, const ProcessorEntry& entry)
      : m_id(id), m_nTableCode(nTableCode), m_bHad(CTaskProcessorTable::Find(id, nTableCode, m_previous)) {
    CTaskProcessorTable::Register(id, nTableCode, entry);
  }
  ~ScopedProcessorRow() {
    if (m_bHad)
      CTaskProcessorTable::Register(m_id, m_nTableCode, m_previous);
    else
      CTaskProcessorTable::Unregister(m_id, m_nTableCode);
  }
  ScopedProcessorRow(const ScopedProcessorRow&) = delete;
  ScopedProcessorRow& operator=(const ScopedProcessorRow&) = delete;

 private:
  _FUNCTION_ID m_id;
  int m_nTableCode;
  ProcessorEntry m_previous;
  bool m_bHad;
};

// One configuration of the render that a result must not depend on.
struct Config {
  int blocks;    // forced block count
  bool sbmt;     // single-block multithreading (the stripe switch)
  int threads;   // pool size, 0 = all cores
  bool ocl;      // OpenCL tables on
};
std::ostream& operator<<(std::ostream& out, const Config& cfg);

// Every configuration: 1 to 8 blocks (1, 2, 3 and 8 under the thread
// sanitizer), stripes on and off, pools of 1, 2 and all cores, OpenCL off;
// and, where a device is found, the same with OpenCL on.
std::vector<Config> EveryConfiguration();
// The configurations of EveryConfiguration with OpenCL off.
std::vector<Config> HostConfigurations();

// A master's picture-wide family states for a picture of the size, made and
// set up as a master image makes them (the warp history among them), for
// image objects set up without a master image.
struct PictureStates {
  PictureStates(int nWidth, int nHeight);
  CFamilyStateStore states;
  HRESULT hr = S_OK;  // the set-up's result
  std::shared_ptr<CWarpingContainer> WarpingContainer() const;  // the picture's warp history
};

// What a render takes besides its tasks and configuration.
struct RenderOptions {
  CEffectHandler* pHandler = nullptr;  // the effects; null: none (the kit's processors need none)
  tagROI roi{};                        // zero width: the whole image
  // Called on the initialised image with the task list before the run
  // (to hand the processors a test's mask maker, say).
  std::function<void(CTestImage&, const TaskInfoList&)> prepare;
  int* pBlockCount = nullptr;  // receives the image's block count
  int nOutputWidth = 0;        // the output's size when the tail changes it (a crop); 0: the region's
  int nOutputHeight = 0;
  RawInfo rawInfo{};           // where the source's pixels came from
  const CFamilyStateStore* pMasterStates = nullptr;  // the picture's states (PictureStates), if any
  bool bVideoMode = false;     // the image renders video content
};

// Renders copies of `tasks` and an output task over the region under cfg,
// switches set for it (the caller restores them: ScopedSwitches), and
// returns the output region; hr receives the run's result.
Image16 RenderConfig(const Image16& source, const TaskInfoList& tasks, const Config& cfg, HRESULT& hr,
                     const RenderOptions& options = {});

// The largest difference of any channel of two images of one size.
int MaxDifference(const Image16& a, const Image16& b);

}  // namespace pipelinekit
