// Face tags and face-engine photo ids: which catalogue image each engine
// face belongs to (with its confirmed flag) and which image each engine
// photo id stands for. The ids are the engine's, passed through as numbers.
// Part of the operation set: `CDBTaskImp` derives from this class.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "catalogue/CatalogValues.h"

typedef std::map<int32_t, std::pair<int32_t, int8_t>> FaceMap;  // face id → (image id, confirmed)
typedef std::map<int32_t, int32_t> PhotoIDMap;                  // engine photo id → image id

class CFaceTasks {
 public:
  // Inputs: vx_tuple<FaceMap*>, vx_tuple<std::vector<int32_t>*> (id lists),
  // vx_tuple<int32_t>, vx_tuple<mapObj*> (its int map: photo id → image id).
  // Answers: std::vector<int32_t>, PhotoIDMap; IsFaceConfirmed leaves the
  // flag in the result word.
  static int AddFaceIDs(unsigned long ulParam);
  static int GetImageListByFaceIDs(unsigned long ulParam);
  static int IsFaceConfirmed(unsigned long ulParam);
  static int GetImageIDsOfUnconfirmedFace(unsigned long ulParam);
  static int ClearFaceTagsByFaceIDs(unsigned long ulParam);
  static int ClearFaceTagsByImageIDs(unsigned long ulParam);
  static int ClearAllFaceTag(unsigned long ulParam);
  static int AddSelvanPhotoID(unsigned long ulParam);
  static int GetSlvPhotoIDListByImageIDs(unsigned long ulParam);
};
