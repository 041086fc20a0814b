// The plug-in's one XML document, shared by the lens-profile and the
// camera-profile readers.
#pragma once

class CXMLWrapper {
 public:
  CXMLWrapper() = default;
  CXMLWrapper(const CXMLWrapper&) = delete;
  CXMLWrapper& operator=(const CXMLWrapper&) = delete;
};
