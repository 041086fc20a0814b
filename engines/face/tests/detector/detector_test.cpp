// The face engine's detector: where it reads its cascade, what its form of
// the library changes (poses of the turned copies' cascade, the calling
// thread, the trunk's exits, the scale limit, the debug walk), the grouping
// and merge steps it reads, wrong input, and the stand-in on the portrait.
#include <gtest/gtest.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../TempFolder.h"
#include "DetectorEntries.h"
#include "engutil/face/BoostFaceDetectorSteps.h"
#include "face/detector/FaceDetector.h"

namespace {

using namespace face;
namespace eu = engutil;

eu::QvImagePtr ToTq(const cv::Mat& m) {
  eu::QvImagePtr image(TqCreateImage(TqSize{m.cols, m.rows}, 8, m.channels()));
  for (int y = 0; y < m.rows; ++y)
    memcpy(image.get()->imageData + int64_t{y} * image.get()->rowStride, m.ptr(y),
           size_t(m.cols) * m.channels());
  return image;
}

// Grey noise about 128 (deviation 20): every window has some contrast.
cv::Mat Noise(int width, int height) {
  cv::Mat m(height, width, CV_8UC1);
  std::mt19937 rng(3);
  std::normal_distribution<double> n(128.0, 20.0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) m.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(n(rng));
  return m;
}

eu::QvRect Box(int x, int y, int w, int h) { return eu::QvRect{x, y, w, h}; }

BoostFace Face(eu::QvRect r, int neighbors, int pose) {
  BoostFace f;
  f.rect = r;
  f.nNeighbors = neighbors;
  f.nPose = pose;
  return f;
}

// The faces' boxes, support and poses are those expected, in order.
void ExpectFaces(const std::vector<BoostFace>& faces, const std::vector<BoostFace>& expected,
                 const char* name) {
  ASSERT_EQ(faces.size(), expected.size()) << name;
  for (size_t k = 0; k < faces.size(); ++k) {
    const eu::QvRect &r = faces[k].rect, &e = expected[k].rect;
    EXPECT_TRUE(r.x == e.x && r.y == e.y && r.width == e.width && r.height == e.height)
        << name << " face " << k << ": " << r.x << ',' << r.y << ',' << r.width << ','
        << r.height;
    EXPECT_EQ(faces[k].nNeighbors, expected[k].nNeighbors) << name << " face " << k;
    EXPECT_EQ(faces[k].nPose, expected[k].nPose) << name << " face " << k;
  }
}

// `count` raw detections of one box and pose.
void AddRaw(std::vector<BoostFace>& raw, eu::QvRect r, int pose, int count) {
  for (int k = 0; k < count; ++k) raw.push_back(Face(r, 1, pose));
}

int ProcessThreads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

bool Overlaps(const eu::QvRect& a, const cv::Rect& b) {
  return (cv::Rect(a.x, a.y, a.width, a.height) & b).area() > 0;
}

TEST(FaceDetectorCascadePath, IsTheFileBesideTheModule) {
  const std::string deep(1023, 'a');
  const std::string tooLong(1024, 'a');
  const struct {
    const char* module;
    std::string path;
  } cases[] = {
      {"/opt/app/Kernel/Selvan.so", "/opt/app/Kernel//Selvan.cade"},
      {"C:\\app\\Selvan.so", "C:\\app\\/Selvan.cade"},
      {"/a/b\\c.so", "/a/b\\/Selvan.cade"},      // the later separator
      {"/a\\b/c.so", "/a\\b//Selvan.cade"},
      {"Selvan.so", "/Selvan.cade"},             // no separator: no folder
      {"", "/Selvan.cade"},
      {nullptr, ""},
      {deep.c_str(), "/Selvan.cade"},            // 1023 characters still read
      {tooLong.c_str(), ""},                     // 1024 or more: nothing
  };
  for (const auto& c : cases)
    EXPECT_EQ(CascadePathBeside(c.module), c.path) << (c.module ? c.module : "null");

  // This program holds the detector: its own folder, named as the loader
  // names the program.
  const std::string path = ModuleCascadePath();
  const std::string tail = "//Selvan.cade";
  ASSERT_GT(path.size(), tail.size());
  EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
  const std::filesystem::path folder = path.substr(0, path.size() - tail.size());
  EXPECT_EQ(std::filesystem::canonical(folder),
            std::filesystem::canonical("/proc/self/exe").parent_path());
}

class FaceDetectorTest : public TempFolderTest {
 protected:
  std::string Path(const char* name) const { return folder_ + "/" + name; }
};

TEST_F(FaceDetectorTest, FormLoadsPosesOneToThreeForTheTurnedCopiesAndStartsNoThread) {
  const std::string tree = Path("tree.cade");
  ASSERT_TRUE(detector_entry::WritePoseTreeStandIn(tree));
  const int before = ProcessThreads();
  BoostFaceDetector d(tree);
  EXPECT_EQ(ProcessThreads(), before) << "no worker of its own";
  EXPECT_EQ(d.Detector().m_nThreadCount, 1);
  ASSERT_TRUE(d.HasCascade());
  // Node 1 leads to poses 0 and 1, node 3 to poses 3 and 4, node 2 to pose
  // 2: the turned copies' cascade keeps one branch of each side node and
  // the stages of poses 0 and 4 stay in place, unreached.
  const eu::CascadeClassifier& all = d.Detector().m_uprightCascade;
  const eu::CascadeClassifier& near = d.Detector().m_rotatedCascade;
  ASSERT_EQ(near.m_nStageCount, all.m_nStageCount);
  EXPECT_EQ(all.m_pStages[0].nSubspaceCount, 3);
  EXPECT_EQ(near.m_pStages[0].nSubspaceCount, 3);
  EXPECT_EQ(all.m_pStages[1].nSubspaceCount, 2);
  EXPECT_EQ(near.m_pStages[1].nSubspaceCount, 1);
  EXPECT_EQ(near.m_pStages[3].nSubspaceCount, 1);
  for (int i = 4; i < near.m_nStageCount; ++i) EXPECT_GT(near.m_pStages[i].nWeakCount, 0) << i;

  // The upright pose-2 minimum is 4, the turned copies' table as loaded.
  BoostParameter p{};
  d.GetBoostParameter(p, eu::kOrientationUpright, 2);
  EXPECT_EQ(p.nMinFaceSize, 20);
  EXPECT_EQ(p.nMinNeighbors, 4);
  EXPECT_EQ(p.fScaleStep, 1.1f);
  d.GetBoostParameter(p, eu::kOrientationPlus, 1);
  EXPECT_EQ(p.nMinFaceSize, 36);
  EXPECT_EQ(p.nMinNeighbors, 5);
  EXPECT_EQ(p.fScaleStep, 1.21f);
  int32_t w = 0, h = 0;
  d.GetSampleSize(w, h, eu::kOrientationMinus);
  EXPECT_EQ(w, 24);
  EXPECT_EQ(h, 24);
}

// A window evaluated by the engine's form of the cascade on noise.
struct WindowAnswer {
  int32_t hits, depth, pose;
  int32_t flags[5];
};

class FaceDetectorWindowTest : public FaceDetectorTest {
 protected:
  WindowAnswer Evaluate(const std::string& cascadePath, const cv::Mat& picture) {
    BoostFaceDetector d(cascadePath);
    eu::QvImagePtr image = ToTq(picture);
    EXPECT_EQ(d.Detector().ComputeSumImages(image.get()), 1);
    eu::CascadeClassifierShell shell;
    EXPECT_TRUE(shell.AttachCascade(&d.Detector().m_uprightCascade));
    shell.Update(d.Detector().m_sum, d.Detector().m_sqsum, d.Detector().m_tiltedSum, 1.0);
    WindowAnswer a{-1, -1, -1, {9, 9, 9, 9, 9}};
    a.hits = shell.Evaluate(a.flags, a.depth, a.pose, 4, 4);
    return a;
  }
};

TEST_F(FaceDetectorWindowTest, TrunkExitsAreNoFaceEqualDepthsGiveTheLowerPoseBinCountsMayDiffer) {
  const std::string nine = Path("nine.cade"), ten = Path("ten.cade"), fork = Path("fork.cade");
  ASSERT_TRUE(detector_entry::WriteChain(nine, 9, 4));
  ASSERT_TRUE(detector_entry::WriteChain(ten, 10, 4));
  ASSERT_TRUE(detector_entry::WriteTwoPoseFork(fork));
  const cv::Mat noise = Noise(40, 40);

  WindowAnswer a = Evaluate(nine, noise);  // its exit on stage 8
  EXPECT_EQ(a.hits, 0);
  EXPECT_EQ(a.depth, 0);
  EXPECT_EQ(a.pose, 0);
  EXPECT_EQ(a.flags[4], 0);

  a = Evaluate(ten, noise);
  EXPECT_EQ(a.hits, 1);
  EXPECT_EQ(a.depth, 1);
  EXPECT_EQ(a.pose, 4);
  EXPECT_EQ(a.flags[4], 1);

  a = Evaluate(fork, noise);
  EXPECT_EQ(a.hits, 2);
  EXPECT_EQ(a.depth, 1);
  EXPECT_EQ(a.pose, 1) << "poses 1 and 3 both one deep";
  EXPECT_EQ(a.flags[1], 1);
  EXPECT_EQ(a.flags[3], 1);

  // Weak classifiers of two and three bins in one stage are read.
  const std::string mixed = Path("mixed.cade");
  ASSERT_TRUE(detector_entry::WriteMixedBinChain(mixed, 10));
  EXPECT_TRUE(BoostFaceDetector(mixed).HasCascade());
  a = Evaluate(mixed, noise);
  EXPECT_EQ(a.hits, 1);
  EXPECT_EQ(a.flags[2], 1);

  a = Evaluate(fork, cv::Mat(40, 40, CV_8UC1, cv::Scalar(90)));  // flat
  EXPECT_EQ(a.hits, 0);
  EXPECT_EQ(a.depth, 0);
  EXPECT_EQ(a.pose, 2);
}

TEST_F(FaceDetectorWindowTest, DebugWalkListsEveryPoseFromTheRootToItsExit) {
  const std::string fork = Path("fork.cade");
  ASSERT_TRUE(detector_entry::WriteTwoPoseFork(fork));
  BoostFaceDetector d(fork);
  eu::QvImagePtr image = ToTq(Noise(40, 40));
  ASSERT_EQ(d.Detector().ComputeSumImages(image.get()), 1);

  int32_t hits[5] = {9, 9, 9, 9, 9}, length = -1, pose = -1;
  ASSERT_EQ(d.DetectSampleForDebug(hits, length, pose, 4, 4, 1.0), 1);
  const int32_t expectedHits[5] = {0, 1, 0, 1, 0};
  for (int p = 0; p < 5; ++p) EXPECT_EQ(hits[p], expectedHits[p]) << p;
  // Nine trunk branches and the exit's own entry; pose 1 the first of the
  // two longest.
  EXPECT_EQ(length, 10);
  EXPECT_EQ(pose, 1);
  int32_t n = -1;
  EXPECT_EQ(d.GetCascadeLength(n, 3), 1);
  EXPECT_EQ(n, 10);
  EXPECT_EQ(d.GetCascadeLength(n, 0), 0);
  EXPECT_EQ(n, 0);
  float scores[10], thresholds[10];
  ASSERT_EQ(d.GetPoseDebugInfo(scores, thresholds, 1), 1);
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(scores[k], 0.0f) << k;  // the weak classifiers add nothing
    EXPECT_EQ(thresholds[k], -1.0f) << k;
  }
  EXPECT_EQ(d.GetPoseDebugInfo(scores, nullptr, 1), 0);

