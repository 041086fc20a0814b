// The smile shutter: smile scores of single faces for the face-swap
// object, on one detector with the built-in models (20 x 20 samples).
#pragma once

#include "engutil/BasicClass/QvImage.h"
#include "faceswap/SmileDetector/AlignedFaceGenerator.h"
#include "faceswap/SmileDetector/FrameImage.h"
#include "faceswap/SmileDetector/SmileDetector.h"
#include "platform/VxResult.h"

namespace yoska {

class SmileShutter {
 public:
  SmileShutter();
  SmileShutter(const SmileShutter&) = delete;
  SmileShutter& operator=(const SmileShutter&) = delete;

  // Scores a mouth-centred crop (the face-swap object's 96 x 96 grey crop
  // in the mouth layout) with both checks: `info` gets `rect` and the
  // detector's record, `score` its score. S_OK whatever the judgement;
  // E_FAIL, nothing written, for a null image or a crop that could not be
  // scored (memory). Does not touch anything shared but the models: may run
  // beside other scoring.
  HRESULT DetectSingleMouth(QvImage* mouth, const QvRect& rect, float& score, QB_DetectFaceInfo& info);
  // The same for the face at `rect` of a whole image (1, 3 or 4 channels,
  // colour turned grey first), normalised by the generator into a mouth-
  // layout crop. Uses the generator: not beside another use of it.
  HRESULT DetectSingleFace(QvImage* image, const QvRect& rect, float& score, QB_DetectFaceInfo& info);

  // The image the smile of a detected face is classified on, chosen by the
  // face's orientation (1 upright: the grey frame; 0 and 2 the frame turned
  // by -30 and +30 degrees; anything else none), and the face in it and in
  // the frame. `faceRect` and `turnedFaceRect` are in the detection image,
  // `scale` carries them into the frame. *image is null, the rectangles
  // then not all written, for a frame without a usable grey image or
  // another orientation.
  static void PrepareForDetectingFace(FrameImage& frame, const QvRect& faceRect, const QvRect& turnedFaceRect,
                                      int orientation, float scale, const QvImage** image, QvRect& rectInImage,
                                      QvRect& rectInFrame);

  SmileDetector detector;
  AlignedFaceGenerator generator;

 private:
  HRESULT Score(const QvImage* crop, const QvRect& rect, float& score, QB_DetectFaceInfo& info) const;
};

}  // namespace yoska
