// A photo engine stand-in: instances that offer the interfaces of their
// engine version as addresses inside themselves, and counters of what was
// made and is still alive. The blur interface computes focus weight maps:
// 0 within the inner radius (or distance from the line), 4096 beyond the
// outer one, a straight ramp between; a shape whose inner bound exceeds its
// outer one is refused.
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <set>

#include "retouch/Effect/masks/FocusWeight.h"
#include "retouch/loaders/EngineInterfaceId.h"

namespace {

constexpr int kFullWeight = 4096;

template <class Distance>
HRESULT FillWeights(FocusWeightImage& image, float fInner, float fOuter, Distance distance) {
  if (!image.pBuffer || fInner < 0.0f || fInner > fOuter) return E_INVALIDARG;
  for (int y = 0; y < image.nHeight; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(image.pBuffer) + static_cast<long>(y) * image.nStride);
    for (int x = 0; x < image.nWidth; ++x) {
      const double d = distance(image.nROILeft + x, image.nROITop + y);
      double w = 0.0;
      if (d >= fOuter) w = kFullWeight;
      else if (d > fInner) w = kFullWeight * (d - fInner) / (fOuter - fInner);
      row[x] = static_cast<uint16_t>(std::lround(w));
    }
  }
  return S_OK;
}

class FakeBlur : public IBlur {
 public:
  HRESULT GetCircleFocusWeightImage(FocusWeightImage& image, int, int, const CircleFocusParameter& p) override {
    const double ratio = p.fAspectRatio > 0.0f ? p.fAspectRatio : 1.0;
    return FillWeights(image, p.fInnerRadius, p.fOuterRadius, [&p, ratio](int x, int y) {
      return std::hypot(x - p.fCenterX, (y - p.fCenterY) / ratio);
    });
  }
  HRESULT GetLinearFocusWeightImage(FocusWeightImage& image, int, int, const LinearFocusParameter& p) override {
    const double c = std::cos(p.fAngle), s = std::sin(p.fAngle);
    return FillWeights(image, p.fInnerDistance, p.fOuterDistance, [&p, c, s](int x, int y) {
      return std::fabs((y - p.fCenterY) * c - (x - p.fCenterX) * s);
    });
  }
};

struct FakeInstance {
  int nVersion = FAKE_VERSION;
  char denoise = 0, denoise2 = 0, hdr = 0, clone = 0;
  FakeBlur blur;
};

std::atomic<int> g_nLive{0};
std::atomic<int> g_nCreated{0};
std::mutex g_lock;
std::set<FakeInstance*> g_instances;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int FakeAmbrel_Live() { return g_nLive.load(); }
__attribute__((visibility("default"))) int FakeAmbrel_Created() { return g_nCreated.load(); }

// Deletes what a test left out on purpose.
__attribute__((visibility("default"))) void FakeAmbrel_DeleteAll() {
  std::lock_guard<std::mutex> guard(g_lock);
  for (FakeInstance* p : g_instances) delete p;
  g_nLive -= static_cast<int>(g_instances.size());
  g_instances.clear();
}

__attribute__((visibility("default"))) int32_t CreateInstance(IAmbrel2** ppInstance) {
#ifdef FAKE_NULL_CREATE
  *ppInstance = nullptr;
  return -1;
#else
  auto* p = new FakeInstance;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_instances.insert(p);
  }
  *ppInstance = reinterpret_cast<IAmbrel2*>(p);
  ++g_nLive;
  ++g_nCreated;
  return 0;
#endif
}

__attribute__((visibility("default"))) void* QueryInterface(const VxInterfaceId* pIID, void* pInstance) {
  auto* p = static_cast<FakeInstance*>(pInstance);
  if (!p) return nullptr;
  if (FAKE_VERSION == 4 && IsEqualInterfaceId(*pIID, IID_IDENOISE)) return &p->denoise;
  if (FAKE_VERSION == 4 && IsEqualInterfaceId(*pIID, IID_IHDR)) return &p->hdr;
  if (FAKE_VERSION == 5 && IsEqualInterfaceId(*pIID, IID_IDENOISE2)) return &p->denoise2;
  if (FAKE_VERSION == 5 && IsEqualInterfaceId(*pIID, IID_ICLONE2)) return &p->clone;
  if (FAKE_VERSION == 6 && IsEqualInterfaceId(*pIID, IID_IBLUR)) return static_cast<IBlur*>(&p->blur);
  return nullptr;
}

__attribute__((visibility("default"))) int32_t DeleteInstance(IAmbrel2** ppInstance) {
  auto* p = reinterpret_cast<FakeInstance*>(*ppInstance);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_instances.erase(p);
  }
  delete p;
  *ppInstance = nullptr;
  --g_nLive;
  return 0;
}

}  // extern "C"
