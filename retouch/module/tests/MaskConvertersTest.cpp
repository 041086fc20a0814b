// Mask descriptions into mask-information records, read in an embedded
// interpreter; no script error is left pending and every array is freed.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <string>

#include "Interpreter.h"
#include "MaskConverters.h"
#include "buffers/QELImageBuffer.h"

using namespace retouch_module;

namespace {

// Owns the reference that Eval returns for the length of a scope. Because the destructor also
// checks for a pending script error, a test that uses Value covers the no-error rule without a
// line of its own.
struct Value {
  explicit Value(const std::string& expression) {
    object = retouch_module_test::Eval(expression);
  }
  ~Value() {
    // Accepts a null object, so an expression that failed to evaluate does not crash here.
    Py_XDECREF(object);
    EXPECT_EQ(nullptr, PyErr_Occurred());
    // Values in one scope are destroyed one after another. Clearing the error lets the first one
    // report it and keeps it from failing the others or the next test.
    PyErr_Clear();
  }
  PyObject* object;
};

TEST(RetouchMaskConverters, Gradient) {
  // One full entry, one without keys and one that is not a dictionary. The count of 3 below shows
  // that a bad entry keeps its place in the array instead of failing the list.
  Value v("[{'GMMskID': 3, 'GMCntXY': (10.4, 20.6), 'GMAgl': 45.0}, {}, 'x']");
  GradientMaskInfo info;
  ASSERT_EQ(S_OK, GradientToMaskInfo(v.object, info));
  ASSERT_EQ(3, info.nMaskCount);
  const tGradientSetting& g = info.pGradientArray[0];
  EXPECT_EQ(3, g.nMaskID);
  EXPECT_EQ(10, g.nCenterX);
  // Centres are rounded to the nearest integer, not cut off: 20.6 gives 21 while 10.4 gives 10.
  EXPECT_EQ(21, g.nCenterY);
  EXPECT_EQ(45.0f, g.fAngle);
  EXPECT_EQ(-1, info.pGradientArray[1].nMaskID);
  EXPECT_EQ(-1, info.pGradientArray[2].nMaskID);
  FreeMaskArrays(info);
  // The free also resets the pointer, which lets the same record go into the next conversion.
  EXPECT_EQ(nullptr, info.pGradientArray);

  Value empty("[]"), notList("{'GMMskID': 1}");
  ASSERT_EQ(S_OK, GradientToMaskInfo(empty.object, info));
  EXPECT_EQ(0, info.nMaskCount);
  FreeMaskArrays(info);
  // A dictionary in place of the list gets the same code as a null object, whereas an empty list
  // is a success with no masks.
  EXPECT_EQ(E_POINTER, GradientToMaskInfo(notList.object, info));
  EXPECT_EQ(nullptr, info.pGradientArray);
  EXPECT_EQ(E_POINTER, GradientToMaskInfo(nullptr, info));
}

TEST(RetouchMaskConverters, EllipseCircleLinearDefaults) {
  Value e("[{'EllipseMskID': 2, 'EllipseMskXY': (5, 6), 'EllipseMskRadius': (7, 8), 'EllipseMskInverse': 256}]");
  EllipseMaskInfo ellipse;
  ASSERT_EQ(S_OK, EllipseToMaskInfo(e.object, ellipse));
  EXPECT_EQ(6, ellipse.pEllipseArray[0].nCy);
  EXPECT_EQ(8, ellipse.pEllipseArray[0].nSemiMinor);
  EXPECT_EQ(0.0, ellipse.pEllipseArray[0].dAngle);
  EXPECT_FALSE(ellipse.pEllipseArray[0].bInverse);  // the low 8 bits of 256
  FreeMaskArrays(ellipse);

  // The centre keeps its fraction here, unlike the gradient's, and the integer 9 is accepted for a
  // float field. The aspect ratio is left out and must come back as 1.
  Value c("[{'BTCircleMskCenterXY': (1.5, 2.5), 'BTCircleMskORds': 9}]");
  CircleFocusMaskInfo circle;
  ASSERT_EQ(S_OK, CircleToMaskInfo(c.object, circle));
  EXPECT_EQ(2.5f, circle.pCircleMaskArray[0].fCenterY);
  EXPECT_EQ(9.0f, circle.pCircleMaskArray[0].fOuterRadius);
  EXPECT_EQ(1.0f, circle.pCircleMaskArray[0].fAspectRatio);
  FreeMaskArrays(circle);

  Value l("[{'BTLinearMskID': 4}]");
  LinearFocusMaskInfo linear;
  ASSERT_EQ(S_OK, LinearToMaskInfo(l.object, linear));
  EXPECT_EQ(4, linear.pLinearMaskArray[0].nMaskID);
  // The default angle of this mask is 1, not the 0 that an ellipse gets.
  EXPECT_EQ(1.0f, linear.pLinearMaskArray[0].fAngle);
  FreeMaskArrays(linear);
}

TEST(RetouchMaskConverters, FeaturePointsByPosition) {
  // Point i is (i, -i), so each value checked below tells which place the field was read from: x
  // of 23 is point 23, y of -42 is point 42.
  Value v("[{'FaceFeaturePointMaskID': 5, 'FaceFeaturePoint': [(float(i), -float(i)) for i in range(50)]}]");
  FeaturePointsInfo info;
  ASSERT_EQ(S_OK, FeaturePointsToMaskInfo(v.object, info));
  ASSERT_EQ(1, info.nArraySize);
  const FeaturePoints& f = info.pFeaturePointsArray[0];
  EXPECT_EQ(5, f.nMaskID);
  EXPECT_EQ(0.0, f.lBrow.left.x);
  EXPECT_EQ(8.0, f.lEye.center.x);
  EXPECT_EQ(23.0, f.mouth.toplip1.x);
  EXPECT_EQ(25.0, f.mouth.right.x);
  EXPECT_EQ(29.0, f.faceOutline.lEar.top.x);
  EXPECT_EQ(-42.0, f.mouth.interpupperright.y);
  FreeMaskArrays(info);
}

TEST(RetouchMaskConverters, SelectionRuns) {
  Value lines("[{'MSMskID': 1, 'MSMskFtr': 20, 'MSMskLns': [(1, 2, 3), (4, 5, 40000), 'x']}]");
  CompressMaskInfo info;
  ASSERT_EQ(S_OK, MagicSelectionLinesToMaskInfo(lines.object, info));
  ASSERT_EQ(1, info.nMaskCount);
  const SelectionLineSet& s = info.pCompArray[0];
  EXPECT_EQ(20, s.nFeather);
  // Refused runs still count. The second keeps its y of 5 and loses only the length, as 40000 is
  // above 32767; the third is no tuple and reads as zeros.
  ASSERT_EQ(3, s.nLength);
  EXPECT_EQ(3, s.selectionLine[0].nLength);
  EXPECT_EQ(5, s.selectionLine[1].nY);
  EXPECT_EQ(0, s.selectionLine[1].nLength);  // outside 16 bits: refused
  EXPECT_EQ(0, s.selectionLine[2].nX);
  FreeMaskArrays(info);

  // These are single dictionaries, not lists. The last argument of the call goes with the key
  // names: false for the OC keys, true for the WR keys.
  Value clone("{'OCSelectID': 7, 'OCSelectPoints': [(1, 1, 9)]}"), empty("{'OCSelectPoints': []}"),
      wrinkle("{'WRSelectID': 8}");
  CompressMaskInfo runs;
  ASSERT_EQ(S_OK, SelectionRunsToMaskInfo(clone.object, runs, false));
  EXPECT_EQ(7, runs.pCompArray[0].nMaskID);
  EXPECT_EQ(9, runs.pCompArray[0].selectionLine[0].nLength);
  FreeMaskArrays(runs);
  EXPECT_EQ(E_FAIL, SelectionRunsToMaskInfo(empty.object, runs, false));
  FreeMaskArrays(runs);
  ASSERT_EQ(S_OK, SelectionRunsToMaskInfo(wrinkle.object, runs, true));
  EXPECT_EQ(8, runs.pCompArray[0].nMaskID);
  // Without a points entry the conversion succeeds and leaves no run array, so a reader must check
  // the pointer first.
  EXPECT_EQ(nullptr, runs.pCompArray[0].selectionLine);
  FreeMaskArrays(runs);
}

TEST(RetouchMaskConverters, MasksFromBuffers) {
  CQELImageBuffer* grey16 = new CQELImageBuffer();
  ASSERT_TRUE(grey16->Allocate(100, 50, 2));
  Value raw("{'RAWMskID': 4}"), magic("{'MSMskID': 6, 'MSMskInv': 1}");
  RawMaskInfo info;
  ASSERT_EQ(S_OK, RawMaskBufferToMaskInfo(raw.object, grey16, info));
  const tRawMaskSetting& m = info.pMaskArray[0];
  EXPECT_EQ(4, m.nMaskID);
  // 100 pixels of 2 bytes each make a row of 200 bytes.
  EXPECT_EQ(200, m.mask.nStride);
  EXPECT_EQ(16, m.mask.nColorDepth);
  EXPECT_EQ(4095, m.mask.nChannelBoundary);
  EXPECT_EQ(PIXEL_GRAY16, m.mask.ePixelFormat);
  EXPECT_EQ(MASK_SPACE, m.mask.eColorSpace);
  // The description names no region, so the region is the whole buffer.
  EXPECT_EQ(100, m.rectROI.nWidth);
  EXPECT_EQ(50, m.rectROI.nHeight);
  FreeMaskArrays(info);
  ASSERT_EQ(S_OK, MagicSelectionBufferToMaskInfo(magic.object, grey16, info));
  // The same 2-byte buffer now yields an 8-bit grey record with rows of 100 bytes: the format
  // follows the converter called, not only the buffer passed in.
  EXPECT_EQ(100, info.pMaskArray[0].mask.nStride);
  EXPECT_EQ(PIXEL_GRAY8, info.pMaskArray[0].mask.ePixelFormat);
  EXPECT_TRUE(info.pMaskArray[0].bInverse);
  FreeMaskArrays(info);
  // A missing buffer is no error: the record is still made, with a null pixel pointer that the
  // reader has to expect.
  ASSERT_EQ(S_OK, RawMaskBufferToMaskInfo(raw.object, nullptr, info));
  EXPECT_EQ(nullptr, info.pMaskArray[0].mask.pBuffer);
  FreeMaskArrays(info);
  grey16->Release();
}

}  // namespace

