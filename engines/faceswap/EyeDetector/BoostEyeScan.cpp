#include "faceswap/EyeDetector/BoostEyeDetector.h"

namespace yoska {

void* BoostEyeDetector::Thread_DetectFace(void* param) {
  TParam_DetectEye* p = static_cast<TParam_DetectEye*>(param);
  BoostEyeDetector* detector = p->pDetector;
  engutil::PThreadControl& control = detector->m_pThreadControls[p->nThreadIndex];
  // A pass that throws completes as failed (PThreadControl), which the
  // caller's wait reports.
  while (control.WaitForStart()) {
    if (p->nPass != 0)
      detector->Proc_DetectFaceSecondPass(p);
    else
      detector->Proc_DetectFaceFirstPass(p);
    control.SignalComplete();
  }
  return nullptr;
}

// The scale scan itself is not built yet: a pass takes no scale.
int32_t BoostEyeDetector::Proc_DetectFaceFirstPass(TParam_DetectEye*) { return 1; }
int32_t BoostEyeDetector::Proc_DetectFaceSecondPass(TParam_DetectEye*) { return 1; }

}  // namespace yoska
