// Drawing a view's layer tree into a picture: the records are copied under
// the records' lock, then drawn without it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Windows.h"

namespace vxwin {

namespace {

constexpr int kMaxSide = 8192;

// x' = a x + c y + tx, y' = b x + d y + ty
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  Affine Then(const Affine& m) const {  // this after m
    return Affine{a * m.a + c * m.b,         b * m.a + d * m.b,         a * m.c + c * m.d,
                  b * m.c + d * m.d,         a * m.tx + c * m.ty + tx, b * m.tx + d * m.ty + ty};
  }
  static Affine Move(double x, double y) { return Affine{1, 0, 0, 1, x, y}; }
};

// What one layer shows, copied from its record.
struct Node {
  double width = 0, height = 0;
  Affine toParent;
  LayerColor background = LayerColor::None;
  std::shared_ptr<const Picture> contents;
  bool nearest = false;
  bool shape = false;
  std::vector<Rect> path;
  double lineWidth = 0;
  LayerColor stroke = LayerColor::None, fill = LayerColor::None;
  std::vector<Node> children;
};

// The layer's bounds into its superlayer's space: through its frame, its
// transform applied about the layer's centre.
Affine PlaceOf(const Layer& layer, const Rect& frame) {
  const double* m = layer.Transform();
  const Affine t{m[0], m[1], m[4], m[5], m[12], m[13]};
  return Affine::Move(frame.x + frame.width / 2, frame.y + frame.height / 2)
      .Then(t)
      .Then(Affine::Move(-frame.width / 2, -frame.height / 2));
}

// Under RecordsLock. False for a hidden layer (nothing of it is drawn).
bool Copy(const Layer& layer, const Rect& frame, Node* out) {
  if (layer.Hidden()) return false;
  out->width = frame.width;
  out->height = frame.height;
  out->toParent = PlaceOf(layer, frame);
  out->background = layer.backgroundColor;
  out->contents = layer.Contents();
  out->nearest = layer.magnificationFilter == "nearest" && layer.minificationFilter == "nearest";
  if (auto* shape = dynamic_cast<const ShapeLayer*>(&layer)) {
    out->shape = true;
    out->path = shape->path;
    out->lineWidth = shape->lineWidth;
    out->stroke = shape->strokeColor;
    out->fill = shape->fillColor;
  }
  for (const auto& sub : layer.Sublayers()) {
    Node child;
    if (Copy(*sub, sub->Frame(), &child)) out->children.push_back(std::move(child));
  }
  return true;
}

uint32_t Word(LayerColor c) { return c == LayerColor::White ? 0xFFFFFFu : 0u; }

struct Canvas {
  Picture& out;

  // Calls `paint(x, y, u, v)` for each pixel whose centre the layer's
  // bounds cover, (u, v) the centre in the layer's own space.
  template <class Paint>
  void Cover(const Affine& m, double width, double height, Paint paint) {
    const double det = m.a * m.d - m.b * m.c;
    if (!(std::fabs(det) > 1e-12) || !(width > 0) || !(height > 0)) return;
    const Affine inv{m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.ty - m.d * m.tx) / det,
                     (m.b * m.tx - m.a * m.ty) / det};
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (double u : {0.0, width})
      for (double v : {0.0, height}) {
        const double x = m.a * u + m.c * v + m.tx, y = m.b * u + m.d * v + m.ty;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    // Output rows run down: row j's centre is at y = height - (j + 0.5).
    const double h = out.height;
    const int i0 = std::max(0, static_cast<int>(std::floor(std::max(x0, -1.0)))),
              i1 = std::min(out.width - 1, static_cast<int>(std::ceil(std::min(x1, double(out.width))))),
              j0 = std::max(0, static_cast<int>(std::floor(std::max(h - y1, -1.0)))),
              j1 = std::min(out.height - 1, static_cast<int>(std::ceil(std::min(h - y0, h))));
    for (int j = j0; j <= j1; ++j) {
      const double y = h - (j + 0.5);
      for (int i = i0; i <= i1; ++i) {
        const double x = i + 0.5;
        const double u = inv.a * x + inv.c * y + inv.tx, v = inv.b * x + inv.d * y + inv.ty;
        if (u >= 0 && u < width && v >= 0 && v < height) paint(i, j, u, v);
      }
    }
  }

