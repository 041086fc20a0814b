// Which of the host's added paths (failed ones included) each panorama
// uses: one flag per path, by exact comparison with the group's images'
// paths.
#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

void PanoramaProcess::CreateImagesPickedSequence(int group, std::vector<bool>& picked) {
  if (IsCancelled() || group < 0 || static_cast<size_t>(group) >= m_vSequenceImageLists.size()) return;
  const std::vector<ImageInfo*>& images = m_vSequenceImageLists[static_cast<size_t>(group)];
  for (const std::string& path : m_vRequestedPaths) {
    bool found = false;
    for (const ImageInfo* image : images) found = found || (image && image->strPath == path);
    picked.push_back(found);
  }
}

}  // namespace panorama
