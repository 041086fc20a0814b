// The version-4 side of the denoise benchmark (DenoiseV4Whole.h).
#include <cstdlib>
#include <string>

#include "DenoiseV4Whole.h"
#include "photo/denoise/DenoiseManager.h"
#include "engutil/host/CpuCount.h"

namespace photobench {

struct DenoiseV4::State {
  photo::DenoiseManager manager;
  DenoiseImage source;
};

namespace {

// The engine reads its worker count from the environment when detecting.
int Detect(int threads) {
  // The 1 overwrites a value already in the environment, and both this and the detected count are
  // process-wide.
  setenv("ThreadNumber", std::to_string(threads).c_str(), 1);
  engutil::g_cpu_count.detect();
  return threads;
}

}  // namespace

DenoiseV4::DenoiseV4(int threads) {
  Detect(threads);
  // Made after Detect, so that the manager is constructed with the requested thread count already
  // in place.
  m_state = std::make_unique<State>();
  photo::DenoiseManager& m = m_state->manager;
  for (auto set : {&photo::DenoiseManager::SetDenoiseLumaStrength, &photo::DenoiseManager::SetDenoiseChromaStrength,
                   &photo::DenoiseManager::SetDenoiseLumaDetail, &photo::DenoiseManager::SetDenoiseChromaDetail})
    (m.*set)(128);
  m.SetDenoiseMaxMemoryUsageMB(300);
  m.InitlialThreadPool();
}

// Defaulted here because State is complete only in this file, and a unique_ptr needs the complete
// type to delete it.
DenoiseV4::~DenoiseV4() = default;

void DenoiseV4::SetSource(uint8_t* pixels, int width, int height, int stride, int format) {
  DenoiseImage& s = m_state->source;
  s.pixel_format = format;
  s.width = width;
  s.height = height;
  s.stride = stride;
  // Only the pointer is kept here, so the caller's pixels must stay alive through later Render
  // calls.
  s.buffer = pixels;
  m_state->manager.SetSourceImage(s);
}

bool DenoiseV4::Render(uint8_t* out, int stride) {
  m_state->manager.SetNeedReprocess();
  // Width, height and format carry over from SetSource, which must come first; only stride and
  // buffer change.
  DenoiseImage d = m_state->source;
  d.stride = stride;
  d.buffer = out;
  return m_state->manager.GetDenoiseImage(d, 0);
}

// Reads the global count, so a DenoiseV4 made later with other threads changes this answer too.
int DenoiseV4::Workers() const { return engutil::g_cpu_count.GetSuggestedThreadNumber(); }

}  // namespace photobench
