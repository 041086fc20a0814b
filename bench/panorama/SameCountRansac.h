// OpenCV's homography search held to a fixed count of hypotheses, as the
// engine's verification draws: USAC that is never satisfied early
// (confidence 1), plain RANSAC scoring and uniform sampling, no local
// optimisation, on the calling thread.
#pragma once

#include <opencv2/calib3d.hpp>

namespace panoramabench {

inline cv::UsacParams SameCountRansac(int hypotheses, float threshold) {
  cv::UsacParams usac;
  usac.confidence = 1.0;  // never satisfied early: every hypothesis drawn
  usac.maxIterations = hypotheses;
  usac.loMethod = cv::LOCAL_OPTIM_NULL;
  usac.score = cv::SCORE_METHOD_RANSAC;
  usac.sampler = cv::SAMPLING_UNIFORM;
  usac.threshold = threshold;
  usac.isParallel = false;
  return usac;
}

}  // namespace panoramabench