  // The chains replace the lists given: seven become five.
  eu::CascadeClassifierShell shell;
  ASSERT_TRUE(shell.AttachCascade(&d.Detector().m_uprightCascade));
  shell.Update(d.Detector().m_sum, d.Detector().m_sqsum, d.Detector().m_tiltedSum, 1.0);
  eu::PoseDebugLists lists(7);
  ASSERT_TRUE(shell.EvaluateNoStop(lists, 4, 4));
  ASSERT_EQ(lists.size(), 5u);
  EXPECT_EQ(lists[1].size(), 10u);
  EXPECT_EQ(lists[3].size(), 10u);
  EXPECT_TRUE(lists[2].empty());

  // A flat window is rejected before any stage: nothing listed.
  eu::QvImagePtr flat = ToTq(cv::Mat(40, 40, CV_8UC1, cv::Scalar(90)));
  ASSERT_EQ(d.Detector().ComputeSumImages(flat.get()), 1);
  ASSERT_EQ(d.DetectSampleForDebug(hits, length, pose, 4, 4, 1.0), 1);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(hits[1], 0);
  EXPECT_EQ(d.GetCascadeLength(n, 1), 0);
}

TEST_F(FaceDetectorTest, ScalesStartAtTheMinimumAndStayTenPixelsInside) {
  const std::string chain = Path("chain16.cade");
  ASSERT_TRUE(detector_entry::WriteChain(chain, 10, 2, 16));
  BoostFaceDetector d(chain);
  ASSERT_TRUE(d.Detector().BuildScaleList(16, eu::QvSize{200, 150}, eu::kOrientationUpright));
  const std::vector<double>& scales = d.Detector().m_scales;
  ASSERT_FALSE(scales.empty());
  // 16 x 1.1 and 16 x 1.21 round below 20.
  EXPECT_NEAR(scales[0], 1.331, 1e-5);
  EXPECT_EQ(std::lround(16 * scales[0]), 21);
  EXPECT_LT(16 * scales.back(), 140.0);
  EXPECT_GE(16 * scales.back() * double{1.1f}, 140.0);

  // 30 - 10 leaves no window of 20: success without a face.
  const std::string chain20 = Path("chain20.cade");
  ASSERT_TRUE(detector_entry::WriteChain(chain20, 10, 2));
  BoostFaceDetector small(chain20);
  eu::QvImagePtr image = ToTq(Noise(30, 30));
  std::vector<BoostFace> faces;
  EXPECT_NE(small.DetectGreyImage(faces, image.get()), 0);
  EXPECT_TRUE(faces.empty());
  ASSERT_TRUE(small.Detector().BuildScaleList(20, eu::QvSize{30, 30}, eu::kOrientationUpright));
  EXPECT_TRUE(small.Detector().m_scales.empty());
}

