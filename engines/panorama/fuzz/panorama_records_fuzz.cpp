// libFuzzer target: the panorama engine's host records as a host may fill
// them. The input's first byte picks the slots; then come the records'
// fields as raw little-endian 32-bit values (zeros once the input ends),
// and the rest of the input fills the host's pixel rows.
//   0  an image record turned into the engine's analysis image;
//   1  an incremental run: the image record as its first picture, a fixed
//      second view with the previous-panorama record, renders into image
//      records, the mask queries into a mask record, the crop and the undo;
//   2  the seam between two points over three image and four mask records;
//   3  a setting record (flags from bits, numbers raw) for a stitch of two
//      fixed views by a fake host, its render and the crop masks into a mask
//      record.
// Every buffer holds the rows its record says (height x stride bytes, up to
// kMostBytes; a record that claims more is not passed), or 64 bytes for a
// record of no rows, so a slot that accepts a record and then reads or
// writes past it shows.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "StitchHost.h"
#include "engutil/fuzz/FuzzFields.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace {

using panorama::PanoramaProcess;

constexpr int64_t kMostBytes = int64_t{1} << 18;

using fuzzfields::Input;

// The rows a record says it has, or 64 bytes for a record of none; false
// for a record that claims more than kMostBytes.
bool Rows(int32_t height, int32_t stride, const Input& in, std::vector<uint8_t>& rows) {
  const int64_t bytes = height > 0 && stride > 0 ? int64_t{height} * stride : 64;
  if (bytes > kMostBytes) return false;
  rows.assign(size_t(bytes), 0);
  in.Fill(rows);
  return true;
}

// An image record and its rows; a null p_data when the flag bit says so.
struct Image {
  PA_Image record{};
  std::vector<uint8_t> rows;
  bool Read(Input& in) {
    record.width = in.Field();
    record.height = in.Field();
    record.channel = in.Field();
    record.stride = in.Field();
    record.format = in.Field();
    if (!Rows(record.height, record.stride, in, rows)) return false;
    record.p_data = in.Byte() & 1 ? nullptr : rows.data();
    return true;
  }
};

struct Mask {
  PA_MaskImage record{};
  std::vector<uint8_t> rows;
  bool Read(Input& in) {
    record.width = in.Field();
    record.height = in.Field();
    record.stride = in.Field();
    record.reserved = 0;
    if (!Rows(record.height, record.stride, in, rows)) return false;
    record.p_data = in.Byte() & 1 ? nullptr : rows.data();
    return true;
  }
};

// A textured picture of w x h pixels, B, G, R; view `shift` columns to the
// right of view 0.
std::vector<uint8_t> Texture(int w, int h, int shift) {
  std::vector<uint8_t> rows(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t X = uint32_t(x + shift), Y = uint32_t(y);
      uint32_t v = (X / 6) * 2654435761u ^ (Y / 6) * 40503u;
      v ^= v >> 13;
      for (int c = 0; c < 3; ++c)
        rows[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)] = uint8_t((v >> (8 * c)) ^ (X * 3 + Y * 5 + c));
    }
  return rows;
}

constexpr int kViewWidth = 128, kViewHeight = 96, kViewShift = 72;

struct Views {
  std::vector<uint8_t> first = Texture(kViewWidth, kViewHeight, 0);
  std::vector<uint8_t> second = Texture(kViewWidth, kViewHeight, kViewShift);
  PA_Image Record(std::vector<uint8_t>& rows) const {
    return PA_Image{kViewWidth, kViewHeight, 3, 3 * kViewWidth, PA_FORMAT_BGR24, rows.data()};
  }
};

Views& FixedViews() {
  static Views views;
  return views;
}

void Conversion(Input& in) {
  Image image;
  if (!image.Read(in)) return;
  // The analysis image is made at the record's size before the record is
  // checked; a size beyond the rows given is not asked for.
  if (int64_t{image.record.width} * image.record.height > kMostBytes) return;
  engutil::QvImage* analysis = panorama::CreateAnalysisQvImage(image.record);
  if (!analysis) return;
  panorama::InputPAImageToAnalysisQvImage(image.record, analysis);
  panorama::ReleaseAnalysisQvImage(&analysis);
}

