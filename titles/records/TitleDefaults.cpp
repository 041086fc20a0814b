// The starting values that scripts and the title objects give their records
// (not the engine's own starting attributes).
#include <cstring>

#include "titles/TitleRecords.h"

// Fills each named field through pStyle, which is dereferenced with no check and so must not be
// null.
void SetDefaultFontStyle(PFontStyle pStyle) {
  static const wchar_t kFace[] = L"Arial";
  // The whole name is cleared first, because the copy below leaves out the terminator: "Arial"
  // puts 5 characters in front and the other 59 stay zero.
  std::memset(pStyle->faceName, 0, sizeof(pStyle->faceName));
  std::memcpy(pStyle->faceName, kFace, sizeof(kFace) - sizeof(wchar_t));
  pStyle->charSet = 1;
  pStyle->height = 24.0f;
  pStyle->bold = 0;
  pStyle->italic = 0;
  pStyle->underline = 0;
  pStyle->strikeOut = 0;
  pStyle->maxInternalLeading = 4000;
  pStyle->maxCharH = 10000;
}

void SetDefaultFaceAttr(PFaceAttr pAttr) {
  pAttr->enable = 1;
  // One white for the four corners: 0xFFFFFF reads as 255 in red, green and blue.
  pAttr->color1 = pAttr->color2 = pAttr->color3 = pAttr->color4 = 0xFFFFFF;
  pAttr->gradType = GRADIENT_TO_NORTH;
  pAttr->alpha = 255;
  pAttr->blurRadius = 0;
  pAttr->angleColor = 0.0f;
  pAttr->colorNum = TwoColorGrad;
}

void SetDefaultBorderAttr(PBorderAttr pAttr) {
  pAttr->enable = 0;
  // The size is filled in although the border starts disabled, so turning on enable alone gives a
  // border of 3.
  pAttr->size = 3;
  // Red sits in the low byte of a COLORREF, so 0xFF is pure red.
  pAttr->color1 = pAttr->color2 = pAttr->color3 = pAttr->color4 = 0xFF;
  pAttr->gradType = GRADIENT_TO_NORTH;
  pAttr->alpha = 255;
  pAttr->blurRadius = 0;
  pAttr->angleColor = 0.0f;
  pAttr->colorNum = TwoColorGrad;
}

void SetDefaultShadowAttr(PShadowAttr pAttr) {
  pAttr->enableFace = 0;
  pAttr->enableBorder = 0;
  pAttr->color1 = pAttr->color2 = 0;
  pAttr->gradType = GRADIENT_TO_NORTH;
  // Out of 255, so about half.
  pAttr->alpha = 128;
  pAttr->blurRadius = 3;
  pAttr->offsetX = pAttr->offsetY = pAttr->offsetRadius = pAttr->offsetAngle = 0.0f;
  pAttr->height = 0;
}

void SetDefaultFloatRect(PFloatRect pRect) {
  pRect->x = pRect->y = pRect->w = pRect->h = 0.0f;
}

void SetDefaultStringAttr(PStringAttr pAttr) {
  static const char kNoEffect[] = "PATH_NOEFFECT";
  pAttr->startX = pAttr->startY = 100.0f;
  pAttr->fTangentVectorX1 = pAttr->fTangentVectorY1 = 0.0f;
  pAttr->fTangentVectorX2 = pAttr->fTangentVectorY2 = 0.0f;
  pAttr->anchorX = pAttr->anchorY = 0.5f;
  pAttr->widthLimit = 1000000000.0f;
  pAttr->rotateDegree = 0.0f;
  pAttr->vertical = 0;
  std::memset(pAttr->pathID, 0, sizeof(pAttr->pathID));
  // Copies the 13 characters without their terminator; the memset above supplies it and also wipes
  // whatever a longer earlier path left behind.
  std::memcpy(pAttr->pathID, kNoEffect, sizeof(kNoEffect) - 1);
  pAttr->pathPercent = 1.0f;
  std::memset(pAttr->maskFile, 0, sizeof(pAttr->maskFile));
  pAttr->bEnableDepth = 0;
  pAttr->fdepth = 0.0f;
  pAttr->opacity = 255;
  pAttr->scaleW = pAttr->scaleH = 1.0f;
}
