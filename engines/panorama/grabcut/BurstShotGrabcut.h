// The burst shot's grab-cut: the utility library's segmenter in the
// engine's form (engutil/variants/panorama.h: no budget, the protect plane,
// failures reported, no hole filling), bound to a GRBC_ImageInfo.
//
// Per cut-out: Grabcut, SetThreadPool (the engine's pool), Initialize(&info),
// the trimap (SetTrimap per pixel or rectangle, SetForegroundRect),
// ProcessGrabcut(3, true, true), GetSegmentationResult (255 object, 0 the
// rest), Uninitialize. The record must outlive every call that reads it.
// Workers: one per "machdep.cpu.thread_count" (at least one), made with the
// object. One thread drives the object; nothing throws out of it.
#pragma once

#include <cstdint>

#include "engutil/segmentation/Grabcut.h"
#include "panorama/grabcut/GrabCutImages.h"

namespace panorama {

using engutil::SegmentationRect;
using engutil::TrimapValue;

class Grabcut : public engutil::Grabcut {
 public:
  // Binds the record's small image and float planes, makes the planes and
  // resets labels and models. False, with nothing bound or held, for a null
  // record, a small side <= 0, missing pixels or float planes, or a plane
  // or table that cannot be had; a later Initialize may succeed.
  bool Initialize(GRBC_ImageInfo* info);
  // False when not initialised or when the run ran out of memory (on any
  // worker); else the labels end as the 255/0 mask.
  bool ProcessGrabcut(int iterations, bool refineStep, bool useProtect);
  // Back to the state after Initialize without reallocating (labels, trimap,
  // protect plane, models, edge energies); false, uninitialised, when a
  // model cannot be made or nothing is initialised.
  bool Prepare();
  // The first min(height, rows) rows of min(width, columns) bytes of the
  // mask, rows `step` bytes apart. Nothing for a null destination, a size
  // <= 0, a step below the copied width, or before Initialize.
  void GetSegmentationResult(uint8_t* destination, int width, int height, int step);
  bool IsInitialized() const { return m_pMask != nullptr; }
};

}  // namespace panorama
