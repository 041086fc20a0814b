// The engine's record of one tagging action, as the undo and redo queue
// keeps it. Records are values: a copy holds its own lists and texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "face/include/FaceRecog.h"

namespace face {
inline namespace VX_FACE_NS {

// One entry of a batch apply: its faces, the representative value each takes
// and the person they go to (-2 for Others).
struct AM_Batch_Info {
  std::vector<int32_t> vFaceIDs;
  std::vector<int32_t> vRepresentatives;
  int32_t nPersonID = -1;
};

// nType is an AM_ActionType; each type fills only the fields it uses.
struct AM_UserAction {
  int32_t nType = -1;
  int32_t nGroupID = -1;
  int32_t nPersonID = -1;
  int32_t nSrcPersonID = -1;
  std::string strOldName;
  std::string strNewName;
  std::vector<int32_t> vFaceIDs;
  std::vector<int32_t> vRepresentatives;
  std::vector<int32_t> vPhotoIDs;
  std::vector<AM_Batch_Info> vBatchInfo;
  std::vector<SV_Rect> vFaceRects;
  // Set by the recording of types 10 and 11 when it created the person:
  // only such a person is taken out of use again by the undo.
  bool bPersonCreated = false;
  // Set by the recording of type 15: each removed face's own group and
  // person, so that the undo gives every face back where it was.
  std::vector<int32_t> vGroupIDs;
  std::vector<int32_t> vSrcPersonIDs;
};

}  // namespace VX_FACE_NS
}  // namespace face
