#include <Python.h>

#include <algorithm>
#include <cmath>

#include "PrinterList.h"
#include "RotatedImage.h"
#include "platform/Panels.h"
#include "support/CocoaHelper.h"
#include "support/DebugLog.h"
#include "support/MacImage.h"

namespace {

constexpr size_t kTextLimit = 255;  // dictionary texts are cut to this length

// The record of the printer whose name equals `name`; null when none.
const PRINTERINFO* RecordOf(const std::wstring& name) {
  for (const PRINTERINFO& info : PyPrinter::s_vPrinter) {
    if (CFTOW(vxprint::PMPrinterGetName(info.printer.get())) == name) return &info;
  }
  return nullptr;
}

// The first paper of `info` whose name equals `name`; null when none.
const PAPERINFO* PaperOf(const PRINTERINFO& info, const std::wstring& name) {
  for (const PAPERINFO& paper : info.papers) {
    if (CFTOW(paper.name) == name) return &paper;
  }
  return nullptr;
}

bool SetItem(PyObject* dict, const char* key, PyObject* value) {
  if (!value) return false;
  const int result = PyDict_SetItemString(dict, key, value);
  Py_DECREF(value);
  return result == 0;
}

}  // namespace

std::wstring PrintDictText(PyObject* pDict, const char* key) {
  PyObject* value = pDict && PyDict_Check(pDict) ? PyDict_GetItemString(pDict, key) : nullptr;
  if (!value || !PyUnicode_Check(value)) return std::wstring();
  Py_ssize_t n = 0;
  wchar_t* text = PyUnicode_AsWideCharString(value, &n);
  if (!text) {
    PyErr_Clear();
    return std::wstring();
  }
  std::wstring result(text, std::min(static_cast<size_t>(n), kTextLimit));
  PyMem_Free(text);
  return result.substr(0, result.find(L'\0'));
}

long PrintDictInt(PyObject* pDict, const char* key, long fallback) {
  PyObject* value = pDict && PyDict_Check(pDict) ? PyDict_GetItemString(pDict, key) : nullptr;
  if (!value || !PyLong_Check(value)) return fallback;
  const long result = PyLong_AsLong(value);
  if (result == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return fallback;
  }
  return result;
}

float PrintDictFloat(PyObject* pDict, const char* key) {
  PyObject* value = pDict && PyDict_Check(pDict) ? PyDict_GetItemString(pDict, key) : nullptr;
  if (!value || !(PyFloat_Check(value) || PyLong_Check(value))) return 0;
  const double result = PyFloat_AsDouble(value);
  if (result == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return 0;
  }
  return static_cast<float>(result);
}

PyPrinter::PyPrinter() = default;
PyPrinter::~PyPrinter() { mfn_DeletePMResource(); }

void PyPrinter::Init(PyObject* pDict) {
  m_strPrinterName = PrintDictText(pDict, "printer name");
  const std::wstring iccPath = PrintDictText(pDict, "ICC path");
  dprintf("%s: ptrName=%ls iccPath=%ls\n", __PRETTY_FUNCTION__, m_strPrinterName.c_str(), iccPath.c_str());
}

void PyPrinter::setOrientation(PyObject* pDict) {
  const std::wstring name = PrintDictText(pDict, "printer name");
  if (name != m_strPrinterName) m_strPrinterName = name;
  m_nOrientation = PrintDictInt(pDict, "portrait", 1) == 1 ? 1 : 2;
}

void PyPrinter::SetResolution(int nDpi) { m_nResolution = nDpi; }

void PyPrinter::SetPaperSizeByName(const wchar_t* wszName) {
  if (wszName) m_strPaperName = wszName;
}

PyObject* PyPrinter::GetPaperNameList() {
  const PRINTERINFO* info = RecordOf(m_strPrinterName);
  if (!info) Py_RETURN_NONE;
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (const PAPERINFO& paper : info->papers) {
    // Each name passes a buffer of 256 wide characters: 255 and the end.
    const std::wstring name = CFTOW(paper.name).substr(0, kTextLimit);
    PyObject* item = PyUnicode_FromWideChar(name.data(), static_cast<Py_ssize_t>(name.size()));
    if (!item || PyList_Append(list, item) < 0) {
      Py_XDECREF(item);
      Py_DECREF(list);
      return nullptr;
    }
    Py_DECREF(item);
  }
  return list;
}

