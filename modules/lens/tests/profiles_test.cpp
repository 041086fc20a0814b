// Lens-profile selection from XML files and the database, and camera colour
// profiles from a folder tree, through the staged plug-in's interfaces; the
// table reader beneath them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "CameraProfileReader.h"
#include "LensTestKit.h"
#include "XMLWrapper.h"
#include "platform/VxNumberText.h"

namespace {

using namespace lenstest;

// Checks how profiles are selected from XML files, databases and camera folders, and what happens
// to the caller's records when nothing suitable is found. Rows of Measured become an XML file
// through LensFile; Select writes it and runs the query, and the k1 value in the outputs tells
// which rows were chosen. The camera cases build on a folder of support lists, descriptions and
// binary tables written in SetUp, which later cases extend with files of their own. Outputs are
// preset to recognisable values throughout, so that a field left alone can be told from one that
// was filled. The last case calls the table reader directly.
struct Measured {
  double focal, fnumber, distance, k1;
};

// A lens-profile file of the given measured conditions; dt_k1 marks each.
std::string LensFile(const std::vector<Measured>& profiles) {
  // Besides the measured values each profile carries a number padded with spaces and a field that
  // is no number, for the checks on how text is converted.
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<lens><body>\n";
  // '.' decimals, as lens files have them, in every process locale.
  const auto number = [](double value) { return vxtext::GeneralText(value, 6); };
  for (const Measured& m : profiles) {
    xml += "<profile><flength>" + number(m.focal) + "</flength><fnumber>" + number(m.fnumber) +
           "</fnumber><fdistance>" + number(m.distance) + "</fdistance><dt_k1>" + number(m.k1) +
           "</dt_k1><vn_merr> 0.25 </vn_merr><ca_g_k2>x</ca_g_k2></profile>\n";
  }
  return xml + "</body></lens>\n";
}

class Profiles : public StagedPlugin {
 protected:
  // Queries the file holding `profiles`; `second` starts as given.
  HRESULT Select(const std::vector<Measured>& profiles, double f, double n, double d, tagXMLLensProfile& first,
                 tagXMLLensProfile& second) {
    // A new name per call, so that several selections in one case never overwrite each other's
    // file.
    const std::string path = dir / ("lens" + std::to_string(files++) + ".xml");
    vxtest::WriteFile(path, LensFile(profiles));
    tagXMLLensProfileQueryParam param;
    Set(param.wstrXMLPath, Wide(path));
    param.dFocalLength = f;
    param.dFNumber = n;
    param.dFocusDistance = d;
    return lens->QueryLensProfile(param, first, second);
  }

