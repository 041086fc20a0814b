// The printer catalogue over a spool folder holding two printers whose
// names differ only in case.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "PrinterList.h"

namespace {

constexpr const char* kTwoPrinters =
    "printer Office default\n"
    "paper iso_a4_210x297mm|A4|595.2756|841.8898|12|12|12|12\n"
    "paper na_letter_8.5x11in|Letter|612|792|0|0|0|0\n"
    "resolution 300 300\nresolution 600 600\n"
    "mime application/pdf\nmime image/jpeg\n"
    "printer office\n"
    "paper iso_a5_148x210mm|A5|419.5276|595.2756|0|0|0|0\n";

class Catalogue : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("catalogue-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    setenv("VX_PRINT_SPOOL", dir_.c_str(), 1);
    Write(kTwoPrinters);
    PyPrinter::s_vPrinter.clear();
  }
  void TearDown() override {
    PyPrinter::s_vPrinter.clear();
    vxprint::SetFailingCallForTest("", 0);
    unsetenv("VX_PRINT_SPOOL");
    std::filesystem::remove_all(dir_);
  }
  void Write(const std::string& text) { std::ofstream(dir_ / "printers.txt") << text; }
  std::filesystem::path dir_;
};

std::wstring NameOf(const PMPrinter& printer) { return CFTOW(vxprint::PMPrinterGetName(printer.get())); }

TEST_F(Catalogue, ListDefaultAndExactLookup) {
  std::wstring name;
  EXPECT_FALSE(DefaultPrinterName(&name));  // nothing until the list is built
  EXPECT_FALSE(PyPrinter::sfn_GetPrinterByName(L"Office"));
  PyPrinter::sfn_GenPrinterList();
  ASSERT_EQ(PyPrinter::s_vPrinter.size(), 2u);
  ASSERT_TRUE(DefaultPrinterName(&name));
  EXPECT_EQ(name, L"Office");

  PMPrinter lower = PyPrinter::sfn_GetPrinterByName(L"office");
  ASSERT_TRUE(lower);
  EXPECT_EQ(NameOf(lower), L"office");
  std::vector<PAPERINFO> papers;
  PyPrinter::sfn_GenPaperList(lower, papers);
  EXPECT_EQ(papers.size(), 1u);
  EXPECT_FALSE(PyPrinter::sfn_GetPrinterByName(L"OFFICE"));
  EXPECT_FALSE(PyPrinter::sfn_GetPrinterByName(nullptr));

  const PRINTERINFO& office = PyPrinter::s_vPrinter[0];
  ASSERT_EQ(office.papers.size(), 2u);
  const PAPERINFO& a4 = office.papers[0];
  EXPECT_EQ(a4.name->Utf8(), "A4");
  EXPECT_EQ(a4.paperId->Utf8(), "iso_a4_210x297mm");
  EXPECT_EQ(a4.printerId->Utf8(), "Office");
  EXPECT_DOUBLE_EQ(a4.width, 595.2756);
  EXPECT_DOUBLE_EQ(a4.height, 841.8898);
  EXPECT_EQ(a4.top + a4.left + a4.bottom + a4.right, 48);
  ASSERT_EQ(office.pageFormats.size(), 2u);
  const PAGEFORMATINFO& format = office.pageFormats[0];
  EXPECT_EQ(format.orientation, 1);
  EXPECT_EQ(format.scale, 100);
  EXPECT_EQ(format.pageRect.top, 0);
  EXPECT_EQ(format.pageRect.left, 0);
  EXPECT_DOUBLE_EQ(format.pageRect.bottom, 817.8898);
  EXPECT_DOUBLE_EQ(format.pageRect.right, 571.2756);
  ASSERT_EQ(office.resolutions.size(), 2u);
  EXPECT_EQ(office.resolutions[1].hRes, 600);
  ASSERT_EQ(office.mimeTypes.size(), 2u);
  EXPECT_EQ(office.mimeTypes[0]->Utf8(), "application/pdf");
}