TEST(FaceDetectorRounding, HalvesGoAwayFromZero) {
  EXPECT_EQ(eu::facedetect::ScanGridOf(19, 1.5, eu::QvSize{100, 100}, nullptr).side, 29);
  EXPECT_EQ(eu::facedetect::Offset(5, 2.5f), 13);
  EXPECT_EQ(eu::facedetect::Offset(3, 2.5f), 8);
}

TEST_F(FaceDetectorTest, RefusesWrongImagesAndFindsNothingWithoutACascade) {
  BoostFaceDetector none(Path("missing.cade"));
  EXPECT_FALSE(none.HasCascade());
  eu::QvImagePtr grey = ToTq(Noise(64, 64));
  eu::QvImagePtr colour = ToTq(cv::Mat(64, 64, CV_8UC3, cv::Scalar(10, 120, 200)));
  const std::vector<BoostFace> given{Face(Box(1, 2, 30, 30), 3, 2)};
  std::vector<BoostFace> faces = given;
  EXPECT_EQ(none.DetectGreyImage(faces, colour.get()), 0);
  EXPECT_EQ(none.DetectColorImage(faces, grey.get()), 0);
  EXPECT_EQ(none.DetectGreyImage(faces, nullptr), 0);
  EXPECT_EQ(none.DetectColorImage(faces, nullptr), 0);
  ASSERT_EQ(faces.size(), 1u) << "a refused image leaves the list";

  // Without a cascade every detection succeeds with no face of its own; the
  // list given still goes through the final merge.
  faces = {Face(Box(0, 0, 40, 40), 4, 2), Face(Box(0, 0, 40, 40), 12, 2)};
  EXPECT_NE(none.DetectGreyImage(faces, grey.get()), 0);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].nNeighbors, 16);
  faces.clear();
  EXPECT_NE(none.DetectColorImage(faces, colour.get()), 0);
  EXPECT_TRUE(faces.empty());

  // A short file is refused whole: no cascade rather than one of zeros.
  const std::string cut = Path("cut.cade");
  ASSERT_TRUE(detector_entry::WriteTruncatedStandIn(cut, 4000));
  BoostFaceDetector truncated(cut);
  EXPECT_FALSE(truncated.HasCascade());
  EXPECT_NE(truncated.DetectGreyImage(faces, grey.get()), 0);
  EXPECT_TRUE(faces.empty());
}

