/* _PyCanvasStack: the layer engine for scripts. One object, PyCanvasStack,
 * whose methods are flat functions "PyCanvasStack_" + name taking the object
 * first.
 *
 * Ownership as scripts see it: new_PyCanvasStack gives an owning object;
 * GetEmptyLayer's buffer is a non-owning 'CQELImageBuffer *' whose one
 * reference the script holds and gives back through the buffer script
 * interface (IImageBuffer_Release of the pixel modules). Buffers are the
 * shared CQELImageBuffer of every module (one type table). */
/* The type table holds the types the module declares, no more. */
#define VX_DECLARED_TYPES_ONLY
%include "project.i"
/* The layers it hands out are the shared buffer classes. */
%include "BufferClasses.i"
%include "HandedOut.i"
%include "CanvasTypemaps.i"

%{
#include "CanvasMatrix.h"
#include "Polygons.h"
#include "PyCanvasStack.h"
#include "layer/include/DorvikTypes.h"
#include "layer/include/TextAttributes.h"
#include "layer/include/TextEditorInterfaces.h"
#include "support/CountedArray.h"
%}

/* Image buffers cross as the shared type, None as a null buffer. */
class CQELImageBuffer;
/* The image buffer is counted: a call holds each buffer it is given by a
 * reference of its own (swig/ScriptCalls.i). */
%{
#include "buffers/QELImageBuffer.h"
%}
%vx_counted_class(CQELImageBuffer)

/* Float arrays that know their length; accepted where a float * is
 * taken. frompointer of another float pointer is an unchecked view. */
%include "CountedArray.i"
%typemap(check, noblock=1) float* t {
  if (!$1) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
  }
}
%vx_counted_array(FloatArray, float, true)

/* The module's constants and records. */
%define %vx_record_member(TYPE, NAME)
%typemap(check, noblock=1) TYPE* NAME {
  if (!$1) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
  }
}
%enddef
/* Views into a record (a record held inside it, an array field, a matrix
 * element) are cleared when the record is destroyed (swig/HandedOut.i), and
 * views into those with them: a later call on one is refused as a deleted
 * object and never reaches the freed record. */
%vx_handed_out(Dorvik::Point* DropPt, Dorvik::Point* MaskStartPt, Dorvik::Point* BeginPoint,
               Dorvik::Point* EndPoint, Dorvik::Point* ptBegin, Dorvik::Point* ptEnd,
               Dorvik::Color* FillColor, Dorvik::Color* crBrush, Dorvik::Color* crShape,
               Dorvik::Color* crFill, Dorvik::Color* crStroke, Dorvik::Color* color,
               Dorvik::Color* border_color, Dorvik::Color* shadow_color, Dorvik::Color* foreground_color,
               Dorvik::Rect* rectROI, Dorvik::Rect* ApplyROI, Dorvik::Rect* rectShape,
               Dorvik::Rect* rectBlock, Dorvik::Rect* rectMask, Dorvik::RectF* RectFitShape,
               Dorvik::DissolveParam* dissolve_param, Dorvik::FillParam* prmFill,
               Dorvik::BlendParam* prmBlend, Dorvik::SelectionShape* selectShape,
               Dorvik::DropShadowParam* shadowParam, Dorvik::BorderParam* borderParam,
               Dorvik::TextMatrix* transform_matrix, Dorvik::_Point Corner[ANY],
               float TransformMatrix[ANY], float DashLinePattern[ANY], float transform_matrix[ANY],
               bool bOption[ANY], float* m11, float* m12, float* m21, float* m22, float* dx, float* dy)
%include "ParamRecords.i"
%include "TextRecords.i"
%include "CanvasMatrix.i"
%include "CanvasRecords.i"
%include "CanvasPolygons.i"

/* One binding for a defaulted last argument, so a refused value names its
 * declared argument; the count gate below names both forms. */
%feature("compactdefaultargs") PyCanvasStack::GetEmptyLayer;

%include "CanvasOps.i"
%include "TextLayer.i"
%include "TextEditor.i"
%include "TextEditorView.i"
%include "PyCanvasStack.h"

