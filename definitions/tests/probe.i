// A second module that takes the shared records: it proves that records made
// by the shared definitions module are accepted across modules, and it makes
// the records that scripts cannot construct, as the modules that hand them to
// scripts do.
%module PySharedTypesProbe

%include "project.i"
%import "PySharedTypes.i"

%{
#include "definitions/SettingRecords.h"
#include "definitions/SharedTypes.h"
%}

// Probe_New<Record>(): a natively created record, owned by the caller.
%define %probe_maker(RECORD)
%newobject Probe_New ## RECORD;
%inline %{
RECORD* Probe_New ## RECORD() { return new RECORD(); }
%}
%enddef
%probe_maker(GrainSetting)
%probe_maker(LensProfile)
%probe_maker(LensProfileNameQueryParam)
%probe_maker(LensProfileNames)
%probe_maker(LensProfileQueryParam)
%probe_maker(LensMakers)
%probe_maker(LensNamesQueryParam)
%probe_maker(LensNames)
%probe_maker(DeleteProfileParam)
%probe_maker(XMLLensProfileQueryParam)
%probe_maker(XMLLensProfile)
%probe_maker(CameraMakers)
%probe_maker(CameraModel)
%probe_maker(CameraModeQueryParam)
%probe_maker(CameraProfileQueryParam)
%probe_maker(CameraProfileInfos)
%probe_maker(CameraProfileElement)
%probe_maker(ValueAdjuster)
%probe_maker(HistogramDist)
%probe_maker(RawInfo)
%probe_maker(ROI)
%probe_maker(BufferData)
%probe_maker(BufferDataChunk)
%probe_maker(PixelBuffer)
%probe_maker(IntPixelBuffer)
%probe_maker(SingleFaceEyeEnlargeSetting)
%probe_maker(SingleFaceThinningSetting)
%probe_maker(SingleFaceEyeBagRemovalSetting)

%newobject Probe_NewCameraProfile;

%inline %{
// The kind a mask-information record carries, read through its root.
int Probe_InfoType(const BaseMaskInfo* info) { return info ? info->InfoType : -1; }

double Probe_GrainAmount(const GrainSetting* grain) { return grain ? grain->dAmount : -1.0; }

CameraProfile* Probe_NewCameraProfile(int hue, int sat, int val, int adjusters) {
  return new CameraProfile(hue, sat, val, adjusters);
}
// What a native reader of the profile may visit.
long long Probe_ReadableCells(const CameraProfile* profile) { return profile->ReadableCells(); }
int Probe_ReadableValueAdjusters(const CameraProfile* profile) {
  return profile->ReadableValueAdjusters();
}

// Element i of an array view, as native code sees it.
int Probe_Byte(const BYTE* bytes, int i) { return bytes[i]; }
void Probe_SetByte(BYTE* bytes, int i, int value) { bytes[i] = static_cast<BYTE>(value); }
int Probe_Int(const int* values, int i) { return values[i]; }
void Probe_SetInt(int* values, int i, int value) { values[i] = value; }
double Probe_Float(const float* values, int i) { return values[i]; }
void Probe_SetFloat(float* values, int i, double value) { values[i] = static_cast<float>(value); }
double Probe_Matrix(const float (*rows)[3], int r, int c) { return rows[r][c]; }
void Probe_SetMatrix(float (*rows)[3], int r, int c, double value) {
  rows[r][c] = static_cast<float>(value);
}

// A pointer to a single byte, not a view of an array.
BYTE* Probe_OneByte() {
  static BYTE byte;
  return &byte;
}

// A block handed out as a bare pointer, as another module's functions hand
// them out: how long it is is the caller's to know.
BYTE* Probe_ByteBlock() {
  static BYTE block[64];
  return block;
}

// Opaque values as native code holds them.
int Probe_BOOL(const BOOL* flag) { return *flag; }
void Probe_SetBOOL(BOOL* flag, int value) { *flag = static_cast<BOOL>(value); }
long long Probe_RECT(const RECT* r, int edge) {
  const int64_t e[] = {r->left, r->top, r->right, r->bottom};
  return e[edge & 3];
}
void Probe_SetRECT(RECT* r, long long l, long long t, long long rr, long long b) {
  *r = RECT{l, t, rr, b};
}

// Wide text as native code stores it, possibly without room for a NUL.
void Probe_FillWide(WCHAR* field, int count, int ch) {
  for (int i = 0; i < count; ++i) field[i] = static_cast<WCHAR>(ch);
}
int Probe_WideAt(const WCHAR* field, int i) { return field[i]; }
void Probe_SetWide(WCHAR* field, int i, int ch) { field[i] = static_cast<WCHAR>(ch); }

// A pixel value and a pixel value of the wrong width.
PIXEL* Probe_NewPixels(int n) { return new PIXEL[n](); }
WORD* Probe_NewWords(int n) { return new WORD[n](); }
void Probe_FreePixels(PIXEL* p) { delete[] p; }
%}
