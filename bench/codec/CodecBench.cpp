// The codec plug-in (opened as its loader opens it) against the libraries
// called directly, on the 5640 × 3172 photo of mate-backgrounds (BENCH_FULL;
// a quarter as wide and high otherwise) and a PNG and a TIFF made from it.
// Ratios are printed as counters; nothing fails on speed.
// The reduced decode is held to TurboJPEG's own scaled decode; the TIFF
// encode peer writes to memory, as the codec does.
#include <benchmark/benchmark.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>


#include "BenchSize.h"
#include "codec/CodecPlugin.h"
#include "codec/VxImageCodec.h"
#include "support/PluginLoader.h"

namespace {

const char* kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

// Loads the plug-in and asks one instance for two interfaces. If an entry point is missing or
// creation fails, both interface pointers stay null. There is no destructor, so the library stays
// loaded until the process ends.
struct Plugin {
  void* lib = nullptr;
  void* instance = nullptr;
  IImageCodec* codec = nullptr;
  IImageTransform* transform = nullptr;
  Plugin() {
    const std::string path = std::string(VX_BENCH_APP_DIR) + codecplugin::kFromApp;
    lib = MacUtil::Soloader::OpenFile(path.c_str());
    const VxCodecCreateInstanceFn create = codecplugin::Factory(lib);
    const VxCodecQueryInterfaceFn query = codecplugin::Query(lib);
    // The test for null entry points comes first, so create is called only when both were found. A
    // nonzero result from it means failure.
    if (!create || !query || create(&instance) != 0) return;
    codec = codecplugin::Get<IImageCodec>(query, instance);
    transform = codecplugin::Get<IImageTransform>(query, instance);
  }
};

// The first call loads the plug-in. That happens inside GetPhoto(), which encodes the PNG and TIFF
// before a benchmark starts its clock, so loading is not timed.
Plugin& Codec() {
  static Plugin p;
  return p;
}

struct Photo {
  std::vector<uint8_t> jpeg, png, tiff;
  // Four bytes a pixel with no padding between rows, so row y starts at y * width * 4. The
  // encoders on both sides read from here.
  std::vector<uint8_t> bgra;  // decoded once
  int width = 0, height = 0;
};

// libpng's write callback. It may be called many times for one image, so it appends to the vector
// that was given to png_set_write_fn.
void PngAppend(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Encodes in two calls: the first gets no buffer and reports the size, the second writes into a
// vector of that size. The encode benchmarks therefore time both calls. An empty vector means the
// sizing call failed.
std::vector<uint8_t> EncodeWithCodec(const Photo& p, int format, int bpp) {
  tagImageData in;
  in.pData = const_cast<uint8_t*>(p.bgra.data());  // read only
  in.nSize = int64_t(p.bgra.size());
  in.stBaseInfo.nWidth = p.width;
  in.stBaseInfo.nHeight = p.height;
  in.stBaseInfo.nBytesPerPixel = 4;
  in.stBaseInfo.nStride = p.width * 4;
  tagEncodeParam request;
  request.nFormat = format;
  // Bytes a pixel of the output, separate from the input's four. The callers here ask for 3, so
  // the alpha byte is dropped.
  request.nBytesPerPixel = bpp;
  request.nQuality = 90;
  request.nOutputColorSpace = 0;
  tagImageData sizing;
  if (Codec().codec->Encode(&in, &request, &sizing) != 0) return {};
  std::vector<uint8_t> out(size_t(sizing.nSize));
  tagImageData copy;
  copy.pData = out.data();
  copy.nSize = sizing.nSize;
  Codec().codec->Encode(&in, &request, &copy);
  return out;
}

// Prepared once, on the first call. The Photo is not deleted, so the reference stays valid until
// the process ends.
const Photo& GetPhoto() {
  static Photo* photo = [] {
    auto* p = new Photo;
    std::ifstream f(kPhoto, std::ios::binary);
    p->jpeg.assign(std::istreambuf_iterator<char>(f), {});
    tjhandle tj = tjInitDecompress();
    int sub = 0, cs = 0;
    tjDecompressHeader3(tj, p->jpeg.data(), p->jpeg.size(), &p->width, &p->height, &sub, &cs);
    // The smoke pass works on the photo a quarter as wide and high (its
    // own scaled decode, encoded again as the JPEG the decodes read).
    const bool full = retouchbench::FullSize();
    // Rounds up, as TurboJPEG does for its scaled sizes: 5640 × 3172 becomes 1410 × 793. Rounding
    // down could leave a size too small for the 1/4 scale, and a smaller one would be chosen.
    if (!full) p->width = (p->width + 3) / 4, p->height = (p->height + 3) / 4;
    p->bgra.resize(size_t(p->width) * p->height * 4);
    // TurboJPEG picks the largest scale that fits the given width and height, so this one call
    // serves both the full and the quarter size. The pitch of 0 means rows without padding.
    tjDecompress2(tj, p->jpeg.data(), p->jpeg.size(), p->bgra.data(), p->width, 0, p->height,
                  TJPF_BGRA, TJFLAG_ACCURATEDCT);
    tjDestroy(tj);
    if (!full) {
      tjhandle encoder = tjInitCompress();
      unsigned char* small = nullptr;
      unsigned long size = 0;
      tjCompress2(encoder, p->bgra.data(), p->width, 0, p->height, TJPF_BGRA, &small, &size, TJSAMP_420, 90,
                  TJFLAG_ACCURATEDCT);
      // The JPEG is replaced so that its own size agrees with width and height, which the decode
      // benchmarks use for their buffers. TurboJPEG allocated the new bytes, so they are copied
      // out and then released with tjFree.
      p->jpeg.assign(small, small + size);
      tjFree(small);
      tjDestroy(encoder);
    }
    // Must come after bgra, width and height are final, because the encoder reads them from p.
    p->png = EncodeWithCodec(*p, Vx_IMAGE_FORMAT_PNG, 3);
    p->tiff = EncodeWithCodec(*p, Vx_IMAGE_FORMAT_TIFF, 3);
    return p;
  }();
  return *photo;
}

// Per-operation times of the two sides, so the ratio can be reported.
std::map<std::string, double>& Times() {
  static std::map<std::string, double> t;
  return t;
}

void Record(benchmark::State& state, const std::string& name, const std::string& peer) {
  const double perIteration = state.iterations() ? 1.0 / double(state.iterations()) : 0;
  (void)perIteration;
  auto& t = Times();
  // The ratio appears only if the peer has already run in this process; with the peer filtered out
  // there is no counter. A codec time of 20 ms against 25 ms gives 0.8, so below 1 the codec is
  // faster. Testing count first keeps the lookups from adding empty entries.
  if (!peer.empty() && t.count(peer) && t.count(name) && t[peer] > 0)
    state.counters["ratio_to_peer"] = t[name] / t[peer];
}

// Runs the body in the benchmark loop and stores the mean time under name. The library may call a
// benchmark several times with growing iteration counts; each call overwrites the entry, so the
// last one stands for the peer's time.
template <typename F>
void Timed(benchmark::State& state, const std::string& name, const std::string& peer, F&& body) {
  const auto start = std::chrono::steady_clock::now();
  int64_t n = 0;
  for (auto _ : state) {
    body();
    ++n;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // If the loop did not run, the earlier time is kept and there is no division by zero. The time
  // must be stored before Record reads it.
  if (n) Times()[name] = seconds / double(n);
  Record(state, name, peer);
}

// Decodes into a buffer the caller has already sized, with rows of w * bpp bytes and no padding.
// Returns the codec's result, where 0 is success. With resize set, w and h are the reduced size
// wanted, not the size of the file.
HRESULT CodecDecode(const std::vector<uint8_t>& file, int format, int w, int h, int bpp,
                    std::vector<uint8_t>& out, bool resize) {
  tagDecodeParam request;
  request.nFormat = format;
  request.bResize = resize;
  request.stBaseInfo.nWidth = w;
  request.stBaseInfo.nHeight = h;
  request.stBaseInfo.nBytesPerPixel = bpp;
  request.stBaseInfo.nStride = w * bpp;
  tagImageData target;
  target.pData = out.data();
  target.nSize = int64_t(out.size());
  return Codec().codec->Decode(file.data(), file.size(), &request, &target);
}

void BM_JpegDecode_TurboJpeg(benchmark::State& state) {
  const Photo& p = GetPhoto();
  std::vector<uint8_t> out(p.bgra.size());
  // The handle and the output buffer are made outside the timed body, so the peer's time is the
  // decode alone.
  tjhandle tj = tjInitDecompress();
  Timed(state, "jpeg_decode_tj", "", [&] {
    tjDecompress2(tj, p.jpeg.data(), p.jpeg.size(), out.data(), p.width, 0, p.height, TJPF_BGRA,
                  TJFLAG_ACCURATEDCT);
  });
  tjDestroy(tj);
}

void BM_JpegDecode_Codec(benchmark::State& state) {
  const Photo& p = GetPhoto();
  std::vector<uint8_t> out(p.bgra.size());
  Timed(state, "jpeg_decode_codec", "jpeg_decode_tj", [&] {
    if (CodecDecode(p.jpeg, Vx_IMAGE_FORMAT_JPEG, p.width, p.height, 4, out, false) != 0)
      state.SkipWithError("decode failed");
  });
}

// The photo as a file of this process's own (other runs may share /tmp),
// removed when the benchmark ends: decoding from a path includes reading it.
class JpegFile {
 public:
  explicit JpegFile(const std::vector<uint8_t>& bytes)
      : path_("/tmp/vx_codec_bench_" + std::to_string(getpid()) + ".jpg") {
    // The stream closes at the end of the constructor, so the bytes are on file before path() can
    // be used.
    std::ofstream f(path_, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ~JpegFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void BM_JpegFileDecode_TurboJpeg(benchmark::State& state) {
  const Photo& p = GetPhoto();
  const JpegFile file(p.jpeg);
  std::vector<uint8_t> out(p.bgra.size());
  tjhandle tj = tjInitDecompress();
  Timed(state, "jpeg_file_decode_tj", "", [&] {
    // Reading the file belongs to the timed body here, since the codec's side is given just a
    // path.
    std::ifstream in(file.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tjDecompress2(tj, bytes.data(), bytes.size(), out.data(), p.width, 0, p.height, TJPF_BGRA,
                  TJFLAG_ACCURATEDCT);
  });
  tjDestroy(tj);
}

void BM_JpegFileDecode_Codec(benchmark::State& state) {
  const Photo& p = GetPhoto();
  const JpegFile file(p.jpeg);
  // Widening character by character is enough because the path is plain ASCII: a fixed prefix, the
  // process id and ".jpg".
  const std::wstring path(file.path().begin(), file.path().end());
  std::vector<uint8_t> out(p.bgra.size());
  Timed(state, "jpeg_file_decode_codec", "jpeg_file_decode_tj", [&] {
    tagDecodeParam request;
    request.nFormat = Vx_IMAGE_FORMAT_JPEG;
    request.stBaseInfo.nWidth = p.width;
    request.stBaseInfo.nHeight = p.height;
    request.stBaseInfo.nBytesPerPixel = 4;
    request.stBaseInfo.nStride = p.width * 4;
    tagImageData target;
    target.pData = out.data();
    target.nSize = int64_t(out.size());
    if (Codec().codec->Decode(path.c_str(), &request, &target) != 0) state.SkipWithError("decode failed");
  });
}

void BM_JpegEncode_TurboJpeg(benchmark::State& state) {
  const Photo& p = GetPhoto();
  tjhandle tj = tjInitCompress();
  Timed(state, "jpeg_encode_tj", "", [&] {
    // A null pointer makes TurboJPEG allocate the output, so allocation and release are timed. The
    // codec's side also makes a new vector for each encode.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Quality 90 matches the request in EncodeWithCodec; the two must change together or the ratio
    // compares different work.
    tjCompress2(tj, p.bgra.data(), p.width, 0, p.height, TJPF_BGRA, &out, &size, TJSAMP_420, 90,
                TJFLAG_ACCURATEDCT);
    tjFree(out);
  });
  tjDestroy(tj);
}

void BM_JpegEncode_Codec(benchmark::State& state) {
  const Photo& p = GetPhoto();
  Timed(state, "jpeg_encode_codec", "jpeg_encode_tj", [&] {
    if (EncodeWithCodec(p, Vx_IMAGE_FORMAT_JPEG, 3).empty()) state.SkipWithError("encode failed");
  });
}

// A quarter-size preview through TurboJPEG's own scaled decode (DCT
// scaling, as the codec's reduced decode does).
void BM_JpegQuarter_TurboJpegScaled(benchmark::State& state) {
  const Photo& p = GetPhoto();
  const int w = p.width / 4, h = p.height / 4;
  // Has room for one column and one row more than the target: 1411 × 794 pixels for a target of
  // 1410 × 793.
  std::vector<uint8_t> small(size_t(w + 1) * (h + 1) * 4);
  tjhandle tj = tjInitDecompress();
  Timed(state, "jpeg_quarter_tj_scaled", "", [&] {
    if (tjDecompress2(tj, p.jpeg.data(), p.jpeg.size(), small.data(), w, 0, h, TJPF_BGRA,
                      TJFLAG_ACCURATEDCT) != 0)
      state.SkipWithError("scaled decode failed");
  });
  tjDestroy(tj);
}

void BM_JpegQuarter_CodecReduced(benchmark::State& state) {
  const Photo& p = GetPhoto();
  const int w = p.width / 4, h = p.height / 4;
  std::vector<uint8_t> small(size_t(w + 1) * (h + 1) * 4);
  Timed(state, "jpeg_quarter_codec", "jpeg_quarter_tj_scaled", [&] {
    if (CodecDecode(p.jpeg, Vx_IMAGE_FORMAT_JPEG, w, h, 4, small, true) != 0)
      state.SkipWithError("decode failed");
  });
}

void BM_PngDecode_Libpng(benchmark::State& state) {
  const Photo& p = GetPhoto();
  std::vector<uint8_t> out(size_t(p.width) * p.height * 3);
  Timed(state, "png_decode_libpng", "", [&] {
    png_image image;
    // The simplified libpng API needs the struct zeroed and its version set before reading begins.
    // The output format is chosen between the begin call, which reads the header, and the finish
    // call, which converts and writes the rows.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, p.png.data(), p.png.size());
    image.format = PNG_FORMAT_BGR;
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
  });
}

void BM_PngDecode_Codec(benchmark::State& state) {
  const Photo& p = GetPhoto();
  std::vector<uint8_t> out(size_t(p.width) * p.height * 3);
  Timed(state, "png_decode_codec", "png_decode_libpng", [&] {
    if (CodecDecode(p.png, Vx_IMAGE_FORMAT_PNG, p.width, p.height, 3, out, false) != 0)
      state.SkipWithError("decode failed");
  });
}

void BM_PngEncode_Libpng(benchmark::State& state) {
  const Photo& p = GetPhoto();
  Timed(state, "png_encode_libpng", "", [&] {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, PngAppend, nullptr);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The file is declared as RGB, while the rows handed over are BGRA. These two transforms
    // bridge the gap, and they are set after png_write_info so that the header is written as plain
    // RGB.
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);  // drop the fourth byte of BGRA rows
    for (int y = 0; y < p.height; ++y)
      png_write_row(png, const_cast<uint8_t*>(p.bgra.data() + size_t(y) * p.width * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
  });
}

void BM_PngEncode_Codec(benchmark::State& state) {
  const Photo& p = GetPhoto();
  Timed(state, "png_encode_codec", "png_encode_libpng", [&] {
    if (EncodeWithCodec(p, Vx_IMAGE_FORMAT_PNG, 3).empty()) state.SkipWithError("encode failed");
  });
}

void BM_TiffDecode_Libtiff(benchmark::State& state) {
  const Photo& p = GetPhoto();
  const std::string path = "/tmp/vx_codec_bench.tif";
  {
    // The inner block closes the stream, so the whole file is written before TIFFOpen reads it.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(p.tiff.data()), std::streamsize(p.tiff.size()));
  }
  std::vector<uint8_t> out(size_t(p.width) * p.height * 3);
  Timed(state, "tiff_decode_libtiff", "", [&] {
    // The "m" turns off memory mapping, so libtiff reads the file with ordinary reads. Opening and
    // closing are part of the time.
    TIFF* t = TIFFOpen(path.c_str(), "rm");
    for (int y = 0; y < p.height; ++y)
      TIFFReadScanline(t, out.data() + size_t(y) * p.width * 3, uint32_t(y), 0);
    TIFFClose(t);
  });
  std::remove(path.c_str());
}

void BM_TiffDecode_Codec(benchmark::State& state) {
  const Photo& p = GetPhoto();
  std::vector<uint8_t> out(size_t(p.width) * p.height * 3);
  Timed(state, "tiff_decode_codec", "tiff_decode_libtiff", [&] {
    if (CodecDecode(p.tiff, Vx_IMAGE_FORMAT_TIFF, p.width, p.height, 3, out, false) != 0)
      state.SkipWithError("decode failed");
  });
}

// A growing memory file for libtiff, as the codec writes its TIFF files.
struct MemoryTiff {
  std::vector<uint8_t> bytes;
  // May lie past the end of bytes after a seek: Read then returns 0, and Write fills the gap.
  uint64_t pos = 0;

  static tmsize_t Read(thandle_t h, void* buf, tmsize_t size) {
    auto* m = static_cast<MemoryTiff*>(h);
    // Leaving early at or past the end also keeps the subtraction below from wrapping. With 100
    // bytes and pos 90, a read of 20 returns 10.
    if (size <= 0 || m->pos >= m->bytes.size()) return 0;
    const size_t n = std::min<size_t>(size_t(size), m->bytes.size() - size_t(m->pos));
    std::memcpy(buf, m->bytes.data() + m->pos, n);
    m->pos += n;
    return tmsize_t(n);
  }
  static tmsize_t Write(thandle_t h, void* buf, tmsize_t size) {
    auto* m = static_cast<MemoryTiff*>(h);
    if (size < 0) return -1;
    // Grows only when the write passes the end; writing over earlier bytes keeps the size. With 8
    // bytes and pos 20, a write of 4 gives 24 bytes, with 8 to 19 set to zero.
    if (m->pos + uint64_t(size) > m->bytes.size()) m->bytes.resize(size_t(m->pos) + size_t(size));
    std::memcpy(m->bytes.data() + m->pos, buf, size_t(size));
    m->pos += uint64_t(size);
    return size;
  }
  static toff_t Seek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemoryTiff*>(h);
    // Anything other than SEEK_CUR or SEEK_END counts from the start. toff_t is unsigned, so a
    // negative offset arrives as a huge number and the sum wraps back: from pos 10, an offset of
    // -4 gives 6.
    const uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->bytes.size() : 0;
    m->pos = base + off;
    return m->pos;
  }
  // Nothing is released here, so the bytes can still be read after TIFFClose.
  static int Close(thandle_t) { return 0; }
  static toff_t Size(thandle_t h) { return static_cast<MemoryTiff*>(h)->bytes.size(); }
  // Returning 0 tells libtiff that the file cannot be mapped, so it goes through Read instead.
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}

  // libtiff keeps this pointer as its handle, so the object must not move or be destroyed before
  // TIFFClose.
  TIFF* Open(const char* mode) {
    return TIFFClientOpen("memory", mode, this, Read, Write, Seek, Close, Size, Map, Unmap);
  }
};

// libtiff writing the same uncompressed RGB file into memory, with a plain
// row conversion of its own.
void BM_TiffEncode_Libtiff(benchmark::State& state) {
  const Photo& p = GetPhoto();
  std::vector<uint8_t> row(size_t(p.width) * 3);
  Timed(state, "tiff_encode_libtiff", "", [&] {
    // A new file for each iteration, so the cost of growing the vector from empty is timed.
    MemoryTiff file;
    TIFF* t = file.Open("w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Comes after the size and sample fields because the default strip size is worked out from the
    // length of a row.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    for (int y = 0; y < p.height; ++y) {
      const uint8_t* s = p.bgra.data() + size_t(y) * p.width * 4;
      for (int x = 0; x < p.width; ++x) {
        // Swaps blue and red and drops alpha: the BGRA bytes 10, 20, 30, 255 become 30, 20, 10.
        row[x * 3] = s[x * 4 + 2];
        row[x * 3 + 1] = s[x * 4 + 1];
        row[x * 3 + 2] = s[x * 4];
      }
      TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
    }
    // Closing flushes the last strip and writes the directory, so the file in memory is complete
    // only after this.
    TIFFClose(t);
    benchmark::DoNotOptimize(file.bytes.data());
  });
}

void BM_TiffEncode_Codec(benchmark::State& state) {
  const Photo& p = GetPhoto();
  Timed(state, "tiff_encode_codec", "tiff_encode_libtiff", [&] {
    if (EncodeWithCodec(p, Vx_IMAGE_FORMAT_TIFF, 3).empty()) state.SkipWithError("encode failed");
  });
}

}  // namespace

// Each peer runs right before the codec's form of the same work.
BENCHMARK(BM_JpegDecode_TurboJpeg)->Unit(benchmark::kMillisecond);
// Benchmarks run in the order they are registered, and the ratio needs the peer's time to be
// stored already. Registering a codec benchmark before its peer would lose the counter.
BENCHMARK(BM_JpegDecode_Codec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegFileDecode_TurboJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegFileDecode_Codec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEncode_TurboJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEncode_Codec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegQuarter_TurboJpegScaled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegQuarter_CodecReduced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecode_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecode_Codec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncode_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncode_Codec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffDecode_Libtiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffDecode_Codec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffEncode_Libtiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffEncode_Codec)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