namespace {

TEST(RetouchMaskConverters, BrushStrokes) {
  Value masks("[(1, [(0, (1, (10.0, 20.0), 3.0, 4.5, 49.6, 1, 0, 1)), (0, (1, (0, 0), 1, 1, 1, 0, 0, 0))]),"
              " (2, [(0, (2, (1, 1), 1, 1, 1, 0, 1, 0))] * 3)]");
  Value infos("[(0, 1, 2.0, 5, 7)]");
  BrushMaskInfo info;
  ASSERT_EQ(S_OK, BrushToMaskInfo(masks.object, infos.object, info, true));
  ASSERT_EQ(2, info.nMaskCount);
  // The points of all masks lie in one array, mask after mask: 2 from the first and 3 from the
  // second.
  ASSERT_EQ(5, info.nPointCount);
  EXPECT_EQ(1, int(info.pBrushArray[0].bInverseMask));
  EXPECT_EQ(1, int(info.pBrushArray[1].bUseInfoMask));
  const BrushPointSetting& b = info.pBrushPointArray[0];
  // The information entry scales by 2 and then subtracts the offsets 5 and 7: 10 * 2 - 5 = 15 and
  // 20 * 2 - 7 = 33. The radii are only scaled, 4.5 to 9, and the flow is only rounded, 49.6 to
  // 50.
  EXPECT_EQ(15, b.nPosX);
  EXPECT_EQ(33, b.nPosY);
  EXPECT_EQ(6, b.nInnerRadius);
  EXPECT_EQ(9, b.nOuterRadius);
  EXPECT_EQ(50, b.nFlow);
  EXPECT_TRUE(b.bAutoMask);
  EXPECT_TRUE(b.bNewStroke);
  // The second mask: no information entry, its points at places 2 to 4.
  EXPECT_EQ(2, info.pBrushArray[1].nMaskID);
  EXPECT_EQ(2, info.pBrushPointArray[4].nMaskID);
  // With no information entry the position stays as given.
  EXPECT_EQ(1, info.pBrushPointArray[4].nPosX);
  EXPECT_TRUE(info.pBrushPointArray[4].bErase);
  FreeMaskArrays(info);
  Value notList("{}");
  EXPECT_EQ(E_POINTER, BrushToMaskInfo(notList.object, nullptr, info, false));
  FreeMaskArrays(info);
}

TEST(RetouchMaskConverters, MeshAndLiquify) {
  Value mesh("(0, 17, 2, 4, 3, 40, ((1, 2, 3, 4),))");
  MeshDataInfo m;
  ASSERT_EQ(S_OK, MeshToDataInfo(mesh.object, m));
  EXPECT_EQ(17, int(m.meshData.eMeshMode));
  EXPECT_EQ(2, m.meshData.nWarpMaskID);
  EXPECT_EQ(4, m.meshData.nColumns);
  EXPECT_EQ(3, m.meshData.nRows);
  EXPECT_EQ(40, m.meshData.nRadius);
  // The count is the length of the point tuple, not 4 columns by 3 rows.
  ASSERT_EQ(1, m.meshData.nCount);
  EXPECT_EQ(4, m.meshData.pMeshPoints[0].nDstY);
  FreeMaskArrays(m);

  Value warp("[(0, (0, 5, (10.2, 20.7), 8.4, 50.5, 1, 0, 1, 2)), (0, (0, 'x', (1, 1), 1, 1, 0, 0, 0, 0))]");
  LiquifyMaskInfo l;
  ASSERT_EQ(S_OK, WarpToDataInfo(warp.object, l));
  ASSERT_EQ(2, l.liquifyData.nPointCount);
  const LiquifyPointSetting& s = l.liquifyData.pLiquifyPointArray[0];
  EXPECT_EQ(5, s.nMaskID);
  EXPECT_EQ(10, s.nPosX);
  EXPECT_EQ(21, s.nPosY);
  EXPECT_EQ(8, s.nRadius);
  // A half is rounded up, 50.5 to 51, where Python's own round() would give the even 50.
  EXPECT_EQ(51, s.nFlow);
  EXPECT_TRUE(s.bAutoMask);
  EXPECT_FALSE(s.bErase);
  EXPECT_EQ(2, int(s.nWarpType));
  EXPECT_EQ(5, l.liquifyData.pLiquifyPointArray[1].nMaskID);  // the refused id keeps the one before
  FreeMaskArrays(l);
  Value notList("3");
  // An object that is not a list gives E_FAIL here but E_POINTER from the brush and gradient
  // converters, so callers cannot test for one shared code.
  EXPECT_EQ(E_FAIL, WarpToDataInfo(notList.object, l));
}

}  // namespace
