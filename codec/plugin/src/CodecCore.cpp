/*
 * Turns file bytes into pixels plus a filled record, and records back into files, by picking a
 * reader or encoder for the format. Decoding settles the format, makes an ImageReader, calls
 * ReadHeader, and then either reads straight into the caller's frame or into a staging buffer that
 * is resampled. ReadHeader has to come first, since the size choice, the pixels and the profile
 * are asked of a reader whose header was read. Both encode paths share PrepareEncode, so a record
 * and request are judged alike whether the result goes to memory or to a file.
 */
#include "CodecCore.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ColorProfiles.h"
#include "Containers.h"
#include "Transform.h"

namespace vxcodec {

// Default for readers that cannot scale while decoding: it offers the full size, and DecodeInto
// resamples from there. header_ must already be filled.
void ImageReader::ChooseReducedSize(int, int, int* outW, int* outH) {
  *outW = header_.width;
  *outH = header_.height;
}

// Input under 8 bytes is unknown even where the signature is shorter, so a lone "BM" is not taken
// as a bitmap.
int32_t FormatFromSignature(const uint8_t* head, size_t size) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 8 && std::memcmp(head, kPng, 8) == 0) return Vx_IMAGE_FORMAT_PNG;
  if (size >= 8 && head[0] == 0xFF && head[1] == 0xD8) return Vx_IMAGE_FORMAT_JPEG;
  if (size >= 8 && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                    (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42)))
    return Vx_IMAGE_FORMAT_TIFF;
  if (size >= 8 && head[0] == 'B' && head[1] == 'M') return Vx_IMAGE_FORMAT_BMP;
  return Vx_IMAGE_FORMAT_UNKNOWN;
}

// The signature is taken first so that IsRawFile runs only for TIFF-like or unrecognised bytes. A
// raw file with a TIFF signature is therefore reported as raw, not as TIFF.
int32_t DetectFormat(ByteSpan bytes) {
  if (bytes.size < 8) return Vx_IMAGE_FORMAT_UNKNOWN;
  const int32_t bySignature = FormatFromSignature(bytes.data, bytes.size);
  // Raw files are TIFF-like or carry signatures of their own; the raw decoder
  // is not asked about JPEG, PNG and BMP files, which it could only claim by
  // their byte size.
  if ((bySignature == Vx_IMAGE_FORMAT_TIFF || bySignature == Vx_IMAGE_FORMAT_UNKNOWN) &&
      IsRawFile(bytes))
    return Vx_IMAGE_FORMAT_RAW;
  return bySignature;
}

namespace {

std::unique_ptr<ImageReader> ReaderFor(int32_t format, ByteSpan bytes, const RawSettings& raw) {
  switch (format) {
    case Vx_IMAGE_FORMAT_JPEG: return MakeJpegReader(bytes);
    case Vx_IMAGE_FORMAT_PNG: return MakePngReader(bytes);
    case Vx_IMAGE_FORMAT_TIFF: return MakeTiffReader(bytes);
    case Vx_IMAGE_FORMAT_BMP: return MakeBmpReader(bytes);
    case Vx_IMAGE_FORMAT_RAW: return MakeRawReader(bytes, raw);
    default: return nullptr;
  }
}

bool KnownFormat(int32_t format) {
  return format == Vx_IMAGE_FORMAT_JPEG || format == Vx_IMAGE_FORMAT_PNG ||
         format == Vx_IMAGE_FORMAT_TIFF || format == Vx_IMAGE_FORMAT_BMP ||
         format == Vx_IMAGE_FORMAT_RAW;
}

// Without bResize the target must have exactly the image's size. With it, the reader names the
// size it can decode to; if that is 750x600 for a 500x400 target, the pixels go through staging
// and ResizeFrame covers the remaining step.
HRESULT DecodeInto(ImageReader& reader, const tagDecodeParam& request, const Frame& target,
                   const ImageHeader& header) {
  if (!request.bResize && (header.width != target.width || header.height != target.height))
    return VXCODEC_DECODE_ERROR;
  int w = header.width, h = header.height;
  if (request.bResize) reader.ChooseReducedSize(target.width, target.height, &w, &h);
  if (w == target.width && h == target.height) return reader.ReadPixels(target);
  // The decoder's own scaling got near; resampling does the rest.
  std::vector<uint8_t> staging;
  try {
    // Each factor is widened before multiplying: 40000 x 30000 pixels of 4 bytes are 4.8 billion,
    // beyond an int.
    staging.resize(size_t(w) * size_t(h) * size_t(target.layout.BytesPerPixel()));
  } catch (const std::bad_alloc&) {
    return VXCODEC_OUT_OF_MEMORY;
  }
  // Staging rows are packed and use the target's pixel layout, so ResizeFrame changes the size and
  // not the format.
  Frame stage{staging.data(), ptrdiff_t(w) * target.layout.BytesPerPixel(), w, h, target.layout};
  HRESULT result = reader.ReadPixels(stage);
  if (result != 0) return result;
  return ResizeFrame(stage, target, request.nResizeQuality) == S_OK ? 0 : VXCODEC_DECODE_ERROR;
}

}  // namespace

