#include "platform/Draw2D.h"

#include "BitmapContextAccess.h"
#include "ShadowBlur.h"

#include <cairo.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vxdraw {

namespace {

constexpr double kPi = 3.14159265358979323846;

// cairo's pixel library sets up its tables when it loads and keeps them for
// its life; so do the text libraries (fontconfig's configuration and caches,
// the font maps and shaping data of Pango, the type registry of GLib's
// object system, which cannot register Pango's types a second time). A
// plug-in carrying this layer may be unloaded (and loaded again), which would
// unload them with it and leave those tables behind each time: once a
// carrier is loaded, they stay loaded for the process. None is loaded here
// that was not loaded already.
__attribute__((constructor)) void KeepLoadedAtStart() { vxdraw::KeepDrawingLibrariesLoaded(); }

}  // namespace

void KeepDrawingLibrariesLoaded() {
  for (const char* library :
       {"libcairo.so.2", "libpixman-1.so.0", "libpangocairo-1.0.so.0", "libpangoft2-1.0.so.0", "libpango-1.0.so.0",
        "libharfbuzz.so.0", "libfontconfig.so.1", "libfreetype.so.6", "libgobject-2.0.so.0", "libglib-2.0.so.0"})
    dlopen(library, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

struct BitmapContext::State {
  // The colours and the anti-aliasing switch are kept beside cairo's own
  // state (one source there; a fill and a stroke colour here), saved and
  // restored with it.
  struct Paint {
    Rgba fill;
    Rgba stroke;
    bool antialias = true;
  };

  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  int width = 0;
  int height = 0;
  Paint paint;
  std::vector<Paint> saved;
  // While a shadow layer is open, cr draws on it and main is the
  // context's own cairo context.
  cairo_t* main = nullptr;
  cairo_surface_t* layer = nullptr;
  double shadowDx = 0, shadowDy = 0;
  Rgba shadowColour;
  bool interpolate = true;
  DrawRecorder* recorder = nullptr;

  void Record(DrawPrimitive::Op op, std::vector<double> args, const Rgba& colour = Rgba()) {
    if (recorder) recorder->primitives.push_back(DrawPrimitive{op, std::move(args), colour});
  }
  // Gaussian shadows (ShadowBlur.cpp): below 0 the 3 × 3 box.
  double shadowSigma = -1;

  ~State() {
    if (main) {
      cairo_destroy(cr);
      cairo_surface_destroy(layer);
      cr = main;
    }
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
};

bool Affine::IsInvertible() const {
  const double det = a * d - b * c;
  return std::isfinite(det) && det != 0 && std::isfinite(tx) && std::isfinite(ty);
}

namespace {

bool WrappableLayout(const uint8_t* pixels, int width, int height, int stride) {
  return pixels && width > 0 && height > 0 && stride % 4 == 0 && stride / 4 >= width;
}

}  // namespace

std::unique_ptr<BitmapContext> BitmapContext::Wrap(uint8_t* pixels, int width, int height, int stride) {
  return WrapForm(pixels, width, height, stride, PixelForm::kPremultipliedBGRA);
}

std::unique_ptr<BitmapContext> BitmapContext::WrapOpaque(uint8_t* pixels, int width, int height, int stride) {
  return WrapForm(pixels, width, height, stride, PixelForm::kOpaqueBGRX);
}

std::unique_ptr<BitmapContext> BitmapContext::WrapForm(uint8_t* pixels, int width, int height, int stride,
                                                       PixelForm form) {
  if (!WrappableLayout(pixels, width, height, stride)) return nullptr;
  const cairo_format_t format = form == PixelForm::kOpaqueBGRX ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, format, width, height, stride);
  std::unique_ptr<BitmapContext> context = BitmapContextAccess::OverSurface(surface, width, height);
  cairo_surface_destroy(surface);
  return context;
}

BitmapContext::BitmapContext(std::unique_ptr<State> state) : m_state(std::move(state)) {}

BitmapContext::~BitmapContext() {
  if (m_state && m_state->surface) cairo_surface_flush(m_state->surface);
}

int BitmapContext::Width() const { return m_state->width; }
int BitmapContext::Height() const { return m_state->height; }

void BitmapContext::Save() {
  cairo_save(m_state->cr);
  m_state->saved.push_back(m_state->paint);
}

void BitmapContext::Restore() {
  if (m_state->saved.empty()) return;  // unbalanced: cairo would fail for good
  cairo_restore(m_state->cr);
  m_state->paint = m_state->saved.back();
  m_state->saved.pop_back();
}

bool BitmapContext::Concat(const Affine& m) {
  if (!m.IsInvertible()) return false;
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, m.a, m.b, m.c, m.d, m.tx, m.ty);
  cairo_transform(m_state->cr, &matrix);
  return true;
}

void BitmapContext::SetFillColor(const Rgba& colour) { m_state->paint.fill = colour; }
void BitmapContext::SetStrokeColor(const Rgba& colour) { m_state->paint.stroke = colour; }

namespace {

// cairo keeps coordinates as 24.8 fixed-point numbers (below 2^23): its
// stroker draws nothing for widths near 2^24 and overflows near 2^31. A
// stroke 2^20 wide covers every surface it can be drawn into all the same.
constexpr double kMaxLineWidth = double(1 << 20);

}  // namespace

void BitmapContext::SetLineWidth(double width) {
  cairo_set_line_width(m_state->cr, std::isfinite(width) && width > 0 ? std::min(width, kMaxLineWidth) : 0);
}

bool BitmapContext::SetLineDash(double phase, const double* lengths, int count) {
  bool drawable = count > 0 && lengths && std::isfinite(phase);
  bool anyOn = false;
  for (int i = 0; drawable && i < count; ++i) {
    if (!std::isfinite(lengths[i]) || lengths[i] < 0) drawable = false;
    if (lengths[i] > 0) anyOn = true;
  }
  if (!drawable || !anyOn) {
    cairo_set_dash(m_state->cr, nullptr, 0, 0);
    return count == 0;
  }
  cairo_set_dash(m_state->cr, lengths, count, phase);
  return true;
}

void BitmapContext::SetShouldAntialias(bool on) { m_state->paint.antialias = on; }

void BitmapContext::MoveTo(double x, double y) {
  m_state->Record(DrawPrimitive::kMoveTo, {x, y});
  cairo_move_to(m_state->cr, x, y);
}

void BitmapContext::LineTo(double x, double y) {
  m_state->Record(DrawPrimitive::kLineTo, {x, y});
  cairo_line_to(m_state->cr, x, y);
}

void BitmapContext::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  m_state->Record(DrawPrimitive::kCurveTo, {x1, y1, x2, y2, x3, y3});
  cairo_t* cr = m_state->cr;
  if (!cairo_has_current_point(cr)) cairo_move_to(cr, x1, y1);
  cairo_curve_to(cr, x1, y1, x2, y2, x3, y3);
}

