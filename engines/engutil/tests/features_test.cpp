// Corner features: the candidate test, the minimum distance, the central
// preference of the rectangle form, widening, refusals, and agreement with
// OpenCV's corner picker on a photo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engutil/features/CornerFeatures.h"

namespace {

using namespace engutil;
using Points = std::vector<QvPoint>;

// Copies row by row because the image's stride may be wider than its pixels. It takes `cols` bytes
// per row, so `pixels` must be 8-bit with one channel.
QvImagePtr Grey(const cv::Mat& pixels) {
  QvImagePtr image(qvCreateImage(QvSize{pixels.cols, pixels.rows}, 8, 1));
  for (int y = 0; y < pixels.rows; ++y)
    std::memcpy(image->imageData + y * image->rowStride, pixels.ptr(y), size_t(pixels.cols));
  return image;
}

QvImagePtr Map(const QvImage* image) { return QvImagePtr(qvCreateImage(qvGetSize(image), 32, 1)); }

// The stride is in bytes, so the row offset is added before the cast; `x` then steps in floats.
float At(const QvImage* map, int x, int y) {
  return reinterpret_cast<const float*>(map->imageData + y * map->rowStride)[x];
}

// The pixels the maps mark as candidates, in row order.
std::vector<std::pair<QvPoint, float>> CandidatesOf(const QvImage* response, const QvImage* dilated) {
  std::vector<std::pair<QvPoint, float>> found;
  for (int y = 0; y < response->height; ++y)
    for (int x = 0; x < response->width; ++x) {
      const float r = At(response, x, y);
      // A response equal to its dilated value is the maximum of its neighbourhood. Zero is ruled
      // out because blank ground also equals its own maximum. The comparison is exact, so on a
      // plateau of equal responses several adjoining pixels can qualify.
      if (r != 0 && r == At(dilated, x, y)) found.push_back({QvPoint{x, y}, r});
    }
  return found;
}

// Order counts, not just membership, since the tests also check which corner comes first. The size
// check has to come first: this form of std::equal reads as many elements from `b` as `a` holds.
bool Same(const Points& a, const Points& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](QvPoint p, QvPoint q) { return p.x == q.x && p.y == q.y; });
}

testing::Message Print(const Points& points) {
  testing::Message m;
  for (const QvPoint& p : points) m << "(" << p.x << "," << p.y << ") ";
  return m;
}

// Single bright pixels on black, each its own corner at its own place.
cv::Mat Dots(int width, int height, const std::vector<std::pair<QvPoint, int>>& dots) {
  cv::Mat pixels(height, width, CV_8UC1, cv::Scalar(0));
  // OpenCV addresses pixels as row, then column, hence `p.y` before `p.x`. Values must fit 0 to
  // 255 or the cast wraps them.
  for (const auto& [p, value] : dots) pixels.at<unsigned char>(p.y, p.x) = static_cast<unsigned char>(value);
  return pixels;
}

TEST(GoodFeatures, FlatImageHasNoCorners) {
  QvImagePtr flat = Grey(cv::Mat(32, 32, CV_8UC1, cv::Scalar(128)));
  // The stale point shows that the call empties the list itself. Finding nothing still counts as
  // success, even with widening switched on by the last argument.
  Points corners{{1, 1}};
  EXPECT_TRUE(qvGoodFeaturesToTrack(flat.get(), corners, 10, 0.01f, 3, nullptr, nullptr, nullptr, nullptr, true));
  EXPECT_TRUE(corners.empty());
  // The rectangle form takes one list for each rectangle, and must clear it in the same way.
  std::vector<Points> lists{{{1, 1}}};
  EXPECT_TRUE(qvGoodFeaturesToTrack(flat.get(), lists, 10, {QvRect{4, 4, 20, 20}}, 0.01f, 3, nullptr, nullptr,
                                    nullptr, true));
  EXPECT_TRUE(lists[0].empty());
}

