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
#include <memory>
#include <random>
#include <vector>

#include "EffectHandler.h"
#include "Image.h"
#include "MasterImage.h"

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

// Sets the owner's coworker pool to n threads (0: all cores).
void SetPoolThreads(int n);

}  // namespace pipelinekit
