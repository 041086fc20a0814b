// Times and counted sample buffers.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "platform/MediaLayer.h"

namespace vxmedia {

// Converts between seconds and value/timescale times, and builds reference-counted buffers holding
// either audio samples or zeroed picture bytes. Invalid dimensions or formats yield null instead
// of a buffer. Holders pair Retain with Release, and pixel memory is handed out only while the
// lock count is nonzero.
double Time::Seconds() const {
  if (timescale == 0) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(value) / timescale;
}

Time Time::FromSeconds(double seconds, int32_t timescale) {
  Time t;
  t.timescale = timescale;
  // A value past 2^62 units either way stays there: it does not round to a
  // 64-bit integer, and the sum of two such times still fits.
  constexpr double kFar = 4.611686018427387904e18;
  const double units = seconds * timescale;
  // 1.5 s at timescale 600 gives 900; NaN or infinite input gives 0.
  t.value = std::isfinite(units) ? static_cast<int64_t>(std::llround(std::max(-kFar, std::min(kFar, units)))) : 0;
  return t;
}

SampleBuffer* SampleBuffer::CreateAudio(int sampleRate, int channels, std::vector<float> samples, Time pts) {
  if (sampleRate <= 0 || channels <= 0) return nullptr;
  auto* b = new (std::nothrow) SampleBuffer();
  if (!b) return nullptr;
  b->m_kind = SampleKind::Audio;
  b->m_sampleRate = sampleRate;
  b->m_channels = channels;
  b->m_samples = std::move(samples);
  b->m_pts = pts;
  return b;
}

SampleBuffer* SampleBuffer::CreatePicture(int width, int height, Time pts) {
  if (width <= 0 || height <= 0) return nullptr;
  try {
    auto* b = new SampleBuffer();
    b->m_kind = SampleKind::Picture;
    b->m_width = width;
    b->m_height = height;
    // The cast comes first so the product is computed in size_t, not int: 1920 by 1080 takes
    // 8294400 bytes.
    b->m_pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    b->m_pts = pts;
    return b;
  } catch (...) {
    return nullptr;
  }
}

int64_t SampleBuffer::FrameCount() const {
  if (m_kind == SampleKind::Picture) return 1;
  // A trailing partial frame is not counted: 9 samples in 2 channels make 4 frames.
  return m_channels > 0 ? static_cast<int64_t>(m_samples.size()) / m_channels : 0;
}

void SampleBuffer::Retain() { m_refs.fetch_add(1, std::memory_order_relaxed); }

void SampleBuffer::Release() {
  // fetch_sub returns the count before the decrement, so 1 means the last reference; acq_rel makes
  // other holders' writes visible before the delete.
  if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void SampleBuffer::UnlockBaseAddress() {
  int n = m_locks.load(std::memory_order_acquire);
  // A failed exchange reloads n, so the zero test runs again and a surplus unlock cannot push the
  // count negative.
  while (n > 0 && !m_locks.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
  }
}

uint8_t* SampleBuffer::BaseAddress() {
  if (m_kind != SampleKind::Picture || m_locks.load(std::memory_order_acquire) == 0 || m_pixels.empty()) return nullptr;
  return m_pixels.data();
}

void SampleBufferRetain(SampleBuffer* buffer) {
  if (buffer) buffer->Retain();
}

void SampleBufferRelease(SampleBuffer* buffer) {
  if (buffer) buffer->Release();
}

}  // namespace vxmedia
