/* The shared records of this module (lens and camera profiles, histogram,
 * raw source, geometry, faces, region, buffer descriptors). Most have no
 * constructor for scripts: scripts receive them from other modules. */

%{
#include "definitions/SharedRecords.h"
%}

%nodefaultctor tagLensProfile;
%nodefaultctor tagLensProfileNameQueryParam;
%nodefaultctor tagLensProfileNames;
%nodefaultctor tagLensProfileQueryParam;
%nodefaultctor tagLensMakers;
%nodefaultctor tagLensNamesQueryParam;
%nodefaultctor tagLensNames;
%nodefaultctor tagDeleteProfileParam;
%nodefaultctor tagXMLLensProfileQueryParam;
%nodefaultctor tagXMLLensProfile;
%nodefaultctor tagCameraMakers;
%nodefaultctor tagCameraModel;
%nodefaultctor tagCameraModeQueryParam;
%nodefaultctor tagCameraProfileQueryParam;
%nodefaultctor tagCameraProfileInfos;
%nodefaultctor tagCameraProfileElement;
%nodefaultctor tagValueAdjuster;
%nodefaultctor tagCameraProfile;
%nodefaultctor tagHistogramDist;
%nodefaultctor tagRawInfo;
%nodefaultctor tagROI;
%nodefaultctor tagBufferData;
%nodefaultctor tagBufferDataChunk;
%nodefaultctor tagPixelBuffer;
%nodefaultctor tagIntPixelBuffer;
%nodefaultctor tagSingleFaceEyeEnlargeSetting;
%nodefaultctor tagSingleFaceThinningSetting;
%nodefaultctor tagSingleFaceEyeBagRemovalSetting;

%ignore CameraProfileCellCount;
%ignore *::FaceCount;

/* Records held by value inside these records. */
%apply SWIGTYPE *VX_NESTED_RECORD {
  PointD *left, PointD *top, PointD *right, PointD *bottom, PointD *center,
  PointD *toplip1, PointD *toplip2, PointD *bottomlip1, PointD *bottomlip2,
  PointD *interptopleft, PointD *interptopright, PointD *interpbottomleft,
  PointD *interpbottomright, PointD *interpupperleft, PointD *interpupperright,
  PointD *chin, PointD *left1, PointD *left2, PointD *right1, PointD *right2,
  Ear *lEar, Ear *rEar, Brow *lBrow, Brow *rBrow, Eye *lEye, Eye *rEye,
  Nose *nose, Mouth *mouth, FaceOutline *faceOutline, RawInfo *rawInfo
};

/* A camera profile's setters store the table given without freeing the one
 * it held; the profile frees only the tables it allocated, when it goes. */
%typemap(memberin, noblock=1) CameraProfileElement *pTable {
  if (arg1) arg1->SetTable($input);
}
%typemap(memberin, noblock=1) ValueAdjuster *pValAdjArray {
  if (arg1) arg1->SetValueAdjusters($input);
}

/* The geometry records' constructors choose their form by the argument
 * count alone: the form of that count converts its arguments and names the
 * one it refuses, and the count gate below refuses any other count. Held to
 * these constructors: the face records' point forms take PointD & too. */
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) RectD &, PointD & "$1 = 1;";
%typemap(typecheck, precedence=SWIG_TYPECHECK_DOUBLE) double l, double t, double r, double b,
    double x_, double y_ "$1 = 1;";
%include "definitions/Geometry.h"
%clear RectD &, PointD &, double l, double t, double r, double b, double x_, double y_;

%include "OverloadGate.i"
%{
static const VxOverloadRow g_VxGeometryForms[] = {
  {"new_RectD", VxArgCounts({0, 1, 4}),
   "    RectD()\n    RectD(RectD &)\n    RectD(double,double,double,double)\n"},
  {"new_PointD", VxArgCounts({0, 1, 2}), "    PointD()\n    PointD(PointD &)\n    PointD(double,double)\n"},
};
%}
%init %{
  if (!VxGateOverloads(m, d, g_VxGeometryForms)) return NULL;
%}

/* The face records' constructors choose their form by count as the
 * geometry records' do. */
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) PointD &, Ear &, Brow const &, Eye const &,
    Nose const &, Mouth const &, Ear const &, FaceOutline const & "$1 = 1;";
%include "definitions/FaceFeatures.h"
%clear PointD &, Ear &, Brow const &, Eye const &, Nose const &, Mouth const &, Ear const &, FaceOutline const &;
%{
static const VxOverloadRow g_VxFaceForms[] = {
  {"new_Brow", VxArgCounts({0, 1, 4}),
   "    Brow()\n    Brow(PointD &,PointD &,PointD &,PointD &)\n    Brow(Brow const &)\n"},
  {"new_Eye", VxArgCounts({0, 1, 5}),
   "    Eye()\n    Eye(PointD &,PointD &,PointD &,PointD &,PointD &)\n    Eye(Eye const &)\n"},
  {"new_Nose", VxArgCounts({0, 1, 4}),
   "    Nose()\n    Nose(PointD &,PointD &,PointD &,PointD &)\n    Nose(Nose const &)\n"},
  {"new_Mouth", VxArgCounts({0, 1, 12}),
   "    Mouth()\n"
   "    Mouth(PointD &,PointD &,PointD &,PointD &,PointD &,PointD &,PointD &,PointD &,PointD &,PointD &,PointD &,"
   "PointD &)\n"
   "    Mouth(Mouth const &)\n"},
  {"new_Ear", VxArgCounts({0, 1, 2}),
   "    Ear()\n    Ear(PointD &,PointD &)\n    Ear(Ear const &)\n"},
  {"new_FaceOutline", VxArgCounts({0, 1, 7}),
   "    FaceOutline()\n    FaceOutline(PointD &,PointD &,PointD &,PointD &,PointD &,Ear &,Ear &)\n"
   "    FaceOutline(FaceOutline const &)\n"},
};
%}
%init %{
  if (!VxGateOverloads(m, d, g_VxFaceForms)) return NULL;
%}
%include "definitions/FaceReshape.h"
%include "definitions/RegionOfInterest.h"
%include "definitions/Histogram.h"
%include "definitions/RawInfo.h"
%include "definitions/BufferDescriptors.h"
%include "definitions/LensProfile.h"
%include "definitions/CameraProfile.h"
