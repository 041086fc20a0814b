// The pieces of the reconciliation of a photo's stored faces with the face
// regions of its metadata: the rectangle test that matches a region to a
// stored face, and the two row updates of a matched or new face.
#pragma once

#include <string>

#include "face/base/CppSQLite3.h"
#include "face/base/use_opencv.h"

namespace face {
inline namespace VX_FACE_NS {

class CLBP;
class FaceSIFT;

// True when the overlap of a and b (left, top, width, height) covers at
// least 90 % of each one's area (an empty area counted as 1); rectangles
// that only touch do not overlap.
bool IsTheSameFaceRect(const TqRect& a, const TqRect& b);

// Moves the face's row to `rect`; 0 or the SQLite result code.
int UpdateFaceRectInDB(CppSQLite3DB& db, int faceId, const TqRect& rect);
// Tags the face with the stored person of `name` (the empty name -1, the
// two reserved names -2 and -3, any other the person of that name among
// all persons, created when there is none) and gives that id; 0 or the
// SQLite result code of the first failed statement (the face unchanged).
int UpdateFaceNameInDB(CppSQLite3DB& db, int& personId, int faceId, const std::string& name);

// A face's LBP histogram and its descriptor set as the database keeps them
// (face_lbp, face_SIFT): the zlib stream in the binary-to-text encoding.
std::string FeatureText(const CLBP& lbp);
std::string FeatureText(const FaceSIFT& sift);

}  // namespace VX_FACE_NS
}  // namespace face