// Two corners three pixels apart: (4, 8) stronger than (7, 8).
TEST(GoodFeatures, MinimumDistanceAndCount) {
  cv::Mat pixels(16, 16, CV_8UC1, cv::Scalar(0));
  // The two dots in row 8 are equally bright. The dimmer one below them lies nearer the right-hand
  // dot and breaks the symmetry, so that their responses differ; it does not become a candidate
  // itself.
  pixels.at<unsigned char>(8, 4) = 150;
  pixels.at<unsigned char>(8, 7) = 150;
  pixels.at<unsigned char>(10, 6) = 100;
  QvImagePtr image = Grey(pixels);
  QvImagePtr response = Map(image.get()), dilated = Map(image.get());
  std::vector<unsigned char> buffer(4096);
  Points corners;
  ASSERT_TRUE(qvGoodFeaturesToTrack(image.get(), corners, 10, 0.01f, 3, nullptr, response.get(), dilated.get(),
                                    buffer.data(), false));
  const auto candidates = CandidatesOf(response.get(), dilated.get());
  // These checks establish what the cases below rest on: just two candidates, with (4, 8) the
  // stronger. If either failed, the expected lists would mean nothing.
  ASSERT_EQ(candidates.size(), 2u);
  ASSERT_TRUE(Same({candidates[0].first, candidates[1].first}, {{4, 8}, {7, 8}}));
  ASSERT_GT(candidates[0].second, candidates[1].second);

  const struct {
    int count;
    float distance;
    Points expected;
  } cases[] = {
      {10, 3.0f, {{4, 8}, {7, 8}}},  // 9 is not below round(9)
      {10, 3.1f, {{4, 8}}},          // 9 is below round(9.61) = 10
      {10, 0.0f, {{4, 8}, {7, 8}}},
      {1, 0.0f, {{4, 8}}},
  };
  // Corners are taken strongest first, so it is (7, 8) that gives way when the distance is too
  // large. Distance 0 turns spacing off, and the last case is then cut by the count alone.
  for (const auto& c : cases) {
    ASSERT_TRUE(qvGoodFeaturesToTrack(image.get(), corners, c.count, 0.01f, c.distance, nullptr, nullptr, nullptr,
                                      nullptr, false));
    EXPECT_TRUE(Same(corners, c.expected)) << c.count << " " << c.distance << ": " << Print(corners);
  }
}

// A checkerboard of 2 x 2 cells gives runs of equal responses, each pixel of
// which is a candidate.
TEST(GoodFeatures, PlateauIsThinnedByTheDistance) {
  cv::Mat pixels(24, 24, CV_8UC1);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) pixels.at<unsigned char>(y, x) = ((x / 2 + y / 2) % 2) ? 200 : 0;
  QvImagePtr image = Grey(pixels);
  QvImagePtr response = Map(image.get()), dilated = Map(image.get());
  Points all;
  // With distance 0 and a count far above the 24 x 24 = 576 pixels, nothing can be cut, so the
  // call must return as many corners as the maps have candidates.
  ASSERT_TRUE(qvGoodFeaturesToTrack(image.get(), all, 100000, 0.01f, 0, nullptr, response.get(), dilated.get(),
                                    nullptr, false));
  const auto candidates = CandidatesOf(response.get(), dilated.get());
  EXPECT_EQ(all.size(), candidates.size());
  // Candidates come in row order, so two that touch within a row are consecutive entries. At least
  // one such pair must exist, or the thinning below would not be tried on a plateau.
  bool neighbours = false;
  for (size_t i = 1; i < candidates.size(); ++i)
    neighbours |= candidates[i].first.y == candidates[i - 1].first.y &&
                  candidates[i].first.x == candidates[i - 1].first.x + 1;
  ASSERT_TRUE(neighbours);

  Points thinned;
  ASSERT_TRUE(qvGoodFeaturesToTrack(image.get(), thinned, 100000, 0.01f, 5, nullptr, nullptr, nullptr, nullptr,
                                    false));
  // Squared distances stay in integers, so the limit of 5 is compared exactly, as 25.
  const auto d2 = [](QvPoint a, QvPoint b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); };
  ASSERT_FALSE(thinned.empty());
  EXPECT_LT(thinned.size(), all.size());
  // Checks both halves of the rule: no two corners taken are closer than 5, and, in the loop after
  // this one, no candidate was dropped without a taken corner nearby to account for it.
  for (size_t i = 0; i < thinned.size(); ++i)
    for (size_t j = 0; j < i; ++j) EXPECT_GE(d2(thinned[i], thinned[j]), 25);
  // Every candidate left out is too close to one that was taken.
  for (const auto& [p, r] : candidates)
    EXPECT_TRUE(std::any_of(thinned.begin(), thinned.end(), [&, &p = p](QvPoint q) { return d2(p, q) < 25; }));
}

