/* The shared definitions module: the numbers, setting keys and records that
 * scripts and native code share. Every declaration comes from the native
 * headers under include/ (and settings/include/), which the retouch core, the
 * codec and the other modules include too, so the two sides cannot disagree.
 *
 * Declaring a record (the setting records do this in settings/settings.i):
 *   1. Declare it once in a native header as a plain struct, with a tag name
 *      where it has one:  typedef struct tagFooSetting { ... } FooSetting;
 *      Defaults are member initialisers. Spell array bounds as messages
 *      are to quote them (int nMaskID[23*2], WCHAR wstrDBPath[MAX_PATH]) and
 *      tie a literal bound to its constant with a static_assert.
 *   2. In the .i: `%nodefaultctor tagFooSetting;` when scripts may not create
 *      it, `%immutable tagFooSetting::field;` for a read-only field, then
 *      `%{ #include "FooSettings.h" %}` and `%include "FooSettings.h"`.
 *   3. A record held by value inside another is read as a view of it:
 *      `%apply SWIGTYPE *VX_NESTED_RECORD { RawInfo *rawInfo };`
 *   4. Nothing else: each field gets its reader and writer by its declared
 *      type from the record access below (settings/record_access.i, with
 *      two-dimensional arrays and flags in FieldTypemaps.i), and a class
 *      derived from a root of MaskInfoBase.h is accepted where the root is
 *      expected.
 *      Scalar types come from VxBaseTypes.h, enumerations and bounds from
 *      SharedConstants.h; include those, never redeclare them.
 */
%module PySharedTypes

// The registry holds the types the records are declared with, under their
// own names: no built-in integer or wide-character types of its own, and
// BYTE, WORD and WCHAR as themselves (VxBaseTypes.h).
#define VX_DECLARED_TYPES_ONLY
#define VX_OWN_TYPE_NAMES
%include "project.i"

// A comparison with something that is not a record of the class raises the
// conversion's error (ValueError for None, TypeError otherwise) instead of
// answering NotImplemented.
%nopythonmaybecall *::operator==;
%nopythonmaybecall *::operator!=;
%nopythonmaybecall __eq__;
%nopythonmaybecall __ne__;

// One record access for every record of the module, in force before the
// first record; the setting records' block then leaves it out.
#define VX_RECORD_ACCESS_TYPEMAPS
%include "settings/record_access.i"
%include "FieldTypemaps.i"

%{
#include "definitions/SharedTypes.h"
%}

%include "definitions/VxBaseTypes.h"
%include "definitions/SharedConstants.h"

// Enumerations that native code exchanges by address with the other modules.
%types(FUNCTION_ID *, FUNCTION_SCOPE *, VIDEO_SPEC_TYPE *, COLOR_DEPTH *, Finish_Mode *);

// WORD is the type, PIXEL its alias: the display string names them in that
// order (SWIG sorts the alias first).
%init %{
  if (SWIGTYPE_p_WORD->str && std::strcmp(SWIGTYPE_p_WORD->str, "PIXEL *|WORD *") == 0)
    SWIGTYPE_p_WORD->str = "WORD *|PIXEL *";
%}

%nodefaultctor tagGrainSetting;
%include "definitions/MaskInfoBase.h"
%include "SharedRecords.i"

%include "settings/settings.i"
