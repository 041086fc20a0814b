// The camera colour profiles of the plug-in, read through its XML document.
#pragma once

class CXMLWrapper;

class CCameraProfile {
 public:
  CCameraProfile() = default;
  CCameraProfile(const CCameraProfile&) = delete;
  CCameraProfile& operator=(const CCameraProfile&) = delete;
  void Initialize(CXMLWrapper* pXMLWrapper) { m_pXMLWrapper = pXMLWrapper; }

 private:
  CXMLWrapper* m_pXMLWrapper = nullptr;
};