// Raw detections of the upright pass into faces, with the engine's table
// (minimum neighbours: poses 0 and 4 nine, 1 to 3 four).
TEST(FaceDetectorGrouping, GroupsFiltersAndSuppressesByTheEnginesMinimums) {
  struct Group {
    eu::QvRect box;
    int pose, count;
  };
  const eu::QvRect a = Box(0, 0, 100, 100);
  const struct {
    const char* name;
    std::vector<Group> raw;
    std::vector<BoostFace> faces;
  } cases[] = {
      {"identical boxes: one face at the minimum", {{a, 2, 4}}, {Face(a, 4, 2)}},
      {"one short of the minimum", {{a, 2, 3}}, {}},
      {"pose 1 never joins pose 2", {{a, 1, 4}, {a, 2, 4}}, {Face(a, 8, 2)}},
      {"5 beside 20 (25 %) dropped", {{Box(0, 0, 40, 40), 2, 5}, {a, 2, 20}}, {Face(a, 20, 2)}},
      {"7 beside 20 (35 %) kept",
       {{Box(0, 0, 40, 40), 2, 7}, {a, 2, 20}},
       {Face(Box(0, 0, 40, 40), 7, 2), Face(a, 20, 2)}},
      {"pose 1 covered 30 % by a frontal group adds to it",
       {{a, 1, 5}, {Box(70, 0, 100, 100), 2, 5}},
       {Face(Box(70, 0, 100, 100), 10, 2)}},
      {"covered 25 % it stays",
       {{a, 1, 5}, {Box(75, 0, 100, 100), 2, 5}},
       {Face(a, 5, 1), Face(Box(75, 0, 100, 100), 5, 2)}},
      {"poses 0 and 4 leave each other",
       {{a, 0, 9}, {a, 4, 9}},
       {Face(a, 9, 0), Face(a, 9, 4)}},
  };
  BoostFaceDetector d(std::string{});
  for (const auto& c : cases) {
    std::vector<BoostFace> raw, faces;
    for (const Group& g : c.raw) AddRaw(raw, g.box, g.pose, g.count);
    d.Detector().RefineDetectResult(raw, faces, eu::kOrientationUpright, true);
    ExpectFaces(faces, c.faces, c.name);
  }

  // The debug form reports every component, single windows included: a
  // box wholly inside another covering 55 % of it joins it, two boxes
  // covering 55 % of each other do not.
  std::vector<BoostFace> raw{Face(a, 1, 2), Face(Box(0, 0, 55, 100), 1, 2),
                             Face(Box(300, 0, 100, 100), 1, 2), Face(Box(345, 0, 100, 100), 1, 2)};
  std::vector<BoostFace> faces;
  d.Detector().RefineDetectResultDebugMode(raw, faces, eu::kOrientationPlus);
  ASSERT_EQ(faces.size(), 3u);
  EXPECT_EQ(faces[0].nNeighbors, 2);
  EXPECT_EQ(faces[1].nNeighbors, 1);
  EXPECT_EQ(faces[2].nNeighbors, 1);
  EXPECT_EQ(faces[2].nOrientation, eu::kOrientationPlus);
}

