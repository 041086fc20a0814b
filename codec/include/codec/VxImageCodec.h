// The codec plug-in's records and interfaces, as its callers (the codec
// module, the access plug-in) and its metadata half see them.
//
// Pixels are blue, green, red (and alpha) in memory order; 16-bit channels are
// native-endian (low byte first). Bytes per pixel: 1 grey, 3 BGR, 4 BGRA,
// 6 BGR of 16 bits, 8 BGRA of 16 bits.
//
// Results are 32-bit component-style codes: 0 success, negative failure. The
// codec also reports some failures as the positive numbers below; callers
// translate those.
#pragma once

#include <cstdint>

#include "platform/VxResult.h"

// Positive codec results.
enum VxCodecResult : int32_t {
  VXCODEC_DECODE_ERROR = 256,
  VXCODEC_HALF_DECODE_ERROR = 257,  // a reduced-size (raw) decode failed
  VXCODEC_ENCODE_ERROR = 512,
  VXCODEC_FILE_NOT_FOUND = 768,
  VXCODEC_FILE_IN_USE = 769,  // the target file cannot be replaced
  VXCODEC_OUT_OF_MEMORY = 770,
};

// Image formats; 0 asks the codec to detect the format where an operation
// allows it.
enum Vx_IMAGE_FORMAT : int32_t {
  Vx_IMAGE_FORMAT_UNKNOWN = 0,
  Vx_IMAGE_FORMAT_JPEG = 1,
  Vx_IMAGE_FORMAT_TIFF = 2,
  Vx_IMAGE_FORMAT_RAW = 3,
  Vx_IMAGE_FORMAT_PNG = 5,
  Vx_IMAGE_FORMAT_BMP = 6,
};

// EXIF orientation numbers: the transform that shows the stored pixels upright.
enum Vx_IMAGE_ORIENTATION : int32_t {
  Vx_ORIENTATION_NORMAL = 1,
  Vx_ORIENTATION_FLIP_HORIZONTAL = 2,
  Vx_ORIENTATION_ROTATE_180 = 3,
  Vx_ORIENTATION_FLIP_VERTICAL = 4,
  Vx_ORIENTATION_TRANSPOSE = 5,   // mirror about the main diagonal
  Vx_ORIENTATION_ROTATE_90 = 6,   // turn clockwise by a quarter
  Vx_ORIENTATION_TRANSVERSE = 7,  // mirror about the other diagonal
  Vx_ORIENTATION_ROTATE_270 = 8,  // turn counter-clockwise by a quarter
};

enum Vx_THUMBNAIL_TYPE : int32_t {
  Vx_THUMBNAIL_UNDEFINED = 0,
  Vx_THUMBNAIL_JPEG = 1,
  Vx_THUMBNAIL_UNCOMPRESSED_BUFFER = 2,
};

// Codec numbers of SetCodecLibrary / GetCodecLibrary / ConfigCodec.
enum VxCodecNumber : int32_t {
  VXCODEC_LIB_NONE = 0,
  VXCODEC_LIB_PLATFORM = 1,  // the platform image library (PNG, TIFF, BMP here)
  VXCODEC_LIB_WIC = 2,
  VXCODEC_LIB_IJL = 3,
  VXCODEC_LIB_RAW = 4,       // the raw decoder
  VXCODEC_LIB_METADATA = 5,  // the metadata handler
  VXCODEC_LIB_JPEG = 6,      // the JPEG codec
  VXCODEC_LIB_MSDK = 7,
};

// Interface bits of SetCodecLibrary / GetCodecLibrary.
enum VxCodecInterfaceBits : uint32_t {
  VXCODEC_IF_ENCODE = 1,
  VXCODEC_IF_DECODE = 2,
  VXCODEC_IF_METADATA = 4,
  VXCODEC_IF_RAW = 8,
  VXCODEC_IF_COLORMANAGE = 16,
  VXCODEC_IF_METADATAEX = 32,
  VXCODEC_IF_IMG_TRANSFORM = 64,
  VXCODEC_IF_METADATA_WRITER = 128,
};

// Colour spaces of tagColorSpaceInfo::nColorSpace, tagDecodeParam::nColorSpace
// and tagEncodeParam::nOutputColorSpace. Any other value is device RGB.
enum VxColorSpaceNumber : int32_t {
  VXCOLOR_SRGB = 1,
  VXCOLOR_PROPHOTO_RGB = 2,
  VXCOLOR_ADOBE_RGB = 3,
};

struct tagMetadataInfo;  // one metadata item, defined by the metadata half

