// The feature cache "SV-cache.fdb": the faces found in each photo file's
// content, keyed by the file's hash, in the face database's folder. One
// instance serves the whole process (CFeatureSelect::g_feature_cache); it
// is closed until the engine object opens its database.
#pragma once

#include "face/base/SQ3BaseDB.h"

namespace face {
inline namespace VX_FACE_NS {

class CFeatureCache : public CSQ3BaseDB {
 public:
  CFeatureCache() = default;
  ~CFeatureCache() override = default;

  // Opens (or creates) the cache in `folder` and applies its connection
  // settings; false when the file cannot be opened or created, or when its
  // path would pass 255 bytes (nothing is opened then).
  bool InitDataBase(const char* folder);

  bool IsEmptyDB(bool& isEmpty) override;
  bool CreateDB() override;
  void DropDB() override;
  bool DeleteDB() override;

  static constexpr size_t kMaxPathBytes = 255;
};

}  // namespace VX_FACE_NS
}  // namespace face