HRESULT DecodeBytes(ByteSpan bytes, const tagDecodeParam* request, tagImageData* target,
                    std::atomic<uint32_t>* rawCancelGeneration) {
  if (!request || !target) return E_POINTER;
  // The geometry is the request's; the record gives the address and its size.
  tagImageData geometry;
  geometry.pData = target->pData;
  geometry.nSize = target->nSize;
  geometry.stBaseInfo = request->stBaseInfo;
  Frame frame;
  if (!FrameOfRecord(geometry, &frame)) return E_INVALIDARG;
  int32_t format = request->nFormat;
  // A known format in the request is used as given, without a look at the signature; any other
  // value, 0 included, starts detection.
  if (!KnownFormat(format)) format = DetectFormat(bytes);
  RawSettings raw;
  raw.colorSpace = request->nColorSpace;
  raw.gammaEncode = request->bGammaEncode;
  raw.halfSizeAllowed = request->bResize;
  raw.cancelGeneration = rawCancelGeneration;
  std::unique_ptr<ImageReader> reader = ReaderFor(format, bytes, raw);
  if (!reader) return VXCODEC_DECODE_ERROR;
  ImageHeader header;
  HRESULT result = reader->ReadHeader(&header);
  if (result == 0) result = DecodeInto(*reader, *request, frame, header);
  if (result != 0) {
    // For raw with resizing allowed, a decode error gets its own code; others, such as out of
    // memory, pass through unchanged.
    if (format == Vx_IMAGE_FORMAT_RAW && request->bResize && result == VXCODEC_DECODE_ERROR)
      return VXCODEC_HALF_DECODE_ERROR;
    return result;
  }
  // The record is written from here on, after the decode succeeded; a failure leaves its fields as
  // they were, though pixels at pData may already have changed.
  target->nFormat = format;
  tagImageBaseInfo& info = target->stBaseInfo;
  info.nWidth = frame.width;
  info.nHeight = frame.height;
  info.nBytesPerPixel = request->stBaseInfo.nBytesPerPixel;
  info.nStride = int32_t(frame.stride);
  info.nColors = request->stBaseInfo.nColors;
  info.nBitsPerChannel = header.bitsPerChannel;
  info.nOrientation = header.orientation;
  std::vector<uint8_t> icc;
  tagColorSpaceInfo& color = target->stColorSpace;
  if (!(reader->IccProfile(&icc) && ParseIccProfile(icc.data(), icc.size(), &color))) {
    // Files without a profile are taken as sRGB, as viewers take them.
    color = tagColorSpaceInfo();
    color.nColorSpace = VXCOLOR_SRGB;
  }
  // Runs after the common fields are set, so whatever the reader writes here stands.
  reader->FillRecord(target);
  return 0;
}

