// A C stream closed when its holder goes.
#pragma once

#include <cstdio>
#include <memory>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

struct FileCloser {
  void operator()(FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
