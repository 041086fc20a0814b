// A byte map of earlier traces laid over an image rectangle near the
// cursor: each traced path raises the cells under it, up to 40, and the
// boundary search lowers the cost of links over raised cells.
#pragma once

#include <cstdint>
#include <vector>

#include "engutil/image/QvImage.h"

namespace kelto {

using engutil::QvPoint;
using engutil::QvRect;
using engutil::QvSize;

// Cell (c, r) stands for image pixel (m_rcMapping.x + c, m_rcMapping.y + r);
// only cells inside the mapping rectangle are read or written. Without a
// buffer every operation does nothing.
class PathHistory {
 public:
  PathHistory() = default;
  ~PathHistory();
  PathHistory(const PathHistory&) = delete;
  PathHistory& operator=(const PathHistory&) = delete;

  void Allocate(const QvSize& size);
  void Release();
  // Zeroes the cells whose pixel lies in both rect and the mapping.
  void Clear(const QvRect& rect);
  // The first 80 % of the path gain 5, the rest (nearest the cursor) 2.
  void Update(const std::vector<QvPoint>& path);
  // Clears under clear (everything when null), then centres the mapping on
  // centre, shortened rather than shifted at the image's far edges.
  void SetMappingRect(const QvPoint& centre, const QvSize& image, const QvRect* clear);

  // 0 for a pixel outside the mapping.
  int GetValue(const QvPoint& p) const;
  const uint8_t* GetData() const { return m_pData; }
  int32_t GetWidth() const { return m_nWidth; }
  int32_t GetHeight() const { return m_nHeight; }
  int32_t GetStride() const { return m_nStride; }
  QvRect GetMappingRect() const { return m_rcMapping; }

 private:
  uint8_t* Cell(const QvPoint& p) const;

  uint8_t* m_pData = nullptr;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nStride = 0;
  QvRect m_rcMapping{0, 0, 0, 0};
};

}  // namespace kelto