PyObject* PyPrinter::QueryProperty(PyObject* pDict) {
  const std::wstring name = PrintDictText(pDict, "printer name");
  if (name != m_strPrinterName) m_strPrinterName = name;
  PyObject* result = PyDict_New();
  if (!result) return nullptr;
  const ::PMPrinter printer = sfn_GetPrinterByName(m_strPrinterName.c_str());
  if (!printer || m_strPaperName.empty()) return result;
  const PRINTERINFO* info = nullptr;
  for (const PRINTERINFO& candidate : s_vPrinter) {
    if (candidate.printer.get() == printer.get()) info = &candidate;
  }
  const PAPERINFO* paper = info ? PaperOf(*info, m_strPaperName) : nullptr;
  if (!paper) return result;
  // Single precision, as the sheet is taken in portrait whatever the
  // orientation: points to centimetres, margins as fractions.
  const float w = static_cast<float>(paper->width), h = static_cast<float>(paper->height);
  const float t = static_cast<float>(paper->top), l = static_cast<float>(paper->left);
  const float b = static_cast<float>(paper->bottom), r = static_cast<float>(paper->right);
  const float toCm = 0.3527777777777778f;
  const bool ok =
      SetItem(result, "paper name",
              PyUnicode_FromWideChar(m_strPaperName.data(), static_cast<Py_ssize_t>(m_strPaperName.size()))) &&
      SetItem(result, "paper W", PyFloat_FromDouble(w * toCm * 0.1f)) &&
      SetItem(result, "paper H", PyFloat_FromDouble(h * toCm * 0.1f)) &&
      SetItem(result, "portrait", PyLong_FromLong(m_nOrientation == 1 ? 1 : 0)) &&
      SetItem(result, "border_T", PyFloat_FromDouble(t / h)) &&
      SetItem(result, "border_L", PyFloat_FromDouble(l / w)) &&
      SetItem(result, "printableRgn_W", PyFloat_FromDouble(1.0f - (l + r) / w)) &&
      SetItem(result, "printableRgn_H", PyFloat_FromDouble(1.0f - (t + b) / h));
  if (!ok) {
    Py_DECREF(result);
    return nullptr;
  }
  return result;
}

PyObject* PyPrinter::popupPrintDlg(PyObject*) {
  dprintf("%s\n", __PRETTY_FUNCTION__);
  // Run with the interpreter lock held, as every module's panel is.
  vxpanels::RunPageLayout();
  return PyDict_New();
}

void PyPrinter::mfn_CreatePMResource() {
  dprintf("%s\n", __PRETTY_FUNCTION__);
  using namespace vxprint;
  PrintCheck(PMCreateSession(&m_pmSession));
  if (m_strPrinterName.empty()) return;
  const ::PMPrinter printer = sfn_GetPrinterByName(m_strPrinterName.c_str());
  const PRINTERINFO* info = printer ? RecordOf(m_strPrinterName) : nullptr;
  if (!printer || !info) {
    std::printf("\x1b[1;35m[ERROR]%s:printer==NULL\x1b[0m\n", "void PyPrinter::mfn_CreatePMResource()");
    std::fflush(stdout);
    return;
  }
  PrintCheck(PMSessionSetCurrentPMPrinter(m_pmSession, printer.get()));
  if (!m_strPaperName.empty()) {
    const PAPERINFO* paper = PaperOf(*info, m_strPaperName);
    PrintCheck(PMCreatePageFormatWithPMPaper(&m_pmPageFormat, paper ? paper->paper.get() : nullptr));
  } else {
    PrintCheck(PMCreatePageFormat(&m_pmPageFormat));
    PrintCheck(PMSessionDefaultPageFormat(m_pmSession, m_pmPageFormat));
  }
  PrintCheck(PMSessionValidatePageFormat(m_pmSession, m_pmPageFormat, nullptr));
  PrintCheck(PMCreatePrintSettings(&m_pmPrintSettings));
  PrintCheck(PMSessionDefaultPrintSettings(m_pmSession, m_pmPrintSettings));
  PrintCheck(PMSessionValidatePrintSettings(m_pmSession, m_pmPrintSettings, nullptr));
  // The wanted resolution when the printer lists it (or one it does not
  // list, as asked); for none, the first with the highest horizontal value.
  PMResolution target{static_cast<double>(m_nResolution), static_cast<double>(m_nResolution)};
  double bestH = 0, bestV = 0;
  uint32_t count = 0;
  PrintCheck(PMPrinterGetPrinterResolutionCount(printer.get(), &count));
  for (uint32_t i = 1; i <= count; ++i) {
    PMResolution r{0, 0};
    PrintCheck(PMPrinterGetIndexedPrinterResolution(printer.get(), i, &r));
    if (r.hRes > bestH) bestV = r.vRes;
    if (r.hRes == target.hRes) target = r;
    bestH = std::max(bestH, r.hRes);
  }
  if (target.hRes == 0 && target.vRes == 0) target = {bestH, bestV};
  PrintCheck(PMPrinterSetOutputResolution(printer.get(), m_pmPrintSettings, &target));
}

