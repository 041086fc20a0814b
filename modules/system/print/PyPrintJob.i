/* _PyPrintJob: the machine's printers for scripts. The process-wide list
 * PyPrinter::s_vPrinter (reached through cvar.PyPrinter_s_vPrinter) is
 * rebuilt by GetPrinterList or PyPrinter_sfn_GenPrinterList; lookups read
 * it as it stands. The list types are small classes (length, item copies,
 * a copy constructor) so that scripts can make the lists the PyPrinter_sfn_
 * functions fill and read them back; the records' fields are read-only. */
%include "project.i"
%include "WideText.i"

%{
#include "PrintModule.h"
%}

%vx_wide_text_arg(const wchar_t*)
%typemap(freearg) const wchar_t* "";

%typemap(out) PyObject* {
  if (!$1) SWIG_fail;
  $result = $1;
}

/* Printing strings reach the scripts as str (None for a nil string). */
%typemap(out) CFStringRef {
  $result = VxPrintString($1);
  if (!$result) SWIG_fail;
}

/* The wrapped arguments: exactly the wrapped type, a null one refused with
 * the reference text. */
%define %vx_print_ref_arg(TYPE, CTYPE, TEXT)
%typemap(in) CTYPE (void* argp = nullptr, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor(TYPE*), 0);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" TEXT "'");
  }
  if (!argp) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '" "$symname" "', argument " "$argnum" " of type '" TEXT "'");
  }
  $1 = VxPrintArg<CTYPE>::From(argp);
}
%enddef
%vx_print_ref_arg(PMPrinter, PMPrinter, "PMPrinter")
%vx_print_ref_arg(std::vector<PAPERINFO>, std::vector<PAPERINFO>&, "vector<PAPERINFO > &")
%vx_print_ref_arg(std::vector<PAGEFORMATINFO>, std::vector<PAGEFORMATINFO>&, "vector<PAGEFORMATINFO > &")
%vx_print_ref_arg(std::vector<CFStringRef>, std::vector<CFStringRef>&, "vector<CFStringRef > &")

%typemap(out) PMPrinter {
  $result = SWIG_NewPointerObj(new PMPrinter($1), $descriptor(PMPrinter*), SWIG_POINTER_OWN);
}

/* The printer list variable: read as a pointer the script does not own;
 * assigned from a wrapped printer list, which is copied. */
%typemap(varout) std::vector<PRINTERINFO> {
  $result = SWIG_NewPointerObj(&$1, $descriptor(std::vector<PRINTERINFO>*), 0);
}
%typemap(varin) std::vector<PRINTERINFO> {
  void* argp = nullptr;
  int res = SWIG_ConvertPtr($input, &argp, $descriptor(std::vector<PRINTERINFO>*), 0);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in variable '" "PyPrinter::s_vPrinter" "' of type '" "vector<PRINTERINFO >" "'");
  }
  if (!argp) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in variable '" "PyPrinter::s_vPrinter" "' of type '" "vector<PRINTERINFO >" "'");
  }
  $1 = *static_cast<std::vector<PRINTERINFO>*>(argp);
}

/* The counted handles: opaque to scripts; a wrapper owns its reference. */
%nodefaultctor PMPrinter;
%nodefaultctor PMPaper;
%nodefaultctor PMPageFormat;
class PMPrinter { public: ~PMPrinter(); };
class PMPaper { public: ~PMPaper(); };
class PMPageFormat { public: ~PMPageFormat(); };

/* A record's field reads as a copy of its own (handles keep their counted
 * reference), so it stays valid whatever becomes of the record. */
%define %vx_print_copy_out(TYPE, NAME)
%typemap(out) TYPE* NAME {
  $result = SWIG_NewPointerObj(new TYPE(*$1), $descriptor(TYPE*), SWIG_POINTER_OWN);
}
%enddef
%vx_print_copy_out(PMPrinter, printer)
%vx_print_copy_out(PMPaper, paper)
%vx_print_copy_out(PMPageFormat, pageFormat)
%vx_print_copy_out(PMRectRecord, pageRect)
%vx_print_copy_out(PMRectRecord, paperRect)
%vx_print_copy_out(PMRectRecord, unadjustedPageRect)
%vx_print_copy_out(PMRectRecord, unadjustedPaperRect)
%vx_print_copy_out(std::vector<PMResolution>, resolutions)
%vx_print_copy_out(std::vector<PAPERINFO>, papers)
%vx_print_copy_out(std::vector<PAGEFORMATINFO>, pageFormats)
%vx_print_copy_out(std::vector<CFStringRef>, mimeTypes)

