// The faces of group pictures filled in by hand for the swap-list,
// auto-swap and production tests: person i's face in each image.
#pragma once

#include <vector>

#include "faceswap/engine/FaceSwap.h"

namespace group_faces {

// A new face of `image` at `rect` (face ids from the session's counter) for
// person i (group face i) with the given correspondences, appended as the
// image's next face to both face lists.
inline void AddPersonFace(yoska::FaceSwap& s, yoska::ImageInfo& image, int i, const yoska::QvRect& rect,
                          std::vector<int32_t> correspondences) {
  yoska::FaceInfo face;
  face.nFaceId = s.GenerateFaceId();
  face.nGroupFaceId = i;
  face.nImageId = image.nImageId;
  face.rcFace = rect;
  face.vecCorrespondFaceIds = std::move(correspondences);
  image.vecFaceIndex.push_back(int32_t(s.Faces().size()));
  s.Faces().push_back(face);
  s.PreviewFaces().push_back(face);
}

// The face ids of person i in `images` images of n people each (face i of
// image k has id k * n + i).
inline std::vector<int32_t> PersonFaceIds(int images, int n, int i) {
  std::vector<int32_t> ids;
  for (int m = 0; m < images; ++m) ids.push_back(m * n + i);
  return ids;
}

}  // namespace group_faces
