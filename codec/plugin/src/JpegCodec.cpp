// JPEG through libjpeg-turbo: decoding straight into the caller's rows where
// the layouts allow, DCT scaling for reduced sizes, ICC profiles in APP2.
#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <opencv2/core/utility.hpp>

#include "Containers.h"
#include "JpegEntropy.h"
#include "pixels/RowBands.h"
#include "platform/PngJpegErrors.h"
#include "platform/VxBandSplit.h"
#include "codec/VxCodecInternal.h"

namespace vxcodec {
namespace {

// libjpeg reports errors by longjmp (the shared error manager and handles): the
// functions that call it keep no objects with destructors between setjmp and
// the calls.
using JpegError = vxpngjpeg::JpegErrors;

int32_t ResultOf(const JpegError& err, int32_t fallback) {
  return err.pub.msg_code == JERR_OUT_OF_MEMORY ? VXCODEC_OUT_OF_MEMORY : fallback;
}

// Bounds what a forged header can make libjpeg reserve (progressive files keep
// all coefficients); 1 GiB holds a 100-megapixel progressive image.
constexpr long kJpegMemoryLimit = 1L << 30;

class JpegReader final : public ImageReader, private vxpngjpeg::JpegDecompressor {
 public:
  explicit JpegReader(ByteSpan bytes) : bytes_(bytes) {}

  int32_t ReadHeader(ImageHeader* header) override {
    if (bytes_.size < 4 || bytes_.size > 0xFFFFFFFFu) return VXCODEC_DECODE_ERROR;
    if (setjmp(err.jump)) return ResultOf(err, VXCODEC_DECODE_ERROR);
    Create();
    cinfo.mem->max_memory_to_use = kJpegMemoryLimit;
    jpeg_mem_src(&cinfo, bytes_.data, static_cast<unsigned long>(bytes_.size));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return VXCODEC_DECODE_ERROR;
    if (int64_t(cinfo.image_width) * cinfo.image_height > kMaxPixels)
      return VXCODEC_DECODE_ERROR;
    header_.width = static_cast<int>(cinfo.image_width);
    header_.height = static_cast<int>(cinfo.image_height);
    header_.bitsPerChannel = 8;
    *header = header_;
    // The saved APP2 markers live only until the decompression ends, and the
    // profile is asked for after the pixels: it is taken now.
    ReadIccMarkers();
    return 0;
  }

  void ChooseReducedSize(int wantW, int wantH, int* outW, int* outH) override {
    // The smallest DCT scale M/8 whose output still covers the wanted size.
    unsigned num = 8;
    for (unsigned m = 1; m <= 8; ++m) {
      const int64_t w = (int64_t(header_.width) * m + 7) / 8;
      const int64_t h = (int64_t(header_.height) * m + 7) / 8;
      if (w >= wantW && h >= wantH) {
        num = m;
        break;
      }
    }
    cinfo.scale_num = num;
    cinfo.scale_denom = 8;
    if (setjmp(err.jump)) {
      *outW = header_.width;
      *outH = header_.height;
      return;
    }
    jpeg_calc_output_dimensions(&cinfo);
    *outW = static_cast<int>(cinfo.output_width);
    *outH = static_cast<int>(cinfo.output_height);
  }

  int32_t ReadPixels(const Frame& target) override {
    // Layout libjpeg writes, and whether rows go through scratch storage.
    J_COLOR_SPACE space;
    PixelLayout direct;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (cmyk) {
      space = JCS_CMYK;
      direct = {4, 1};
    } else if (target.layout.channels == 1 && cinfo.num_components == 1) {
      space = JCS_GRAYSCALE;
      direct = {1, 1};
    } else if (target.layout.channels == 1) {
      // Grey from colour is the codec's one grey rule on the B G R pixels:
      // the stored luma differs from it where colours clip.
      space = JCS_EXT_BGR;
      direct = {3, 1};
    } else if (target.layout.channels == 3) {
      space = JCS_EXT_BGR;
      direct = {3, 1};
    } else {
      space = JCS_EXT_BGRA;
      direct = {4, 1};
    }
    const bool viaScratch = cmyk || direct != target.layout;
    try {
      if (viaScratch)
        scratch_.resize(size_t(target.width) * 4);
      rows_.resize(size_t(target.height));
    } catch (const std::bad_alloc&) {
      return VXCODEC_OUT_OF_MEMORY;
    }
    for (int y = 0; y < target.height; ++y) rows_[size_t(y)] = target.Row(y);
    const int strips = viaScratch ? 1 : StripCount(target);
    if (strips > 1) {
      RestartPlan plan;
      if (PlanRestartStrips(target, &plan)) return DecompressRestartStrips(space, plan, nullptr, target, nullptr);
      std::unique_ptr<ScanLayout> layout(new (std::nothrow) ScanLayout);
      if (layout && PlanWalkedStrips(target, &plan, layout.get())) {
        bool walkFailed = false;
        const int32_t result = DecompressRestartStrips(space, plan, layout.get(), target, &walkFailed);
        if (!walkFailed) return result;
      }
      return DecompressStrips(space, strips, target);
    }
    return Decompress(space, viaScratch, cmyk, direct, target);
  }

  bool IccProfile(std::vector<uint8_t>* icc) override {
    if (!hasIcc_) return false;
    *icc = icc_;
    return true;
  }