TEST(GoodFeatures, Refusals) {
  QvImagePtr image = Grey(Dots(20, 20, {{{5, 5}, 255}, {{14, 12}, 200}}));
  // The list starts with a point that is no corner of the image, so any write to it before a
  // refusal would show.
  const Points before{{1, 2}};
  Points corners = before;
  // Columns 10 to 20 are asked for and the last one is 19, so the rectangle is over by a single
  // column.
  const QvRect pastTheEdge{10, 0, 11, 20};
  EXPECT_FALSE(
      qvGoodFeaturesToTrack(image.get(), corners, 10, 0.01f, 1, &pastTheEdge, nullptr, nullptr, nullptr, false));
  EXPECT_TRUE(Same(corners, before));
  EXPECT_FALSE(qvGoodFeaturesToTrack(image.get(), corners, 0, 0.01f, 1, nullptr, nullptr, nullptr, nullptr, false));
  EXPECT_FALSE(qvGoodFeaturesToTrack(nullptr, corners, 10, 0.01f, 1, nullptr, nullptr, nullptr, nullptr, false));
  // Each map is wrong in one respect only: `bytes` has the right size but 8-bit depth, `small` the
  // right depth but one column too few.
  QvImagePtr bytes(qvCreateImage(qvGetSize(image.get()), 8, 1)), small(qvCreateImage(QvSize{19, 20}, 32, 1));
  EXPECT_FALSE(
      qvGoodFeaturesToTrack(image.get(), corners, 10, 0.01f, 1, nullptr, bytes.get(), nullptr, nullptr, false));
  EXPECT_FALSE(
      qvGoodFeaturesToTrack(image.get(), corners, 10, 0.01f, 1, nullptr, nullptr, small.get(), nullptr, false));
  QvImagePtr colour(qvCreateImage(QvSize{20, 20}, 8, 3));
  EXPECT_FALSE(qvGoodFeaturesToTrack(colour.get(), corners, 10, 0.01f, 1, nullptr, nullptr, nullptr, nullptr, false));
  EXPECT_TRUE(Same(corners, before));

  // The rectangle form searches the whole image for such a rectangle.
  std::vector<Points> lists{before}, whole{{}};
  ASSERT_TRUE(qvGoodFeaturesToTrack(image.get(), lists, 10, {pastTheEdge}, 0.01f, 1, nullptr, nullptr, nullptr,
                                    false));
  ASSERT_TRUE(qvGoodFeaturesToTrack(image.get(), whole, 10, {QvRect{0, 0, 20, 20}}, 0.01f, 1, nullptr, nullptr,
                                    nullptr, false));
  // Both dots are found although (5, 5) lies outside the rectangle asked for, which shows that the
  // whole image was searched.
  EXPECT_EQ(lists[0].size(), 2u);
  EXPECT_TRUE(Same(lists[0], whole[0]));
  lists = {before};
  // Two rectangles but one list: the counts must agree, and the refusal leaves the list as it was.
  EXPECT_FALSE(qvGoodFeaturesToTrack(image.get(), lists, 10, {QvRect{0, 0, 5, 5}, QvRect{5, 5, 5, 5}}, 0.01f, 1,
                                     nullptr, nullptr, nullptr, false));
  EXPECT_TRUE(Same(lists[0], before));

  // Too small for the 3 x 3 maximum: refused after the lists are emptied.
  QvImagePtr tiny = Grey(cv::Mat(2, 2, CV_8UC1, cv::Scalar(9)));
  EXPECT_FALSE(qvGoodFeaturesToTrack(tiny.get(), corners, 10, 0.01f, 1, nullptr, nullptr, nullptr, nullptr, false));
  EXPECT_TRUE(corners.empty());
  lists = {before};
  EXPECT_FALSE(qvGoodFeaturesToTrack(tiny.get(), lists, 10, {QvRect{0, 0, 2, 2}}, 0.01f, 1, nullptr, nullptr,
                                     nullptr, false));
  EXPECT_TRUE(lists[0].empty());
}

