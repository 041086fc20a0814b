// A scanned page pasted at a tilt on a textured background: the strongest
// lines found lie on the page's edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgcodecs.hpp>

#include "HoughFixture.h"

namespace {

using photo::HoughCornerDetector;
using photo::MyPointPolar;

struct Edge {
  float nx, ny, rho;  // unit normal and distance of the pasted edge
  float mx, my;       // its midpoint
};

TEST(HoughPage, StrongestLinesLieOnThePastedEdges) {
  const cv::Mat page = cv::imread(VX_PAGE_PNG, cv::IMREAD_GRAYSCALE);
  if (page.empty()) GTEST_SKIP() << "no " << VX_PAGE_PNG;
  const int width = 640, height = 480;
  const float tilt = 12.0f * float(M_PI) / 180.0f, c = std::cos(tilt), s = std::sin(tilt);
  const float cx = 320.0f, cy = 240.0f, pw = float(page.cols), ph = float(page.rows);
  BgraPicture picture(width, height);
  picture.Paint([&](int x, int y) -> uint8_t {
    // Maps a picture pixel back into page coordinates, so the pasted page has no holes, as pushing
    // page pixels forward would leave. The picture's centre (320, 240) lands on (pw / 2, ph / 2).
    const float u = c * (x - cx) + s * (y - cy) + pw / 2, v = -s * (x - cx) + c * (y - cy) + ph / 2;
    if (u >= 0 && v >= 0 && u < pw && v < ph) return page.at<uint8_t>(int(v), int(u));
    // One grey level per 3 x 3 cell, hashed from the cell's indices, so the texture repeats
    // exactly from run to run and stays within 20 to 69.
    const unsigned h = unsigned(x / 3) * 73856093u ^ unsigned(y / 3) * 19349663u;
    return uint8_t(20 + (h >> 7) % 50);
  });

  // The page's corners in the picture, and its four edges.
  auto corner = [&](float u, float v) {
    return std::pair<float, float>{cx + c * (u - pw / 2) - s * (v - ph / 2), cy + s * (u - pw / 2) + c * (v - ph / 2)};
  };
  const std::pair<float, float> corners[4] = {corner(0, 0), corner(pw, 0), corner(pw, ph), corner(0, ph)};
  std::vector<Edge> edges;
  for (int k = 0; k < 4; ++k) {
    const auto a = corners[k], b = corners[(k + 1) % 4];
    const float len = std::hypot(b.first - a.first, b.second - a.second);
    // The edge's direction turned by 90 degrees. Its sign does not matter, because nearEdge takes
    // the absolute cosine.
    const float nx = -(b.second - a.second) / len, ny = (b.first - a.first) / len;
    edges.push_back({nx, ny, nx * a.first + ny * a.second, (a.first + b.first) / 2, (a.second + b.second) / 2});
  }

  HoughCornerDetector d;
  BuildLines(d, picture);
  // The last four lines are the picture's borders, which must not count as found edges.
  const size_t found = d.lines.size() - 4;
  ASSERT_GE(found, 4u);
  std::vector<std::pair<int, size_t>> strength;
  for (size_t i = 0; i < found; ++i) {
    // Profiles start nDistanceCount bytes apart, but only the first pLineLength[i] bytes of a row
    // enter the sum.
    const uint8_t* profile = d.pLineProfile.get() + i * size_t(d.nDistanceCount);
    int sum = 0;
    for (int k = 0; k < d.pLineLength[i]; ++k) sum += profile[k];
    strength.emplace_back(sum, i);
  }
  // Reverse iterators put the largest sum first.
  std::sort(strength.rbegin(), strength.rend());
  // A line matches within 2 degrees and 3 pixels. The distance is taken at the edge's midpoint,
  // where a small error in angle shifts the line least over the edge's length.
  auto nearEdge = [](const MyPointPolar& line, const Edge& e) {
    const float cosine = std::fabs(line.cosTheta * e.nx + line.sinTheta * e.ny);
    const float distance = std::fabs(line.cosTheta * e.mx + line.sinTheta * e.my - line.rho);
    return cosine >= std::cos(2.0f * float(M_PI) / 180.0f) && distance <= 3.0f;
  };
  for (int rank = 0; rank < 4; ++rank) {
    const MyPointPolar& line = d.lines[strength[size_t(rank)].second];
    bool near = false;
    for (const Edge& e : edges) near |= nearEdge(line, e);
    EXPECT_TRUE(near) << "line " << rank << ": rho " << line.rho << ", theta " << line.theta;
  }
  // The long edges lead; the short ones are found too.
  for (int k = 0; k < 4; ++k) {
    bool found = false;
    for (size_t i = 0; i + 4 < d.lines.size(); ++i) found |= nearEdge(d.lines[i], edges[size_t(k)]);
    EXPECT_TRUE(found) << "edge " << k;
  }
}

}  // namespace