  int files = 0;
};

// Two focal lengths, each with two f-numbers, all at distance 1. The last value numbers the rows 1
// to 4, so a chosen profile can be recognised by it.
const std::vector<Measured> kZoom = {{18, 3.5, 1, 1}, {18, 5.6, 1, 2}, {55, 3.5, 1, 3}, {55, 5.6, 1, 4}};

// Each weight is the share of the gap that lies on the other profile's side. For 35 between 18 and
// 55 the gaps are 17 and 20, so the first gets 20/37 = 0.5405 and the second 17/37 = 0.4595. The
// f-number is settled before that: 4 is nearer to 3.5 than to 5.6, so rows 1 and 3 are paired.
// With an exact focal length the f-numbers are weighed instead, and with one f-number the
// distances: 1.5 between 1 and 5 gives 3.5/4 = 0.875.
TEST_F(Profiles, XmlSelectionAndWeights) {
  struct Row {
    const char* name;
    std::vector<Measured> file;
    double f, n, d;
    double firstK1, secondK1;  // 0: untouched
    double firstWeight, secondWeight;
  };
  const Row rows[] = {
      {"between focal lengths", kZoom, 35, 4, 1, 1, 3, 0.5405405405405406, 0.45945945945945943},
      {"below every focal length", kZoom, 10, 4, 1, 1, 0, 0.5, 0.5},
      {"exact focal length, between f-numbers", kZoom, 55, 4.5, 1, 3, 4, 0.5238095238095237, 0.4761904761904763},
      {"each focal length its nearest distance", {{18, 3.5, 1, 1}, {55, 3.5, 2, 2}}, 35, 3.5, 1, 1, 2,
       0.5405405405405406, 0.45945945945945943},
      {"a single profile", {{70, 8, 3, 9}}, 10, 2, 1, 9, 0, 0.5, 0.5},
      {"equal f-numbers at the nearest distance: the earlier", {{18, 4, 1, 1}, {18, 4, 1, 2}, {18, 4, 5, 3}}, 10, 4, 1.5, 1, 0, 0.5, 0.5},
      {"distances bracketing the query", {{18, 4, 1, 1}, {18, 4, 1, 2}, {18, 4, 5, 3}}, 18, 4, 1.5, 1, 3, 0.875, 0.125},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Fresh records for every row, since a query that picks one profile leaves `second` as it was,
    // with k1 at 0 and weights at 0.5.
    tagXMLLensProfile first, second;
    ASSERT_EQ(Select(row.file, row.f, row.n, row.d, first, second), S_OK);
    EXPECT_EQ(first.dDistortParam1, row.firstK1);
    EXPECT_EQ(second.dDistortParam1, row.secondK1);
    // Compared exactly, down to the last digit. 5.6 - 3.5 falls slightly below 2.1 in binary,
    // which is why one expected weight ends in 763 and not in 762; reordering the arithmetic could
    // change it.
    EXPECT_EQ(first.dDistortWeight, row.firstWeight);
    // Distortion, vignetting and both colour corrections share the same pair of weights.
    EXPECT_EQ(first.dVignetteWeight, row.firstWeight);
    EXPECT_EQ(second.dCARedWeight, row.secondWeight);
    EXPECT_EQ(second.dCABlueWeight, row.secondWeight);
  }
  tagXMLLensProfile first, second;
  ASSERT_EQ(Select(kZoom, 35, 4, 1, first, second), S_OK);
  EXPECT_EQ(first.dFocalLength, 18);
  EXPECT_EQ(first.dFNumber, 3.5);
  EXPECT_EQ(second.dFocalLength, 55);
  EXPECT_EQ(first.dVignetteMeanError, 0.25);  // white space around a number
  EXPECT_EQ(first.dCAGreenParam2, 0);         // not a number
}

TEST_F(Profiles, XmlEqualConditionsKeepTheirWeights) {
  // Only `first` is chosen; the caller's `second` holds the same condition,
  // so there is nothing to divide by.
  tagXMLLensProfile first, second;
  // The same condition the query will put in `first`: 10 lies below every focal length, so the
  // profile at 18 is taken, with f-number 3.5 as the nearest to 4.
  second.dFocalLength = 18, second.dFNumber = 3.5, second.dFocusDistance = 1;
  ASSERT_EQ(Select(kZoom, 10, 4, 1, first, second), S_OK);
  EXPECT_EQ(first.dDistortWeight, 0.5);
  EXPECT_EQ(second.dDistortWeight, 0.5);
}

TEST_F(Profiles, XmlFilesWithoutProfilesLeaveTheOutputs) {
  tagXMLLensProfile first, second;
  // The marker 7 is neither the default 0 nor the 18 in the file, so it shows that nothing was
  // written.
  first.dFocalLength = 7;
  // The profile sits directly under the root with no body around it, and is therefore not found.
  // That and a missing file both answer S_OK.
  vxtest::WriteFile(dir / "nobody.xml", "<lens><profile><flength>18</flength></profile></lens>");
  tagXMLLensProfileQueryParam param;
  Set(param.wstrXMLPath, Wide(dir / "nobody.xml"));
  EXPECT_EQ(lens->QueryLensProfile(param, first, second), S_OK);
  Set(param.wstrXMLPath, Wide(dir / "missing.xml"));
  EXPECT_EQ(lens->QueryLensProfile(param, first, second), S_OK);
  EXPECT_EQ(first.dFocalLength, 7);
  EXPECT_EQ(second.dFocalLength, 0);
}

TEST_F(Profiles, XmlNestedPastTheParsersDepthIsABadFile) {
  // Nested far past what the reader parses, and just past it: read as a
  // file that does not load, the outputs left as they were.
  const int depths[] = {100000, 257};
  for (int depth : depths) {
    SCOPED_TRACE(depth);
    // lens, body and profile are levels 1 to 3, so the loop starts at 3 and adds depth - 3 further
    // levels. For 257 that is 254 elements.
    std::string xml = "<lens><body><profile><flength>18</flength>";
    for (int i = 3; i < depth; ++i) xml += "<x>";
    xml += "</profile></body></lens>";
    vxtest::WriteFile(dir / "deep.xml", xml);
    tagXMLLensProfileQueryParam param;
    Set(param.wstrXMLPath, Wide(dir / "deep.xml"));
    tagXMLLensProfile first, second;
    first.dFocalLength = 7;
    EXPECT_EQ(lens->QueryLensProfile(param, first, second), S_OK);
    EXPECT_EQ(first.dFocalLength, 7);
    EXPECT_EQ(second.dFocalLength, 0);
  }
}

TEST_F(Profiles, DatabaseSelection) {
  const std::wstring path = Wide(dir / "one.db");
  ASSERT_EQ(lens->CreateLensProfileDB(path.c_str()), S_OK);
  tagLensProfile stored;
  Set(stored.wstrProfileID, L"P");
  stored.dFocalLength = 50, stored.dFNumber = 2, stored.dFocusDistance = 1;
  // 0.9 is stored nowhere and 0.1 is the caller's own, yet the result is 0.5: the selected record
  // replaces the caller's whole one, weight included.
  stored.dWeight = 0.9;
  ASSERT_EQ(lens->AddLensProfile(path.c_str(), stored), S_OK);

  tagLensProfileQueryParam param;
  Set(param.wstrProfileID, L"P");
  // Below the only stored focal length, 50, so there is nothing to pair it with and `second` keeps
  // its 0.
  param.dFocalLength = 35;
  tagLensProfile first, second;
  first.dWeight = 0.1;
  ASSERT_EQ(lens->QueryLensProfile(param, first, second), S_OK);
  EXPECT_STREQ(first.wstrProfileID, L"P");
  EXPECT_EQ(first.dFocalLength, 50);
  EXPECT_EQ(first.dWeight, 0.5);  // a fresh record's
  EXPECT_EQ(second.dFocalLength, 0);

  // Unlike an XML file without profiles, a database without a match is reported as E_FAIL.
  Set(param.wstrProfileID, L"none");
  tagLensProfile untouched;
  EXPECT_EQ(lens->QueryLensProfile(param, untouched, second), E_FAIL);
  EXPECT_EQ(untouched.wstrProfileID[0], 0);
}

// A camera-profile tree: version 2 lists Acme (alias "acme"), Beta (also
// "beta corp") and the generic Vorlane models; version 1 only Acme's "Old".
class Cameras : public Profiles {
 protected:
  void SetUp() override {
    // Has to run first: the temporary folder and the camera interface used below come from it.
    StagedPlugin::SetUp();
    vxtest::WriteFile(dir / "cp/2.0/SupportList.xml",
                      "<SupportList>"
                      "<Maker Name=\"Acme\"><MakerList><Maker>acme</Maker></MakerList>"
                      "<Model Name=\"A1\"><ModelList><Model>a1</Model><Model>Acme A1</Model></ModelList>"
                      "<Mode>Standard</Mode><Mode>Vivid</Mode><Mode>Short</Mode></Model>"
                      "<Model><ModelList><Model>nameless</Model></ModelList></Model></Maker>"
                      "<Maker Name=\"Beta\"><MakerList><Maker>beta</Maker><Maker>beta corp</Maker></MakerList>"
                      "<Model Name=\"B\"><ModelList><Model>b</Model></ModelList><Mode>Standard</Mode></Model></Maker>"
                      "<Maker Name=\"Vorlane\"><MakerList><Maker>vorlane</Maker></MakerList>"
                      "<Model Name=\"Acme\"><ModelList><Model>acme</Model></ModelList><Mode>Standard</Mode></Model>"
                      "<Model Name=\"Vorlane Standard\"><ModelList><Model>vorlane standard</Model></ModelList>"
                      "<Mode>Standard</Mode></Model></Maker>"
                      "</SupportList>");
    vxtest::WriteFile(dir / "cp/1.0/SupportList.xml",
                      "<SupportList><Maker Name=\"Acme\"><MakerList><Maker>acme</Maker></MakerList>"
                      "<Model Name=\"Old\"><ModelList><Model>old</Model></ModelList><Mode>Standard</Mode></Model>"
                      "</Maker></SupportList>");
    // Three divisions of 2, 2 and 1 make four cells, the number the table file holds. The second
    // and third adjusters give only an ISO, to show what missing attributes become.
    vxtest::WriteFile(dir / "cp/2.0/Acme/A1/Standard.xml",
                      "<Profile><TableDivision HueDivisions=\"2\" SatDivisions=\"2\" ValDivisions=\"1\"/>"
                      "<ValueAdjuster><Element ISO=\"100\" Exposure=\"0.5\" Blacks=\"1\" Brightness=\"2\" "
                      "Contrast=\"-3\"/><Element ISO=\"200\"/><Element ISO=\"400\"/></ValueAdjuster></Profile>");
    vxtest::WriteFile(dir / "cp/2.0/Acme/A1/Vivid.xml", "<Profile><TableDivision HueDivisions=\"3\"/></Profile>");
    vxtest::WriteFile(dir / "cp/2.0/Acme/A1/Short.xml",
                      "<Profile><TableDivision HueDivisions=\"2\" SatDivisions=\"2\" ValDivisions=\"1\"/></Profile>");
    // The table is stored by column, not by cell: all hue indices, then all saturation indices,
    // all value indices, the hue shifts and the two sets of scales. A cell takes 1 + 1 + 1 + 2 + 4
    // + 4 = 13 bytes, so four cells take 52.
    std::string table;
    for (unsigned char b : {0, 1, 2, 3}) table += static_cast<char>(b);       // hue
    for (unsigned char b : {4, 5, 6, 7}) table += static_cast<char>(b);       // saturation
    for (unsigned char b : {8, 9, 10, 255}) table += static_cast<char>(b);    // value
    // Sixteen bits, low byte first: -3 becomes FD FF and 300 becomes 2C 01.
    for (int16_t v : {-3, 1, 2, 300}) table += std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
    // The first four numbers are the saturation scales of the cells, the last four their value
    // scales.
    for (float f : {1.5f, 2.0f, 0.25f, -1.0f, 1.0f, 0.5f, 3.0f, 4.0f}) {
      uint32_t bits;
      // Copied into an integer and written out by shifting, so that the low byte comes first
      // whatever the host's byte order.
      memcpy(&bits, &f, 4);
      for (int i = 0; i < 4; ++i) table += static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
    ASSERT_EQ(table.size(), 52u);
    vxtest::WriteFile(dir / "cp/2.0/Acme/A1/Standard.mvcp", table);
    // One byte less than four cells need, beside a description that still announces four.
    vxtest::WriteFile(dir / "cp/2.0/Acme/A1/Short.mvcp", table.substr(0, 51));
    ASSERT_EQ(camera->SetCameraProfileFolder(Wide(dir / "cp").c_str()), S_OK);
  }

  tagCameraProfileQueryParam Param(int version, const std::wstring& maker, const std::wstring& model,
                                   const std::wstring& mode) {
    tagCameraProfileQueryParam param;
    // The cast lets a case ask for versions that have no enumerator, such as INT32_MAX.
    param.eProfileVersion = static_cast<CAMERAPROFILE_VERSION>(version);
    Set(param.wstrCameraMaker, maker);
    Set(param.wstrCameraModel, model);
    Set(param.wstrCameraMode, mode);
    return param;
  }
  int ModeCount(const std::wstring& maker, const std::wstring& model) {
    tagCameraModeQueryParam param;
    Set(param.wstrCameraMaker, maker);
    Set(param.wstrCameraModel, model);
    // Starts at -1, so a count that was never written can't pass for an empty list. A maker or
    // model without a match still answers S_OK, with 0.
    int count = -1;
    EXPECT_EQ(camera->QueryCameraProfileModeCount(param, count), S_OK);
    return count;
  }
};

TEST_F(Cameras, MakerAndModelMatching) {
  // Names match without regard to case, but as a whole: "Acme Corp" is no match for "acme", while
  // "Beta Corp" is found because the list has that alias.
  EXPECT_EQ(ModeCount(L"ACME", L"a1"), 3);
  EXPECT_EQ(ModeCount(L"Acme", L"ACME a1"), 3);
  EXPECT_EQ(ModeCount(L"Acme Corp", L"a1"), 0);  // not listed
  EXPECT_EQ(ModeCount(L"Beta Corp", L"B"), 1);   // listed
  EXPECT_EQ(ModeCount(L"Acme", L"Z9"), 0);
  EXPECT_EQ(ModeCount(L"Acme", L"nameless"), 0);  // a model without a name is skipped

  tagCameraModeQueryParam param;
  Set(param.wstrCameraMaker, L"acme");
  Set(param.wstrCameraModel, L"a1");
  tagCameraProfileQueryParam mode;
  mode.eProfileVersion = CAMERAPROFILE_VERSION_1;
  // Indices start at 0, so 1 is the second listed mode, Vivid. With three modes 3 is the first
  // index out of range.
  int index = 1;
  ASSERT_EQ(camera->QueryCameraProfileMode(param, index, &mode), S_OK);
  // The names returned are those the list gives, not the lower-case spelling of the query.
  EXPECT_STREQ(mode.wstrCameraMaker, L"Acme");
  EXPECT_STREQ(mode.wstrCameraModel, L"A1");
  EXPECT_STREQ(mode.wstrCameraMode, L"Vivid");
  EXPECT_EQ(mode.eProfileVersion, CAMERAPROFILE_VERSION_1);  // left as it was
  index = 3;
  EXPECT_EQ(camera->QueryCameraProfileMode(param, index, &mode), E_INVALIDARG);
  index = -1;
  EXPECT_EQ(camera->QueryCameraProfileMode(param, index, &mode), E_INVALIDARG);
  index = 0;
  EXPECT_EQ(camera->QueryCameraProfileMode(param, index, nullptr), E_POINTER);
}

TEST_F(Cameras, Redirection) {
  struct Row {
    const char* name;
    tagCameraProfileQueryParam in;
    int version;
    const wchar_t *maker, *model, *mode;
  };
  // The fallbacks run in steps. A match returns the listed spelling, after trimming spaces and
  // ignoring case; an unknown mode becomes Standard. An unknown model goes to the generic maker's
  // model named after the camera maker, and without such a model to "Vorlane Standard". An older
  // list is used when only that one has the model. A version below every list finds nothing to
  // try, so the asked version stays beside the last fallback.
  const Row rows[] = {
      {"a listed profile", Param(2, L" acme ", L"a1", L"vivid"), 2, L"Acme", L"A1", L"Vivid"},
      {"an unlisted mode", Param(2, L"Acme", L"A1", L"Sepia"), 2, L"Acme", L"A1", L"Standard"},
      {"an unlisted model", Param(2, L"Acme", L"Z9", L"Vivid"), 2, L"Vorlane", L"Acme", L"Standard"},
      {"version 1 only", Param(2, L"Acme", L"old", L"standard"), 1, L"Acme", L"Old", L"Standard"},
      {"no maker", Param(2, L"  ", L"A1", L"Vivid"), 2, L"Vorlane", L"Vorlane Standard", L"Standard"},
      {"nothing listed", Param(2, L"Nobody", L"X", L"Y"), 2, L"Vorlane", L"Vorlane Standard", L"Standard"},
      // Only the versions that have lists are tried, however far the asked
      // one lies from them.
      {"a version past every list", Param(INT32_MAX, L"acme", L"a1", L"vivid"), 2, L"Acme", L"A1", L"Vivid"},
      {"a version below every list", Param(INT32_MIN, L"acme", L"a1", L"vivid"), INT32_MIN, L"Vorlane",
       L"Vorlane Standard", L"Standard"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tagCameraProfileQueryParam out;
    ASSERT_EQ(camera->Redirector(row.in, out), S_OK);
    EXPECT_EQ(out.eProfileVersion, row.version);
    EXPECT_STREQ(out.wstrCameraMaker, row.maker);
    EXPECT_STREQ(out.wstrCameraModel, row.model);
    EXPECT_STREQ(out.wstrCameraMode, row.mode);
  }
}

TEST_F(Cameras, DescriptionsAndTables) {
  tagCameraProfileInfos infos;
  infos.nValAdjSize = 7;
  ASSERT_EQ(camera->QueryCameraProfileInfos(Param(2, L"Acme", L"A1", L"Vivid"), &infos), S_OK);
  EXPECT_EQ(infos.nHueDivisions, 3);
  EXPECT_EQ(infos.nSatDivisions, 0);  // a missing attribute
  EXPECT_EQ(infos.nValAdjSize, 7);    // no ValueAdjuster: left alone
  ASSERT_EQ(camera->QueryCameraProfileInfos(Param(2, L"Acme", L"A1", L"Standard"), &infos), S_OK);
  EXPECT_EQ(infos.nHueDivisions, 2);
  EXPECT_EQ(infos.nSatDivisions, 2);
  EXPECT_EQ(infos.nValDivisions, 1);
  EXPECT_EQ(infos.nValAdjSize, 3);

  // Sized for the four cells of the table, but for one adjuster fewer than the file lists; the
  // surplus one is dropped and the query still succeeds.
  tagCameraProfile profile(2, 2, 1, 2);  // room for two of the three adjusters
  ASSERT_EQ(camera->QueryCameraProfile(Param(2, L"Acme", L"A1", L"Standard"), &profile), S_OK);
  EXPECT_EQ(profile.pValAdjArray[0].nISO, 100);
  EXPECT_EQ(profile.pValAdjArray[0].dExposure, 0.5);
  EXPECT_EQ(profile.pValAdjArray[0].nContrast, -3);
  EXPECT_EQ(profile.pValAdjArray[1].nISO, 200);
  EXPECT_EQ(profile.pValAdjArray[1].nBlacks, 0);
  // Cell 0 gathers the first entry of each column: 0, 4, 8, -3, 1.5 and, from the fifth float on,
  // 1.0.
  const CameraProfileElement& cell = profile.pTable[0];
  EXPECT_EQ(cell.nHueDiv, 0);
  EXPECT_EQ(cell.nSatDiv, 4);
  EXPECT_EQ(cell.nValDiv, 8);
  EXPECT_EQ(cell.nHueShift, -3);
  EXPECT_EQ(cell.dSatScale, 1.5);
  EXPECT_EQ(cell.dValScale, 1.0);
  // 255 shows that the index bytes are read as unsigned, and 300 below that both bytes of a shift
  // are used.
  EXPECT_EQ(profile.pTable[3].nValDiv, 255);
  EXPECT_EQ(profile.pTable[3].nHueShift, 300);
  EXPECT_EQ(profile.pTable[3].dSatScale, -1.0);
  EXPECT_EQ(profile.pTable[3].dValScale, 4.0);

  // A table file cut short, or a table sized for other divisions: the
  // table keeps what it held, and the query still answers S_OK.
  tagCameraProfile shortFile(2, 2, 1, 0);
  shortFile.pTable[0].nHueShift = 77;
  EXPECT_EQ(camera->QueryCameraProfile(Param(2, L"Acme", L"A1", L"Short"), &shortFile), S_OK);
  EXPECT_EQ(shortFile.pTable[0].nHueShift, 77);
  // Room for one cell against the four the file describes. Filling it would write past its end, so
  // the table is left alone.
  tagCameraProfile small(1, 1, 1, 0);
  small.pTable[0].nHueShift = 77;
  EXPECT_EQ(camera->QueryCameraProfile(Param(2, L"Acme", L"A1", L"Standard"), &small), S_OK);
  EXPECT_EQ(small.pTable[0].nHueShift, 77);
  EXPECT_EQ(camera->QueryCameraProfile(Param(2, L"Acme", L"A1", L"Standard"), nullptr), E_POINTER);
}

TEST_F(Cameras, DivisionsBesideTheirTable) {
  // The description's divisions stand without a table file, up to the cells
  // a profile without one may name. Beside a table file that does not hold
  // them (cut short), or past any count, they are not taken: the caller's
  // stay, and nobody sizes a table from them. The adjuster count is read
  // all the same.
  const char* kAdjusters = "<ValueAdjuster><Element ISO=\"100\"/></ValueAdjuster>";
  struct Row {
    const char* mode;
    const char* divisions;
    size_t tableBytes;  // SIZE_MAX: no table file
    int hue, sat, val;
  };
  // At 13 bytes a cell, 2 x 3 x 1 needs 78 bytes: 78 and 100 are enough, 77 is not. Without a
  // table file 256 x 256 x 1 = 65536 cells is still accepted and twice that is not. -1 x -2 x 3
  // gives a harmless-looking 6 cells, so each division's sign matters and not just the product.
  // 2147483647 cubed doesn't fit 64 bits, so the product can't be formed unchecked.
  const Row rows[] = {
      {"Backed", "HueDivisions=\"2\" SatDivisions=\"3\" ValDivisions=\"1\"", 78, 2, 3, 1},
      {"Longer", "HueDivisions=\"2\" SatDivisions=\"3\" ValDivisions=\"1\"", 100, 2, 3, 1},
      {"NoCells", "HueDivisions=\"5\"", SIZE_MAX, 5, 0, 0},
      {"NoTable", "HueDivisions=\"1\" SatDivisions=\"3\" ValDivisions=\"1\"", SIZE_MAX, 1, 3, 1},
      {"NoTableAtTheBound", "HueDivisions=\"256\" SatDivisions=\"256\" ValDivisions=\"1\"", SIZE_MAX, 256, 256, 1},
      {"NoTablePastTheBound", "HueDivisions=\"256\" SatDivisions=\"256\" ValDivisions=\"2\"", SIZE_MAX, 9, 8, 7},
      {"NoTableNegative", "HueDivisions=\"-1\" SatDivisions=\"-2\" ValDivisions=\"3\"", SIZE_MAX, 9, 8, 7},
      {"Cut", "HueDivisions=\"2\" SatDivisions=\"3\" ValDivisions=\"1\"", 77, 9, 8, 7},
      {"Empty", "HueDivisions=\"1\" SatDivisions=\"1\" ValDivisions=\"1\"", 0, 9, 8, 7},
      {"Huge", "HueDivisions=\"256\" SatDivisions=\"256\" ValDivisions=\"256\"", 200, 9, 8, 7},
      {"Overflow", "HueDivisions=\"2147483647\" SatDivisions=\"2147483647\" ValDivisions=\"2147483647\"", 200, 9,
       8, 7},
      {"Negative", "HueDivisions=\"-1\" SatDivisions=\"-2\" ValDivisions=\"3\"", 200, 9, 8, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    // These modes are in no support list; the description is found by the names alone.
    const std::string base = dir / ("cp/2.0/Acme/A1/" + std::string(row.mode));
    vxtest::WriteFile(base + ".xml",
                      std::string("<Profile><TableDivision ") + row.divisions + "/>" + kAdjusters + "</Profile>");
    // A size of 0 still creates an empty file, which counts as a table that is too short and not
    // as a missing one.
    if (row.tableBytes != SIZE_MAX) vxtest::WriteFile(base + ".mvcp", std::string(row.tableBytes, '\1'));
    tagCameraProfileInfos infos;
    // Three different markers, so a value that lands in the wrong field shows up as well.
    infos.nHueDivisions = 9, infos.nSatDivisions = 8, infos.nValDivisions = 7;
    ASSERT_EQ(camera->QueryCameraProfileInfos(Param(2, L"Acme", L"A1", Wide(row.mode)), &infos), S_OK);
    EXPECT_EQ(infos.nHueDivisions, row.hue);
    EXPECT_EQ(infos.nSatDivisions, row.sat);
    EXPECT_EQ(infos.nValDivisions, row.val);
    EXPECT_EQ(infos.nValAdjSize, 1);
  }
}

TEST_F(Cameras, WithoutATableFileEachElementFillsItsOwn) {
  // Divisions without adjusters, adjusters without divisions: what the
  // description lacks keeps the caller's value.
  const std::string folder = dir / "cp/2.0/Acme/A1/";
  vxtest::WriteFile(folder + "Plain.xml",
                    "<Profile><TableDivision HueDivisions=\"1\" SatDivisions=\"3\" ValDivisions=\"1\"/></Profile>");
  vxtest::WriteFile(folder + "Adjusted.xml",
                    "<Profile><ValueAdjuster><Element ISO=\"100\"/><Element ISO=\"400\"/></ValueAdjuster></Profile>");
  tagCameraProfileInfos infos;
  // 77 marks the adjuster count and 7 the divisions, so each expected list shows which element was
  // present.
  infos.nHueDivisions = 7, infos.nSatDivisions = 7, infos.nValDivisions = 7, infos.nValAdjSize = 77;
  ASSERT_EQ(camera->QueryCameraProfileInfos(Param(2, L"Acme", L"A1", L"Plain"), &infos), S_OK);
  EXPECT_EQ((std::vector<int>{infos.nHueDivisions, infos.nSatDivisions, infos.nValDivisions, infos.nValAdjSize}),
            (std::vector<int>{1, 3, 1, 77}));
  infos.nHueDivisions = 7, infos.nSatDivisions = 7, infos.nValDivisions = 7, infos.nValAdjSize = 77;
  ASSERT_EQ(camera->QueryCameraProfileInfos(Param(2, L"Acme", L"A1", L"Adjusted"), &infos), S_OK);
  EXPECT_EQ((std::vector<int>{infos.nHueDivisions, infos.nSatDivisions, infos.nValDivisions, infos.nValAdjSize}),
            (std::vector<int>{7, 7, 7, 2}));

  // The profile read takes the divisions too; its table, with no file to
  // read, keeps what the caller put there, and the read answers S_OK.
  tagCameraProfile profile(1, 3, 1, 0);
  // The last of the 1 x 3 x 1 cells, marked to show that no part of the table is cleared when its
  // file is missing.
  profile.pTable[2].nHueShift = 5;
  ASSERT_EQ(camera->QueryCameraProfile(Param(2, L"Acme", L"A1", L"Plain"), &profile), S_OK);
  EXPECT_EQ((std::vector<int>{profile.nHueDivisions, profile.nSatDivisions, profile.nValDivisions}),
            (std::vector<int>{1, 3, 1}));
  EXPECT_EQ(profile.pTable[2].nHueShift, 5);
}

TEST(CameraTable, ReaderRefusesShortFilesAndOtherSizes) {
  vxtest::TempDir dir;
  CXMLWrapper xml;
  CCameraProfile reader;
  // The reader works with the XML wrapper it is given here. The wrapper is declared first, so it
  // outlives the reader.
  reader.Initialize(&xml);
  vxtest::WriteFile(dir / "t.mvcp", std::string(13, '\1'));
  vxtest::WriteFile(dir / "short.mvcp", std::string(12, '\1'));
  tagCameraProfile profile(1, 1, 1, 0);
  // 12 bytes are one short of a single cell. The check comes before any write, so the cell's hue
  // index is still 0.
  EXPECT_EQ(reader.m_fnReadTable(Wide(dir / "short.mvcp"), &profile, 1), E_FAIL);
  EXPECT_EQ(profile.pTable[0].nHueDiv, 0);
  // Asks for four cells where both the file and the profile have one.
  EXPECT_EQ(reader.m_fnReadTable(Wide(dir / "t.mvcp"), &profile, 4), E_FAIL);
  // A file that can't be opened is told apart from one with the wrong size: E_POINTER here, E_FAIL
  // above.
  EXPECT_EQ(reader.m_fnReadTable(Wide(dir / "none.mvcp"), &profile, 1), E_POINTER);
  EXPECT_EQ(reader.m_fnReadTable(Wide(dir / "t.mvcp"), &profile, 1), S_OK);
  EXPECT_EQ(profile.pTable[0].nHueDiv, 1);
  // Two bytes of 1 form one shift, 0x0101 = 257.
  EXPECT_EQ(profile.pTable[0].nHueShift, 0x0101);
}

}  // namespace