// 120 x 120, centre columns and rows 40 to 80: ten central dots and twenty
// outer ones of distinct strengths.
TEST(GoodFeatures, RectangleFormTakesHalfTheCentreFirst) {
  std::vector<std::pair<QvPoint, int>> dots;
  std::vector<QvPoint> central;
  int value = 255;
  for (int i = 0; i < 30; ++i, value -= 5) {
    // Central and outer strengths interleave: every third dot is central.
    QvPoint p;
    // `i` = 1, 4, ... 28 gives the ten central dots, at columns 44 to 76 in rows 48 and 64.
    // Brightness falls by 5 per dot, from 255 to 110, so no two are alike.
    if (i % 3 == 1 && central.size() < 10) {
      const int k = int(central.size());
      p = QvPoint{44 + 8 * (k % 5), 48 + 16 * (k / 5)};
      central.push_back(p);
    } else {
      // Subtracting the central dots placed so far numbers the outer ones 0 to 19 without gaps.
      // They fill rows 12 and 104, both outside the central band.
      const int k = i - int(central.size());
      p = QvPoint{10 + 10 * (k % 10), k < 10 ? 12 : 104};
    }
    dots.push_back({p, value});
  }
  ASSERT_EQ(central.size(), 10u);
  QvImagePtr image = Grey(Dots(120, 120, dots));
  QvImagePtr response = Map(image.get()), dilated = Map(image.get());
  std::vector<Points> lists(1);
  ASSERT_TRUE(qvGoodFeaturesToTrack(image.get(), lists, 100, {QvRect{0, 0, 120, 120}}, 0.01f, 0, response.get(),
                                    dilated.get(), nullptr, false));

  auto candidates = CandidatesOf(response.get(), dilated.get());
  ASSERT_EQ(candidates.size(), 30u);
  const auto stronger = [](const auto& a, const auto& b) { return a.second > b.second; };
  std::sort(candidates.begin(), candidates.end(), stronger);
  // Equal responses would leave the sorted order open, and with it the expected list, so strict
  // descent is required first.
  for (size_t i = 1; i < candidates.size(); ++i) ASSERT_GT(candidates[i - 1].second, candidates[i].second);
  const auto isCentral = [&](QvPoint p) {
    return std::any_of(central.begin(), central.end(), [&](QvPoint c) { return c.x == p.x && c.y == p.y; });
  };
  Points expected, rest;
  // Walking from strongest to weakest, the first five central points, half of the ten, go to the
  // front. The other five get no further preference and fall among the outer points by strength.
  for (const auto& [p, r] : candidates) (isCentral(p) && expected.size() < 5 ? expected : rest).push_back(p);
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_TRUE(Same(lists[0], expected)) << Print(lists[0]);

  // With a count of 3 only central points make it.
  ASSERT_TRUE(qvGoodFeaturesToTrack(image.get(), lists, 3, {QvRect{0, 0, 120, 120}}, 0.01f, 0, nullptr, nullptr,
                                    nullptr, false));
  EXPECT_TRUE(Same(lists[0], Points(expected.begin(), expected.begin() + 3)));

  // A single central dot, the weakest of all, still comes first.
  QvImagePtr one = Grey(Dots(120, 120, {{{60, 60}, 120}, {{10, 10}, 255}, {{100, 20}, 250}, {{20, 100}, 245}}));
  // Half of one must not round down to none: a lone central point still takes the first place.
  ASSERT_TRUE(qvGoodFeaturesToTrack(one.get(), lists, 100, {QvRect{0, 0, 120, 120}}, 0.01f, 0, nullptr, nullptr,
                                    nullptr, false));
  EXPECT_TRUE(Same(lists[0], {{60, 60}, {10, 10}, {100, 20}, {20, 100}})) << Print(lists[0]);
}

TEST(GoodFeatures, WideningStopsAtThreeOrAtTheImage) {
  // Reached at steps 5, 7 and 17 around the region; the fourth is not needed.
  QvImagePtr image =
      Grey(Dots(120, 120, {{{58, 52}, 200}, {{45, 60}, 210}, {{70, 70}, 220}, {{110, 110}, 255}}));
  // The region covers columns and rows 50 to 53, so (58, 52) is 58 - 53 = 5 steps away, (45, 60)
  // is 7 and (70, 70) is 17. The dot at (110, 110) is the brightest, and would head the list if
  // the search went on that far.
  const QvRect blank{50, 50, 4, 4};
  Points corners;
  // Without widening, an empty region is a success with no corners.
  ASSERT_TRUE(qvGoodFeaturesToTrack(image.get(), corners, 10, 0.01f, 0, &blank, nullptr, nullptr, nullptr, false));
  EXPECT_TRUE(corners.empty());
  ASSERT_TRUE(qvGoodFeaturesToTrack(image.get(), corners, 10, 0.01f, 0, &blank, nullptr, nullptr, nullptr, true));
  // The order is by strength, 220, 210, 200, and not the order in which the rings reached the
  // dots.
  EXPECT_TRUE(Same(corners, {{70, 70}, {45, 60}, {58, 52}})) << Print(corners);

  std::vector<Points> lists(1);
  ASSERT_TRUE(qvGoodFeaturesToTrack(image.get(), lists, 10, {blank}, 0.01f, 0, nullptr, nullptr, nullptr, true));
  EXPECT_TRUE(Same(lists[0], {{70, 70}, {45, 60}, {58, 52}})) << Print(lists[0]);

  // Fewer than three in the whole image: the rings run out at its edges.
  QvImagePtr sparse = Grey(Dots(40, 30, {{{35, 25}, 200}}));
  // The region touches the top and left edges from the start. The bottom edge is reached after 29
  // - 2 = 27 steps, but the dot needs 35 - 2 = 33, so the rings must keep growing to the right
  // after that.
  const QvRect corner{0, 0, 3, 3};
  ASSERT_TRUE(qvGoodFeaturesToTrack(sparse.get(), corners, 10, 0.01f, 0, &corner, nullptr, nullptr, nullptr, true));
  EXPECT_TRUE(Same(corners, {{35, 25}}));
  lists = {{}};
  ASSERT_TRUE(qvGoodFeaturesToTrack(sparse.get(), lists, 10, {corner}, 0.01f, 0, nullptr, nullptr, nullptr, true));
  EXPECT_TRUE(Same(lists[0], {{35, 25}}));
}

