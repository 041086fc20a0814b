// The face engine's form of the shape model: nothing read when the library
// loads, the built-in text read through a temporary file in the temporary
// folder, the model it gives, and one search through the form.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AsmFaceImage.h"
#include "AsmModelCompare.h"
#include "CommaLocale.h"
#include "engutil/shapemodel/AsmBuiltInModel.h"
#include "engutil/shapemodel/AsmReader.h"
#include "engutil/shapemodel/AsmStartShape.h"
#include "engutil/shapemodel/FAAligner.h"

using namespace engutil;
using namespace engutil::testfaces;
using engutil::testshapes::ExpectSameModel;

namespace {

// What the form held before any test ran.
struct AtStart : testing::Environment {
  static inline bool read = true;
  static inline int points = -1;
  void SetUp() override {
    read = bDummy;
    points = Model.nPoints;
  }
};
const testing::Environment* const kAtStart = testing::AddGlobalTestEnvironment(new AtStart);

// While `watching`, each model file the reader opens is recorded with the
// entries of its folder at that moment.
bool g_watching = false;
std::string g_openedPath;
std::vector<std::string> g_entriesWhileOpen;
mode_t g_modeWhileOpen = 0;

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

std::string TempHome() {
  std::string templ = testing::TempDir() + "/shape_home.XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  EXPECT_NE(mkdtemp(name.data()), nullptr);
  return name.data();
}

void RemoveTree(const std::string& path) { (void)std::system(("rm -rf '" + path + "'").c_str()); }

}  // namespace

// The reader opens its file with fopen: seen here, then passed on.
extern "C" __attribute__((visibility("default"))) FILE* fopen(const char* path, const char* mode) {
  using Real = FILE* (*)(const char*, const char*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fopen"));
  if (g_watching && path && std::strstr(path, ".tmp_model.asm") && g_openedPath.empty()) {
    g_openedPath = path;
    const std::string p = path;
    g_entriesWhileOpen = Entries(p.substr(0, p.rfind('/')));
    struct stat info {};
    g_modeWhileOpen = stat(path, &info) == 0 ? info.st_mode & 07777 : 0;
  }
  return real(path, mode);
}

TEST(SelvanShapeModel, NothingIsReadWhenTheLibraryLoads) {
  EXPECT_FALSE(AtStart::read);
  EXPECT_EQ(AtStart::points, 0);
}

TEST(SelvanShapeModel, TemporaryFileLiesInTheTemporaryFolderOnlyWhileRead) {
  const std::string scratch = TempHome();
  EXPECT_EQ(AsmTempFolder("/some/folder"), "/some/folder");
  ASSERT_EQ(setenv("TMPDIR", "relative", 1), 0);
  EXPECT_EQ(AsmTempFolder(nullptr), "/tmp");
  ASSERT_EQ(setenv("TMPDIR", scratch.c_str(), 1), 0);
  EXPECT_EQ(AsmTempFolder(""), scratch);

  // Without a folder given: in $TMPDIR, made owner-only with a random name,
  // there only while read; nothing is made in the user's home.
  const char* home = std::getenv("HOME");
  const std::string pictures = std::string(home != nullptr ? home : "") + "/Pictures";
  struct stat info {};
  const bool hadPictures = stat(pictures.c_str(), &info) == 0;
  g_watching = true;
  g_openedPath.clear();
  tAsmModel model;
  const bool read = LoadASMModel(model, asm_model_1);
  g_watching = false;
  unsetenv("TMPDIR");
  ASSERT_TRUE(read);
  EXPECT_EQ(model.nPoints, 68);
  ASSERT_EQ(g_openedPath.rfind(scratch + "/.tmp_model.asm.", 0), 0u) << g_openedPath;
  EXPECT_GT(g_openedPath.size(), (scratch + "/.tmp_model.asm.").size());
  ASSERT_EQ(g_entriesWhileOpen.size(), 1u);
  EXPECT_EQ(scratch + "/" + g_entriesWhileOpen[0], g_openedPath);
  EXPECT_EQ(g_modeWhileOpen, 0600u);
  EXPECT_TRUE(Entries(scratch).empty());
  EXPECT_EQ(stat(pictures.c_str(), &info) == 0, hadPictures);

  // A folder that cannot take the file: the model stays empty.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(LoadASMModel(model, asm_model_1, (scratch + "/missing").c_str()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't open " + scratch + "/missing"), std::string::npos);
  EXPECT_EQ(model.nPoints, 0);
  RemoveTree(scratch);
}

TEST(SelvanShapeModel, FileRoadGivesTheLineReadersModel) {
  const std::string home = TempHome();
  tAsmModel viaFile, viaLines;
  ASSERT_TRUE(LoadASMModel(viaFile, asm_model_1, home.c_str()));
  ASSERT_TRUE(LoadASM(viaLines, asm_model_1));
  EXPECT_EQ(viaFile.nPoints, 68);
  EXPECT_EQ(viaFile.nMaxLev, 3);
  ASSERT_NE(viaFile.AsmLevs[0].EigVals, nullptr);
  EXPECT_EQ(viaFile.AsmLevs[0].EigVals->nrows, 136);
  // Level 3: eigenvalues / (2^2)^3, mean shape / 2^3.
  const TqMat *e0 = viaFile.AsmLevs[0].EigVals, *e3 = viaFile.AsmLevs[3].EigVals;
  const TqMat *s0 = viaFile.AsmLevs[0].AvShape, *s3 = viaFile.AsmLevs[3].AvShape;
  for (int i = 0; i < 136; ++i) EXPECT_DOUBLE_EQ(e3->data[i], e0->data[i] / 64) << i;
  for (int i = 0; i < 136; ++i) EXPECT_DOUBLE_EQ(s3->data[i], s0->data[i] / 8) << i;
  ExpectSameModel(viaFile, viaLines);

  // Under a decimal-comma process locale the reals still read, and the
  // process keeps its locale.
  const std::string saved = setlocale(LC_NUMERIC, nullptr);
  if (facetest::MakeCommaLocale(home)) {
    const std::string comma = setlocale(LC_NUMERIC, nullptr);
    tAsmModel underComma;
    EXPECT_TRUE(LoadASMModel(underComma, asm_model_1, home.c_str()));
    EXPECT_EQ(setlocale(LC_NUMERIC, nullptr), comma);
    ExpectSameModel(underComma, viaLines);
  } else {
    ADD_FAILURE() << "no decimal-comma locale could be made";
  }
  setlocale(LC_NUMERIC, saved.c_str());
  unsetenv("LOCPATH");
  RemoveTree(home);
}

namespace {

// The real steps, observed: each level's image and how many iterations ran.
std::vector<QvSize> g_levelSizes;
int g_iterations = 0;

void CountingMatch(int& ix, int& iy, int iPoint, const QvPoint2D32f* shape, const tLand* landTab, int level,
                   const tSearchImages& images, const tAsmLev& lev, double a, int b, bool c, double d) {
  const QvSize size{images.LevelWidth(), images.LevelHeight()};
  if (iPoint == 0 && (g_levelSizes.empty() || g_levelSizes.back().width != size.width)) g_levelSizes.push_back(size);
  FindBestMatchingProf(ix, iy, iPoint, shape, landTab, level, images, lev, a, b, c, d);
}

bool CountingConform(QvPoint2D32f* result, TqMat* b, const TqMat* suggested, const tAsmModel& model, int level,
                     bool lastIteration) {
  ++g_iterations;
  return ConformShapeToModel(result, b, suggested, model, level, lastIteration);
}

}  // namespace

// The form's Model, read as the engine reads it at load (in a home of the
// test's own).
class SelvanSearch : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string home = TempHome();
    ASSERT_TRUE(LoadASMModel(Model, asm_model_1, home.c_str()));
    RemoveTree(home);
  }
};