%immutable;
struct PMResolution {
  double hRes, vRes;
};
struct PMRectRecord {
  double top, left, bottom, right;
};
struct PAPERINFO {
  PMPaper paper;
  CFStringRef name, paperId, printerId;
  double width, height;
  double top, left, bottom, right;
};
struct PAGEFORMATINFO {
  PMPageFormat pageFormat;
  PMPaper paper;
  CFStringRef printerId;
  unsigned short orientation;
  double scale;
  PMRectRecord pageRect, paperRect, unadjustedPageRect, unadjustedPaperRect;
};
struct PRINTERINFO {
  PMPrinter printer;
  std::vector<PMResolution> resolutions;
  std::vector<PAPERINFO> papers;
  std::vector<PAGEFORMATINFO> pageFormats;
  std::vector<CFStringRef> mimeTypes;
};
%mutable;

%exception __getitem__ {
  try {
    $action
  } catch (const std::out_of_range& e) {
    SWIG_exception_fail(SWIG_IndexError, e.what());
  } catch (...) {
    VxScriptRaiseCurrentException();
    SWIG_fail;
  }
}

/* The lists: empty or a copy of another, their length and copies of their
 * items (an index outside the list raises IndexError). */
namespace std {
template <class T> class vector {
 public:
  vector();
  vector(const vector& other);
  ~vector();
  %extend {
    size_t __len__() const { return $self->size(); }
    T __getitem__(long index) const {
      if (index < 0) index += static_cast<long>($self->size());
      if (index < 0 || static_cast<size_t>(index) >= $self->size()) throw std::out_of_range("list index out of range");
      return (*$self)[static_cast<size_t>(index)];
    }
  }
};
}
%template(PrinterInfoList) std::vector<PRINTERINFO>;
%template(PaperInfoList) std::vector<PAPERINFO>;
%template(PageFormatInfoList) std::vector<PAGEFORMATINFO>;
%template(MimeTypeList) std::vector<CFStringRef>;
%template(ResolutionList) std::vector<PMResolution>;

/* The callable holder is a base only; scripts never make one. */
%warnfilter(402) PyPrinter;
class PyCallback;
%typemap(in) PyObject* "$1 = $input;";

/* The print job: a script's choice of printer, paper, orientation and
 * resolution, the paper names and the chosen paper's size and margins, and
 * documents of pages with image files placed on them. */
class PyPrinter : public PyCallback {
 public:
  PyPrinter();
  virtual ~PyPrinter();
  void Init(PyObject* pDict);
  void setOrientation(PyObject* pDict);
  void SetResolution(int nDpi);
  void SetPaperSizeByName(const wchar_t* wszName);
  PyObject* GetPaperNameList();
  PyObject* QueryProperty(PyObject* pDict);
  PyObject* popupPrintDlg(PyObject* pIgnored);
  void StartDoc(int nPages, wchar_t* wszName);
  void StartPage();
  void EndPage();
  void EndDoc();
  void AbortDoc();
  int printImage(PyObject* pDict);
  void SetCallback(PyObject* pCallable);

  static std::vector<PRINTERINFO> s_vPrinter;
  static void sfn_GenPrinterList();
  static void sfn_GenPaperList(PMPrinter printer, std::vector<PAPERINFO>& list);
  static void sfn_GenPapeFormatList(PMPrinter printer, std::vector<PAGEFORMATINFO>& list);
  static void sfn_GenMimeTypeList(PMPrinter printer, std::vector<CFStringRef>& list);
  static PMPrinter sfn_GetPrinterByName(const wchar_t* name);
};

PyObject* GetPrinterList();
PyObject* GetDefaultPrinterName();
PyObject* GetPrinterInfo(const wchar_t* name);

#ifdef VX_PRINT_TEST_SEAM
%init %{
  VxPrintTestSeamFromEnvironment();
%}
#endif