TEST(FaceDetectorMerge, CombinesTurnedFacesAndMergesTheList) {
  BoostFaceDetector d(std::string{});
  // A turned face over an upright one by more than 30 % of its own area goes.
  for (const auto& [x, kept] : {std::pair{69, false}, std::pair{70, true}}) {
    std::vector<BoostFace> faces{Face(Box(0, 0, 100, 100), 5, 2)};
    BoostFace turned = Face(Box(x, 0, 100, 100), 5, 2);
    turned.nOrientation = eu::kOrientationMinus;
    d.Detector().CombineRotatedFacesIntoFaces(faces, {turned});
    EXPECT_EQ(faces.size(), kept ? 2u : 1u) << x;
  }

  const struct {
    const char* name;
    std::vector<BoostFace> in;
    std::vector<BoostFace> out;
  } cases[] = {
      {"same pose: the box weighted 4 : 12",
       {Face(Box(0, 0, 100, 100), 4, 2), Face(Box(8, 4, 100, 100), 12, 2)},
       {Face(Box(6, 3, 100, 100), 16, 2)}},
      {"other poses: the better supported face",
       {Face(Box(0, 0, 100, 100), 4, 1), Face(Box(8, 4, 100, 100), 12, 2)},
       {Face(Box(8, 4, 100, 100), 16, 2)}},
      {"inside another: dropped",
       {Face(Box(0, 0, 100, 100), 4, 2), Face(Box(10, 10, 30, 30), 9, 2)},
       {Face(Box(0, 0, 100, 100), 4, 2)}},
      // 60 % of a 100 x 100 face under one of 155 x 100, then 150 x 100.
      {"under a face 1.55 times larger: dropped",
       {Face(Box(0, 0, 100, 100), 4, 2), Face(Box(40, 0, 155, 100), 4, 2)},
       {Face(Box(40, 0, 155, 100), 4, 2)}},
      {"under a face 1.5 times larger: kept",
       {Face(Box(0, 0, 100, 100), 4, 2), Face(Box(40, 0, 150, 100), 4, 2)},
       {Face(Box(0, 0, 100, 100), 4, 2), Face(Box(40, 0, 150, 100), 4, 2)}},
  };
  for (const auto& c : cases) {
    std::vector<BoostFace> faces = c.in;
    d.Detector().FilterOutNonFaces(faces);
    ExpectFaces(faces, c.out, c.name);
  }
}

