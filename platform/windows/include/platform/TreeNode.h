// Children in order (bottom to top) under one parent: the tree of layers
// and the tree of views. A node is held by its parent; adding it again, or
// to another parent, moves it to the top of the new list.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace vxwin {

// Held by every change of the records' trees and of what a layer or view
// shows, and by whoever reads a tree on another thread than the one
// changing it (the screen drawing a shown view).
std::recursive_mutex& RecordsLock();
// Called after each such change: wakes what shows the records.
void RecordsChanged();

template <class T>
class TreeNode {
 public:
  T* Parent() const { return m_parent; }
  const std::vector<std::shared_ptr<T>>& Children() const { return m_children; }

 protected:
  TreeNode() = default;
  ~TreeNode() {
    for (auto& c : m_children) Node(*c).m_parent = nullptr;
  }

  void AddChild(const std::shared_ptr<T>& child) {
    if (!child || child.get() == Self()) return;
    std::lock_guard<std::recursive_mutex> hold(RecordsLock());
    std::shared_ptr<T> keep = child;  // may be held only by its former parent
    Node(*keep).RemoveFromParent();
    m_children.push_back(keep);
    Node(*keep).m_parent = Self();
    RecordsChanged();
  }

  void RemoveFromParent() {
    std::unique_lock<std::recursive_mutex> hold(RecordsLock());
    T* parent = m_parent;
    if (!parent) return;
    m_parent = nullptr;
    auto& list = Node(*parent).m_children;
    auto it = std::find_if(list.begin(), list.end(), [this](const std::shared_ptr<T>& c) { return c.get() == Self(); });
    if (it != list.end()) {
      std::shared_ptr<T> last = std::move(*it);  // this may go with it: after the erase
      list.erase(it);
      hold.unlock();
      RecordsChanged();
    }
  }

 private:
  static TreeNode& Node(T& t) { return static_cast<TreeNode&>(t); }
  T* Self() { return static_cast<T*>(this); }

  T* m_parent = nullptr;
  std::vector<std::shared_ptr<T>> m_children;
};

}  // namespace vxwin