void BitmapContext::ArcToPoint(double x1, double y1, double x2, double y2, double radius) {
  m_state->Record(DrawPrimitive::kArcToPoint, {x1, y1, x2, y2, radius});
  cairo_t* cr = m_state->cr;
  if (!cairo_has_current_point(cr)) {
    cairo_move_to(cr, x1, y1);
    return;
  }
  double x0, y0;
  cairo_get_current_point(cr, &x0, &y0);
  const double ux = x0 - x1, uy = y0 - y1, vx = x2 - x1, vy = y2 - y1;
  const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  const double cross = ux * vy - uy * vx;
  if (!(radius > 0) || lu == 0 || lv == 0 || std::fabs(cross) <= 1e-12 * lu * lv) {
    cairo_line_to(cr, x1, y1);
    return;
  }
  // The angle at (x1, y1) between the two lines; the tangent points lie
  // radius / tan(angle / 2) from it, the centre on the bisector.
  const double cosAngle = (ux * vx + uy * vy) / (lu * lv);
  const double angle = std::acos(std::fmax(-1.0, std::fmin(1.0, cosAngle)));
  const double along = radius / std::tan(angle / 2);
  const double t1x = x1 + ux / lu * along, t1y = y1 + uy / lu * along;
  const double t2x = x1 + vx / lv * along, t2y = y1 + vy / lv * along;
  double bx = ux / lu + vx / lv, by = uy / lu + vy / lv;
  const double lb = std::hypot(bx, by);
  bx /= lb;
  by /= lb;
  const double toCentre = radius / std::sin(angle / 2);
  const double cx = x1 + bx * toCentre, cy = y1 + by * toCentre;
  const double a1 = std::atan2(t1y - cy, t1x - cx);
  const double a2 = std::atan2(t2y - cy, t2x - cx);
  double sweep = a2 - a1;
  while (sweep > kPi) sweep -= 2 * kPi;
  while (sweep <= -kPi) sweep += 2 * kPi;
  cairo_line_to(cr, t1x, t1y);
  if (sweep > 0)
    cairo_arc(cr, cx, cy, radius, a1, a1 + sweep);
  else
    cairo_arc_negative(cr, cx, cy, radius, a1, a1 + sweep);
}

