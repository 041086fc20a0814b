/* _PyMediaBridge: media files for scripts. CSinkWriter writes a movie or
 * audio file from script frames and sample buffers, asking a script object
 * for data on the main queue. CSourceReader reads the mixed
 * audio of a file as counted sample buffers; the "cvar" variables hand out
 * the file types and video codecs; the integer constants are the audio
 * format codes and channel layout tags. */
%include "project.i"
%include "WideText.i"

%{
#include "MediaConstants.h"
#include "SinkWriter.h"
#include "SourceReader.h"
%}

/* Wide texts: str, bytes (UTF-8) or a wchar_t * object; None is no text. */
%vx_wide_text_arg(const WCHAR*)

/* The pointer types every media object crosses as. */
struct NSString;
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

/* Frame pixels: a bytes-like object (the copy stays inside it), a wrapped
 * "byte *" from native code, which is trusted, or None. */
%typemap(in, noblock=1) PyObject* pixels {
  if ($input != Py_None && !PyObject_CheckBuffer($input)) {
    void* probe = 0;
    if (!SWIG_IsOK(SWIG_ConvertPtr($input, &probe, $descriptor(byte *), 0))) {
      SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type 'byte *'");
    }
  }
  $1 = $input;
}

class CSinkWriter {
 public:
  CSinkWriter();
  ~CSinkWriter();
  void setCore(PyObject* core);
  bool initWithURL(const WCHAR* path, NSString* fileType);
  void close();
  int addAudioInput(PyObject* settings);
  bool appendAudioSample(int index, CMSampleBufferRef* sampleBuffer, float seconds);
  bool startWriting(float seconds);
  void markAsFinished(int index);
  bool finishWriting();
};

%extend CSinkWriter {
  /* The "codec" entry is a video codec object; any other value is refused. */
  int addVideoInput(PyObject* settings) {
    NSString* codec = nullptr;
    PyObject* value = settings && PyDict_Check(settings) ? PyDict_GetItemString(settings, "codec") : nullptr;
    if (value) {
      void* p = nullptr;
      if (!SWIG_IsOK(SWIG_ConvertPtr(value, &p, SWIGTYPE_p_NSString, 0)) || !VideoCodecOf(static_cast<NSString*>(p)))
        return -1;
      codec = static_cast<NSString*>(p);
    }
    return $self->addVideoInput(settings, codec);
  }
  bool appendVideoSample(int index, int width, int height, int bitsPerComponent, int bitsPerPixel, int bytesPerRow,
                         PyObject* pixels, int length, float seconds) {
    if (pixels != Py_None && PyObject_CheckBuffer(pixels)) {
      Py_buffer view;
      if (PyObject_GetBuffer(pixels, &view, PyBUF_SIMPLE) != 0) {
        PyErr_Clear();
        return false;
      }
      bool ok = $self->appendVideoSample(index, width, height, bitsPerComponent, bitsPerPixel, bytesPerRow,
                                         static_cast<const byte*>(view.buf), length, seconds,
                                         static_cast<size_t>(view.len));
      PyBuffer_Release(&view);
      return ok;
    }
    void* data = nullptr;
    if (pixels != Py_None) SWIG_ConvertPtr(pixels, &data, SWIGTYPE_p_byte, 0);
    return $self->appendVideoSample(index, width, height, bitsPerComponent, bitsPerPixel, bytesPerRow,
                                    static_cast<const byte*>(data), length, seconds);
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
