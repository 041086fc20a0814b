/* _PyMediaBridge: media files for scripts. CSourceReader reads the mixed
 * audio of a file as counted sample buffers; the "cvar" variables hand out
 * the file types and video codecs; the integer constants are the audio
 * format codes and channel layout tags. */
%include "project.i"
%include "WideText.i"

%{
#include "MediaConstants.h"
#include "SourceReader.h"
%}

/* Wide texts: str, bytes (UTF-8) or a wchar_t * object; None is no text. */
%vx_wide_text_arg(const WCHAR*)

/* The pointer types every media object crosses as. */
struct NSString;
typedef unsigned char byte;
%types(CMSampleBufferRef*, NSString*, byte*);

/* A sample-buffer object owns one reference to its buffer and drops it when
 * it dies (null-safe). The object is a plain pointer object of type
 * "CMSampleBufferRef *" whose release is registered as the type's destroy
 * operation, so no class of its own is added to the module. */
%{
namespace {
PyObject* VxReleaseSampleBufferObject(PyObject*, PyObject* object) {
  SwigPyObject* sobj = reinterpret_cast<SwigPyObject*>(object);
  if (sobj && sobj->ptr) {
    CMSampleBufferRef* holder = static_cast<CMSampleBufferRef*>(sobj->ptr);
    vxmedia::SampleBufferRelease(*holder);
    delete holder;
    sobj->ptr = nullptr;
  }
  Py_RETURN_NONE;
}

PyMethodDef vx_release_sample_buffer_def = {"release", VxReleaseSampleBufferObject, METH_O, nullptr};
SwigPyClientData vx_sample_buffer_client = {};

// Takes over the reference of `buffer`.
PyObject* VxSampleBufferObject(CMSampleBufferRef buffer) {
  CMSampleBufferRef* holder = new (std::nothrow) CMSampleBufferRef(buffer);
  if (!holder) {
    vxmedia::SampleBufferRelease(buffer);
    return PyErr_NoMemory();
  }
  return SWIG_NewPointerObj(holder, SWIGTYPE_p_CMSampleBufferRef, SWIG_POINTER_OWN | SWIG_POINTER_NOSHADOW);
}
}  // namespace
%}

%init %{
  if (!vx_sample_buffer_client.destroy) {
    vx_sample_buffer_client.destroy = PyCFunction_New(&vx_release_sample_buffer_def, nullptr);
    vx_sample_buffer_client.delargs = 0;
  }
  SWIG_TypeClientData(SWIGTYPE_p_CMSampleBufferRef, &vx_sample_buffer_client);
%}

%typemap(out) SampleBufferResult {
  if ($1.buffer) {
    PyObject* object = VxSampleBufferObject($1.buffer);
    if (!object) SWIG_fail;
    $result = Py_BuildValue("(Nd)", object, $1.seconds);
  } else {
    $result = Py_BuildValue("(Od)", Py_None, -1.0);
  }
}

class CSourceReader {
 public:
  CSourceReader();
  ~CSourceReader();
  bool initWithURL(const WCHAR* path);
  void close();
  bool startReading();
  void cancelReading();
  SampleBufferResult copyNextSampleBuffer();
  float duration();
};

%immutable;
NSString* VxAVFileTypeAIFC;
NSString* VxAVFileTypeAIFF;
NSString* VxAVFileTypeAMR;
NSString* VxAVFileTypeCoreAudioFormat;
NSString* VxAVFileTypeAppleM4V;
NSString* VxAVFileTypeMPEG4;
NSString* VxAVFileTypeAppleM4A;
NSString* VxAVFileTypeQuickTimeMovie;
NSString* VxAVFileTypeWAVE;
NSString* VxAVVideoCodecH264;
NSString* VxAVVideoCodecJPEG;
NSString* VxAVVideoCodecAppleProRes4444;
NSString* VxAVVideoCodecAppleProRes422;
%mutable;

