/* _PyCodecBridge: decoding, encoding, stretching, rotation, thumbnails and
 * colour profiles through the codec plug-in, with the shared buffer script
 * interface in front and the colour records the profiles are made of.
 *
 * Ownership as scripts see it:
 *   - Decode gives a DecodeInfo (non-owning; end it with DecodeInfo_Release)
 *     whose buffer holds one reference for the script;
 *   - every buffer result holds one reference (IImageBuffer_Release /
 *     IEncodeBuffer_Release), the orientation rotation's "unchanged" answer
 *     included;
 *   - GetColorProfile gives a profile the script ends with delete_ColorProfile. */
%include "project.i"

/* RawSrcInfo's float fields store NaN in this module. */
#define VX_BUFFERSCRIPT_FLOAT_PASSES_NAN
%include "buffers/BufferScript.i"

%{
#include "ColorRecords.h"
#include "PyCodecBridge.h"
#include "buffers/TickCount.h"

/* Uninitialize drops the interfaces other threads' calls use: it waits for
 * them. */
#undef VX_SELF_END
#define VX_SELF_END(name) VxSelfNameIs(name, "PyCodecBridge_Uninitialize")
%}

/* Colour records. Scripts receive them from native code only. */
%rename(ColorPixel) VxPixel;
%rename(red) VxPixel::nRed;
%rename(green) VxPixel::nGreen;
%rename(blue) VxPixel::nBlue;
%rename(ColorContext) VxColorContext;
%rename(CMM_BufferData) cmm_BufferData;
%nodefaultctor VxPixel;
%nodefaultctor VxColorContext;
%nodefaultctor cmm_BufferData;

%include "buffers/VxPixel.h"
%include "buffers/ColorSpaceMatrices.h"
%include "ColorRecords.h"

/* The profile record under its script names. Its gamma values, curve lists
 * and colour context are reached through views of the record's own fields. */
%rename(ColorProfile) VxColorProfile;
%rename(nChOrderType) VxColorProfile::nOrderType;
%rename(nGammaType) VxColorProfile::nGammaDataType;
%rename("%(strip:[COLOR_SPACE_])s", %$isenumitem) "";
%ignore VxColorProfile::fGammaR;
%ignore VxColorProfile::fGammaG;
%ignore VxColorProfile::fGammaB;
%ignore VxColorProfile::lstGammaR;
%ignore VxColorProfile::lstGammaG;
%ignore VxColorProfile::lstGammaB;
%ignore VxColorProfile::WhiteColorX;
%ignore VxColorProfile::WhiteColorY;
%ignore VxColorProfile::WhiteColorZ;
%ignore VxColorProfile::ColorMatrix;
%nodefaultctor VxColorProfile;

/* A list read from a profile is a new copy that the script owns. */
%typemap(out) std::vector<double> *vecGammaR, std::vector<double> *vecGammaG, std::vector<double> *vecGammaB
  "$result = SWIG_NewPointerObj(SWIG_as_voidptr($1), $1_descriptor, SWIG_POINTER_OWN);";
%typemap(check) std::vector<double> *vecGammaR, std::vector<double> *vecGammaG, std::vector<double> *vecGammaB {
  if (!$1) SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
}
%typemap(check) double dGamma[3] {
  if (!$1) SWIG_exception_fail(SWIG_ValueError, "invalid null reference in variable 'dGamma' of type 'double [3]'");
}

/* The curve lists cross as copies: a class with only a destructor, so that
 * finalising a copy frees it. */
namespace std {
template <class T> class vector {
 public:
  ~vector();
};
}
%nodefaultctor std::vector<double>;
%template(DoubleArray) std::vector<double>;

%include "buffers/VxColorProfile.h"

/* GetColorProfile's profile is the script's to delete, though its object
 * does not own it. */
%{
namespace {
template <class T>
struct VxCodecDelete : VxScriptDelete<T> {};
template <>
struct VxCodecDelete<VxColorProfile> : std::integral_constant<int, VxSelfUnownedDeleted> {};
}  // namespace
#undef VX_SELF_DELETE
#define VX_SELF_DELETE VxCodecDelete
%}

%extend VxColorProfile {
  double dGamma[3];
  std::vector<double> vecGammaR;
  std::vector<double> vecGammaG;
  std::vector<double> vecGammaB;
  VxColorContext stColorContext;
}