// The stand-in on the portrait, and OpenCV's own detector on it.
class FaceDetectorPortraitTest : public FaceDetectorTest {
 protected:
  void SetUp() override {
    FaceDetectorTest::SetUp();
    colour_ = cv::imread(VX_PORTRAIT, cv::IMREAD_COLOR);
    ASSERT_FALSE(colour_.empty()) << VX_PORTRAIT;
    cv::cvtColor(colour_, grey_, cv::COLOR_BGR2GRAY);
    cascade_ = Path("Selvan.cade");
    ASSERT_TRUE(detector_entry::WritePoseTreeStandIn(cascade_));
  }
  std::vector<cv::Rect> Theirs(const cv::Mat& grey) {
    cv::CascadeClassifier theirs(VX_OPENCV_FRONTAL_FACE);
    std::vector<cv::Rect> found;
    theirs.detectMultiScale(grey, found, 1.1, 3, 0, cv::Size(40, 40));
    return found;
  }
  cv::Mat colour_, grey_;
  std::string cascade_;
};

TEST_F(FaceDetectorPortraitTest, FindsTheFaceUprightAndTurnedAsTheWorkersFormDoes) {
  const std::vector<cv::Rect> theirs = Theirs(grey_);
  ASSERT_EQ(theirs.size(), 1u);
  BoostFaceDetector d(cascade_);
  eu::QvImagePtr image = ToTq(grey_);
  std::vector<BoostFace> faces;
  ASSERT_NE(d.DetectGreyImage(faces, image.get()), 0);
  int upright = 0;
  for (const BoostFace& f : faces)
    if (Overlaps(f.rect, theirs[0]) && f.nOrientation == eu::kOrientationUpright) ++upright;
  EXPECT_EQ(upright, 1);
  for (BoostOrientation o : {eu::kOrientationMinus, eu::kOrientationPlus}) {
    const TqImage* canvas = d.RotatedImage(o);
    ASSERT_NE(canvas, nullptr) << o;
    EXPECT_GT(canvas->width, grey_.cols);
    EXPECT_GT(canvas->height, grey_.rows);
  }
  EXPECT_EQ(d.RotatedImage(eu::kOrientationUpright), nullptr);

  // The same faces from the colour picture, and from the form with workers.
  eu::QvImagePtr bgr = ToTq(colour_);
  std::vector<BoostFace> fromColour;
  ASSERT_NE(d.DetectColorImage(fromColour, bgr.get()), 0);
  int fromColourUpright = 0;
  for (const BoostFace& f : fromColour)
    if (Overlaps(f.rect, theirs[0]) && f.nOrientation == eu::kOrientationUpright)
      ++fromColourUpright;
  EXPECT_EQ(fromColourUpright, 1);
  std::vector<detector_entry::Found> workers;
  ASSERT_TRUE(detector_entry::DetectWithWorkers(cascade_, grey_.data, grey_.cols, grey_.rows,
                                                workers));
  ASSERT_EQ(workers.size(), faces.size());
  for (size_t k = 0; k < faces.size(); ++k) {
    const BoostFace& f = faces[k];
    EXPECT_EQ(workers[k], (detector_entry::Found{f.rect.x, f.rect.y, f.rect.width, f.rect.height,
                                                 f.nNeighbors, f.nPose, f.nOrientation}))
        << k;
  }

  // Turned by 30 degrees the face is found on a canvas.
  const cv::Point2f centre(grey_.cols / 2.0f, grey_.rows / 2.0f);
  cv::Mat turned;
  cv::warpAffine(grey_, turned, cv::getRotationMatrix2D(centre, 30.0, 1.0), grey_.size(),
                 cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  const cv::Point2f c(theirs[0].x + theirs[0].width / 2.0f, theirs[0].y + theirs[0].height / 2.0f);
  const double t = 30.0 * CV_PI / 180.0;
  const float tx = centre.x + std::cos(t) * (c.x - centre.x) + std::sin(t) * (c.y - centre.y);
  const float ty = centre.y - std::sin(t) * (c.x - centre.x) + std::cos(t) * (c.y - centre.y);
  eu::QvImagePtr turnedImage = ToTq(turned);
  faces.clear();
  ASSERT_NE(d.DetectGreyImage(faces, turnedImage.get()), 0);
  int onCanvas = 0;
  for (const BoostFace& f : faces)
    if (f.rect.x <= tx && tx < f.rect.x + f.rect.width && f.rect.y <= ty &&
        ty < f.rect.y + f.rect.height && f.nOrientation != eu::kOrientationUpright) {
      ++onCanvas;
      EXPECT_GT(f.rotatedRect.width, 0);
    }
  EXPECT_EQ(onCanvas, 1);

  // In the debug mode the lists are neither combined nor merged.
  d.SetEnableDebugMode(true);
  bool on = false;
  d.GetEnableDebugMode(on);
  EXPECT_TRUE(on);
  std::vector<BoostFace> unmerged;
  ASSERT_NE(d.DetectGreyImage(unmerged, turnedImage.get()), 0);
  EXPECT_GT(unmerged.size(), faces.size());
}

}  // namespace
