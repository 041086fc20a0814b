// The plug-in's link to its metadata half: the object that answers the
// metadata interfaces, and the writer that puts items into encoded files.
// Without the metadata half every answer is empty and files carry no items.
#pragma once

#include <cstdint>

#include "ByteIO.h"
#include "Containers.h"
#include "codec/VxImageCodec.h"

namespace vxcodec {

class MetadataBridge {
 public:
  MetadataBridge();
  ~MetadataBridge();
  MetadataBridge(const MetadataBridge&) = delete;
  MetadataBridge& operator=(const MetadataBridge&) = delete;

  // "IMetadataControl" and "IMetadataControlEx", or null.
  void* Query(const char* name);
  // Settings of the metadata handler (ConfigCodec with codec 5).
  HRESULT Configure(int32_t value);
  // Puts `items` and the EXIF orientation (1..8; 0 none) into the encoded
  // file held in `file` (format of the file). 0, or VXCODEC_ENCODE_ERROR /
  // VXCODEC_OUT_OF_MEMORY with the file unchanged.
  HRESULT Embed(int32_t format, int32_t itemCount, const tagMetadataInfo* items,
                int32_t orientation, OutBuffer* file);
  // The resolution `items` give, for a container that stores it itself.
  static FileResolution ResolutionOf(int32_t itemCount, const tagMetadataInfo* items);

 private:
  struct State;
  State* state_;
};

}  // namespace vxcodec
