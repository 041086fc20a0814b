// What the layer's sources share and nobody else sees.
#pragma once

#include <memory>
#include <string>

struct AVFormatContext;
struct AVStream;

namespace vxmedia {

struct FormatCloser {
  void operator()(AVFormatContext* ctx) const;
};
using FormatHandle = std::unique_ptr<AVFormatContext, FormatCloser>;

// The file opened and its streams probed; null on any failure.
FormatHandle OpenFormat(const std::string& path);
// A sound file's cover picture: no video track of its file, nor media.
bool IsCoverPicture(const AVStream* st);
class Asset;
// The asset of a file opened by OpenFormat, as Asset::Open reads it.
std::shared_ptr<Asset> AssetOfFormat(const std::string& path, const AVFormatContext& format);
// The libraries' own log is kept for fatal errors only.
void QuietLibraryLog();

}  // namespace vxmedia