%include "OverloadGate.i"
%{
static const VxOverloadRow g_VxCanvasForms[] = {
  {"PyCanvasStack_SetGradientColorReference", VxArgCountRange(9, 10),
   "    SetGradientColorReference(int,PyObject *,PyObject *,PyObject *,PyObject *,int,PyObject *,PyObject *,BOOL)\n"
   "    SetGradientColorReference(int,PyObject *,PyObject *,PyObject *,PyObject *,int,PyObject *,PyObject *)\n"},
  {"PyCanvasStack_Draw", VxArgCountRange(2, 3), "    Draw(Dorvik::Point,BOOL)\n    Draw(Dorvik::Point)\n"},
  {"PyCanvasStack_SetTextFontAttr", VxArgCountRange(4, 7),
   "    SetTextFontAttr(unsigned int,unsigned int,wchar_t const *,float,unsigned int,unsigned int)\n"
   "    SetTextFontAttr(unsigned int,unsigned int,wchar_t const *,float,unsigned int)\n"
   "    SetTextFontAttr(unsigned int,unsigned int,wchar_t const *,float)\n"
   "    SetTextFontAttr(unsigned int,unsigned int,wchar_t const *)\n"},
  {"PyCanvasStack_Insert", VxArgCountRange(2, 3),
   "    Insert(Dorvik::GlyphAttributes const *,wchar_t const *)\n    Insert(Dorvik::GlyphAttributes const *)\n"
   "    Insert(char *,unsigned int)\n    Insert(void const *)\n"},
  {"PyCanvasStack_MoveTo", VxArgCountRange(3, 4), "    MoveTo(unsigned int,bool)\n    MoveTo(float,float,bool)\n"},
  {"PyCanvasStack_GetCaret", VxArgCounts({1, 3}), "    GetCaret()\n    GetCaret(Dorvik::Point *,Dorvik::Point *)\n"},
  {"PyCanvasStack_Clone", VxArgCountRange(1, 2), "    Clone()\n    Clone(void *)\n"},
  {"PyCanvasStack_GetPlainText", VxArgCountRange(1, 2), "    GetPlainText()\n    GetPlainText(void *)\n"},
  {"PyCanvasStack_GetTextLength", VxArgCountRange(1, 2), "    GetTextLength(void *)\n    GetTextLength()\n"},
  {"PyCanvasStack_GetContour", VxArgCountRange(1, 2), "    GetContour(void *)\n    GetContour()\n"},
  {"PyCanvasStack_SetTransform", VxArgCounts({2}),
   "    SetTransform(Dorvik::CTransformMatrix const *)\n    SetTransform(Dorvik::TextMatrix const *)\n"},
  {"PyCanvasStack_GetTransform", VxArgCounts({2}),
   "    GetTransform(Dorvik::CTransformMatrix *)\n    GetTransform(Dorvik::TextMatrix *)\n"},
  {"PyCanvasStack_RenderTextEditor", VxArgCounts({4}),
   "    RenderTextEditor(Dorvik::BufferData *,int,int)\n    RenderTextEditor(Dorvik::BufferData *,void **,unsigned int)\n"},
  {"PyCanvasStack_GetEmptyLayer", VxArgCountRange(4, 5),
   "    GetEmptyLayer(int,int,int,bool)\n    GetEmptyLayer(int,int,int)\n"},
  {"new_Rect", VxArgCounts({0, 1, 4}),
   "    Dorvik::Rect()\n    Dorvik::Rect(long,long,long,long)\n    Dorvik::Rect(Dorvik::Rect const &)\n"},
  {"new_RectF", VxArgCounts({0, 1, 4}),
   "    Dorvik::RectF()\n    Dorvik::RectF(Dorvik::RectF const &)\n    Dorvik::RectF(float,float,float,float)\n"},
  {"new_Point", VxArgCounts({0, 1, 2}),
   "    Dorvik::Point()\n    Dorvik::Point(Dorvik::Point const &)\n    Dorvik::Point(float,float)\n"},
  {"new_Color", VxArgCounts({0, 1, 4}),
   "    Dorvik::Color()\n    Dorvik::Color(Dorvik::Color const &)\n    Dorvik::Color(int,int,int,int)\n"},
  {"new_TextMatrix", VxArgCounts({0, 1}),
   "    Dorvik::TextMatrix()\n    Dorvik::TextMatrix(Dorvik::TransformMatrix4x4 const &)\n"},
  {"new__StructSize", VxArgCounts({0, 1}), "    Dorvik::_StructSize()\n    Dorvik::_StructSize(unsigned int)\n"},
  {"new__GlyphAttributes_Base", VxArgCounts({0, 1}),
   "    Dorvik::_GlyphAttributes_Base()\n    Dorvik::_GlyphAttributes_Base(wchar_t)\n"},
  {"new__GlyphAttributes_Offset", VxArgCounts({0, 1}),
   "    Dorvik::_GlyphAttributes_Offset()\n    Dorvik::_GlyphAttributes_Offset(wchar_t)\n"},
  {"new_GlyphAttributes", VxArgCounts({0, 1}),
   "    Dorvik::GlyphAttributes()\n    Dorvik::GlyphAttributes(wchar_t)\n"},
  {"TransformMatrix4x4_m11", VxArgCounts({1}), "    m11()\n    m11()\n"},
  {"TransformMatrix4x4_m12", VxArgCounts({1}), "    m12()\n    m12()\n"},
  {"TransformMatrix4x4_m21", VxArgCounts({1}), "    m21()\n    m21()\n"},
  {"TransformMatrix4x4_m22", VxArgCounts({1}), "    m22()\n    m22()\n"},
  {"TransformMatrix4x4_dx", VxArgCounts({1}), "    dx()\n    dx()\n"},
  {"TransformMatrix4x4_dy", VxArgCounts({1}), "    dy()\n    dy()\n"},
  {"polygonUnionPolygon", VxArgCountRange(2, 3),
   "    polygonUnionPolygon(PyObject *,PyObject *,unsigned int)\n    polygonUnionPolygon(PyObject *,PyObject *)\n"},
  {"polygonSubtractPolygon", VxArgCountRange(2, 3),
   "    polygonSubtractPolygon(PyObject *,PyObject *,unsigned int)\n    polygonSubtractPolygon(PyObject *,PyObject *)\n"},
  {"polygonIntersectPolygon", VxArgCountRange(2, 3),
   "    polygonIntersectPolygon(PyObject *,PyObject *,unsigned int)\n    polygonIntersectPolygon(PyObject *,PyObject *)\n"},
  {"polygonExclusiveorPolygon", VxArgCountRange(2, 3),
   "    polygonExclusiveorPolygon(PyObject *,PyObject *,unsigned int)\n    polygonExclusiveorPolygon(PyObject *,PyObject *)\n"},
};
%}
%init %{
  if (!VxGateOverloads(m, d, g_VxCanvasForms)) return NULL;
%}
