// Adjustment and mask setting records of the shared definitions module.
// Included inside the module after the shared types are declared.
%{
#include <unordered_map>

#include "definitions/SettingRecords.h"
%}

// The module's frame includes the record access itself (and defines
// VX_RECORD_ACCESS_TYPEMAPS) before its first record.
#ifndef VX_RECORD_ACCESS_TYPEMAPS
%include "record_access.i"
#endif

// ppBuffer stores the caller's block list as given: the object passed in
// keeps its ownership.
%typemap(in, noblock=1) BYTE **ppBuffer (void *argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, %convertptr_flags);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = %reinterpret_cast(argp, $ltype);
}

// A ToneMappingInfo owns its MappingTable (an int[] that native code put
// there) and frees it when deleted. A table that a script sets belongs to
// another record or object: the record keeps that object alive instead and
// never frees the table.
%{
namespace {
struct VxScriptTable {
  const int *table;
  PyObject *keeper;
};
std::unordered_map<const void *, VxScriptTable> &VxScriptTables() {
  static std::unordered_map<const void *, VxScriptTable> tables;
  return tables;
}
void VxForgetScriptTable(const void *record) {
  auto it = VxScriptTables().find(record);
  if (it == VxScriptTables().end()) return;
  Py_XDECREF(it->second.keeper);
  VxScriptTables().erase(it);
}
}  // namespace
%}
%typemap(in, noblock=1) int *MappingTable (void *argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, %convertptr_flags);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = %reinterpret_cast(argp, $ltype);
}
%typemap(memberin, noblock=1) int *MappingTable {
  if (arg1) {
    VxForgetScriptTable(arg1);
    if ($input) {
      Py_INCREF(swig_obj[1]);
      VxScriptTables()[arg1] = VxScriptTable{$input, swig_obj[1]};
    }
    $1 = $input;
  }
}
%extend tagToneMappingInfo {
  ~tagToneMappingInfo() {
    if (!$self) return;
    auto it = VxScriptTables().find($self);
    bool scriptSet = it != VxScriptTables().end() && it->second.table == $self->MappingTable;
    VxForgetScriptTable($self);
    if (!scriptSet) ReleaseToneMappingInfo(*$self);
    delete $self;
  }
}

%include "settings_records.i"
