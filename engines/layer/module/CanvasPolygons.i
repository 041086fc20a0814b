/* The boolean operations on polygon sets and the hit-position tests:
 * nothing here calls the engine; the interpreter lock is held. Included by
 * PyCanvasStack.i after CanvasRecords.i (Dorvik::HIT_POSITION). */

/* The polygon operations: the scale defaults to 1024. */
%typemap(in) PyObject* first "$1 = $input;";
%typemap(in) PyObject* second "$1 = $input;";
%typemap(out) PyObject* vxPolygons "$result = $1; if (!$result) SWIG_fail;";
%{
namespace {
PyObject* polygonUnionPolygon(PyObject* first, PyObject* second, unsigned int scale) {
  return canvas::CombinePolygons("polygonUnionPolygon", canvas::PolygonOp::kUnion, first, second, scale);
}
PyObject* polygonSubtractPolygon(PyObject* first, PyObject* second, unsigned int scale) {
  return canvas::CombinePolygons("polygonSubtractPolygon", canvas::PolygonOp::kSubtract, first, second, scale);
}
PyObject* polygonIntersectPolygon(PyObject* first, PyObject* second, unsigned int scale) {
  return canvas::CombinePolygons("polygonIntersectPolygon", canvas::PolygonOp::kIntersect, first, second, scale);
}
PyObject* polygonExclusiveorPolygon(PyObject* first, PyObject* second, unsigned int scale) {
  return canvas::CombinePolygons("polygonExclusiveorPolygon", canvas::PolygonOp::kXor, first, second, scale);
}
bool IsInside(Dorvik::HIT_POSITION hp) { return canvas::IsInside(hp); }
bool IsOutside(Dorvik::HIT_POSITION hp) { return canvas::IsOutside(hp); }
bool IsOnBoundary(Dorvik::HIT_POSITION hp) { return canvas::IsOnBoundary(hp); }
}  // namespace
%}
%feature("compactdefaultargs") polygonUnionPolygon;
%feature("compactdefaultargs") polygonSubtractPolygon;
%feature("compactdefaultargs") polygonIntersectPolygon;
%feature("compactdefaultargs") polygonExclusiveorPolygon;
%apply PyObject* vxPolygons { PyObject* polygonUnionPolygon, PyObject* polygonSubtractPolygon,
                              PyObject* polygonIntersectPolygon, PyObject* polygonExclusiveorPolygon };
PyObject* polygonUnionPolygon(PyObject* first, PyObject* second, unsigned int scale = 1024);
PyObject* polygonSubtractPolygon(PyObject* first, PyObject* second, unsigned int scale = 1024);
PyObject* polygonIntersectPolygon(PyObject* first, PyObject* second, unsigned int scale = 1024);
PyObject* polygonExclusiveorPolygon(PyObject* first, PyObject* second, unsigned int scale = 1024);
bool IsInside(Dorvik::HIT_POSITION hp);
bool IsOutside(Dorvik::HIT_POSITION hp);
bool IsOnBoundary(Dorvik::HIT_POSITION hp);