void BitmapContext::ClosePath() {
  m_state->Record(DrawPrimitive::kClosePath, {});
  cairo_close_path(m_state->cr);
}

void BitmapContext::AddRect(double x, double y, double width, double height) {
  m_state->Record(DrawPrimitive::kAddRect, {x, y, width, height});
  if (width == 0 || height == 0) return;
  cairo_rectangle(m_state->cr, x, y, width, height);
}

void BitmapContext::AddEllipseInRect(double x, double y, double width, double height) {
  m_state->Record(DrawPrimitive::kAddEllipseInRect, {x, y, width, height});
  if (width == 0 || height == 0 || !std::isfinite(width) || !std::isfinite(height)) return;
  cairo_t* cr = m_state->cr;
  cairo_matrix_t keep;
  cairo_get_matrix(cr, &keep);
  cairo_translate(cr, x + width / 2, y + height / 2);
  cairo_scale(cr, width / 2, height / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_close_path(cr);
  cairo_set_matrix(cr, &keep);
}

void BitmapContext::ClearPath() { cairo_new_path(m_state->cr); }

namespace {

// cairo's hard edges take a pixel whose centre lies exactly on a path's
// left or top edge and leave one on its right or bottom edge; this layer
// promises the other way round (a path from 0.5 to 10.5 covers pixels 1 to
// 10, not 0 to 9), so for the painting the path moves one fixed-point step
// (cairo's 1/256) right and down. The line style keeps its transform.
constexpr double kHardEdgeShift = 1.0 / 256;

void Paint(cairo_t* cr, const Rgba& c, bool antialias, void (*paint)(cairo_t*)) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
  if (antialias) {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    paint(cr);
    return;
  }
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_matrix_t keep;
  cairo_get_matrix(cr, &keep);
  cairo_identity_matrix(cr);
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_new_path(cr);
  cairo_translate(cr, kHardEdgeShift, kHardEdgeShift);
  if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, path);
  cairo_path_destroy(path);
  cairo_matrix_t shifted = keep;
  shifted.x0 += kHardEdgeShift;
  shifted.y0 += kHardEdgeShift;
  cairo_set_matrix(cr, &shifted);
  paint(cr);
  cairo_set_matrix(cr, &keep);
}

}  // namespace

void BitmapContext::FillPath() {
  m_state->Record(DrawPrimitive::kFillPath, {}, m_state->paint.fill);
  Paint(m_state->cr, m_state->paint.fill, m_state->paint.antialias, cairo_fill);
}

void BitmapContext::StrokePath() {
  m_state->Record(DrawPrimitive::kStrokePath, {cairo_get_line_width(m_state->cr)}, m_state->paint.stroke);
  Paint(m_state->cr, m_state->paint.stroke, m_state->paint.antialias, cairo_stroke);
}

void BitmapContext::ClipToRect(double x, double y, double width, double height) {
  m_state->Record(DrawPrimitive::kClipToRect, {x, y, width, height});
  cairo_new_path(m_state->cr);
  cairo_rectangle(m_state->cr, x, y, width, height);
  cairo_clip(m_state->cr);
}

void BitmapContext::SetInterpolation(bool on) { m_state->interpolate = on; }

bool BitmapContext::DrawImage(const uint8_t* pixels, int width, int height, int stride, PixelForm form, double x,
                              double y, double rectWidth, double rectHeight) {
  if (!WrappableLayout(pixels, width, height, stride)) return false;
  m_state->Record(DrawPrimitive::kDrawImage, {x, y, rectWidth, rectHeight});
  if (rectWidth == 0 || rectHeight == 0 || !std::isfinite(rectWidth) || !std::isfinite(rectHeight)) return true;
  const cairo_format_t format = form == PixelForm::kOpaqueBGRX ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
  // cairo only reads the source; its surface type has no read-only form.
  cairo_surface_t* image =
      cairo_image_surface_create_for_data(const_cast<uint8_t*>(pixels), format, width, height, stride);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return false;
  }
  cairo_t* cr = m_state->cr;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, rectWidth / width, rectHeight / height);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  cairo_pattern_set_filter(pattern, m_state->interpolate ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  // The edge pixels continue outward, so the rectangle's border does not
  // fade into transparency when neighbours are blended.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_set_antialias(cr, m_state->paint.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
  return true;
}

void BitmapContext::SetRecorder(DrawRecorder* recorder) { m_state->recorder = recorder; }

