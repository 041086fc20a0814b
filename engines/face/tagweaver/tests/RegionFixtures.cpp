/*
 * Writes small image files with chosen XMP region lists and reads them back through the metadata
 * toolkit, independently of the code under test. The JPEG path puts a metadata object through the
 * toolkit's file handler, while the JP2 path serializes a packet and appends it as a raw box.
 * StartToolkit has to run before a region path is used, because the MPRI and MPREG prefixes in it
 * resolve only once registered; the region writers and readers call it themselves.
 */
#include "RegionFixtures.h"

#include <exempi/xmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <sstream>

#include "codec/plugin/tests/CodecFixtures.h"

namespace regionfixture {

namespace {

const char kMP[] = "http://ns.microsoft.com/photo/1.2/";
const char kRegions[] = "RegionInfo/MPRI:Regions";

// Owns one toolkit string. Pass its member s on rather than copying the holder, since two holders
// would free the same string; the text from c_str lasts only as long as the holder.
struct Text {
  XmpStringPtr s = xmp_string_new();
  ~Text() { xmp_string_free(s); }
  const char* c_str() const { return xmp_string_cstr(s); }
};

// The struct and the array are created before the items that live in them. Toolkit items count
// from 1, so the field Rectangle of regions[1] goes to
// "RegionInfo/MPRI:Regions[2]/MPREG:Rectangle". The function returns void because ASSERT_TRUE
// needs that; a failure leaves this function only, and the caller goes on.
void PutRegionFields(XmpPtr meta, const std::vector<Fields>& regions) {
  ASSERT_TRUE(xmp_set_property(meta, kMP, "RegionInfo", "", XMP_PROP_VALUE_IS_STRUCT));
  ASSERT_TRUE(xmp_set_property(meta, kMP, kRegions, "", XMP_PROP_VALUE_IS_ARRAY));
  for (size_t i = 0; i < regions.size(); ++i) {
    ASSERT_TRUE(xmp_append_array_item(meta, kMP, kRegions, XMP_PROP_VALUE_IS_ARRAY, nullptr,
                                      XMP_PROP_VALUE_IS_STRUCT));
    for (const auto& field : regions[i]) {
      const std::string path = std::string(kRegions) + "[" + std::to_string(i + 1) + "]/MPREG:" + field.first;
      ASSERT_TRUE(xmp_set_property(meta, kMP, path.c_str(), field.second.c_str(), 0));
    }
  }
}

// Opens with the format's handler, then by packet scanning.
XmpFilePtr OpenFile(const std::string& path, bool update) {
  const int access = update ? XMP_OPEN_READ | XMP_OPEN_FORUPDATE : XMP_OPEN_READ;
  for (const int way : {XMP_OPEN_USESMARTHANDLER, XMP_OPEN_USEPACKETSCANNING}) {
    // A fresh object for each way, so a failed open leaves no state for the next.
    XmpFilePtr file = xmp_files_new();
    if (xmp_files_open(file, path.c_str(), XmpOpenFileOptions(access | way))) return file;
    xmp_files_free(file);
  }
  return nullptr;
}

// The metadata is an object of its own, so it outlives the closed file and the caller frees it.
// Null when the file does not open or has no packet.
XmpPtr ReadMeta(const std::string& path) {
  XmpFilePtr file = OpenFile(path, false);
  if (file == nullptr) return nullptr;
  XmpPtr meta = xmp_files_get_new_xmp(file);
  xmp_files_close(file, XMP_CLOSE_NOOPTION);
  xmp_files_free(file);
  return meta;
}

void AppendBox(std::string& file, const std::string& packet) {
  static const unsigned char kXmpUuid[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                             0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};
  // The box length is big-endian and counts its own 8 header bytes and the 16 identifier bytes: a
  // packet of 100 bytes gives 124, stored as 00 00 00 7C.
  const uint32_t length = uint32_t(8 + 16 + packet.size());
  const char header[8] = {char(length >> 24), char(length >> 16), char(length >> 8), char(length),
                          'u', 'u', 'i', 'd'};
  file.append(header, 8);
  file.append(reinterpret_cast<const char*>(kXmpUuid), 16);
  file += packet;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace

void StartToolkit() {
  // Runs once per process and keeps its answer, so after a failed start every later call fails its
  // assertion too. The prefix the toolkit reports back is not needed.
  static const bool started = [] {
    if (!xmp_init()) return false;
    Text prefix;
    return xmp_register_namespace(kMP, "MP", prefix.s) &&
           xmp_register_namespace("http://ns.microsoft.com/photo/1.2/t/RegionInfo#", "MPRI", prefix.s) &&
           xmp_register_namespace("http://ns.microsoft.com/photo/1.2/t/Region#", "MPREG", prefix.s);
  }();
  ASSERT_TRUE(started);
}

std::string WriteJpeg(const std::string& path) {
  return codectest::FileOfBytes(path, codectest::WriteJpeg(codectest::Pattern(16, 16, 3, false), 90));
}

// OpenCV picks the encoder by the file extension, here and in the PNG and TIFF writers, so the
// path has to end in the matching one.
std::string WriteJp2(const std::string& path) {
  // OpenJPEG needs a few resolutions' worth of pixels.
  cv::Mat image(64, 64, CV_8UC3, cv::Scalar(40, 120, 200));
  EXPECT_TRUE(cv::imwrite(path, image));
  return path;
}

std::string WritePng(const std::string& path) {
  EXPECT_TRUE(cv::imwrite(path, cv::Mat(16, 16, CV_8UC3, cv::Scalar(1, 2, 3))));
  return path;
}

std::string WriteTiff(const std::string& path) {
  EXPECT_TRUE(cv::imwrite(path, cv::Mat(16, 16, CV_8UC3, cv::Scalar(1, 2, 3))));
  return path;
}

std::string WriteJpegWithRegions(const std::string& path, const std::vector<Fields>& regions, bool regionList) {
  StartToolkit();
  WriteJpeg(path);
  XmpFilePtr file = OpenFile(path, true);
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return path;
  XmpPtr meta = xmp_new_empty();
  // A plain property gives the file a packet even without a region list; that case is told from an
  // empty list by regionList, and regions is then ignored.
  EXPECT_TRUE(xmp_set_property(meta, "http://purl.org/dc/elements/1.1/", "format", "image/jpeg", 0));
  if (regionList) PutRegionFields(meta, regions);
  EXPECT_TRUE(xmp_files_put_xmp(file, meta));
  // The toolkit may leave the writing of an update until the close, so its result is checked as
  // well as the put's.
  EXPECT_TRUE(xmp_files_close(file, XMP_CLOSE_NOOPTION));
  xmp_files_free(file);
  xmp_free(meta);
  return path;
}

// The packet goes in byte for byte without being parsed, so a test can also store a malformed one.
std::string WriteJp2WithPacket(const std::string& path, const std::string& packet) {
  WriteJp2(path);
  std::string bytes = Bytes(path);
  AppendBox(bytes, packet);
  WriteBytes(path, bytes);
  return path;
}

std::string WriteJp2WithRegions(const std::string& path, const std::vector<Fields>& regions, int padding) {
  StartToolkit();
  XmpPtr meta = xmp_new_empty();
  EXPECT_TRUE(xmp_set_property(meta, "http://purl.org/dc/elements/1.1/", "format", "image/jp2", 0));
  PutRegionFields(meta, regions);
  Text packet;
  EXPECT_TRUE(xmp_serialize(meta, packet.s, 0, uint32_t(padding)));
  xmp_free(meta);
  return WriteJp2WithPacket(path, packet.c_str());
}

// The answer is -1 without a readable packet or without a list, and 0 for a list with no items.
// Items are probed from [1] until one is absent: with two regions, [3] is missing and the count is
// 2.
int RegionCount(const std::string& path) {
  StartToolkit();
  XmpPtr meta = ReadMeta(path);
  if (meta == nullptr) return -1;
  int count = -1;
  if (xmp_has_property(meta, kMP, kRegions)) {
    count = 0;
    while (xmp_has_property(meta, kMP, (std::string(kRegions) + "[" + std::to_string(count + 1) + "]").c_str()))
      ++count;
  }
  xmp_free(meta);
  return count;
}

// The item counts from 1, so face id 0 is item 1. No value means the packet or the field is
// absent; a field that is present but empty gives an empty string.
std::optional<std::string> Field(const std::string& path, int item, const std::string& field) {
  StartToolkit();
  XmpPtr meta = ReadMeta(path);
  if (meta == nullptr) return std::nullopt;
  const std::string name = std::string(kRegions) + "[" + std::to_string(item) + "]/MPREG:" + field;
  Text value;
  uint32_t options = 0;
  std::optional<std::string> result;
  if (xmp_get_property(meta, kMP, name.c_str(), value.s, &options)) result = value.c_str();
  xmp_free(meta);
  return result;
}

// A file that cannot be opened gives an empty string, not a failure.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Decodes(const std::string& path) { return !cv::imread(path, cv::IMREAD_COLOR).empty(); }

// Lets a test compare everything but the XMP before and after a write. Other APP1 segments, such
// as Exif, are kept because the signature is checked as well as the marker.
std::vector<std::string> JpegSegmentsWithoutXmp(const std::string& bytes) {
  static const char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";
  std::vector<std::string> segments;
  size_t at = 2;  // past SOI
  while (at + 4 <= bytes.size() && uint8_t(bytes[at]) == 0xFF) {
    const uint8_t marker = uint8_t(bytes[at + 1]);
    if (marker == 0xDA) break;  // the scan and everything after it
    // The stored length counts its own two bytes but not the two of the marker: a length of 16 at
    // offset 2 makes an 18-byte segment, and the next one starts at 20.
    const size_t length = size_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
    const std::string segment = bytes.substr(at, length + 2);
    const bool xmp = marker == 0xE1 && segment.compare(4, sizeof(kXmpSignature) - 1, kXmpSignature) == 0;
    if (!xmp) segments.push_back(segment);
    at += length + 2;
  }
  // The rest from the scan on is one last entry, so a change in the pixel data shows too; it is
  // empty when nothing is left.
  segments.push_back(at < bytes.size() ? bytes.substr(at) : std::string());
  return segments;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory order is unspecified, so the names are sorted to make two listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace regionfixture
