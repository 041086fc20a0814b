// The 2D drawing layer: a bitmap context over the caller's pixels, with the
// paths, transforms, colours, line styles and anti-aliasing switch the
// engines draw with. cairo underneath; nothing of cairo shows here.
//
// Pixels are 4 bytes of B, G, R, A with premultiplied alpha, rows `stride`
// bytes apart, row 0 the top row; coordinates run right and down from the
// top-left corner of pixel (0, 0), so pixel (x, y) covers [x, x + 1) ×
// [y, y + 1) and its centre is (x + 0.5, y + 0.5).
//
// A context draws on the thread that uses it; different contexts may be
// used on different threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vxdraw {

// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  bool IsInvertible() const;
};

// Colour components 0 to 1, straight (not premultiplied) alpha.
struct Rgba {
  double red = 0, green = 0, blue = 0, alpha = 1;
};

// The two pixel forms of the layer: B G R A premultiplied, and opaque
// B G R x (the fourth byte of each pixel unused and unspecified).
enum class PixelForm { kPremultipliedBGRA, kOpaqueBGRX };

class DrawRecorder;

class BitmapContext {
 public:
  // A context drawing straight into `pixels` (not copied, not owned; it must
  // outlive the context). Null when the layout cannot be wrapped: a null
  // pointer, a size of 0 or less, or a stride below 4 × width or not a
  // multiple of 4.
  static std::unique_ptr<BitmapContext> Wrap(uint8_t* pixels, int width, int height, int stride);
  // The same over opaque B G R x pixels: drawing composites as over opaque
  // black and leaves the fourth byte of each pixel unspecified.
  static std::unique_ptr<BitmapContext> WrapOpaque(uint8_t* pixels, int width, int height, int stride);

  ~BitmapContext();
  BitmapContext(const BitmapContext&) = delete;
  BitmapContext& operator=(const BitmapContext&) = delete;

  int Width() const;
  int Height() const;

  // The graphics state (transform, colours, line style, anti-aliasing) is
  // kept on a stack; the current path is not part of it.
  void Save();
  void Restore();
  // Maps later path coordinates through `m` before the current transform.
  // A transform that cannot be inverted is refused (false) and changes
  // nothing.
  bool Concat(const Affine& m);

  void SetFillColor(const Rgba& colour);
  void SetStrokeColor(const Rgba& colour);
  // Stroke width in the units of the transform in force when the path is
  // stroked; below 0 (or not a number) counts as 0, above 2^20 as 2^20.
  void SetLineWidth(double width);
  // Dash lengths alternate on and off from `phase`. A count of 0 means a
  // solid line. A pattern with a negative length or with every length 0
  // cannot be drawn: refused (false), and the line stays solid.
  bool SetLineDash(double phase, const double* lengths, int count);
  // Off: hard edges, each pixel all or nothing; a pixel is painted when its
  // centre lies inside the path, or on an edge with the path to its left
  // or above it (a rectangle from 0.5 to 10.5 covers pixels 1 to 10).
  void SetShouldAntialias(bool on);

  // Path building, in the coordinates of the transform in force at each
  // call (the points are fixed then: a later Restore does not move them).
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  // A line from the current point toward (x1, y1) and an arc of `radius`
  // tangent to the lines current → (x1, y1) and (x1, y1) → (x2, y2), ending
  // at its second tangent point. A radius of 0 or points on one line give a
  // line to (x1, y1); without a current point it starts at (x1, y1).
  void ArcToPoint(double x1, double y1, double x2, double y2, double radius);
  // A cubic Bezier segment from the current point (or, without one, from
  // (x1, y1)) with control points (x1, y1) and (x2, y2), ending at (x3, y3).
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void ClosePath();
  // A closed rectangle; with a width or height of 0 nothing is added.
  void AddRect(double x, double y, double width, double height);
  // A closed ellipse inscribed in the rectangle, as a new subpath; with a
  // width or height of 0 nothing is added.
  void AddEllipseInRect(double x, double y, double width, double height);
  void ClearPath();

  // Paint the current path with the fill colour (non-zero winding) or
  // stroke it with the stroke colour and line style; both clear the path.
  void FillPath();
  void StrokePath();

  // Later drawing only inside the rectangle (in the current transform's
  // coordinates), until the Restore that matches an earlier Save.
  void ClipToRect(double x, double y, double width, double height);

  // Images: `pixels` (width × height, rows `stride` bytes apart, row 0 the
  // top row, in `form`) stretched over the rectangle, in the current
  // transform's coordinates, composited over what is there. With
  // interpolation off each target pixel takes the nearest source pixel;
  // on, neighbours are blended. Refused (false, nothing drawn) for a null
  // pointer, a size of 0 or less or a stride below 4 × width or not a
  // multiple of 4; a rectangle of width or height 0 draws nothing.
  void SetInterpolation(bool on);
  bool DrawImage(const uint8_t* pixels, int width, int height, int stride, PixelForm form, double x, double y,
                 double rectWidth, double rectHeight);

  // Every primitive drawn from now on is also handed to `recorder` (not
  // owned; null stops recording).
  void SetRecorder(DrawRecorder* recorder);

  // Drawing between BeginShadow and EndShadow goes to a layer of the
  // context's size; EndShadow paints that layer's shadow first (its
  // alpha blurred by a 3 × 3 box, in `colour` with `colour.alpha` as the
  // opacity, moved by (dx, dy) pixels) and then the layer itself. Without
  // a BeginShadow, EndShadow does nothing; a second BeginShadow is ignored.
  void BeginShadow(double dx, double dy, const Rgba& colour);
  // The same with the layer's alpha blurred by a Gaussian of `sigma` device
  // pixels instead (a sigma of 0 or less, or not a number: no blur at all).
  void BeginShadow(double dx, double dy, const Rgba& colour, double sigma);
  void EndShadow();

 private:
  friend struct BitmapContextAccess;
  static std::unique_ptr<BitmapContext> WrapForm(uint8_t* pixels, int width, int height, int stride, PixelForm form);
  struct State;
  explicit BitmapContext(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

// What a recorder receives: one primitive, its arguments as given (before
// the transform) and, for painting operations, the colour they paint with.
struct DrawPrimitive {
  enum Op { kMoveTo, kLineTo, kCurveTo, kArcToPoint, kClosePath, kAddRect, kAddEllipseInRect, kFillPath, kStrokePath,
            kClipToRect, kDrawImage };
  Op op;
  // MoveTo, LineTo: x, y. CurveTo: the three points. ArcToPoint: x1, y1,
  // x2, y2, radius. AddRect, AddEllipseInRect, ClipToRect, DrawImage: the
  // rectangle. StrokePath: the line width. FillPath, ClosePath: none.
  std::vector<double> args;
  Rgba colour;  // FillPath: the fill colour; StrokePath: the stroke colour
};

class DrawRecorder {
 public:
  std::vector<DrawPrimitive> primitives;
};

}  // namespace vxdraw
