// A second module that makes records natively and reads and writes elements
// through views: the records' script tests use it to reach records without a
// script constructor, and the records it hands out are the shared definitions
// module's classes (one type registry).
// The records' element types under their own names, as the shared
// definitions module registers them.
#define VX_OWN_TYPE_NAMES
%include "project.i"
%{
#include "definitions/SettingRecords.h"
#include "definitions/SharedTypes.h"
%}
%include "record_access.i"
%include "definitions/VxBaseTypes.h"
%include "probe_records.i"

%inline %{
int Probe_GetInt(const int *p, int i) { return p[i]; }
void Probe_SetInt(int *p, int i, int v) { p[i] = v; }
double Probe_GetFloat(const float *p, int i) { return p[i]; }
void Probe_SetFloat(float *p, int i, double v) { p[i] = float(v); }
double Probe_GetDouble(const double *p, int i) { return p[i]; }
void Probe_SetDouble(double *p, int i, double v) { p[i] = v; }
int Probe_GetByte(const BYTE *p, int i) { return p[i]; }
void Probe_SetByte(BYTE *p, int i, int v) { p[i] = BYTE(v); }
int Probe_GetWord(const WORD *p, int i) { return p[i]; }
void Probe_SetWord(WORD *p, int i, int v) { p[i] = WORD(v); }
int Probe_GetBOOL(const BOOL *p, int i) { return p[i]; }
void Probe_SetBOOL(BOOL *p, int i, int v) { p[i] = BOOL(v); }
int Probe_GetINT(const INT *p, int i) { return p[i]; }
void Probe_SetINT(INT *p, int i, int v) { p[i] = v; }
long long Probe_GetLONGLONG(const LONGLONG *p, int i) { return p[i]; }
unsigned Probe_GetUINT32(const UINT32 *p, int i) { return p[i]; }
BOOL Probe_BOOL(int v) { return BOOL(v); }
INT Probe_INT(int v) { return v; }
UINT32 Probe_UINT32(unsigned v) { return v; }
LONGLONG Probe_LONGLONG(long long v) { return v; }
// Blocks handed out as bare pointers, as another module's functions hand
// them out: how long they are is the caller's to know.
int *Probe_IntBlock() {
  static int block[64];
  return block;
}
MaskWBSetting *Probe_WBBlock() {
  static MaskWBSetting block[46];
  block[45].nTint = 45;
  return block;
}
int Probe_WBTint(const MaskWBSetting *p, int i) { return p[i].nTint; }
// A table as native code fills a ToneMappingInfo: an int[] the record owns.
void Probe_GiveTable(tagToneMappingInfo *info, int size) {
  info->MappingTable = new int[size]();
  info->nMappingTableSize = size - 1;
}
%}
