// Plausible faces for the face-beautify tests: eyes, mouth and outline
// placed as on a frontal portrait, about 70 pixels wide and 60 high around
// (cx, cy), the eye line at cy.
#pragma once

#include "definitions/FaceFeatures.h"

namespace facetest {

inline FeaturePoints FaceAt(int nMaskID, double cx, double cy, double dScale = 1.0) {
  auto at = [&](double dx, double dy) { return PointD(cx + dx * dScale, cy + dy * dScale); };
  FeaturePoints f;
  f.nMaskID = nMaskID;
  f.lEye = Eye{at(-20, 0), at(-14, -3), at(-8, 0), at(-14, 3), at(-14, 0)};
  f.rEye = Eye{at(8, 0), at(14, -3), at(20, 0), at(14, 3), at(14, 0)};
  f.nose = Nose{at(-5, 18), at(0, 10), at(5, 18), at(0, 20)};
  f.faceOutline.lEar = Ear{at(-35, 2), at(-33, 15)};
  f.faceOutline.rEar = Ear{at(35, 2), at(33, 15)};
  f.faceOutline.chin = at(0, 55);
  f.faceOutline.left1 = at(-30, 20);
  f.faceOutline.left2 = at(-22, 40);
  f.faceOutline.right1 = at(30, 20);
  f.faceOutline.right2 = at(22, 40);
  f.mouth.left = at(-10, 35);
  f.mouth.right = at(10, 35);
  f.mouth.toplip1 = at(0, 32);
  f.mouth.toplip2 = at(0, 34);
  f.mouth.bottomlip1 = at(0, 38);
  f.mouth.bottomlip2 = at(0, 40);
  return f;
}

}  // namespace facetest