// Geometry of an image and the colour data a raw decode reports.
struct tagImageBaseInfo {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nBytesPerPixel = 3;
  int32_t nStride = 0;  // bytes from one row to the next
  int32_t nReserved0 = 0;
  int32_t nColors = 0;
  float fWhitePoint[3] = {0, 0, 0};  // XYZ of the scene white (raw), Y = 1
  int32_t nReserved1[5] = {0, 0, 0, 0, 0};
  float fCameraXYZMatrix[4][3] = {};     // XYZ to camera, rows per camera channel
  float fCameraMultiplyMatrix[4] = {};   // as-shot channel multipliers
  float fDaylightMultiplyMatrix[4] = {}; // daylight channel multipliers
  float fScaleMultiplyMatrix[4] = {};    // multipliers that map raw to 16-bit range
  int32_t nBitsPerChannel = 0;  // of the file's samples, set by a decode
  int32_t nOrientation = 0;     // EXIF orientation read from the file, 0 when none
  int32_t nReserved2[4] = {0, 0, 0, 0};
};

enum { VXCOLOR_CURVE_POINTS = 4096 };

// An embedded colour profile in the terms the colour management uses.
struct tagColorSpaceInfo {
  int32_t nReserved0 = 0;
  int32_t nIntent = 4;  // ICC rendering intent 0..3; 4 none
  int32_t nColorSpace = 0;  // VxColorSpaceNumber, other values device RGB
  bool bGamma = false;  // the tone curves below are meaningful
  int32_t nGammaType = 0;  // 0: dGamma holds three exponents; 1: curve tables
  double dGamma[3] = {0, 0, 0};
  double dGammaCurve[3][VXCOLOR_CURVE_POINTS] = {};  // R, G, B, values in [0, 1]
  uint32_t nGammaCurveCount[3] = {0, 0, 0};
  double dWhitePoint[3] = {0, 0, 0};  // media white, XYZ
  double dMatrix[3][3] = {};  // linear RGB to XYZ (D50), rows X, Y, Z
};

// A block of pixels, or an encoded file in memory (pData, nSize).
struct tagImageData {
  uint8_t* pData = nullptr;
  int64_t nSize = 0;  // bytes at pData
  int32_t nFormat = 0;  // Vx_IMAGE_FORMAT of the decoded file
  tagImageBaseInfo stBaseInfo;
  // Rows (height entries) or, with bPlanar, one plane per channel, each plane
  // nStride bytes per row. Used by the angle rotation; may be null otherwise.
  uint8_t** ppTable = nullptr;
  bool bPlanar = false;
  tagColorSpaceInfo stColorSpace;
  int64_t nReserved[4] = {0, 0, 0, 0};
};

// A decode request. The target geometry is stBaseInfo; the decoder writes at
// most the target record's nSize bytes.
struct tagDecodeParam {
  int32_t nFormat = 0;
  int64_t nReserved0[4] = {0, 0, 0, 0};
  bool bResize = false;  // decode at the target size using the decoder's own scaling
  int32_t nResizeQuality = 7;  // resampling quality for the rest of the way (see tagStretchParam)
  int32_t nReserved1 = -1;
  int32_t nRawShrinkOffset = 0;  // raw: reduction level; 0 none
  int32_t nRawSDKMode = 0;
  int32_t nRawPriority = 2;
  int32_t nReserved2 = 1;
  int32_t nColorSpace = 2;  // raw output colour space (VxColorSpaceNumber)
  bool bGammaEncode = false;  // raw: gamma-encode the output; linear otherwise
  bool bUseProcess = false;
  int32_t nProcessVersion = 0;
  int32_t nThreadCount = -1;  // -1 lets the codec choose
  tagImageBaseInfo stBaseInfo;
};

// An encode request.
struct tagEncodeParam {
  int32_t nFormat = 0;
  int32_t nOutputColorSpace = 1;  // profile written: VxColorSpaceNumber, other values none
  int32_t nOrientation = 1;  // EXIF orientation stored with the file
  int32_t nQuality = 0;  // JPEG 1..100 (other values: 90); PNG/ZIP zlib level 1..9 (other: 6)
  int32_t nBytesPerPixel = 3;  // layout written to the file (1, 3, 4, 6, 8); 0 takes the source's
  int32_t nTiffCompression = 0;  // 0 none, 1 ZIP, 2 LZW
  int32_t nEncodeOption = 3;  // JPEG chroma sampling: 1 4:4:4, 2 4:2:2, other 4:2:0
  int32_t nReserved0[4] = {0, 0, 0, 0};
  int32_t nColorWord[4] = {255, 255, 255, 255};
  // Extra block.
  tagImageData* pThumbnail = nullptr;  // thumbnail to embed, or null
  uint8_t byExtra[56] = {};
  int32_t nReserved1 = 0;
  int32_t nThreadCount = -1;  // 0 or less lets the encoder choose
  int64_t nReserved2[4] = {0, 0, 0, 0};
};