 private:
  // A damaged or missing profile leaves the image readable without one.
  void ReadIccMarkers() {
    icc_.clear();
    hasIcc_ = false;
    iccData_ = nullptr;
    if (setjmp(err.jump)) {
      std::free(iccData_);
      iccData_ = nullptr;
      return;
    }
    unsigned int length = 0;
    if (!jpeg_read_icc_profile(&cinfo, &iccData_, &length)) return;
    try {
      icc_.assign(iccData_, iccData_ + length);
      hasIcc_ = true;
    } catch (const std::bad_alloc&) {
    }
    std::free(iccData_);
    iccData_ = nullptr;
  }

  int32_t Decompress(J_COLOR_SPACE space, bool viaScratch, bool cmyk, PixelLayout direct,
                     const Frame& target) {
    if (setjmp(err.jump)) return ResultOf(err, VXCODEC_DECODE_ERROR);
    cinfo.out_color_space = space;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    if (int(cinfo.output_width) != target.width || int(cinfo.output_height) != target.height) {
      return VXCODEC_DECODE_ERROR;
    }
    JSAMPROW scratchRow = scratch_.data();
    while (cinfo.output_scanline < cinfo.output_height) {
      const unsigned y = cinfo.output_scanline;
      if (!viaScratch) {
        if (jpeg_read_scanlines(&cinfo, &rows_[y], cinfo.output_height - y) == 0)
          return VXCODEC_DECODE_ERROR;
        continue;
      }
      if (jpeg_read_scanlines(&cinfo, &scratchRow, 1) != 1) return VXCODEC_DECODE_ERROR;
      if (cmyk) CmykToBgra(scratchRow, target.width);
      ConvertRow(scratchRow, direct, rows_[y], target.layout, target.width);
    }
    jpeg_finish_decompress(&cinfo);
    return err.dataLost ? VXCODEC_DECODE_ERROR : 0;
  }

  // Large single-scan images at full size decode in horizontal strips on
  // several threads, each with a decompressor of its own that skips the rows
  // above its strip. Skipping still reads the entropy-coded data, which
  // takes most of a decode, so a strip further down costs more: strips grow
  // smaller down the image so that they end together, and a few threads get
  // all there is to get. The pixels are those of one pass from the top.
  int StripCount(const Frame& target) const {
    constexpr int64_t kStripMinBytes = int64_t(8) << 20;
    constexpr int kMaxStrips = 3;
    if (cinfo.progressive_mode || cinfo.arith_code ||
        jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo)) ||
        cinfo.scale_num != cinfo.scale_denom || vxpx::InParallelWork())
      return 1;
    if (int64_t(target.width) * target.height * target.layout.BytesPerPixel() < kStripMinBytes)
      return 1;
    const int rowGroup = cinfo.max_v_samp_factor * DCTSIZE;
    const int groups = (target.height + rowGroup - 1) / rowGroup;
    return std::max(1, std::min({cv::getNumThreads(), kMaxStrips, groups / 4}));
  }

  int32_t DecompressStrips(J_COLOR_SPACE space, int strips, const Frame& target) {
    // Strip k ends at t (1 + r + ... + r^k) of the height, r the share of a
    // row's time spent past its entropy decoding (about a third).
    constexpr double kPastEntropy = 1.0 / 3.0;
    const int rowGroup = cinfo.max_v_samp_factor * DCTSIZE;
    std::vector<int> ends(static_cast<size_t>(strips));
    double sum = 0.0, term = 1.0;
    for (int k = 0; k < strips; ++k, term *= kPastEntropy) sum += term;
    double reach = 0.0;
    term = 1.0;
    for (int k = 0; k < strips; ++k, term *= kPastEntropy) {
      reach += term / sum;
      const int rows = int(reach * target.height + 0.5);
      ends[size_t(k)] = k + 1 == strips ? target.height
                                        : std::min(target.height, (rows + rowGroup - 1) / rowGroup * rowGroup);
    }
    return RunStrips(strips, [&](int k, bool* dataLost) {
      const int first = k == 0 ? 0 : ends[size_t(k - 1)];
      return DecodeStrip(bytes_, space, first, ends[size_t(k)], k + 1 == strips, target, rows_.data(),
                         dataLost);
    });
  }

  // decode(k, &dataLost) for each strip k at once, on threads; the first
  // strip's failure, else a decode error where any strip lost data.
  template <typename Decode>
  static int32_t RunStrips(int strips, Decode&& decode) {
    std::vector<int32_t> results(static_cast<size_t>(strips), 0);
    std::vector<char> lost(static_cast<size_t>(strips), 0);
    vxpx::ForEachRowBand(
        strips, vxpx::kBandBytes,
        [&](int64_t k0, int64_t k1) {
          for (int64_t k = k0; k < k1; ++k) {
            bool dataLost = false;
            results[size_t(k)] = decode(int(k), &dataLost);
            lost[size_t(k)] = dataLost;
          }
        },
        0);
    for (int k = 0; k < strips; ++k)
      if (results[size_t(k)] != 0) return results[size_t(k)];
    for (int k = 0; k < strips; ++k)
      if (lost[size_t(k)]) return VXCODEC_DECODE_ERROR;
    return 0;
  }

  // A file with restart markers is cut into strips at markers that start a
  // row of blocks, so that no strip reads the coded data above it (for one
  // without, see PlanWalkedStrips). A strip
  // after the first is decoded as a picture of its own: the file's headers
  // with the height from one row of blocks above the strip's first down to
  // the bottom, then the coded data from that row on. The row above gives
  // the upsampling its context and is thrown away; a marker qualifies only
  // where its number is 7 (the interval after it is a multiple of eight), so
  // that a fresh decompressor finds the markers numbered as its own. The
  // pixels are those of one pass from the top.
  struct RestartPlan {
    size_t sosEnd = 0;  // where the coded data starts
    size_t sofHeight = 0;  // the offset of the height in the frame header
    std::vector<int> contextGroups;  // for strip k > 0: the row of blocks it starts one above
    std::vector<size_t> dataStarts;  // and where that row's coded data starts
  };