// The ring's top strip ends at row 1: a dot in row 0 above a region near the
// top is never reached by widening (the search goes on to the far dot),
// while one in row 1 is.
TEST(GoodFeatures, WideningTopStripStopsBeforeRowZero) {
  // The region covers rows 4 to 6, so the dot is four steps above it in row 0 and three in row 1.
  // The far dot takes 30 - 12 = 18 steps.
  const QvRect region{10, 4, 3, 3};
  const struct {
    int dotRow;
    Points expected;
  } cases[] = {{0, {{30, 20}}}, {1, {{11, 1}, {30, 20}}}};
  for (const auto& c : cases) {
    // The near dot is the brighter one, so its absence from the first case is down to where the
    // strip ends and not to weakness.
    QvImagePtr image = Grey(Dots(40, 30, {{{11, c.dotRow}, 255}, {{30, 20}, 200}}));
    Points corners;
    ASSERT_TRUE(qvGoodFeaturesToTrack(image.get(), corners, 10, 0.01f, 0, &region, nullptr, nullptr, nullptr, true));
    EXPECT_TRUE(Same(corners, c.expected)) << "dot in row " << c.dotRow << ": " << Print(corners);
    std::vector<Points> lists(1);
    ASSERT_TRUE(qvGoodFeaturesToTrack(image.get(), lists, 10, {region}, 0.01f, 0, nullptr, nullptr, nullptr, true));
    EXPECT_TRUE(Same(lists[0], c.expected)) << "dot in row " << c.dotRow << ": " << Print(lists[0]);
  }
}

TEST(GoodFeatures, AgreesWithOpenCvOnAPhoto) {
  QvImagePtr photo(qvLoadImageByCGImage("/usr/share/backgrounds/mate/nature/GreenMeadow.jpg", 0));
  // Stops the test here if the photo cannot be loaded, since the next line dereferences it.
  ASSERT_TRUE(photo);
  // The matrix wraps the photo's own pixels, stride included, without copying, so both pickers see
  // the same bytes and `photo` must outlive `grey`.
  const cv::Mat grey(photo->height, photo->width, CV_8UC1, photo->imageData, size_t(photo->rowStride));
  const int count = 800;
  const float quality = 0.01f, distance = 10;
  std::vector<cv::Point2f> reference;
  cv::goodFeaturesToTrack(grey, reference, count, quality, distance);
  Points corners;
  ASSERT_TRUE(qvGoodFeaturesToTrack(photo.get(), corners, count, quality, distance, nullptr, nullptr, nullptr,
                                    nullptr, false));
  std::set<std::pair<int, int>> theirs;
  // OpenCV reports whole pixel positions as floats here, so the conversion loses nothing. A set
  // ignores the order in which the two list their corners.
  for (const cv::Point2f& p : reference) theirs.insert({int(p.x), int(p.y)});
  size_t shared = 0;
  for (const QvPoint& p : corners) shared += theirs.count({p.x, p.y});
  // Guards against an agreement that means little because hardly any corners were found.
  ASSERT_GT(reference.size(), 100u);
  // Measured against the longer list, so surplus corners count against the result as much as
  // missing ones: with 800 on each side, 760 must be shared.
  EXPECT_GE(double(shared), 0.95 * double(std::max(reference.size(), corners.size())))
      << shared << " of " << corners.size() << " and " << reference.size();
}

}  // namespace