TEST_F(Catalogue, EmptyServerAndCopiesOutliveARebuild) {
  PyPrinter::sfn_GenPrinterList();
  const std::vector<PRINTERINFO> copy = PyPrinter::s_vPrinter;
  Write("");
  PyPrinter::sfn_GenPrinterList();
  EXPECT_TRUE(PyPrinter::s_vPrinter.empty());
  std::wstring name;
  EXPECT_FALSE(DefaultPrinterName(&name));
  EXPECT_FALSE(PyPrinter::sfn_GetPrinterByName(L"Office"));
  // The copy's objects are still alive and usable.
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(NameOf(copy[1].printer), L"office");
  std::vector<PAGEFORMATINFO> formats;
  PyPrinter::sfn_GenPapeFormatList(copy[0].printer, formats);
  EXPECT_EQ(formats.size(), 2u);
  PyPrinter::s_vPrinter = copy;
  EXPECT_TRUE(PyPrinter::sfn_GetPrinterByName(L"Office"));
}

TEST_F(Catalogue, FailingCallIsReportedAndTheListStillBuilds) {
  vxprint::SetFailingCallForTest("PMPrinterGetPaperList", -30879);
  testing::internal::CaptureStdout();
  PyPrinter::sfn_GenPrinterList();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\x1b[1;35m[PMASSERT]:-30879\x1b[0m\n\x1b[1;35m[PMASSERT]:-30879\x1b[0m\n");  // once a printer
  ASSERT_EQ(PyPrinter::s_vPrinter.size(), 2u);
  EXPECT_TRUE(PyPrinter::s_vPrinter[0].papers.empty());
  EXPECT_EQ(PyPrinter::s_vPrinter[0].pageFormats.size(), 2u);

  // A resolution whose call fails is still appended, as 0 × 0.
  vxprint::SetFailingCallForTest("PMPrinterGetIndexedPrinterResolution", -30879);
  testing::internal::CaptureStdout();
  PyPrinter::sfn_GenPrinterList();
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(PyPrinter::s_vPrinter[0].resolutions.size(), 2u);
  EXPECT_EQ(PyPrinter::s_vPrinter[0].resolutions[0].hRes, 0);
}

TEST_F(Catalogue, PaperDumpFormat) {
  PyPrinter::sfn_GenPrinterList();
  std::vector<PAPERINFO> a4(PyPrinter::s_vPrinter[0].papers.begin(), PyPrinter::s_vPrinter[0].papers.begin() + 1);
  a4[0].left = 1;
  a4[0].top = 2;
  a4[0].right = 3;
  a4[0].bottom = 4;
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  dfn_PaperList(a4, out);
  std::fclose(out);
  EXPECT_EQ(std::string(text, size),
            "=== PAPER INFO: [Size=1]===\n"
            "  name:A4, \n\tpaperid=iso_a4_210x297mm, \n\tprinterid=Office, \n\tWxH=(595.28x841.89)\n"
            "  \t[L T R B]=[1.00 2.00 3.00 4.00]\n");
  std::free(text);

  out = open_memstream(&text, &size);
  dfn_PapeFormatList({PyPrinter::s_vPrinter[0].pageFormats[0]}, out);
  std::fclose(out);
  EXPECT_EQ(std::string(text, size),
            "=== PAGEFORMAT INFO: [Size=1]===\n"
            "  paperid:iso_a4_210x297mm\n  printerid:Office\n  scale:100.000000\n  orientation:1\n"
            "     PageRect[L T R B]=[0.00 0.00 571.28 817.89]\n"
            "    PaperRect[L T R B]=[-12.00 -12.00 583.28 829.89]\n"
            "   unPageRect[L T R B]=[0.00 0.00 571.28 817.89]\n"
            "  unPaperRect[L T R B]=[-12.00 -12.00 583.28 829.89]\n");
  std::free(text);
}

TEST(PrinterDump, TextIsPrintedInMacRoman) {
  // ASCII as is, other characters as their Mac Roman byte, and those the
  // encoding lacks as '?'.
  const struct {
    const wchar_t* text;
    const char* printed;
  } cases[] = {
      {L"image/jpeg", "  image/jpeg\n"},
      {L"B\u00fcro \u2122 \u00c4\u02c7\u20ac", "  B\x9f" "ro \xaa \x80\xff\xdb\n"},
      {L"\u5317 \U0001F600", "  ? ?\n"},
  };
  for (const auto& c : cases) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    dfn_MimeTypeList({WTOCF(c.text)}, out);
    std::fclose(out);
    EXPECT_EQ(std::string(text, size), std::string("=== MIMETYPE INFO: [Size=1]===\n") + c.printed);
    std::free(text);
  }
}

}  // namespace