void PyPrinter::mfn_DeletePMResource() {
  m_cgContext = nullptr;
  if (m_pmPageFormat) vxprint::PMRelease(m_pmPageFormat);
  if (m_pmPrintSettings) vxprint::PMRelease(m_pmPrintSettings);
  if (m_pmSession) vxprint::PMRelease(m_pmSession);
  m_pmPageFormat = nullptr;
  m_pmPrintSettings = nullptr;
  m_pmSession = nullptr;
}

void PyPrinter::StartDoc(int nPages, const wchar_t* wszName) {
  dprintf("%s\n", __PRETTY_FUNCTION__);
  using namespace vxprint;
  if (nPages <= 0) return;
  // A document still open is given up first, so nothing of it leaks.
  mfn_DeletePMResource();
  const wchar_t* name = wszName ? wszName : L"";
  mfn_CreatePMResource();
  PrintCheck(PMPrintSettingsSetJobName(m_pmPrintSettings, WTOCF(name)));
  PrintCheck(PMSetOrientation(m_pmPageFormat, m_nOrientation, false));
  m_nResolution = 0;
  uint32_t first = 0, last = 0;
  PrintCheck(PMGetFirstPage(m_pmPrintSettings, &first));
  PrintCheck(PMGetLastPage(m_pmPrintSettings, &last));
  last = std::min(last, static_cast<uint32_t>(nPages));
  PrintCheck(PMSetLastPage(m_pmPrintSettings, last, false));
  PrintCheck(PMSetPageRange(m_pmPrintSettings, first, last));
  std::printf("\x1b[1;32m\t ptrname=%ls \x1b[0m\n", m_strPrinterName.c_str());
  std::printf("\x1b[1;32m\t docname=%ls \x1b[0m\n", name);
  std::printf("\x1b[1;32m\t orientation=%d \x1b[0m\n", static_cast<int>(m_nOrientation));
  std::printf("\x1b[1;32m\t fstPage=%d, lstPage=%d, npage=%d\x1b[0m\n", static_cast<int>(first),
              static_cast<int>(last), nPages);
  std::fflush(stdout);
  PrintCheck(PMSessionBeginCGDocumentNoDialog(m_pmSession, m_pmPrintSettings, m_pmPageFormat));
  vxprint::PMPaper paper = nullptr;
  double width = 0, height = 0;
  PMOrientation orientation = kPMPortrait;
  PrintCheck(PMGetPageFormatPaper(m_pmPageFormat, &paper));
  PrintCheck(PMPaperGetWidth(paper, &width));
  PrintCheck(PMPaperGetHeight(paper, &height));
  const OSStatus status = PMGetOrientation(m_pmPageFormat, &orientation);
  PrintCheck(status);
  if (status != kPMNoError) orientation = kPMPortrait;
  if (orientation == 2 || orientation == 4) std::swap(width, height);
  m_pmRect = {0, 0, width, height};
}

void PyPrinter::StartPage() {
  dprintf("%s\n", __PRETTY_FUNCTION__);
  using namespace vxprint;
  PrintCheck(PMSessionError(m_pmSession));
  PrintCheck(PMSessionBeginPageNoDialog(m_pmSession, m_pmPageFormat, nullptr));
  vxdraw::BitmapContext* context = nullptr;
  PrintCheck(PMSessionGetCGGraphicsContext(m_pmSession, &context));
  m_cgContext = context;
  if (m_cgContext) m_cgContext->SetShouldAntialias(true);
}