void Incremental(Input& in) {
  Image picture, previous, target, direct;
  Mask mask;
  if (!picture.Read(in) || !previous.Read(in) || !target.Read(in) || !direct.Read(in) || !mask.Read(in)) return;
  PanoramaProcess engine;
  if (engine.StartIncrementalStitch() != S_OK) return;
  if (engine.AddImageForIncremental(picture.record, nullptr) != S_OK) return;
  engine.WaitForJob();
  PA_ImageInfo info{};
  engine.GetIncrementalImageInfo(&info);
  engine.RenderIncrementalImage(target.record);
  engine.WaitForJob();
  std::vector<uint8_t> second = FixedViews().second;
  engine.AddImageForIncremental(FixedViews().Record(second), &previous.record);
  engine.WaitForJob();
  engine.RenderIncrementalImage(target.record);
  engine.WaitForJob();
  engine.GetIncrementalImage(direct.record);
  int32_t w = 0, h = 0;
  engine.GetIncrementalMaskInfo(&w, &h);
  engine.GetIncrementalMask(mask.record);
  PA_Rect crop{};
  engine.GetAutoCropRect(&crop);
  engine.UndoIncrementalStitch();
  engine.GetIncrementalMask(mask.record);
  engine.EndIncrementalStitch();
}

void Seam(Input& in) {
  Image output, picture, canvas;
  Mask pictureMask, valid, first, second;
  if (!output.Read(in) || !picture.Read(in) || !canvas.Read(in) || !pictureMask.Read(in) || !valid.Read(in) ||
      !first.Read(in) || !second.Read(in))
    return;
  const PA_Point start{in.Field(), in.Field()}, end{in.Field(), in.Field()};
  const int32_t gain = in.Field();
  PanoramaProcess engine;
  engine.ComputeDPPath(&output.record, start, end, &picture.record, &pictureMask.record, &canvas.record, &valid.record,
                       &first.record, &second.record, gain);
}

void Stitch(Input& in) {
  PanoramaSetting setting;
  bool* flags[] = {&setting.bMatchRefinement, &setting.bNoStraightening,  &setting.bNoCutNoBlend,
                   &setting.bNoToneMapping,   &setting.bNoBlend,          &setting.bKeepSequenceImages,
                   &setting.bSaveStepImages,  &setting.bSkipVerification, &setting.bReserved,
                   &setting.bNoOutputScale,   &setting.bDumpMatching,     &setting.bDumpMatchingOption};
  const int32_t bits = in.Field();
  for (size_t i = 0; i < std::size(flags); ++i) *flags[i] = (bits >> i) & 1;
  // Debug pictures would be written to the working folder.
  setting.bSaveStepImages = false;
  setting.bDumpMatching = false;
  setting.nReserved1 = in.Field();
  setting.nHypothesesPerBatch = in.Field();
  int32_t raw = in.Field();
  std::memcpy(&setting.fMaxInlierDistance, &raw, 4);
  raw = in.Field();
  std::memcpy(&setting.fMinLooseInlierRatio, &raw, 4);
  setting.nMinInliers = in.Field();
  setting.nReserved2 = in.Field();
  setting.nReserved3 = in.Field();
  const int32_t ratio = in.Field();
  Mask mask;
  if (!mask.Read(in)) return;

  panotest::StitchHost host;
  Views& views = FixedViews();
  struct Served {
    const unsigned char* imageData;
    int width, height, channels, rowStride;
  } first{views.first.data(), kViewWidth, kViewHeight, 3, 3 * kViewWidth},
      second{views.second.data(), kViewWidth, kViewHeight, 3, 3 * kViewWidth};
  host.Serve("a.png", &first);
  host.Serve("b.png", &second);
  PanoramaProcess engine;
  if (!host.Attach(&engine) || engine.SetPanoramaSetting(setting) != S_OK) return;
  engine.SetOutputImageSizeRatio(ratio);
  // The test's short hypothesis counts: the run's opening sets the batch's.
  if (engine.AddImage("a.png") != S_OK || engine.AddImage("b.png") != S_OK) return;
  engine.m_nHypothesisCount = 300;
  engine.m_nRetryHypothesisCount = 200;
  if (engine.Stitch() != S_OK) return;
  engine.WaitForJob();
  int32_t count = 0;
  engine.GetNumberOfPanorama(&count);
  PA_ImageInfo info{};
  if (count > 0 && engine.GetPanoramaImageInfo(0, &info) == S_OK && info.height > 0 && info.stride > 0 &&
      int64_t{info.height} * info.stride <= kMostBytes) {
    std::vector<uint8_t> rows(size_t(info.height) * size_t(info.stride));
    PA_Image target{info.width, info.height, 3, info.stride, PA_FORMAT_BGR24, rows.data()};
    if (engine.Render(0, target) == S_OK) engine.WaitForJob();
  }
  PA_Rect crop{};
  engine.GetAutoCropRect(&crop);
  engine.GetSpecialCropMask(mask.record);
  engine.GetPanoramaImageMask(mask.record);
  engine.EndProductionStitch();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  switch (in.Byte() % 4) {
    case 0: Conversion(in); break;
    case 1: Incremental(in); break;
    case 2: Seam(in); break;
    default: Stitch(in); break;
  }
  return 0;
}
