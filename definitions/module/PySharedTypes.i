/* The shared definitions module: the numbers, setting keys and records that
 * scripts and native code share. Every declaration comes from the native
 * headers under include/ (and settings/include/), which the retouch core, the
 * codec and the other modules include too, so the two sides cannot disagree.
 *
 * Declaring a record (the setting records do this in settings/settings.i):
 *   1. Declare it once in a native header as a plain struct, with a tag name
 *      where it has one:  typedef struct tagFooSetting { ... } FooSetting;
 *      Defaults are member initialisers. Spell array bounds with the shared
 *      constants (int nPivotX[TONE_LEVEL_MAX_PIVOT]); messages quote them.
 *   2. In the .i: `%nodefaultctor tagFooSetting;` when scripts may not create
 *      it, `%immutable tagFooSetting::field;` for a read-only field, then
 *      `%{ #include "FooSettings.h" %}` and `%include "FooSettings.h"`.
 *   3. A record held by value inside another is read as a view of it:
 *      `%apply SWIGTYPE *VX_NESTED_RECORD { RawInfo *rawInfo };`
 *   4. Nothing else: each field gets its reader and writer by its declared
 *      type from the record access below (settings/record_access.i, with
 *      wide text and two-dimensional arrays in FieldTypemaps.i), and a class
 *      derived from a root of MaskInfoBase.h is accepted where the root is
 *      expected.
 *      Scalar types come from VxBaseTypes.h, enumerations and bounds from
 *      SharedConstants.h; include those, never redeclare them.
 */
%module PySharedTypes

%include "project.i"

// One record access for every record of the module, in force before the
// first record; the setting records' block then leaves it out.
#define VX_RECORD_ACCESS_TYPEMAPS
%include "settings/record_access.i"
%include "FieldTypemaps.i"

%{
#include "SharedTypes.h"
%}

%include "VxBaseTypes.h"
%include "SharedConstants.h"

%nodefaultctor tagGrainSetting;
%include "MaskInfoBase.h"
%include "SharedRecords.i"

%include "settings/settings.i"