TEST_F(SelvanSearch, StartsFromTheAdjustedBoxAtTheModelsFaceWidth) {
  // A 100 x 100 box centred in a 200 x 200 image: 80 wide once adjusted,
  // points 2 and 12 on its middle line 15 px below the box centre (y up in
  // the centred frame), so the face is scaled by 180 / 80.
  ImagePtr img(qvCreateImage(QvSize{200, 200}, 8, 1));
  std::memset(img->imageData, 120, static_cast<size_t>(img->rowStride) * img->height);
  FAFace start{};
  for (int i = 0; i < kAsmPointCount; ++i) start[i] = {static_cast<float>(Model.MeanShape->data[2 * i]),
                                                       static_cast<float>(Model.MeanShape->data[2 * i + 1])};
  bool wide = false;
  GetStartShapeFromGlobalDet(start.pts, img.get(), Model.MeanShape, QvRect{50, 50, 100, 100}, wide);
  EXPECT_NEAR(start[kFaceLeftPoint].x, -40, 1e-3);
  EXPECT_NEAR(start[kFaceRightPoint].x, 40, 1e-3);
  EXPECT_NEAR(start[kFaceLeftPoint].y, -15, 1e-3);
  EXPECT_NEAR(start[kFaceRightPoint].y, -15, 1e-3);
  EXPECT_FALSE(wide);

  g_levelSizes.clear();
  g_iterations = 0;
  FAAligner aligner;
  aligner.SetSearchSteps(AsmLevSteps{&CountingMatch, &CountingConform});
  FAFace face{};
  EXPECT_TRUE(aligner.AlignImage(img.get(), QvRect{50, 50, 100, 100}, face, false));
  ASSERT_EQ(g_levelSizes.size(), 4u);
  EXPECT_EQ(g_levelSizes.back().width, 450);  // 200 x 2.25 at level 0
  EXPECT_GE(g_iterations, 4);
  EXPECT_LE(g_iterations, 16);
}

TEST_F(SelvanSearch, FindsTheEyesOfDrawnFacesAsTheLineReadersModelDoes) {
  tAsmModel viaLines;
  ASSERT_TRUE(LoadASM(viaLines, asm_model_1));
  for (const FacePlace place : {FacePlace{288, 240, 1.2}, FacePlace{300, 260, 0.9}}) {
    ImagePtr img = DrawFace(640, 480, Model, place);
    const FAFace truth = TrueShape(Model, place);
    const QvRect box = Disturbed(ExactRect(truth), 0.05, -0.05, 1.05);
    FAAligner aligner;
    FAFace face{}, other{};
    ASSERT_TRUE(aligner.AlignImage(img.get(), box, face, false));
    ASSERT_TRUE(aligner.AlignImage(viaLines, img.get(), box, other, false));
    EXPECT_LT(PointError(face, truth, kLeftEyeCentre), 4.5) << place.k;
    EXPECT_LT(PointError(face, truth, kRightEyeCentre), 4.5) << place.k;
    for (int i = 0; i < kAsmPointCount; ++i) {
      EXPECT_EQ(face[i].x, other[i].x) << i;
      EXPECT_EQ(face[i].y, other[i].y) << i;
    }
  }
}
