// The single-image HDR effect on 16-bit BGRA ProPhoto pictures: glow (a
// block-wise equalisation of the lightness, measured once on the whole
// picture) and edge (detail over an edge-preserving base), both on planar
// HSL floats. A caller sets the settings, hands the whole picture (or a
// reduced copy) to SetImage once, asks for the tile margin, then renders
// each tile in place with GetImage.
//
// Planes: a w x h buffer works on W x H floats (each side rounded up to a
// multiple of 16, rows W floats apart), four of them, taken from the
// engine's pooled allocator for one call and given back when it ends,
// std::bad_alloc included. One caller at a time.
#pragma once

#include <cstdint>

#include "photo/hdr/single/FrequencyBasedProcessor.h"
#include "photo/hdr/single/HdrColorConvert.h"
#include "photo/hdr/single/SpatialBasedProcessor.h"
#include "photo/include/IHdr.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class HDRManager {
 public:
  // The engine's converter (HdrColorConvert.h).
  using Converter = HdrColorConvert;
  // The colour model that is processed; any other leaves tiles as they are.
  static constexpr int32_t kPlanarHSL = 4;

  // `context` is the owner's, handed on to both processors (engines that
  // pass none keep 0). The default settings; std::bad_alloc when the
  // workers cannot be had.
  explicit HDRManager(uint64_t context = 0);
  ~HDRManager();
  HDRManager(const HDRManager&) = delete;
  HDRManager& operator=(const HDRManager&) = delete;

  // Not owned; handed to the converter and both processors.
  void SetThreadPool(PThreadPool* pool);
  // The glow analysis of the whole picture (nImageWidth x nImageHeight, or
  // the buffer's size where they are below 1) and the edge filter's radius
  // for it. False for a missing or empty buffer (logged where the engine's
  // settings say so, HdrSettings.h).
  bool SetImage(HDRImage image);
  // Glow and edge on the tile at (nOffsetX, nOffsetY) of the whole picture,
  // in place. False before a successful SetImage and for a missing or empty
  // buffer.
  bool GetImage(HDRImage& image);
  // The margin a tile needs on each side: for the picture of the last
  // SetImage, or for one of width x height (nothing stored).
  void QueryNecessaryPaddingSize(int32_t& size);
  void QueryNecessaryPaddingSize(int32_t& size, int32_t width, int32_t height);
  // Each stores one field, unchecked, and hands the record on as
  // SetInternalParameter does. Glow settings take effect at the next
  // SetImage, edge settings at the next GetImage.
  void SetHDRGlowStrength(int32_t value);
  void SetHDRGlowRadius(int32_t value);
  void SetHDRGlowBalance(int32_t value);
  void SetHDREdgeStrength(float value);
  void SetHDREdgeRadius(int32_t value);
  void SetHDREdgeBalance(int32_t value);
  void SetInternalParameter(HDRInternalParameter value);

  // Replaces the hue, saturation and lightness planes and then the result
  // plane with new ones of `count` floats; answers the result plane.
  // std::bad_alloc when one cannot be had (those made stay until
  // UninitializeBuffer).
  float* InitializeBuffer(int64_t count);
  void UninitializeBuffer();

  const HDRInternalParameter& GetInternalParameter() const { return parameter; }
  bool IsImageReady() const { return imageReady; }
  FrequencyBasedProcessor& Frequency() { return frequencyProcessor; }
  SpatialBasedProcessor& Spatial() { return spatialProcessor; }

 private:
  void Forward();
  // One field of the settings, then Forward.
  template <typename T>
  void Store(T HDRInternalParameter::*field, T value) {
    parameter.*field = value;
    Forward();
  }

  uint64_t ownerContext;
  HDRInternalParameter parameter;
  float* hueBuffer = nullptr;
  float* saturationBuffer = nullptr;
  float* lightnessBuffer = nullptr;
  float* resultBuffer = nullptr;
  Converter colorConvert;
  FrequencyBasedProcessor frequencyProcessor;
  SpatialBasedProcessor spatialProcessor;
  // GetImage answers false until a SetImage succeeded since the last one
  // began; the version-4 and version-5 engines keep this too, as a Get
  // after a refused or missing Set would otherwise render with an earlier
  // picture's block curves.
  bool imageReady = false;
  // Whether the last SetImage built a glow grid: the adjuster keeps an
  // earlier picture's grid when it builds none.
  bool glowReady = false;
  // The whole picture of the last SetImage; the glow step writes no tile
  // pixel outside it.
  int32_t wholeWidth = 0;
  int32_t wholeHeight = 0;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
