// The face family's searches: the red eye at a picked place and the source
// patch of a spot (clone heal).
#pragma once

#include <mutex>

#include "retouch/tasks/FamilyState.h"
#include "retouch/tasks/RenderSteps.h"

namespace facesearch {

// One clone-heal search at a time: each runs the image's one spot detector
// into its one result record.
struct CloneHealSearchState : CFamilyState {
  std::mutex serial;
};
extern const StateKey<CloneHealSearchState> kCloneHealSearch;

HRESULT FindRedEye(ISearchSite& site, const tagRedEyeDetectionSetting& detectSetting,
                   tagRedEyeRecoverySetting& recovery);
HRESULT FindCloneHealSource(ISearchSite& site, CSpotRemoveSetting& spotSetting);

}  // namespace facesearch
