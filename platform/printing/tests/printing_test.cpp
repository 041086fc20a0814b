/*
 * Exercises the printing calls against three sources of printers: a spool folder described by a
 * printers file, a CUPS socket nobody listens on, and a provider held in memory. The spool tests
 * write the file, list the printers and follow the handles to papers, resolutions and page
 * formats; the job tests go the other way, from a session or a job record to what arrives at the
 * far end. Environment variables, the global locale, the failing call and the installed provider
 * are shared by the whole process, so a test that changes one puts it back before the next runs.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <locale>

#include "platform/Printing.h"

namespace {

using namespace vxprint;

// A null string becomes "<nil>", so a missing value shows up as a failed comparison rather than a
// null dereference.
std::string Utf8(const StringRef& s) { return s ? s->Utf8() : "<nil>"; }

// Gives a test its own spool folder. The process id in the name keeps test processes running side
// by side apart; tests within one process reuse the name, since TearDown removes the folder.
class Spool : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("spool-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // This variable leads the listing call to the folder; the final 1 replaces a value inherited
    // from the outer environment.
    setenv("VX_PRINT_SPOOL", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VX_PRINT_SPOOL");
    std::filesystem::remove_all(dir_);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call reads it. Opening truncates, so a second Write replaces the first.
  void Write(const std::string& text) { std::ofstream(dir_ / "printers.txt") << text; }
  std::filesystem::path dir_;
};

TEST_F(Spool, PrintersPapersFormatsInOrder) {
  // Two paper lines must vanish: the first has no printer before it, and "broken|x|1" splits into
  // 3 fields instead of 8. That leaves Office with two papers. Its " default" ending is cut from
  // the name and becomes the default flag.
  Write("paper early|skipped|1|1|0|0|0|0\n"
        "printer Office default\n"
        "paper iso_a4_210x297mm|A4|595.2756|841.8898|12|12|12|12\n"
        "paper na_letter_8.5x11in|Letter|612|792|0|0|0|0\n"
        "paper broken|x|1\n"
        "resolution 300 300\nresolution 600 600\n"
        "mime application/pdf\nmime image/jpeg\npages 1 1\n"
        "printer office\n"
        "paper iso_a5_148x210mm|A5|419.5276|595.2756|0|0|0|0\n");
  std::vector<PMPrinter> printers;
  ASSERT_EQ(PMServerCreatePrinterList(kPMServerLocal, &printers), kPMNoError);
  ASSERT_EQ(printers.size(), 2u);
  EXPECT_EQ(Utf8(PMPrinterGetName(printers[0])), "Office");
  // Names that differ only in case stay two printers.
  EXPECT_EQ(Utf8(PMPrinterGetName(printers[1])), "office");
  EXPECT_TRUE(PMPrinterIsDefault(printers[0]));
  EXPECT_FALSE(PMPrinterIsDefault(printers[1]));

  std::vector<PMPaper> papers;
  ASSERT_EQ(PMPrinterGetPaperList(printers[0], &papers), kPMNoError);
  ASSERT_EQ(papers.size(), 2u);
  StringRef id, name, printerId;
  double w = 0, h = 0;
  PMPaperMargins m{};
  EXPECT_EQ(PMPaperGetID(papers[0], &id), kPMNoError);
  EXPECT_EQ(PMPaperCreateLocalizedName(papers[0], printers[0], &name), kPMNoError);
  EXPECT_EQ(PMPaperGetPrinterID(papers[0], &printerId), kPMNoError);
  PMPaperGetWidth(papers[0], &w);
  PMPaperGetHeight(papers[0], &h);
  PMPaperGetMargins(papers[0], &m);
  EXPECT_EQ(Utf8(id), "iso_a4_210x297mm");
  EXPECT_EQ(Utf8(name), "A4");
  EXPECT_EQ(Utf8(printerId), "Office");
  EXPECT_DOUBLE_EQ(w, 595.2756);
  EXPECT_DOUBLE_EQ(h, 841.8898);
  EXPECT_EQ(m.top + m.left + m.bottom + m.right, 48);

  uint32_t count = 0;
  PMResolution r{};
  EXPECT_EQ(PMPrinterGetPrinterResolutionCount(printers[0], &count), kPMNoError);
  EXPECT_EQ(count, 2u);
  // Resolutions are indexed from 1: with two of them, 2 is the last, while 0 and 3 are out of
  // range.
  EXPECT_EQ(PMPrinterGetIndexedPrinterResolution(printers[0], 2, &r), kPMNoError);
  EXPECT_EQ(r.hRes, 600);
  EXPECT_EQ(PMPrinterGetIndexedPrinterResolution(printers[0], 3, &r), kPMIndexOutOfRange);
  EXPECT_EQ(PMPrinterGetIndexedPrinterResolution(printers[0], 0, &r), kPMIndexOutOfRange);

  PMPrintSession session = nullptr;
  PMPrintSettings settings = nullptr;
  ASSERT_EQ(PMCreateSession(&session), kPMNoError);
  ASSERT_EQ(PMCreatePrintSettings(&settings), kPMNoError);
  EXPECT_EQ(PMSessionDefaultPrintSettings(session, settings), kPMNoError);
  std::vector<StringRef> types;
  EXPECT_EQ(PMPrinterGetMimeTypes(printers[0], settings, &types), kPMNoError);
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(Utf8(types[1]), "image/jpeg");

  std::vector<PMPageFormat> formats;
  ASSERT_EQ(PMSessionCreatePageFormatList(session, printers[0], &formats), kPMNoError);
  // One format for each paper, in paper order, so formats[0] belongs to papers[0].
  ASSERT_EQ(formats.size(), 2u);
  PMOrientation orientation = 0;
  double scale = 0;
  PMRect page{}, paper{}, unPage{};
  PMPaper formatPaper = nullptr;
  PMGetOrientation(formats[0], &orientation);
  PMGetScale(formats[0], &scale);
  PMGetAdjustedPageRect(formats[0], &page);
  PMGetAdjustedPaperRect(formats[0], &paper);
  PMGetUnadjustedPageRect(formats[0], &unPage);
  PMGetPageFormatPaper(formats[0], &formatPaper);
  EXPECT_EQ(orientation, 1);
  EXPECT_EQ(scale, 100);
  EXPECT_EQ(formatPaper, papers[0]);
  // The page rect starts at the printable area's corner, so both margins come off each side:
  // 841.8898 - 12 - 12 = 817.8898 and 595.2756 - 12 - 12 = 571.2756.
  EXPECT_DOUBLE_EQ(page.bottom, 817.8898);
  EXPECT_DOUBLE_EQ(page.right, 571.2756);
  EXPECT_EQ(page.top, 0);
  // The paper rect uses the same origin, so the sheet begins one margin before it, at -12, and
  // ends at 829.8898.
  EXPECT_DOUBLE_EQ(paper.top, -12);
  EXPECT_DOUBLE_EQ(paper.bottom, 841.8898 - 12);
  // At scale 100 and orientation 1 the adjusted and unadjusted rects agree.
  EXPECT_DOUBLE_EQ(unPage.bottom, page.bottom);

  // A page format keeps its paper after the printer is gone.
  for (PMPrinter p : printers) PMRelease(p);
  PMGetAdjustedPageRect(formats[1], &page);
  StringRef formatPaperId;
  PMGetPageFormatPaper(formats[0], &formatPaper);
  EXPECT_EQ(PMPaperGetID(formatPaper, &formatPaperId), kPMNoError);
  EXPECT_EQ(Utf8(formatPaperId), "iso_a4_210x297mm");
  for (PMPageFormat f : formats) PMRelease(f);
  PMRelease(settings);
  PMRelease(session);
}

// A host that installs its user's locale as the global C++ one (a decimal
// comma and '.' grouping in the decimal-comma run, cmake/CommaLocale.cmake)
// reads the printers' file as before.
TEST_F(Spool, PrintersFileReadAlikeUnderTheGlobalLocale) {
  if (!std::getenv("VX_TEST_PROCESS_LOCALE")) GTEST_SKIP() << "the decimal-comma run reads it";
  // Streams take the global locale when they are constructed, so the swap reaches those the reader
  // creates later. Its number parsing has to imbue the classic locale, or the '.' in 595.2756
  // would not be read as the decimal point.
  const std::locale saved = std::locale::global(std::locale(""));
  Write("printer Office default\npaper a4|A4|595.2756|841.8898|12|12|12|12\nresolution 1200 600\n");
  std::vector<PMPrinter> printers;
  // The outcome is stored instead of asserted here, because a failing ASSERT returns at once and
  // would leave the changed locale to later tests.
  const bool listed = PMServerCreatePrinterList(kPMServerLocal, &printers) == kPMNoError && printers.size() == 1;
  std::locale::global(saved);
  ASSERT_TRUE(listed);
  std::vector<PMPaper> papers;
  double w = 0;
  EXPECT_EQ(PMPrinterGetPaperList(printers[0], &papers), kPMNoError);
  if (papers.size() == 1) PMPaperGetWidth(papers[0], &w);
  EXPECT_DOUBLE_EQ(w, 595.2756);
  PMResolution r{};
  EXPECT_EQ(PMPrinterGetIndexedPrinterResolution(printers[0], 1, &r), kPMNoError);
  EXPECT_EQ(r.hRes, 1200);
  for (PMPrinter p : printers) PMRelease(p);
}

TEST_F(Spool, EmptyMissingAndFailingCalls) {
  Write("");
  std::vector<PMPrinter> printers;
  // An empty file is a success with no printers, not an error.
  EXPECT_EQ(PMServerCreatePrinterList(kPMServerLocal, &printers), kPMNoError);
  EXPECT_TRUE(printers.empty());
  unsetenv("VX_PRINT_SPOOL");
  EXPECT_EQ(PMServerCreatePrinterList(kPMServerLocal, &printers), kPMNoError);
  EXPECT_TRUE(printers.empty());

  setenv("VX_PRINT_SPOOL", dir_.c_str(), 1);
  Write("printer P\npaper a|A|10|20|1|2|3|4\n");
  // Only the named call fails, with the status given here; listing the printers still works.
  SetFailingCallForTest("PMPrinterGetPaperList", -30879);
  ASSERT_EQ(PMServerCreatePrinterList(kPMServerLocal, &printers), kPMNoError);
  ASSERT_EQ(printers.size(), 1u);
  std::vector<PMPaper> papers;
  EXPECT_EQ(PMPrinterGetPaperList(printers[0], &papers), -30879);
  // Ends the forced failure, so the same call on the same printer now succeeds and later tests are
  // not affected.
  SetFailingCallForTest("", 0);
  EXPECT_EQ(PMPrinterGetPaperList(printers[0], &papers), kPMNoError);
  EXPECT_EQ(papers.size(), 1u);
  EXPECT_EQ(PMPrinterGetPaperList(nullptr, &papers), kPMInvalidParameter);
  EXPECT_EQ(PMRelease(PMPrinter(nullptr)), kPMInvalidParameter);
  PMRelease(printers[0]);
}

// Without a spool folder the printers are CUPS's; a scheduler that does not
// answer (here: a socket path where none listens) gives none, at once.
// The spool folder may be shared: a job's files are created, never opened
// through a name already there, and a job's name cannot add record lines.
TEST_F(Spool, JobsSkipPlantedNamesAndKeepTheirRecordToItsLines) {
  const std::filesystem::path victim = dir_ / "victim";
  std::ofstream(victim) << "keep";
  std::ofstream(dir_ / "in.pdf") << "%PDF-1.4 doc";
  // job-1.pdf is free and gets created, then job-1.txt turns out to be taken, so number 1 is given
  // up and its new PDF must be deleted again.
  std::filesystem::create_symlink(victim, dir_ / "job-1.txt");
  // A link to nothing still counts as taken, because exclusive creation does not follow it. Here
  // the PDF and the record of number 2 are created before the page name fails, so both have to be
  // removed.
  std::filesystem::create_symlink(dir_ / "nowhere", dir_ / "job-2-page-1.png");
  PrintJob job;
  job.printer = "Office";
  // Holds a newline, a backslash and a carriage return, the three characters the record writer
  // escapes.
  job.name = "doc\nprinter Evil\\x\rpages 1 1";
  job.paperId = "iso_a4_210x297mm";
  job.pdfPath = (dir_ / "in.pdf").string();
  job.pages = {{1, 2, 3}};
  ASSERT_EQ(WriteSpoolJob(dir_.string(), job), kPMNoError);
  // Numbers 1 and 2 had a name taken; the job is number 3, whole.
  std::string kept;
  std::getline(std::ifstream(victim), kept);
  EXPECT_EQ(kept, "keep");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "job-1.pdf"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "job-2.pdf"));
  // Had the dangling link been followed, the write would have created its target.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nowhere"));
  EXPECT_EQ(std::filesystem::file_size(dir_ / "job-3-page-1.png"), 3u);
  std::ifstream record(dir_ / "job-3.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(record, line);) lines.push_back(line);
  // Name, printer, paper, orientation, resolution and pages make six; an unescaped newline in the
  // job name would make a seventh.
  ASSERT_EQ(lines.size(), 6u);
  // In the file these are visible escapes: a backslash and n, two backslashes, a backslash and r.
  EXPECT_EQ(lines[0], "name doc\\nprinter Evil\\\\x\\rpages 1 1");
  EXPECT_EQ(lines[1], "printer Office");
  // The test sets no page range, so 1 and 1 are the record's own defaults.
  EXPECT_EQ(lines[5], "pages 1 1");
}

TEST(Cups, NoSchedulerNoPrinters) {
  unsetenv("VX_PRINT_SPOOL");
  const std::string socket =
      (std::filesystem::temp_directory_path() / ("no-cups-" + std::to_string(getpid()))).string();
  // libcups takes a value that starts with a slash as the path of a local socket.
  setenv("CUPS_SERVER", socket.c_str(), 1);
  std::vector<PMPrinter> printers;
  EXPECT_EQ(PMServerCreatePrinterList(kPMServerLocal, &printers), kPMNoError);
  EXPECT_TRUE(printers.empty());
  EXPECT_TRUE(ReadCupsPrinters().empty());
  // A job has nowhere to go: a failure, not a success.
  PrintJob job;
  job.printer = "Office";
  // This path opens and reads as empty, so the failure does not come from a missing document.
  job.pdfPath = "/dev/null";
  EXPECT_EQ(SubmitCupsJob(job), kPMGeneralError);
  unsetenv("CUPS_SERVER");
}

// A provider that keeps what it is handed, for documents' life.
class Keeper : public PrintProvider {
 public:
  std::vector<PrinterRecord> Printers() override {
    PrinterRecord printer;
    printer.name = "Desk";
    PaperRecord paper;
    paper.id = "iso_a5";
    paper.name = "A5";
    paper.width = 420;
    paper.height = 595;
    printer.papers.push_back(paper);
    // A range other than 1 to 1 lets the test tell the printer's values from the defaults.
    printer.firstPage = 2;
    printer.lastPage = 7;
    return {printer};
  }
  OSStatus Submit(const PrintJob& job) override {
    jobs.push_back(job);
    // Existence is noted at the moment of submission, since the file is gone by the time the test
    // can look. Entry k belongs to jobs[k].
    pdfExisted.push_back(std::filesystem::exists(job.pdfPath));
    return kPMNoError;
  }
  std::vector<PrintJob> jobs;
  std::vector<bool> pdfExisted;
};

// A session's document: begun, paged, handed to the provider at its end
// with its settings and page bitmaps; its temporary file gone after the end
// and when the session is released before it. Calls out of turn fail.
TEST(Session, DocumentsReachTheProviderOrAreDiscarded) {
  // Computed before TMPDIR changes, because temp_directory_path itself reads that variable.
  const std::filesystem::path tmp =
      std::filesystem::temp_directory_path() / ("session-" + std::to_string(getpid()));
  std::filesystem::create_directories(tmp);
  // Sends the session's temporary file to an otherwise empty folder, where counting entries shows
  // whether it exists.
  setenv("TMPDIR", tmp.c_str(), 1);
  auto keeper = std::make_shared<Keeper>();
  SetPrintProvider(keeper);
  std::vector<PMPrinter> printers;
  ASSERT_EQ(PMServerCreatePrinterList(kPMServerLocal, &printers), kPMNoError);
  ASSERT_EQ(printers.size(), 1u);

  PMPrintSession session = nullptr;
  PMPageFormat format = nullptr;
  PMPrintSettings settings = nullptr;
  ASSERT_EQ(PMCreateSession(&session), kPMNoError);
  EXPECT_EQ(PMSessionEndDocumentNoDialog(session), kPMOutOfScope);
  EXPECT_EQ(PMSessionBeginPageNoDialog(session, nullptr, nullptr), kPMInvalidParameter);
  // The session keeps the status of the failed call for later reading.
  EXPECT_EQ(PMSessionError(session), kPMInvalidParameter);
  // Must come before the defaults are taken: the page range 2 to 7 and the paper iso_a5 checked
  // below are this printer's.
  EXPECT_EQ(PMSessionSetCurrentPMPrinter(session, printers[0]), kPMNoError);
  EXPECT_EQ(PMCreatePageFormatWithPMPaper(&format, nullptr), kPMInvalidParameter);
  ASSERT_EQ(PMCreatePageFormat(&format), kPMNoError);
  ASSERT_EQ(PMSessionDefaultPageFormat(session, format), kPMNoError);
  ASSERT_EQ(PMCreatePrintSettings(&settings), kPMNoError);
  ASSERT_EQ(PMSessionDefaultPrintSettings(session, settings), kPMNoError);
  uint32_t first = 0, last = 0;
  EXPECT_EQ(PMGetFirstPage(settings, &first), kPMNoError);
  EXPECT_EQ(PMGetLastPage(settings, &last), kPMNoError);
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(last, 7u);
  // A reversed range is refused and changes nothing; the submitted job still says 2 to 7.
  EXPECT_EQ(PMSetPageRange(settings, 3, 2), kPMInvalidParameter);
  // Unequal values, so that swapping horizontal and vertical would be noticed.
  const PMResolution dpi{300, 150};
  EXPECT_EQ(PMPrinterSetOutputResolution(printers[0], settings, &dpi), kPMNoError);
  EXPECT_EQ(PMPrintSettingsSetJobName(settings, vxsys::PlatformString::FromUtf8("memo", 4)), kPMNoError);
  EXPECT_EQ(PMSetOrientation(format, 2, false), kPMNoError);

  ASSERT_EQ(PMSessionBeginCGDocumentNoDialog(session, settings, format), kPMNoError);
  EXPECT_EQ(PMSessionBeginCGDocumentNoDialog(session, settings, format), kPMOutOfScope);
  vxdraw::BitmapContext* context = nullptr;
  // A drawing context is available only while a page is open, and an open document alone is not
  // enough.
  EXPECT_EQ(PMSessionGetCGGraphicsContext(session, &context), kPMOutOfScope);
  for (int page = 0; page < 2; ++page) {
    ASSERT_EQ(PMSessionBeginPageNoDialog(session, format, nullptr), kPMNoError);
    EXPECT_EQ(PMSessionBeginPageNoDialog(session, format, nullptr), kPMOutOfScope);
    ASSERT_EQ(PMSessionGetCGGraphicsContext(session, &context), kPMNoError);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(PMSessionEndPageNoDialog(session), kPMNoError);
  }
  EXPECT_EQ(PMSessionEndPageNoDialog(session), kPMOutOfScope);
  // Both pages are finished, yet the folder holds one file: the page bitmaps are not stored beside
  // it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp), {}), 1);  // the document's file
  ASSERT_EQ(PMSessionEndDocumentNoDialog(session), kPMNoError);
  ASSERT_EQ(keeper->jobs.size(), 1u);
  const PrintJob& job = keeper->jobs[0];
  EXPECT_TRUE(keeper->pdfExisted[0]);
  EXPECT_EQ(job.printer, "Desk");
  EXPECT_EQ(job.name, "memo");
  EXPECT_EQ(job.paperId, "iso_a5");
  EXPECT_EQ(job.orientation, 2);
  EXPECT_EQ(job.resolution.hRes, 300);
  EXPECT_EQ(job.resolution.vRes, 150);
  EXPECT_EQ(job.firstPage, 2u);
  EXPECT_EQ(job.lastPage, 7u);
  ASSERT_EQ(job.pages.size(), 2u);
  EXPECT_GT(job.pages[0].size(), 8u);
  EXPECT_TRUE(std::filesystem::is_empty(tmp));

  // Released with a page open: nothing submitted, the file gone.
  ASSERT_EQ(PMSessionBeginCGDocumentNoDialog(session, settings, format), kPMNoError);
  ASSERT_EQ(PMSessionBeginPageNoDialog(session, format, nullptr), kPMNoError);
  EXPECT_FALSE(std::filesystem::is_empty(tmp));
  PMRelease(format);
  PMRelease(settings);
  // The format and settings are released first, so discarding the open document has to work after
  // the caller has given them up.
  PMRelease(session);
  EXPECT_EQ(keeper->jobs.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  for (PMPrinter printer : printers) PMRelease(printer);
  // Uninstalls the provider so that later tests do not list its printer; the local pointer keeps
  // the object alive until the test returns.
  SetPrintProvider(nullptr);
  unsetenv("TMPDIR");
  std::filesystem::remove_all(tmp);
}

}  // namespace
