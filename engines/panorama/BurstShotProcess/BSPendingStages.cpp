// The burst-shot stage steps whose bodies are not in the engine yet: the
// host's subjects in and out and the process stage. Each answers its
// failure, so a stage that reaches one reports its failure code (an analyze
// that fails also frees the run) and the process request is refused;
// handing the subjects back does nothing yet, so an analyze that succeeds
// leaves the host's subject records as the host gave them. A step that
// lands takes its definition out of this file.
#include "panorama/PanoramaProcess/PanoramaProcess.h"

namespace panorama {

void PanoramaProcess::BSSetObjectData() {}
bool PanoramaProcess::BSUpdateSegmentData(Burst_Shot_Process_Data&) { return false; }
bool PanoramaProcess::DoBurstShotProcess() { return false; }

}  // namespace panorama
