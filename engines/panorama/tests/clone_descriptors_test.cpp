// The clone descriptors over image records: whole-image and rectangle forms
// and the 24-bit picture layout.
#include <gtest/gtest.h>

#include "BSImages.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using namespace bsfix;
using panorama::PanoramaProcess;

// One 10 x 8 picture goes through both forms of the fill, then a one-channel mask does. Patch left
// and top are set beforehand, because a fill writes only the patch's right and bottom and must
// leave its position alone.
TEST(CloneDescriptors, WholeImageAndRectangleForms) {
  Img picture = Image(10, 8, 3);
  engutil::CloneImage whole{};
  whole.rcPatch.left = 3;  // kept by every fill
  whole.rcPatch.top = 2;
  PanoramaProcess::SetCloneImage(whole, picture.get());
  EXPECT_EQ(whole.rcImage.left, 0);
  EXPECT_EQ(whole.rcImage.right, 10);
  EXPECT_EQ(whole.rcImage.bottom, 8);
  EXPECT_EQ(whole.rcPatch.right, 10);
  EXPECT_EQ(whole.rcPatch.bottom, 8);
  EXPECT_EQ(whole.rcPatch.left, 3);
  EXPECT_EQ(whole.rcPatch.top, 2);
  EXPECT_EQ(whole.nStride, picture->rowStride);
  EXPECT_EQ(whole.ePixelFormat, engutil::PIXEL_FORMAT_8U_C3);
  EXPECT_EQ(whole.pBuffer, picture->imageData);

  // At (0, 0) the rectangle form is the whole form cut to its size.
  engutil::CloneImage origin{};
  PanoramaProcess::SetCloneImage(origin, picture.get(), engutil::QvRect{0, 0, 4, 5});
  EXPECT_EQ(origin.pBuffer, whole.pBuffer);
  EXPECT_EQ(origin.nStride, whole.nStride);
  EXPECT_EQ(origin.rcImage.right, 4);
  EXPECT_EQ(origin.rcImage.bottom, 5);

  // Starting from the filled whole form shows what a refill replaces and what it keeps: patch left
  // stays 3 while patch bottom drops from 8 to 5. The rectangle touches the picture's far edges, 6
  // + 4 = 10 and 3 + 5 = 8.
  engutil::CloneImage corner = whole;
  PanoramaProcess::SetCloneImage(corner, picture.get(), engutil::QvRect{6, 3, 4, 5});
  // The rectangle's offset lives in the buffer pointer alone, so the image rectangle starts at 0
  // again; keeping 6 there too would count the offset twice.
  EXPECT_EQ(corner.pBuffer, &Px(picture, 6, 3));
  EXPECT_EQ(corner.rcImage.left, 0);
  EXPECT_EQ(corner.rcImage.right, 4);
  EXPECT_EQ(corner.rcPatch.bottom, 5);
  EXPECT_EQ(corner.rcPatch.left, 3);

  Img mask = Image(10, 8, 1);
  engutil::CloneMask m{};
  PanoramaProcess::SetCloneMask(m, mask.get());
  EXPECT_EQ(m.rcMask.right, 10);
  EXPECT_EQ(m.rcMask.bottom, 8);
  EXPECT_EQ(m.nStride, mask->rowStride);
  EXPECT_EQ(m.pBuffer, mask->imageData);
  // The same descriptor is filled again, so right must shrink from 10 to 3 and bottom from 8 to 2.
  PanoramaProcess::SetCloneMask(m, mask.get(), engutil::QvRect{7, 6, 3, 2});
  EXPECT_EQ(m.pBuffer, &Px(mask, 7, 6));
  EXPECT_EQ(m.rcMask.left, 0);
  EXPECT_EQ(m.rcMask.right, 3);
  EXPECT_EQ(m.rcMask.bottom, 2);
}

}  // namespace
