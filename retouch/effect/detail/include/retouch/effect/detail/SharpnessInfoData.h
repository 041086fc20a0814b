// The image's sharpening statistics: written by one whole-source scan, then
// read by every block of every later render of the image object.
#pragma once

#include <atomic>
#include <mutex>

#include "retouch/effect/detail/Sharpness.h"

struct SharpnessInfoData {
  tagSharpnessInfo sharpnessInfo;  // 1, -65535, 65535 and zeros until scanned
  std::atomic<bool> bReady{false};
  // Held by the scan while it writes and by a block while it copies, so no
  // block sees a half-counted record and two scans never add up.
  std::mutex mutexScan;
};