  bool PlanRestartStrips(const Frame& target, RestartPlan* plan) const {
    constexpr int kMaxRestartStrips = 16;
    const unsigned interval = cinfo.restart_interval;
    if (interval == 0 || !cinfo.src) return false;
    // The MCUs of one row of blocks: an interleaved scan's row, or a grey
    // scan's blocks across.
    int64_t mcusPerGroup;
    if (cinfo.comps_in_scan > 1) {
      const int mcuWidth = cinfo.max_h_samp_factor * DCTSIZE;
      mcusPerGroup = (int64_t(cinfo.image_width) + mcuWidth - 1) / mcuWidth;
    } else if (cinfo.num_components == 1 && cinfo.max_v_samp_factor == 1 &&
               cinfo.max_h_samp_factor == 1) {
      mcusPerGroup = (int64_t(cinfo.image_width) + DCTSIZE - 1) / DCTSIZE;
    } else {
      return false;
    }
    const int rowGroup = cinfo.max_v_samp_factor * DCTSIZE;
    const int groups = (target.height + rowGroup - 1) / rowGroup;
    const int strips = std::min({cv::getNumThreads(), kMaxRestartStrips, groups / 4});
    if (strips < 2) return false;
    const uint8_t* const data = bytes_.data;
    const size_t size = bytes_.size;
    if (cinfo.src->next_input_byte < data || cinfo.src->next_input_byte > data + size) return false;
    plan->sosEnd = size_t(cinfo.src->next_input_byte - data);
    if (!FindFrameHeight(plan)) return false;
    // The offset after each marker, the markers numbered as a decompressor
    // expects them (otherwise the one pass resynchronises in its own way).
    std::vector<size_t> after;
    try {
      after.reserve(size_t(groups) + 1);
      for (size_t i = plan->sosEnd; i + 1 < size;) {
        const void* hit = std::memchr(data + i, 0xFF, size - i - 1);
        if (!hit) break;
        i = size_t(static_cast<const uint8_t*>(hit) - data);
        const uint8_t next = data[i + 1];
        if (next == 0xFF) {
          ++i;
        } else if (next == 0x00) {
          i += 2;
        } else if (next >= 0xD0 && next <= 0xD7) {
          if (unsigned(next - 0xD0) != after.size() % 8) return false;
          i += 2;
          after.push_back(i);
        } else {
          break;  // the end of the scan
        }
      }
      // The rows of blocks a strip can start one below, each near an even
      // share of the picture.
      int previous = 0;
      for (int k = 1; k < strips; ++k) {
        const int aim = int(int64_t(k) * groups / strips) - 1;
        int best = -1;
        for (int g = previous + 1; g + 1 < groups; ++g) {
          const int64_t mcu = int64_t(g) * mcusPerGroup;
          if (mcu % interval != 0 || (mcu / interval) % 8 != 0) continue;
          const size_t j = size_t(mcu / interval);
          if (j > after.size()) break;
          if (best < 0 || std::abs(g - aim) < std::abs(best - aim)) best = g;
          if (g >= aim) break;
        }
        if (best < 0) break;
        plan->contextGroups.push_back(best);
        plan->dataStarts.push_back(after[size_t(int64_t(best) * mcusPerGroup / interval) - 1]);
        previous = best;
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    return !plan->contextGroups.empty();
  }

  // A file without restart markers: one pass over the coded data (the
  // Huffman codes alone, no coefficients), on a thread of its own while the
  // strips decode, finds where each strip's row above starts; a strip's
  // picture starts with a row of blocks made up to end just there with the
  // DC predictions of that place, then the coded data from there on, and
  // that row and the one above the strip are thrown away. A strip waits for
  // its place only: the first starts at once, and the pass is faster than
  // a decode. Strip k starts when the pass reaches it, so the strips shrink
  // down the image to end together: with the pass taking a share w of a
  // decode's time over the same rows, strip k starts at the share
  // (1 - (1 - w)^k) / (1 - (1 - w)^n) of the rows.
  bool PlanWalkedStrips(const Frame& target, RestartPlan* plan, ScanLayout* layout) const {
    constexpr int kMaxWalkedStrips = 16;
    *plan = RestartPlan();
    if (!cinfo.src || !layout->Make(cinfo)) return false;
    const int rowGroup = cinfo.max_v_samp_factor * DCTSIZE;
    const int groups = (target.height + rowGroup - 1) / rowGroup;
    const int strips = std::min({cv::getNumThreads(), kMaxWalkedStrips, groups / 4});
    if (strips < 2) return false;
    const uint8_t* const data = bytes_.data;
    if (cinfo.src->next_input_byte < data || cinfo.src->next_input_byte > data + bytes_.size) return false;
    plan->sosEnd = size_t(cinfo.src->next_input_byte - data);
    if (!FindFrameHeight(plan)) return false;
    // The pass's share of a decode grows with the coded bits a pixel: over
    // 24 MP pictures on one core 0.34 at 0.49 bits (quality 50), 0.37 at
    // 0.92 (75), 0.41 at 1.47 (85), 0.45 at 2.46 (92), 0.56 at 5.34 (98).
    const double bitsPerPixel =
        8.0 * double(bytes_.size - plan->sosEnd) / (double(target.width) * double(target.height));
    const double walkShare = std::clamp(0.32 + 0.045 * bitsPerPixel, 0.3, 0.6);
    try {
      const double keep = 1.0 - walkShare;
      double left = keep;  // (1 - w)^k
      double whole = 1.0;
      for (int k = 0; k < strips; ++k) whole *= keep;
      whole = 1.0 - whole;
      for (int k = 1; k < strips; ++k, left *= keep) {
        const int g = int((1.0 - left) / whole * groups) - 1;
        if (g >= 1 && g < groups - 1 && (plan->contextGroups.empty() || g > plan->contextGroups.back() + 1))
          plan->contextGroups.push_back(g);
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    return !plan->contextGroups.empty();
  }

  // The offset of the frame header's height, where the header is a baseline
  // or extended Huffman one giving the height libjpeg read.
  bool FindFrameHeight(RestartPlan* plan) const {
    const uint8_t* const data = bytes_.data;
    size_t i = 2;
    while (i + 4 <= plan->sosEnd) {
      if (data[i] != 0xFF) return false;
      const uint8_t marker = data[i + 1];
      if (marker == 0xFF) {
        ++i;
        continue;
      }
      const size_t length = size_t(data[i + 2]) << 8 | data[i + 3];
      if (marker == 0xC0 || marker == 0xC1) {
        if (i + 9 > plan->sosEnd) return false;
        plan->sofHeight = i + 5;
        return (unsigned(data[i + 5]) << 8 | data[i + 6]) == cinfo.image_height;
      }
      if (marker == 0xDA || length < 2) return false;
      i += 2 + length;
    }
    return false;
  }

  // The strips of `plan`, found by `walk` where it is given (then
  // *walkFailed where the pass could not find them all, the pixels to be
  // decoded another way).
  int32_t DecompressRestartStrips(J_COLOR_SPACE space, const RestartPlan& plan, const ScanLayout* walk,
                                  const Frame& target, bool* walkFailed) {
    const int strips = int(plan.contextGroups.size()) + 1;
    const int rowGroup = cinfo.max_v_samp_factor * DCTSIZE;
    const int lead = walk ? rowGroup : 0;
    std::vector<std::vector<uint8_t>> headers(static_cast<size_t>(strips));
    std::vector<uint8_t> discard;
    const size_t rowBytes = size_t(target.width) * target.layout.BytesPerPixel();
    struct Walked {
      std::mutex lock;
      std::condition_variable changed;
      std::vector<ScanPosition> at;
      size_t found = 0;
      bool over = false, failed = false;
    } walked;
    try {
      for (int k = 1; k < strips; ++k) {
        std::vector<uint8_t>& header = headers[size_t(k)];
        header.assign(bytes_.data, bytes_.data + plan.sosEnd);
        const unsigned height = unsigned(target.height - plan.contextGroups[size_t(k - 1)] * rowGroup + lead);
        header[plan.sofHeight] = uint8_t(height >> 8);
        header[plan.sofHeight + 1] = uint8_t(height);
      }
      discard.resize(size_t(strips) * rowBytes);
      walked.at.resize(plan.contextGroups.size());
    } catch (const std::bad_alloc&) {
      return VXCODEC_OUT_OF_MEMORY;
    }
    std::thread walker;
    // The pass ends by itself; whatever leaves this function waits for it.
    struct JoinOnExit {
      std::thread& thread;
      ~JoinOnExit() {
        if (thread.joinable()) thread.join();
      }
    } joinOnExit{walker};
    if (walk) {
      const uint8_t* const coded = bytes_.data + plan.sosEnd;
      const size_t codedSize = bytes_.size - plan.sosEnd;
      auto pass = [&walked, walk, coded, codedSize, &plan] {
        const bool all = walk->Find(coded, codedSize, plan.contextGroups, [&](size_t i, const ScanPosition& p) {
          std::lock_guard<std::mutex> guard(walked.lock);
          walked.at[i] = p;
          walked.found = i + 1;
          walked.changed.notify_all();
        });
        std::lock_guard<std::mutex> guard(walked.lock);
        walked.over = true;
        walked.failed = !all;
        walked.changed.notify_all();
      };
      try {
        walker = std::thread(pass);
      } catch (const std::system_error&) {
        *walkFailed = true;
        return 0;
      }
    }
    std::atomic<bool> gaveUp{false};
    const int32_t result = RunStrips(strips, [&](int k, bool* dataLost) -> int32_t {
      const bool last = k + 1 == strips;
      const int end = last ? target.height : (plan.contextGroups[size_t(k)] + 1) * rowGroup;
      if (k == 0) return DecodeStrip(bytes_, space, 0, end, last, target, rows_.data(), dataLost);
      size_t start;
      std::vector<uint8_t> leadIn;
      if (walk) {
        ScanPosition at;
        {
          std::unique_lock<std::mutex> guard(walked.lock);
          walked.changed.wait(guard, [&] { return walked.found >= size_t(k) || walked.over; });
          if (walked.found < size_t(k)) {
            gaveUp = true;
            return 0;
          }
          at = walked.at[size_t(k - 1)];
        }
        bool made;
        try {
          made = walk->LeadIn(at, &leadIn);
        } catch (const std::bad_alloc&) {
          made = false;  // the other strip method answers for the memory
        }
        if (!made) {
          gaveUp = true;
          return 0;
        }
        start = plan.sosEnd + at.byte;
      } else {
        start = plan.dataStarts[size_t(k - 1)];
      }
      const std::vector<uint8_t>& header = headers[size_t(k)];
      SplitSource source({header.data(), header.size()}, {leadIn.data(), leadIn.size()},
                         {bytes_.data + start, bytes_.size - start});
      // The picture's first row is the image's row `shift`; the rows above
      // the strip's first are thrown away.
      const int thrown = rowGroup + lead;
      const int shift = plan.contextGroups[size_t(k - 1)] * rowGroup - lead;
      return DecodeRestartStrip(&source, space, shift, thrown, end, last, target, rows_.data(),
                                discard.data() + size_t(k) * rowBytes, dataLost);
    });
    if (walker.joinable()) walker.join();  // before reading what it found
    if (walk && (gaveUp || walked.failed)) *walkFailed = true;
    return result;
  }

  // A source of spans read one after the other, the end of the last met as
  // the memory source meets it: a warning and an end marker.
  struct SplitSource {
    jpeg_source_mgr pub{};
    ByteSpan spans[3];
    int next = 0;
    SplitSource(ByteSpan a, ByteSpan b, ByteSpan c) : spans{a, b, c} {
      pub.next_input_byte = nullptr;
      pub.bytes_in_buffer = 0;
      pub.init_source = [](j_decompress_ptr) {};
      pub.fill_input_buffer = Fill;
      pub.skip_input_data = Skip;
      pub.resync_to_restart = jpeg_resync_to_restart;
      pub.term_source = [](j_decompress_ptr) {};
    }
    static boolean Fill(j_decompress_ptr cinfo) {
      static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
      auto* self = reinterpret_cast<SplitSource*>(cinfo->src);
      while (self->next < 3) {
        const ByteSpan span = self->spans[self->next++];
        if (span.size > 0) {
          self->pub.next_input_byte = span.data;
          self->pub.bytes_in_buffer = span.size;
          return TRUE;
        }
      }
      WARNMS(cinfo, JWRN_JPEG_EOF);
      self->pub.next_input_byte = kEnd;
      self->pub.bytes_in_buffer = 2;
      return TRUE;
    }
    static void Skip(j_decompress_ptr cinfo, long count) {
      jpeg_source_mgr* src = cinfo->src;
      if (count <= 0) return;
      while (count > long(src->bytes_in_buffer)) {
        count -= long(src->bytes_in_buffer);
        Fill(cinfo);
      }
      src->next_input_byte += count;
      src->bytes_in_buffer -= size_t(count);
    }
  };

  static int32_t DecodeRestartStrip(SplitSource* source, J_COLOR_SPACE space, int shift, int thrown,
                                    int end, bool last, const Frame& target, JSAMPROW* rows,
                                    uint8_t* scratch, bool* dataLost) {
    vxpngjpeg::JpegDecompressor strip;
    const int32_t result =
        RunRestartStrip(&strip, source, space, shift, thrown, end, last, target, rows, scratch);
    *dataLost = strip.err.dataLost;
    return result;
  }

  // Rows [shift + thrown, end) of the image, decoded from the strip's own
  // picture whose row y is the image's row shift + y.
  static int32_t RunRestartStrip(vxpngjpeg::JpegDecompressor* strip, SplitSource* source,
                                 J_COLOR_SPACE space, int shift, int thrown, int end, bool last,
                                 const Frame& target, JSAMPROW* rows, uint8_t* scratch) {
    jpeg_decompress_struct* const cinfo = &strip->cinfo;
    if (setjmp(strip->err.jump)) return ResultOf(strip->err, VXCODEC_DECODE_ERROR);
    strip->Create();
    cinfo->mem->max_memory_to_use = kJpegMemoryLimit;
    cinfo->src = &source->pub;
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return VXCODEC_DECODE_ERROR;
    cinfo->out_color_space = space;
    cinfo->dct_method = JDCT_ISLOW;
    jpeg_start_decompress(cinfo);
    if (int(cinfo->output_width) != target.width || int(cinfo->output_height) != target.height - shift)
      return VXCODEC_DECODE_ERROR;
    JSAMPROW discard[4 * DCTSIZE];
    for (JSAMPROW& row : discard) row = scratch;
    while (int(cinfo->output_scanline) < thrown) {
      const int lines = std::min(thrown - int(cinfo->output_scanline), 4 * DCTSIZE);
      if (jpeg_read_scanlines(cinfo, discard, JDIMENSION(lines)) == 0) return VXCODEC_DECODE_ERROR;
    }
    while (int(cinfo->output_scanline) + shift < end) {
      const unsigned y = cinfo->output_scanline;
      if (jpeg_read_scanlines(cinfo, &rows[shift + int(y)], JDIMENSION(end - shift) - y) == 0)
        return VXCODEC_DECODE_ERROR;
    }
    if (last) jpeg_finish_decompress(cinfo);
    else jpeg_abort_decompress(cinfo);
    return 0;
  }

  // Rows [first, end) of the image into `rows`; the last strip reads on to
  // the end of the data, as one pass would, for the notices found there.
  static int32_t DecodeStrip(ByteSpan bytes, J_COLOR_SPACE space, int first, int end, bool last,
                             const Frame& target, JSAMPROW* rows, bool* dataLost) {
    vxpngjpeg::JpegDecompressor strip;
    const int32_t result = RunStrip(&strip, bytes, space, first, end, last, target, rows);
    *dataLost = strip.err.dataLost;
    return result;
  }

  static int32_t RunStrip(vxpngjpeg::JpegDecompressor* strip, ByteSpan bytes, J_COLOR_SPACE space,
                          int first, int end, bool last, const Frame& target, JSAMPROW* rows) {
    jpeg_decompress_struct* const cinfo = &strip->cinfo;
    if (setjmp(strip->err.jump)) return ResultOf(strip->err, VXCODEC_DECODE_ERROR);
    strip->Create();
    cinfo->mem->max_memory_to_use = kJpegMemoryLimit;
    jpeg_mem_src(cinfo, bytes.data, static_cast<unsigned long>(bytes.size));
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return VXCODEC_DECODE_ERROR;
    cinfo->out_color_space = space;
    cinfo->dct_method = JDCT_ISLOW;
    jpeg_start_decompress(cinfo);
    if (int(cinfo->output_width) != target.width || int(cinfo->output_height) != target.height)
      return VXCODEC_DECODE_ERROR;
    if (first > 0 && jpeg_skip_scanlines(cinfo, JDIMENSION(first)) != JDIMENSION(first))
      return VXCODEC_DECODE_ERROR;
    while (int(cinfo->output_scanline) < end) {
      const unsigned y = cinfo->output_scanline;
      if (jpeg_read_scanlines(cinfo, &rows[y], JDIMENSION(end) - y) == 0) return VXCODEC_DECODE_ERROR;
    }
    if (last) jpeg_finish_decompress(cinfo);
    else jpeg_abort_decompress(cinfo);
    return 0;
  }

  // CMYK (and YCCK, which libjpeg gives as CMYK) is stored inverted, 255 for
  // no ink: Adobe's writers store it so and readers take it so whether the
  // file carries the Adobe marker or not (a file without it, its marker
  // stripped by some tool, holds the same samples). The product of ink and
  // black gives each colour.
  static void CmykToBgra(uint8_t* px, int width) {
    for (int x = 0; x < width; ++x, px += 4) {
      const unsigned c = px[0], m = px[1], y = px[2], k = px[3];
      px[0] = static_cast<uint8_t>((y * k + 127) / 255);
      px[1] = static_cast<uint8_t>((m * k + 127) / 255);
      px[2] = static_cast<uint8_t>((c * k + 127) / 255);
      px[3] = 255;
    }
  }

  ByteSpan bytes_;
  std::vector<uint8_t> scratch_;
  std::vector<JSAMPROW> rows_;
  std::vector<uint8_t> icc_;
  bool hasIcc_ = false;
  JOCTET* iccData_ = nullptr;  // a member, so longjmp cannot clobber it
};

// Destination manager that writes into an OutBuffer, or streams through a
// fixed chunk into a file.
struct JpegSink {
  jpeg_destination_mgr pub;
  OutBuffer* out;
  size_t initial;
  FileReplacement* file;
  std::vector<uint8_t>* chunk;
};

void SinkInit(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
  if (sink->file) {
    sink->pub.next_output_byte = sink->chunk->data();
    sink->pub.free_in_buffer = sink->chunk->size();
    return;
  }
  if (!sink->out->Resize(sink->initial)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  sink->pub.next_output_byte = sink->out->data();
  sink->pub.free_in_buffer = sink->out->size();
}

boolean SinkGrow(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
  if (sink->file) {
    // libjpeg asks only when the chunk is full.
    if (!sink->file->Write(sink->chunk->data(), sink->chunk->size()))
      ERREXIT(cinfo, JERR_FILE_WRITE);
    sink->pub.next_output_byte = sink->chunk->data();
    sink->pub.free_in_buffer = sink->chunk->size();
    return TRUE;
  }
  const size_t used = sink->out->size();
  if (!sink->out->Resize(used * 2)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  sink->pub.next_output_byte = sink->out->data() + used;
  sink->pub.free_in_buffer = sink->out->size() - used;
  return TRUE;
}

void SinkTerm(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
  if (sink->file) {
    if (!sink->file->Write(sink->chunk->data(), sink->chunk->size() - sink->pub.free_in_buffer))
      ERREXIT(cinfo, JERR_FILE_WRITE);
    return;
  }
  sink->out->Resize(sink->out->size() - sink->pub.free_in_buffer);
}

// What one write to the file carries: large enough that the calls cost
// nothing beside the compression, small enough to stay in the cache.
constexpr size_t kFileChunk = size_t(1) << 20;

struct JpegWriter : vxpngjpeg::JpegCompressor {
  JpegSink sink{};
  std::vector<uint8_t> scratch;
  std::vector<uint8_t> chunk;

  // The layout libjpeg is fed: 16-bit samples are narrowed first.
  static PixelLayout Fed(const PixelLayout& in) {
    return in.sampleBytes != 1 ? PixelLayout{in.channels == 1 ? 1 : 3, 1} : in;
  }

  // Compression settings for `height` rows of `src`'s width: the same for
  // a whole picture and for each of its bands.
  void Configure(const Frame& src, int height, const EncodeSettings& s) {
    const PixelLayout fed = Fed(src.layout);
    cinfo.image_width = static_cast<JDIMENSION>(src.width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = fed.channels;
    cinfo.in_color_space = fed.channels == 1 ? JCS_GRAYSCALE
                           : fed.channels == 3 ? JCS_EXT_BGR
                                               : JCS_EXT_BGRA;
    jpeg_set_defaults(&cinfo);
    if (s.layout.channels <= 2) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    const int quality = s.quality >= 1 && s.quality <= 100 ? s.quality : s.quality > 100 ? 100 : 90;
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    if (cinfo.jpeg_color_space == JCS_YCbCr) {
      // Luma sampling factors; chroma stays 1 × 1.
      const int h = s.encodeOption == 1 ? 1 : 2, v = s.encodeOption == 1 || s.encodeOption == 2 ? 1 : 2;
      cinfo.comp_info[0].h_samp_factor = h;
      cinfo.comp_info[0].v_samp_factor = v;
    }
  }

  // Into `out`, or streamed into `file` when that is given. `restartRows`
  // ends every row of blocks with a restart marker; `icc` false leaves the
  // profile out.
  int32_t Run(const Frame& src, const EncodeSettings& s, OutBuffer* out, FileReplacement* file,
              bool restartRows = false, bool icc = true) {
    const PixelLayout& in = src.layout;
    // Members, so that longjmp cannot clobber them.
    fed_ = Fed(in);
    narrow_ = fed_ != in;
    try {
      if (narrow_) scratch.resize(size_t(src.width) * 3);
      if (file) chunk.resize(kFileChunk);
    } catch (const std::bad_alloc&) {
      return VXCODEC_OUT_OF_MEMORY;
    }
    if (setjmp(err.jump)) return ResultOf(err, VXCODEC_ENCODE_ERROR);
    Create();
    sink.pub.init_destination = SinkInit;
    sink.pub.empty_output_buffer = SinkGrow;
    sink.pub.term_destination = SinkTerm;
    sink.out = out;
    sink.file = file;
    sink.chunk = &chunk;
    // Most photos compress to well under a byte per pixel.
    sink.initial = std::max<size_t>(65536, size_t(src.width) * size_t(src.height) / 4);
    cinfo.dest = &sink.pub;
    Configure(src, src.height, s);
    if (restartRows) cinfo.restart_in_rows = 1;
    jpeg_start_compress(&cinfo, TRUE);
    if (icc && s.icc && !s.icc->empty())
      jpeg_write_icc_profile(&cinfo, s.icc->data(), static_cast<unsigned>(s.icc->size()));
    JSAMPROW row = scratch.data();
    while (cinfo.next_scanline < cinfo.image_height) {
      const int y = static_cast<int>(cinfo.next_scanline);
      if (narrow_) {
        ConvertRow(src.Row(y), in, row, fed_, src.width);
      } else {
        row = src.Row(y);
      }
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return 0;
  }

 private:
  PixelLayout fed_;
  bool narrow_ = false;
};

// Large pictures are compressed on several threads in horizontal bands,
// each by a compressor of its own, and the bands' coded data joined into
// one scan: every row of blocks ends with a restart marker, so that each
// band starts, as a compressor does, with fresh DC predictions. Bands start
// at multiples of eight rows of blocks, where the marker numbering (modulo
// eight) starts again, so each band's markers are already those of the
// whole scan and the marker between two bands is always the eighth. The
// blocks, hence the decoded pixels, are those of one compressor over the
// whole picture; the file carries two bytes more a row of blocks. Its bytes
// do not hang on how many bands there are.
class BandedJpegEncoder {
 public:
  // At most this many bands: the coded data is joined band by band as the
  // bands come in order, so the more bands, the less of it is held at once.
  static constexpr int kMaxBands = 64;

  // The number of bands for `src`; 1 is one plain compressor. It hangs on
  // the picture alone, never on the threads there are (or on whether the
  // call runs inside other parallel work), so that a picture's file is the
  // same byte for byte however many threads compress it: one thread
  // compresses the bands one after the other.
  static int BandCount(const Frame& src, const EncodeSettings& s) {
    constexpr int64_t kBandMinBytes = int64_t(4) << 20;
    // A height past the format's limit is refused by the one compressor
    // (the bands alone would pass).
    if (src.height > JPEG_MAX_DIMENSION) return 1;
    if (int64_t(src.width) * src.height * src.layout.BytesPerPixel() < kBandMinBytes) return 1;
    const int unit = UnitRows(src, s);
    const int units = (src.height + unit - 1) / unit;
    return std::max(1, std::min(kMaxBands, units));
  }

  int32_t Run(const Frame& src, const EncodeSettings& s, int bands, OutBuffer* out,
              FileReplacement* file) {
    const int unit = UnitRows(src, s);
    const int units = (src.height + unit - 1) / unit;
    std::vector<OutBuffer> coded;
    std::vector<int32_t> results;
    std::vector<char> done;
    try {
      coded.resize(size_t(bands));
      results.assign(size_t(bands), 0);
      done.assign(size_t(bands), 0);
    } catch (const std::bad_alloc&) {
      return VXCODEC_OUT_OF_MEMORY;
    }
    if (out && !out->Resize(0)) return VXCODEC_OUT_OF_MEMORY;
    Joined joined{out, file};
    // The bands are taken in order. Each band done is joined once every
    // band above it is, and its coded data freed: a few bands a thread are
    // held at once, not the whole file's. One thread at a time joins (the
    // one that found the next band done), outside the lock, while the
    // others go on compressing.
    std::mutex lock;
    int nextToJoin = 0;
    bool joining = false;
    int32_t failure = 0;  // of the first band in order that failed
    vxpx::ForEachRowBand(
        bands, vxpx::kBandBytes,
        [&](int64_t k0, int64_t k1) {
          for (int64_t k = k0; k < k1; ++k) {
            const int first = int(vxplatform::FloorEdge(k, units, bands)) * unit;
            const int end = std::min(src.height, int(vxplatform::FloorEdge(k + 1, units, bands)) * unit);
            Frame band = src;
            band.data = src.Row(first);
            band.height = end - first;
            JpegWriter writer;
            const int32_t result = writer.Run(band, s, &coded[size_t(k)], nullptr, true, k == 0);
            std::unique_lock<std::mutex> hold(lock);
            results[size_t(k)] = result;
            done[size_t(k)] = 1;
            if (joining) continue;
            joining = true;
            while (nextToJoin < bands && done[size_t(nextToJoin)]) {
              const int j = nextToJoin;
              hold.unlock();
              // Only the joining thread reaches band j's data and the file
              // now; the band's thread wrote them before it took the lock.
              OutBuffer& c = coded[size_t(j)];
              const int32_t joinedBand = failure != 0 ? failure
                                         : results[size_t(j)] != 0 ? results[size_t(j)]
                                                                   : JoinBand(src, j, c, joined);
              c.Clear();
              hold.lock();
              failure = joinedBand;
              ++nextToJoin;
            }
            joining = false;
          }
        },
        0);
    if (failure != 0) return failure;
    static const uint8_t kEnd[2] = {0xFF, 0xD9};
    return joined.Put(kEnd, 2) ? 0 : joined.Failure();
  }

 private:
  struct Joined;

  // Band k's coded data onto the joined file: the first band's headers,
  // with the whole height, and its coded data; of the others only the
  // coded data, each after a restart marker. 0 or the failure's code.
  static int32_t JoinBand(const Frame& src, int k, OutBuffer& c, Joined& joined) {
    static const uint8_t kRestart7[2] = {0xFF, 0xD7};
    if (c.size() < 2 || c.data()[c.size() - 2] != 0xFF || c.data()[c.size() - 1] != 0xD9)
      return VXCODEC_ENCODE_ERROR;
    if (k == 0) {
      size_t sof = 0;
      const size_t headEnd = ScanStart(c, &sof);
      const size_t sofHeight = sof + 5;
      if (headEnd == 0 || sof == 0 || sofHeight + 2 > headEnd) return VXCODEC_ENCODE_ERROR;
      c.data()[sofHeight] = uint8_t(src.height >> 8);
      c.data()[sofHeight + 1] = uint8_t(src.height);
      return joined.Put(c.data(), c.size() - 2) ? 0 : joined.Failure();
    }
    const size_t start = ScanStart(c, nullptr);
    if (start == 0 || c.size() < start + 2) return VXCODEC_ENCODE_ERROR;
    if (!joined.Put(kRestart7, 2) || !joined.Put(c.data() + start, c.size() - 2 - start)) return joined.Failure();
    return 0;
  }

  // Image rows in eight rows of blocks.
  static int UnitRows(const Frame& src, const EncodeSettings& s) {
    JpegWriter probe;
    if (setjmp(probe.err.jump)) return src.height;
    probe.Create();
    probe.Configure(src, 1, s);
    int v = 1;
    for (int c = 0; c < probe.cinfo.num_components; ++c)
      v = std::max(v, probe.cinfo.comp_info[c].v_samp_factor);
    return 8 * DCTSIZE * v;
  }

  // Where the coded data of a compressor's single scan starts (0 when the
  // file is not as one writes it), and in `sof` where its frame header is.
  static size_t ScanStart(const OutBuffer& file, size_t* sof) {
    const uint8_t* b = file.data();
    const size_t n = file.size();
    size_t at = 2;
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return 0;
    while (at + 4 <= n && b[at] == 0xFF) {
      const uint8_t marker = b[at + 1];
      const size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
      if (length < 2 || at + 2 + length > n) return 0;
      if (marker >= 0xC0 && marker <= 0xC2 && sof) *sof = at;
      if (marker == 0xDA) return at + 2 + length;
      at += 2 + length;
    }
    return 0;
  }

  // The joined file, into memory or into the file.
  struct Joined {
    OutBuffer* out;
    FileReplacement* file;
    bool outOfMemory = false;
    bool Put(const uint8_t* bytes, size_t count) {
      if (file) return file->Write(bytes, count);
      outOfMemory = !out->Append(bytes, count);
      return !outOfMemory;
    }
    int32_t Failure() const { return outOfMemory ? VXCODEC_OUT_OF_MEMORY : VXCODEC_ENCODE_ERROR; }
  };
};

int32_t Encode(const Frame& source, const EncodeSettings& settings, OutBuffer* out,
               FileReplacement* file) {
  const int bands = BandedJpegEncoder::BandCount(source, settings);
  if (bands > 1) return BandedJpegEncoder().Run(source, settings, bands, out, file);
  JpegWriter writer;
  return writer.Run(source, settings, out, file);
}

}  // namespace

std::unique_ptr<ImageReader> MakeJpegReader(ByteSpan bytes) {
  return std::make_unique<JpegReader>(bytes);
}

int32_t EncodeJpeg(const Frame& source, const EncodeSettings& settings, OutBuffer* out) {
  return Encode(source, settings, out, nullptr);
}

int32_t EncodeJpegToFile(const Frame& source, const EncodeSettings& settings,
                         FileReplacement* file) {
  return Encode(source, settings, nullptr, file);
}

int32_t ReadJpegSize(const void* data, size_t size, int32_t* width, int32_t* height) {
  if (!data || !width || !height) return E_POINTER;
  JpegReader reader({static_cast<const uint8_t*>(data), size});
  ImageHeader header;
  const int32_t result = reader.ReadHeader(&header);
  if (result != 0) return result;
  *width = header.width;
  *height = header.height;
  return 0;
}

int32_t DecodeJpegToBGRA(const void* data, size_t size, std::vector<uint8_t>* pixels,
                         int32_t* width, int32_t* height) {
  if (!data || !pixels || !width || !height) return E_POINTER;
  JpegReader reader({static_cast<const uint8_t*>(data), size});
  ImageHeader header;
  int32_t result = reader.ReadHeader(&header);
  if (result != 0) return result;
  std::vector<uint8_t> decoded;
  try {
    decoded.resize(size_t(header.width) * size_t(header.height) * 4);
  } catch (const std::bad_alloc&) {
    return VXCODEC_OUT_OF_MEMORY;
  }
  Frame frame;
  frame.data = decoded.data();
  frame.stride = ptrdiff_t(header.width) * 4;
  frame.width = header.width;
  frame.height = header.height;
  frame.layout = {4, 1};
  result = reader.ReadPixels(frame);
  if (result != 0) return result;
  pixels->swap(decoded);
  *width = header.width;
  *height = header.height;
  return 0;
}

}  // namespace vxcodec