/* The audio format codes, then the channel layout tags. */
%constant int VxAudioFormatLinearPCM = VxAudioFormatLinearPCM;
%constant int VxAudioFormatAC3 = VxAudioFormatAC3;
%constant int VxAudioFormat60958AC3 = VxAudioFormat60958AC3;
%constant int VxAudioFormatAppleIMA4 = VxAudioFormatAppleIMA4;
%constant int VxAudioFormatMPEG4AAC = VxAudioFormatMPEG4AAC;
%constant int VxAudioFormatMPEG4CELP = VxAudioFormatMPEG4CELP;
%constant int VxAudioFormatMPEG4HVXC = VxAudioFormatMPEG4HVXC;
%constant int VxAudioFormatMPEG4TwinVQ = VxAudioFormatMPEG4TwinVQ;
%constant int VxAudioFormatMACE3 = VxAudioFormatMACE3;
%constant int VxAudioFormatMACE6 = VxAudioFormatMACE6;
%constant int VxAudioFormatULaw = VxAudioFormatULaw;
%constant int VxAudioFormatALaw = VxAudioFormatALaw;
%constant int VxAudioFormatQDesign = VxAudioFormatQDesign;
%constant int VxAudioFormatQDesign2 = VxAudioFormatQDesign2;
%constant int VxAudioFormatQUALCOMM = VxAudioFormatQUALCOMM;
%constant int VxAudioFormatMPEGLayer1 = VxAudioFormatMPEGLayer1;
%constant int VxAudioFormatMPEGLayer2 = VxAudioFormatMPEGLayer2;
%constant int VxAudioFormatMPEGLayer3 = VxAudioFormatMPEGLayer3;
%constant int VxAudioFormatTimeCode = VxAudioFormatTimeCode;
%constant int VxAudioFormatMIDIStream = VxAudioFormatMIDIStream;
%constant int VxAudioFormatParameterValueStream = VxAudioFormatParameterValueStream;
%constant int VxAudioFormatAppleLossless = VxAudioFormatAppleLossless;
%constant int VxAudioFormatMPEG4AAC_HE = VxAudioFormatMPEG4AAC_HE;
%constant int VxAudioFormatMPEG4AAC_LD = VxAudioFormatMPEG4AAC_LD;
%constant int VxAudioFormatMPEG4AAC_ELD = VxAudioFormatMPEG4AAC_ELD;
%constant int VxAudioFormatMPEG4AAC_ELD_SBR = VxAudioFormatMPEG4AAC_ELD_SBR;
%constant int VxAudioFormatMPEG4AAC_HE_V2 = VxAudioFormatMPEG4AAC_HE_V2;
%constant int VxAudioFormatMPEG4AAC_Spatial = VxAudioFormatMPEG4AAC_Spatial;
%constant int VxAudioFormatAMR = VxAudioFormatAMR;
%constant int VxAudioFormatAudible = VxAudioFormatAudible;
%constant int VxAudioFormatiLBC = VxAudioFormatiLBC;
%constant int VxAudioFormatAES3 = VxAudioFormatAES3;
%constant int VxAudioFormatDVIIntelIMA = VxAudioFormatDVIIntelIMA;
%constant int VxAudioFormatMicrosoftGSM = VxAudioFormatMicrosoftGSM;
%constant int VxAudioChannelLayoutTag_Mono = VxAudioChannelLayoutTag_Mono;
%constant int VxAudioChannelLayoutTag_Stereo = VxAudioChannelLayoutTag_Stereo;
%constant int VxAudioChannelLayoutTag_StereoHeadphones = VxAudioChannelLayoutTag_StereoHeadphones;
%constant int VxAudioChannelLayoutTag_MatrixStereo = VxAudioChannelLayoutTag_MatrixStereo;
%constant int VxAudioChannelLayoutTag_MidSide = VxAudioChannelLayoutTag_MidSide;
%constant int VxAudioChannelLayoutTag_XY = VxAudioChannelLayoutTag_XY;
%constant int VxAudioChannelLayoutTag_Binaural = VxAudioChannelLayoutTag_Binaural;
%constant int VxAudioChannelLayoutTag_Ambisonic_B_Format = VxAudioChannelLayoutTag_Ambisonic_B_Format;
%constant int VxAudioChannelLayoutTag_Quadraphonic = VxAudioChannelLayoutTag_Quadraphonic;
%constant int VxAudioChannelLayoutTag_Pentagonal = VxAudioChannelLayoutTag_Pentagonal;
%constant int VxAudioChannelLayoutTag_Hexagonal = VxAudioChannelLayoutTag_Hexagonal;
%constant int VxAudioChannelLayoutTag_Octagonal = VxAudioChannelLayoutTag_Octagonal;
%constant int VxAudioChannelLayoutTag_Cube = VxAudioChannelLayoutTag_Cube;
