// The batch stitch's steps whose bodies are not in the engine yet. Each
// answers its failure; a step that lands takes its definition out of this
// file.
#include "panorama/PanoramaProcess/PanoramaProcess.h"

namespace panorama {

bool PanoramaProcess::DoAddImageForStitch(engutil::QvImage*, int&) { return false; }
// The stitch so far only enters its first state.
void PanoramaProcess::StitchPanorama() { SetState(IMAGE_MATCHING); }

}  // namespace panorama