void PyPrinter::EndPage() {
  dprintf("%s\n", __PRETTY_FUNCTION__);
  PrintCheck(vxprint::PMSessionEndPageNoDialog(m_pmSession));
  m_cgContext = nullptr;
}

void PyPrinter::EndDoc() {
  dprintf("%s\n", __PRETTY_FUNCTION__);
  PrintCheck(vxprint::PMSessionEndDocumentNoDialog(m_pmSession));
  mfn_DeletePMResource();
}

void PyPrinter::AbortDoc() {
  dprintf("%s\n", __PRETTY_FUNCTION__);
  mfn_DeletePMResource();
}

namespace {

// Draws `image` upright in the rectangle of a context whose y runs up.
void DrawUpright(vxdraw::BitmapContext& context, const vximageio::Image& image, double x, double y, double width,
                 double height) {
  const int32_t w = image.layout.width, h = image.layout.height;
  const uint32_t bgra = vximageio::kAlphaPremultipliedFirst | vximageio::kByteOrder32Little;
  vximageio::ContextRef pixels = vximageio::CreateBitmapContext(w, h, 8, w * 4, bgra);
  if (!pixels) return;
  vximageio::DrawImage(*pixels, image);
  context.Save();
  vxdraw::Affine flip;
  flip.d = -1;
  flip.ty = 2 * y + height;
  context.Concat(flip);
  context.SetInterpolation(true);
  context.DrawImage(pixels->pixels.data(), w, h, pixels->layout.bytesPerRow, vxdraw::PixelForm::kPremultipliedBGRA,
                    x, y, width, height);
  context.Restore();
}

}  // namespace

int PyPrinter::printImage(PyObject* pDict) {
  const std::wstring path = PrintDictText(pDict, "filepath");
  const float drawW = PrintDictFloat(pDict, "draw W"), drawH = PrintDictFloat(pDict, "draw H");
  const float clipL = PrintDictFloat(pDict, "clip L"), clipT = PrintDictFloat(pDict, "clip T");
  const float clipW = PrintDictFloat(pDict, "clip W"), clipH = PrintDictFloat(pDict, "clip H");
  const float offsetX = PrintDictFloat(pDict, "offset x"), offsetY = PrintDictFloat(pDict, "offset y");
  const long rotate = PrintDictInt(pDict, "rotate", 0);
  const float W = static_cast<float>(m_pmRect.width), H = static_cast<float>(m_pmRect.height);
  dprintf("%s: filepath=%ls draw=(%f, %f) clip=(%f, %f, %f, %f) rotate=%ld offset=(%f, %f) page=(%f, %f)\n",
          __PRETTY_FUNCTION__, path.c_str(), drawW, drawH, clipL, clipT, clipW, clipH, rotate, offsetX, offsetY, W,
          H);
  if (!m_cgContext || path.empty()) return 1;
  MacUtil::ImageRef image;
  {
    MacUtil::Utf8 utf8(path.c_str());
    if (utf8.m_pszPath) MacUtil::LoadImage(utf8.m_pszPath, image);
  }
  if (!image) return 1;
  vxdraw::BitmapContext& context = *m_cgContext;
  context.Save();
  const float clipX = clipL * W, clipY = H - clipT * H - clipH * H;
  context.ClipToRect(clipX, clipY, clipW * W, clipH * H);
  vxdraw::Affine move;
  move.tx = clipW * W * 0.5f + clipL * W + clipW * W * offsetX;
  move.ty = 0.5f * clipH * H + clipY - offsetY * clipH * H;
  context.Concat(move);
  float x, y, w, h;
  if (rotate != 0) {
    image = CGImageRotatedByAngle(image, 360.0f - std::fmod(static_cast<float>(rotate), 360.0f));
    x = -0.5f * W * drawH;
    y = -0.5f * H * drawW;
    w = drawH * W;
    h = drawW * H;
  } else {
    x = -0.5f * W * drawW;
    y = -0.5f * H * drawH;
    w = drawW * W;
    h = drawH * H;
  }
  dprintf("%s: rect=(%f, %f, %f, %f)\n", __PRETTY_FUNCTION__, x, y, w, h);
  if (image) DrawUpright(context, *image, x, y, w, h);
  context.Restore();
  return 1;
}