// Stretch quality numbers (tagStretchParam::nQuality and
// tagDecodeParam::nResizeQuality): 0 nearest neighbour, 1..6 bilinear,
// 7 area average, 8..13 bicubic, 14 area average, 15 and above Lanczos.
struct tagStretchParam {
  int32_t nMode = 1;
  int32_t nQuality = 0;
  int64_t nLeft = 0, nTop = 0, nRight = 0, nBottom = 0;  // source rectangle, inclusive
  int64_t nReserved[4] = {0, 0, 0, 0};
};

// Selects an embedded thumbnail by size and kind.
struct tagThumbnailParam {
  bool bFlag = false;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nType = 0;  // Vx_THUMBNAIL_TYPE
  int64_t nReserved[2] = {0, 0};
};

// The interfaces' AddRef and Release do nothing: every interface is a view of
// the one object that DeleteInstance destroys.
class IImageCodec {
 public:
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  // Vx_IMAGE_FORMAT of the file, 0 when unknown, unreadable or too short.
  virtual int32_t GetFileFormat(const wchar_t* path) = 0;
  virtual HRESULT Decode(const wchar_t* path, tagDecodeParam* request, tagImageData* target) = 0;
  // A whole encoded file held in memory.
  virtual HRESULT Decode(const void* data, uint64_t size, tagDecodeParam* request,
                         tagImageData* target) = 0;
  // Two phases: with target->pData null the codec encodes into storage of its
  // own and stores the encoded size in target->nSize; a second call with an
  // address copies those bytes there (at most target->nSize) and frees the
  // storage. The storage belongs to the calling thread.
  virtual HRESULT Encode(tagImageData* source, tagEncodeParam* request, tagImageData* target) = 0;
  // Writes a file, with the given metadata items, through a temporary file
  // beside the target.
  virtual HRESULT Encode(tagImageData* source, tagEncodeParam* request, const wchar_t* path,
                         int32_t itemCount, tagMetadataInfo* items) = 0;
  virtual HRESULT SetCodecLibrary(int32_t format, uint32_t interfaces, int32_t codec) = 0;
  virtual HRESULT GetCodecLibrary(int32_t format, uint32_t interfaces, int32_t* codec) = 0;
  // Format 0 detects.
  virtual HRESULT GetColorProfile(const wchar_t* path, int32_t format, tagColorSpaceInfo* info) = 0;
  // Cancels the raw decodes that run now.
  virtual HRESULT Cancel() = 0;
  virtual HRESULT ConfigCodec(int32_t codec, int32_t value) = 0;

 protected:
  ~IImageCodec() = default;
};

// Commands of IImageCodec2::Execute.
enum VxCodecCommand : int32_t {
  VXCODEC_CMD_CREATE_SIZE_PREDICTOR = 1,   // out: 8 bytes, the IEncodeSizePredictor*
  VXCODEC_CMD_DESTROY_SIZE_PREDICTOR = 2,  // in: 8 bytes, the IEncodeSizePredictor*
};

class IImageCodec2 : public IImageCodec {
 public:
  virtual HRESULT Execute(int32_t command, void* input, uint32_t inputSize, void* output,
                          uint32_t outputSize, uint32_t* returnedSize) = 0;

 protected:
  ~IImageCodec2() = default;
};

// Predicts the size of a full-size file from a proxy image whose longer side
// is 512 pixels.
class IEncodeSizePredictor {
 public:
  virtual HRESULT SetEncodeParameters(tagImageData* proxy, tagEncodeParam* request,
                                      const wchar_t* path, int32_t itemCount,
                                      tagMetadataInfo* items) = 0;
  virtual HRESULT GetPredictEncodeSize(tagEncodeParam* request, int32_t width, int32_t height,
                                       uint64_t* size) = 0;

 protected:
  ~IEncodeSizePredictor() = default;
};

enum { VXCODEC_PREDICTOR_PROXY_SIDE = 512 };

class IImageTransform {
 public:
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  // Resizes the source rectangle into the whole target.
  virtual HRESULT Stretch(tagImageData* source, tagImageData* target, tagStretchParam* param) = 0;
  // Writes the source turned by an orientation number 2..8; the target has the
  // source's size, exchanged for 5..8. Pass a Vx_IMAGE_ORIENTATION value, not
  // a plain integer (an integer picks the angle form).
  virtual HRESULT Rotate(tagImageData* source, tagImageData* target,
                         Vx_IMAGE_ORIENTATION orientation) = 0;
  // Turns the source by an angle in degrees (positive: counter-clockwise as
  // seen) about its centre onto the target's centre, bilinear; uncovered
  // target pixels become 0. Records may reach pixels through ppTable.
  virtual HRESULT Rotate(tagImageData* source, tagImageData* target, double angle) = 0;

 protected:
  ~IImageTransform() = default;
};

// Exports of VxImageCodec.so.
extern "C" {
typedef int32_t (*VxCodecCreateInstanceFn)(void** instance);
typedef void* (*VxCodecQueryInterfaceFn)(const char* name, void* instance);
typedef int32_t (*VxCodecDeleteInstanceFn)(void** instance);
}