namespace {

HRESULT PrepareEncode(const tagImageData* source, const tagEncodeParam* request, Frame* frame,
                      EncodeSettings* s) {
  if (!FrameOfRecord(*source, frame)) return VXCODEC_ENCODE_ERROR;
  // An unrecognised byte count falls back to the source's own layout.
  if (!LayoutForBytesPerPixel(request->nBytesPerPixel, &s->layout)) s->layout = frame->layout;
  s->quality = request->nQuality;
  s->encodeOption = request->nEncodeOption;
  s->tiffCompression = request->nTiffCompression;
  s->orientation = request->nOrientation;
  // An RGB profile does not belong in a grey file.
  s->icc = s->layout.channels >= 3 ? ProfileForEncode(request->nOutputColorSpace) : nullptr;
  return 0;
}

}  // namespace

HRESULT EncodeRecord(const tagImageData* source, const tagEncodeParam* request, OutBuffer* out,
                     const FileResolution& resolution) {
  if (!source || !request || !out) return E_POINTER;
  Frame frame;
  EncodeSettings s;
  const HRESULT prepared = PrepareEncode(source, request, &frame, &s);
  if (prepared != 0) return prepared;
  // Set after PrepareEncode, which does not touch it; EncodeJpegRecordToFile leaves the default.
  s.resolution = resolution;
  switch (request->nFormat) {
    case Vx_IMAGE_FORMAT_JPEG: return EncodeJpeg(frame, s, out);
    case Vx_IMAGE_FORMAT_PNG: return EncodePng(frame, s, out);
    case Vx_IMAGE_FORMAT_TIFF: return EncodeTiff(frame, s, out);
    case Vx_IMAGE_FORMAT_BMP: return EncodeBmp(frame, s, out);
    default: return VXCODEC_ENCODE_ERROR;  // camera raw is decode-only
  }
}

// Writes JPEG whatever nFormat says.
HRESULT EncodeJpegRecordToFile(const tagImageData* source, const tagEncodeParam* request,
                               const std::string& path) {
  if (!source || !request) return E_POINTER;
  Frame frame;
  EncodeSettings s;
  // The record is judged before anything is written.
  const HRESULT prepared = PrepareEncode(source, request, &frame, &s);
  if (prepared != 0) return prepared;
  FileReplacement file;
  const int32_t opened = file.Open(path);
  if (opened != 0) return opened;
  const int32_t encoded = EncodeJpegToFile(frame, s, &file);
  // Commit is what renames the temporary file over the target, so a failed encode never replaces
  // the existing file.
  return encoded != 0 ? encoded : file.Commit();
}

HRESULT ReadColorProfile(ByteSpan bytes, int32_t format, tagColorSpaceInfo* info) {
  if (!info) return E_POINTER;
  if (!KnownFormat(format)) format = DetectFormat(bytes);
  if (format == Vx_IMAGE_FORMAT_RAW) {
    // What a default raw decode produces: linear ProPhoto RGB.
    FillStandardSpace(VXCOLOR_PROPHOTO_RGB, false, info);
    return 0;
  }
  // Bitmaps and unknown bytes end here, which leaves three formats that ReaderFor has a reader
  // for; the pointer is used below without a null check.
  if (format != Vx_IMAGE_FORMAT_JPEG && format != Vx_IMAGE_FORMAT_PNG &&
      format != Vx_IMAGE_FORMAT_TIFF)
    return E_FAIL;
  std::unique_ptr<ImageReader> reader = ReaderFor(format, bytes, RawSettings());
  ImageHeader header;
  if (reader->ReadHeader(&header) != 0) return VXCODEC_DECODE_ERROR;
  std::vector<uint8_t> icc;
  if (reader->IccProfile(&icc) && ParseIccProfile(icc.data(), icc.size(), info)) return 0;
  // A missing or unreadable profile still answers 0, with a fresh record marked sRGB.
  tagColorSpaceInfo fresh;
  fresh.nColorSpace = VXCOLOR_SRGB;
  *info = fresh;
  return 0;
}

}  // namespace vxcodec