void BitmapContext::BeginShadow(double dx, double dy, const Rgba& colour) {
  State& s = *m_state;
  if (s.main) return;
  // The layer records what is drawn, within the canvas; EndShadow renders
  // only the box that drawing inked.
  const cairo_rectangle_t canvas{0, 0, double(s.width), double(s.height)};
  cairo_surface_t* layer = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &canvas);
  cairo_t* cr = cairo_create(layer);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    cairo_surface_destroy(layer);
    return;
  }
  cairo_matrix_t matrix;
  cairo_get_matrix(s.cr, &matrix);
  cairo_set_matrix(cr, &matrix);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_line_width(cr, cairo_get_line_width(s.cr));
  s.main = s.cr;
  s.cr = cr;
  s.layer = layer;
  s.shadowDx = dx;
  s.shadowDy = dy;
  s.shadowColour = colour;
  s.shadowSigma = -1;
}

void BitmapContext::BeginShadow(double dx, double dy, const Rgba& colour, double sigma) {
  const bool open = m_state->main != nullptr;
  BeginShadow(dx, dy, colour);
  if (!open && m_state->main) m_state->shadowSigma = sigma > 0 ? sigma : 0;
}

namespace {

// The canvas pixels a recorded layer inked, one pixel to spare on every
// side; empty when nothing was drawn.
PixelBox InkedBox(cairo_surface_t* layer, int width, int height) {
  double x, y, w, h;
  cairo_recording_surface_ink_extents(layer, &x, &y, &w, &h);
  if (cairo_surface_status(layer) != CAIRO_STATUS_SUCCESS || !(w > 0) || !(h > 0)) return PixelBox{};
  const double x0 = std::floor(std::max(x, 0.0)), y0 = std::floor(std::max(y, 0.0));
  const double x1 = std::ceil(std::min(x + w, double(width))), y1 = std::ceil(std::min(y + h, double(height)));
  if (!(x1 > x0) || !(y1 > y0)) return PixelBox{};
  PixelBox box{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
  return box.Grown(1, width, height);
}

}  // namespace

void BitmapContext::EndShadow() {
  State& s = *m_state;
  if (!s.main) return;
  cairo_destroy(s.cr);
  s.cr = s.main;
  s.main = nullptr;
  cairo_surface_t* layer = s.layer;
  s.layer = nullptr;

  // What was drawn, rendered in its own box: the layer's pixels there are
  // those of a canvas-sized layer, which holds nothing outside it.
  const PixelBox inked = InkedBox(layer, s.width, s.height);
  cairo_surface_t* content =
      inked.Empty() ? nullptr : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, inked.width, inked.height);
  if (content && cairo_surface_status(content) == CAIRO_STATUS_SUCCESS) {
    cairo_t* cr = cairo_create(content);
    cairo_set_source_surface(cr, layer, -inked.x, -inked.y);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(content);

    // Its alpha blurred (the 3 × 3 box for a sigma below 0) over the pixels
    // the blur reaches, as the shadow's mask; elsewhere the mask is zero.
    const PixelBox reach = inked.Grown(ShadowReach(s.shadowSigma), s.width, s.height);
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, reach.width, reach.height);
    if (cairo_surface_status(mask) == CAIRO_STATUS_SUCCESS &&
        ShadowMask(content, inked, mask, reach, s.width, s.height, s.shadowSigma)) {
      cairo_save(s.cr);
      cairo_identity_matrix(s.cr);
      const Rgba& c = s.shadowColour;
      cairo_set_source_rgba(s.cr, c.red, c.green, c.blue, c.alpha);
      cairo_mask_surface(s.cr, mask, s.shadowDx + reach.x, s.shadowDy + reach.y);
      cairo_restore(s.cr);
    }
    cairo_surface_destroy(mask);
    cairo_save(s.cr);
    cairo_identity_matrix(s.cr);
    cairo_set_source_surface(s.cr, content, inked.x, inked.y);
    cairo_paint(s.cr);
    cairo_restore(s.cr);
  }
  if (content) cairo_surface_destroy(content);
  cairo_surface_destroy(layer);
}

std::unique_ptr<BitmapContext> BitmapContextAccess::OverSurface(cairo_surface_t* surface, int width, int height) {
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || width <= 0 || height <= 0) return nullptr;
  auto state = std::make_unique<BitmapContext::State>();
  state->surface = cairo_surface_reference(surface);
  state->cr = cairo_create(state->surface);
  if (cairo_status(state->cr) != CAIRO_STATUS_SUCCESS) return nullptr;
  state->width = width;
  state->height = height;
  cairo_set_fill_rule(state->cr, CAIRO_FILL_RULE_WINDING);
  return std::unique_ptr<BitmapContext>(new BitmapContext(std::move(state)));
}

cairo_t* BitmapContextAccess::Cairo(BitmapContext& context) { return context.m_state->cr; }

}  // namespace vxdraw