%{
/* The profile keeps its three gamma values as consecutive doubles. */
static_assert(offsetof(VxColorProfile, fGammaG) == offsetof(VxColorProfile, fGammaR) + sizeof(double) &&
              offsetof(VxColorProfile, fGammaB) == offsetof(VxColorProfile, fGammaR) + 2 * sizeof(double),
              "the gamma values are read as one array");
static double* VxColorProfile_dGamma_get(VxColorProfile* p) { return &p->fGammaR; }
static void VxColorProfile_dGamma_set(VxColorProfile* p, double* v) {
  p->fGammaR = v[0];
  p->fGammaG = v[1];
  p->fGammaB = v[2];
}
static std::vector<double>* VxColorProfile_vecGammaR_get(VxColorProfile* p) { return new std::vector<double>(p->lstGammaR); }
static std::vector<double>* VxColorProfile_vecGammaG_get(VxColorProfile* p) { return new std::vector<double>(p->lstGammaG); }
static std::vector<double>* VxColorProfile_vecGammaB_get(VxColorProfile* p) { return new std::vector<double>(p->lstGammaB); }
static void VxColorProfile_vecGammaR_set(VxColorProfile* p, std::vector<double>* v) { p->lstGammaR = *v; }
static void VxColorProfile_vecGammaG_set(VxColorProfile* p, std::vector<double>* v) { p->lstGammaG = *v; }
static void VxColorProfile_vecGammaB_set(VxColorProfile* p, std::vector<double>* v) { p->lstGammaB = *v; }
static VxColorContext* VxColorProfile_stColorContext_get(VxColorProfile* p) { return ColorContextOf(p); }
/* None leaves the profile as it is. */
static void VxColorProfile_stColorContext_set(VxColorProfile* p, const VxColorContext* c) {
  if (c) *ColorContextOf(p) = *c;
}
%}

/* The per-thread error record. */
%ignore VxThreadLastError;
%include "buffers/TLSErrorCode.i"

/* The decode result. Setting its buffer takes the script's pointer object
 * over; reading it hands out a view. */
%apply SWIGTYPE *DISOWN { CQELImageBuffer *pImageBuffer };
/* Release ends the script object it was called on as its delete would:
 * the object is cleared (and every proxy over it), owns nothing, and a
 * later call on it, a second Release or a delete included, is refused as a
 * deleted object. */
%typemap(out, noblock=1) void DecodeInfo::Release {
  $result = SWIG_Py_Void();
  VX_SELF_RELEASED;
}
%extend DecodeInfo {
  /* Frees the record, never the buffer. */
  void Release() {
    $self->pImageBuffer = nullptr;
    delete $self;
  }
}

/* The orientation rotation takes a Vx_IMAGE_ORIENTATION object, never a
 * plain integer: the type is left opaque here on purpose. */
%typemap(out) bool CancelRAWDecode "$result = PyLong_FromLong($1 ? 1 : 0);";

%extend PyCodecBridge {
  PyCodecBridge() { return new PyCodecBridge(nullptr, nullptr); }
}

%include "PyCodecBridge.h"

/* Functions with several forms (the counts include the object): a count
 * that none takes names them; more than the longest takes is a plain count
 * error. */
%include "OverloadGate.i"
%{
static const VxOverloadRow g_CodecOverloads[] = {
  {"PyCodecBridge_DecodeFromBuffer", VxArgCountRange(5, 7) | VxArgCountsCapped,
   "    DecodeFromBuffer(IEncodeBuffer *,uint,uint,uint,int const,int const)\n"
   "    DecodeFromBuffer(IEncodeBuffer *,uint,uint,uint,int const)\n"
   "    DecodeFromBuffer(IEncodeBuffer *,uint,uint,uint)\n"},
  {"PyCodecBridge_Stretch", VxArgCountRange(4, 7) | VxArgCountsCapped,
   "    Stretch(CQELImageBuffer *,int,int,int const,PyObject *,int const)\n"
   "    Stretch(CQELImageBuffer *,int,int,int const,PyObject *)\n"
   "    Stretch(CQELImageBuffer *,int,int,int const)\n"
   "    Stretch(CQELImageBuffer *,int,int)\n"},
  {"PyCodecBridge_RotateBuffer", VxArgCounts({3, 5}) | VxArgCountsCapped,
   "    RotateBuffer(CQELImageBuffer *,Vx_IMAGE_ORIENTATION)\n"
   "    RotateBuffer(CQELImageBuffer *,int,int,float)\n"},
  {"PyCodecBridge_GetThumbnailPropertyList", VxArgCountRange(2, 3) | VxArgCountsCapped,
   "    GetThumbnailPropertyList(wchar_t *,int const)\n"
   "    GetThumbnailPropertyList(wchar_t *)\n"},
};
%}
%init %{
  if (!VxGateOverloads(m, d, g_CodecOverloads)) return NULL;
%}

/* The clock of the animation buffers' frame timing, in milliseconds. */
%include "buffers/TickCount.h"