  uint32_t& At(int i, int j) { return out.pixels[size_t(j) * size_t(out.width) + size_t(i)]; }

  static uint32_t Sample(const Picture& p, double px, double py, bool nearest) {
    auto texel = [&](int x, int y) {
      x = std::clamp(x, 0, p.width - 1);
      y = std::clamp(y, 0, p.height - 1);
      return p.pixels[size_t(y) * size_t(p.width) + size_t(x)];
    };
    if (nearest) return texel(static_cast<int>(std::floor(px)), static_cast<int>(std::floor(py)));
    const double fx = px - 0.5, fy = py - 0.5;
    const int x = static_cast<int>(std::floor(fx)), y = static_cast<int>(std::floor(fy));
    const double wx = fx - x, wy = fy - y;
    const uint32_t q[4] = {texel(x, y), texel(x + 1, y), texel(x, y + 1), texel(x + 1, y + 1)};
    uint32_t word = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      auto ch = [&](int k) { return double((q[k] >> shift) & 0xFF); };
      const double top = ch(0) + (ch(1) - ch(0)) * wx, bottom = ch(2) + (ch(3) - ch(2)) * wx;
      const double value = top + (bottom - top) * wy;
      word |= uint32_t(std::clamp(static_cast<int>(value + 0.5), 0, 255)) << shift;
    }
    return word;
  }

  void Draw(const Node& node, const Affine& toView) {
    const Affine m = toView.Then(node.toParent);
    if (node.background != LayerColor::None) {
      const uint32_t word = Word(node.background);
      Cover(m, node.width, node.height, [&](int i, int j, double, double) { At(i, j) = word; });
    }
    if (const Picture* p = node.contents.get(); p && p->width > 0 && p->height > 0 &&
                                                p->pixels.size() >= size_t(p->width) * size_t(p->height)) {
      const double sx = p->width / node.width, sy = p->height / node.height;
      Cover(m, node.width, node.height, [&](int i, int j, double u, double v) {
        At(i, j) = Sample(*p, u * sx, (node.height - v) * sy, node.nearest);
      });
    }
    if (node.shape) {
      // The whole plane of the layer: a path may lie outside its bounds.
      const double far = 1e7;
      const Affine plane = m.Then(Affine::Move(-far, -far));
      const double half = node.lineWidth / 2;
      for (const Rect& r : node.path) {
        auto inside = [&](double u, double v, double grow) {
          return u >= r.x - grow && u < r.x + r.width + grow && v >= r.y - grow && v < r.y + r.height + grow;
        };
        Cover(plane, 2 * far, 2 * far, [&](int i, int j, double u, double v) {
          u -= far;
          v -= far;
          if (node.fill != LayerColor::None && inside(u, v, 0)) At(i, j) = Word(node.fill);
          if (node.stroke != LayerColor::None && half > 0 && inside(u, v, half) && !inside(u, v, -half))
            At(i, j) = Word(node.stroke);
        });
      }
    }
    for (const Node& child : node.children) Draw(child, m);
  }
};

}  // namespace

Picture RenderView(const View& view) {
  Picture out;
  Node root;
  bool shown = false;
  double height = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(RecordsLock());
    const Rect& frame = view.Frame();
    if (!(frame.width >= 1 && frame.height >= 1)) return out;
    out.width = static_cast<int>(std::min<double>(frame.width, kMaxSide));
    out.height = static_cast<int>(std::min<double>(frame.height, kMaxSide));
    height = frame.height;
    if (const std::shared_ptr<Layer>& layer = view.GetLayer()) shown = Copy(*layer, view.Bounds(), &root);
  }
  out.pixels.assign(size_t(out.width) * size_t(out.height), 0u);
  if (shown) {
    Canvas canvas{out};
    // The view's top left is the picture's (a larger view is cut at its
    // right and bottom, a fraction of a pixel left out at the bottom).
    canvas.Draw(root, Affine::Move(0, out.height - height));
  }
  return out;
}

}  // namespace vxwin
