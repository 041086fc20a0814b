// The cinemagraph production's own records: its progress rows, the stage
// worker's job and the scoring task's parameter, which are the burst shot's
// records (the two tools run the same worker and the same scoring), and the
// render's pixel copies.
#pragma once

#include <cstdint>

#include "engutil/image/QvImage.h"
#include "panorama/burstshot/BSFrame.h"
#include "panorama/stitch/MatchingTasks.h"
#include "panorama/include/CinemaGraphRecords.h"
#include "panorama/include/PanoramaImage.h"

namespace panorama {

// A row of the cinemagraph's progress table; eState a Cinema_Graph_State.
using CGProgressElement = BSProgressElement;
// The cinemagraph stage worker's job; the codes are CG_Notify values.
using ThreadCinemaGraphWorkerParam = ThreadBurstShotWorkerParam;
// Task kind 6's record: one per worker and pass, also its result.
using CGPickInliersThreadParameter = PickInliersThreadParameter;

// The progress table's rows, in the order CGInitialize appends them. Start
// and analysis run from 0 to 1 together, each render from 0 to 1 alone.
inline constexpr BSProgressRow kCGProgressRows[] = {
    {CG_START_PRODUCTION, 0.0f, 0.1f}, {CG_FEATURE_EXTRACTION, 0.1f, 0.5f}, {CG_FEATURE_MATCHING, 0.5f, 0.7f},
    {CG_IMAGE_ALIGNMENT, 0.7f, 1.0f},  {CG_OBJECT_BLENDING, 0.0f, 1.0f},
};

// `height` rows of `width` x `channels` bytes from source to target; false,
// nothing copied, unless channels is 1, 3 or 4 and both sides are positive.
bool ippi_copy_image(const uint8_t* source, int32_t sourceStride, uint8_t* target, int32_t targetStride,
                     int32_t width, int32_t height, int32_t channels);
// The same with the source image's size and channels.
bool ippi_copy_image(const engutil::QvImage& source, engutil::QvImage& target);
bool ippi_copy_image(const engutil::QvImage& source, const PA_Image& target);

}  // namespace panorama
