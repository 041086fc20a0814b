// The deepest element of a parsed TinyXML tree, walked without recursion:
// what the parser's descent reached (a node is kept in the tree even when the
// parse stopped inside it).
#pragma once

#include <tinyxml.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace lenstest {

inline int XmlTreeDepth(const TiXmlNode& root) {
  int deepest = 0;
  std::vector<std::pair<const TiXmlNode*, int>> pending{{&root, 0}};
  while (!pending.empty()) {
    const std::pair<const TiXmlNode*, int> node = pending.back();
    pending.pop_back();
    for (const TiXmlNode* child = node.first->FirstChild(); child; child = child->NextSibling()) {
      if (!child->ToElement()) continue;
      deepest = std::max(deepest, node.second + 1);
      pending.emplace_back(child, node.second + 1);
    }
  }
  return deepest;
}

}  // namespace lenstest
