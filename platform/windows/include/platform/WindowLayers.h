// Layers: records of what a view shows (frame, bounds, sublayers in order,
// hidden, a 4 x 4 transform, a picture as contents). A change of frame,
// transform or visibility asks the layer's delegate for its action; with
// no delegate, or one that answers the default action, the change is
// counted as an implicit animation (the record takes the new value at once
// either way). Layers are changed on the interface thread; `hidden` and the
// contents may be set from another thread. Each change is made under
// RecordsLock (TreeNode.h); the plain fields (colours, filters, a shape's
// style) are set before the layer joins a tree that is shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/TreeNode.h"

namespace vxwin {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
  bool operator!=(const Rect& o) const { return !(*this == o); }
};

// A picture of 32-bit x R G B words (B G R x in memory), rows from the top.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

class Layer;

enum class LayerColor { None, Black, White };

enum class LayerAction {
  Default,  // the implicit animation
  None,     // the null action: the change takes effect without animation
};

class LayerDelegate {
 public:
  virtual LayerAction actionForLayer(Layer* layer, const std::string& key) = 0;

 protected:
  ~LayerDelegate() = default;
};

class Layer : public TreeNode<Layer> {
 public:
  Layer() = default;
  virtual ~Layer() = default;
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // The frame in the superlayer; the bounds are {0, 0, width, height}.
  const Rect& Frame() const { return m_frame; }
  Rect Bounds() const { return Rect{0, 0, m_frame.width, m_frame.height}; }
  void SetFrame(const Rect& frame);
  bool Hidden() const { return m_hidden.load(); }
  void SetHidden(bool hidden);
  // Row-major m11..m44; the identity at first.
  const double* Transform() const { return m_transform; }
  void SetTransform(const double m[16]);
  // What the layer shows, stretched to its bounds (null: nothing).
  std::shared_ptr<const Picture> Contents() const;
  void SetContents(std::shared_ptr<const Picture> contents);

  // Bottom to top. Adding a layer takes it from its former superlayer and
  // puts it on top.
  const std::vector<std::shared_ptr<Layer>>& Sublayers() const { return Children(); }
  void AddSublayer(const std::shared_ptr<Layer>& layer) { AddChild(layer); }
  void RemoveFromSuperlayer() { RemoveFromParent(); }
  Layer* Superlayer() const { return Parent(); }

  LayerColor backgroundColor = LayerColor::None;
  int edgeAntialiasingMask = 15;  // all four edges
  std::string minificationFilter = "linear", magnificationFilter = "linear";
  void SetNeedsDisplay() {
    ++m_needsDisplay;
    RecordsChanged();
  }
  int NeedsDisplayCount() const { return m_needsDisplay.load(); }

  void SetDelegate(LayerDelegate* delegate) { m_delegate = delegate; }
  LayerDelegate* Delegate() const { return m_delegate; }
  int ImplicitAnimations() const { return m_implicitAnimations.load(); }

 private:
  void Changing(const char* key);

  Rect m_frame;
  std::atomic<bool> m_hidden{false};
  double m_transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::shared_ptr<const Picture> m_contents;
  LayerDelegate* m_delegate = nullptr;
  std::atomic<int> m_implicitAnimations{0};
  std::atomic<int> m_needsDisplay{0};
};

// A layer that strokes and fills a path of rectangles.
class ShapeLayer : public Layer {
 public:
  std::vector<Rect> path;  // empty: nothing drawn
  void SetPath(std::vector<Rect> rects);
  double lineWidth = 1.0;
  LayerColor strokeColor = LayerColor::None;
  LayerColor fillColor = LayerColor::Black;
};

}  // namespace vxwin
