// The version-5 side of the denoise benchmark (DenoiseV5Strips.h).
#include <algorithm>

#include "DenoiseV5Strips.h"
#include "photo/denoisemanager/DenoiseManagerV2.h"
#include "photo/base/AmbrelThreads.h"

namespace photobench {

// Members are destroyed in reverse order, so the pool outlives the manager that was given its
// address.
struct DenoiseV5::State {
  photo::PThreadPool pool;
  photo::DenoiseManagerV2 manager;
  DenoiseImage source;
};

DenoiseV5::DenoiseV5(int threads) : m_state(std::make_unique<State>()) {
  m_state->pool.CreateThread(threads, 0);
  photo::DenoiseManagerV2& m = m_state->manager;
  m.SetThreadPool(&m_state->pool);
  for (auto set : {&photo::DenoiseManagerV2::SetDenoiseLumaStrength, &photo::DenoiseManagerV2::SetDenoiseChromaStrength,
                   &photo::DenoiseManagerV2::SetDenoiseLumaDetail, &photo::DenoiseManagerV2::SetDenoiseChromaDetail,
                   &photo::DenoiseManagerV2::SetDenoiseLumaContrast})
    (m.*set)(128);
}

// Defined here because destroying State needs its complete type.
DenoiseV5::~DenoiseV5() = default;

// Keeps the pointer, not a pixel copy, in the state; Render reads the geometry back from there.
bool DenoiseV5::SetSource(uint8_t* pixels, int width, int height, int stride) {
  DenoiseImage& s = m_state->source;
  s.width = width;
  s.height = height;
  s.stride = stride;
  s.buffer = pixels;
  return m_state->manager.SetSourceImage(s);
}

bool DenoiseV5::Render(uint8_t* out, int stride, int stripRows) {
  const DenoiseImage& s = m_state->source;
  // Zero or negative stripRows means one full-height strip; 100 rows at 40 give strips of 40, 40
  // and 20.
  const int step = stripRows > 0 ? stripRows : s.height;
  bool delivered = true;
  for (int y = 0; y < s.height; y += step) {
    DenoiseImage d = s;
    d.stride = stride;
    // Widened before multiplying, so a large offset cannot overflow int.
    d.buffer = out + int64_t(y) * stride;
    d.start_y = y;
    d.height = std::min(step, s.height - y);
    // The call stands left of &&, so later strips still run after one fails.
    delivered = m_state->manager.GetDenoiseImage(d) && delivered;
  }
  return delivered;
}

int DenoiseV5::Workers() const { return m_state->manager.GetWorkerCount(); }

}  // namespace photobench
