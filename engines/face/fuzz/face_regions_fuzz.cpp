// libFuzzer target: the face regions of an image's XMP packet. The input is
// the packet, placed in the APP1 segment of a small JPEG file; the tag
// writer's image object reads its regions (rectangles on a 1000 x 800
// picture, alternate rectangles on 500 x 400, tags, names, properties) and
// the faces are copied out and matched back by rectangle.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "face/tagweaver/FaceEmbedImage.h"

namespace {

char g_path[64];

const char* PhotoPath() {
  if (!g_path[0]) {
    std::snprintf(g_path, sizeof g_path, "/tmp/face_regions_fuzz.%d.jpg", int(getpid()));
    std::atexit([] { unlink(g_path); });
  }
  return g_path;
}

// SOI, an APP1 segment with the XMP signature and the packet (cut to what
// one segment holds), a minimal frame header and EOI.
std::string JpegWithPacket(const uint8_t* data, size_t size) {
  static const char kSignature[] = "http://ns.adobe.com/xap/1.0/";
  const size_t room = 65533 - sizeof kSignature;
  const std::string packet(reinterpret_cast<const char*>(data), size < room ? size : room);
  std::string jpeg("\xFF\xD8", 2);
  const size_t length = 2 + sizeof kSignature + packet.size();
  jpeg += '\xFF';
  jpeg += '\xE1';
  jpeg += char(length >> 8);
  jpeg += char(length & 0xFF);
  jpeg.append(kSignature, sizeof kSignature);
  jpeg += packet;
  static const unsigned char kFrame[] = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00};
  jpeg.append(reinterpret_cast<const char*>(kFrame), sizeof kFrame);
  jpeg += "\xFF\xD9";
  return jpeg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = face::FaceEmbedImage::Initialize();
  if (!started || size > (1u << 20)) return 0;
  const std::string jpeg = JpegWithPacket(data, size);
  if (FILE* f = std::fopen(PhotoPath(), "wb")) {
    std::fwrite(jpeg.data(), 1, jpeg.size(), f);
    std::fclose(f);
  }
  face::FaceEmbedImage image;
  if (!image.Setup(PhotoPath(), 1000, 800, 500, 400) || !image.Load()) return 0;
  const int count = image.GetFaceCount();
  if (count < 0) std::abort();
  std::vector<FE_FaceEx> faces(static_cast<size_t>(count));
  image.GetFacesEx(faces.data(), count);
  for (const FE_FaceEx& face : faces) {
    const FE_Rect rect = {face.left, face.top, face.right, face.bottom};
    int index = -1;
    image.FaceRectToFaceIndex(rect, index);
    FE_FaceEx again;
    image.GetSingleFaceEx(again, rect);
  }
  return 0;
}
