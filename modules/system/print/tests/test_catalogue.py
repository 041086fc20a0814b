"""The print module's printer catalogue over a spool folder: the module
functions, the lookups, the lists the PyPrinter_sfn_ functions fill, the
printer-list variable, the status lines and the CUPS scheduler where one
runs. Each case runs in a process of its own (the list is process-wide and
the status lines go to standard output)."""

import json
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

TWO_PRINTERS = (
    "printer Office default\n"
    "paper iso_a4_210x297mm|A4|595.2756|841.8898|12|12|12|12\n"
    "paper na_letter_8.5x11in|Letter|612|792|0|0|0|0\n"
    "resolution 300 300\nresolution 600 600\n"
    "mime application/pdf\nmime image/jpeg\n"
    "printer office\n"
    "paper iso_a5_148x210mm|A5|419.5276|595.2756|0|0|0|0\n")


@pytest.fixture
def run(app_dir, tmp_path):
    """Runs `code` with `m` the module over a spool folder holding `spool`
    (None: no spool folder), its script functions and the classes of its
    proxy module both reached through `m`; gives (the value the code leaves in `result`,
    standard output before it). `prefix` comes before the interpreter's
    command (another user's)."""
    def run(code, spool=TWO_PRINTERS, module="_PyPrintJob", env=None, prefix=()):
        folder = tmp_path / "spool"
        folder.mkdir(exist_ok=True)
        if spool is not None:
            (folder / "printers.txt").write_text(spool)
        script = textwrap.dedent("""
            import json, os, sys
            sys.path[:0] = [os.path.join(%r, "Modules"), %r]
            import importlib
            proxy = importlib.import_module(%r[1:])  # its list and record classes
            lo = importlib.import_module(%r)
            class Module:
                def __getattr__(self, name):
                    return getattr(lo if hasattr(lo, name) else proxy, name)
            m = Module()
            result = None
        """) % (app_dir, os.environ["VX_TEST_MODULES_DIR"], module, module)
        script += textwrap.dedent(code)
        script += "\nsys.stdout.flush()\nprint('\\n=RESULT=' + json.dumps(result))\n"
        environ = dict(os.environ)
        environ.pop("VX_PRINT_SPOOL", None)
        if spool is not None:
            environ["VX_PRINT_SPOOL"] = str(folder)
        environ.update(env or {})
        # Unbuffered (-u, the C library's stdout too): the module's lines
        # printed from C keep their place among the script's.
        done = subprocess.run([*prefix, sys.executable, "-u", "-c", script], capture_output=True, text=True, env=environ,
                              timeout=60)
        assert done.returncode == 0, done.stderr
        out, _, value = done.stdout.rpartition("\n=RESULT=")
        return json.loads(value), out
    return run


def test_printer_names_and_default(run):
    result, out = run("""
        result = [m.GetDefaultPrinterName(), m.GetPrinterList(), m.GetDefaultPrinterName(),
                  m.GetPrinterInfo("Office"), m.GetPrinterInfo("nobody")]
    """)
    assert result == [None, ["Office", "office"], "Office", None, None]
    assert out == ""


def test_lookup_is_exact_and_lists_fill(run):
    result, out = run("""
        m.GetPrinterList()
        def papers(name):
            lst = m.PaperInfoList()
            m.PyPrinter_sfn_GenPaperList(m.PyPrinter_sfn_GetPrinterByName(name), lst)
            return [[p.name, p.paperId, p.printerId, p.width, p.height, p.top, p.left, p.bottom, p.right]
                    for p in (lst[i] for i in range(len(lst)))]
        office = m.PyPrinter_sfn_GetPrinterByName("Office")
        formats = m.PageFormatInfoList()
        m.PyPrinter_sfn_GenPapeFormatList(office, formats)
        rect = formats[0].pageRect
        types = m.MimeTypeList()
        m.PyPrinter_sfn_GenMimeTypeList(office, types)
        result = dict(
            Office=papers("Office"), office=papers("office"),
            formats=[len(formats), formats[0].orientation, formats[1].orientation, formats[0].scale,
                     [rect.top, rect.left, rect.bottom, rect.right], formats[-1].printerId],
            types=[types[i] for i in range(len(types))])
        print("--- OFFICE")
        result["OFFICE"] = papers("OFFICE")
    """)
    assert result["Office"] == [
        ["A4", "iso_a4_210x297mm", "Office", 595.2756, 841.8898, 12, 12, 12, 12],
        ["Letter", "na_letter_8.5x11in", "Office", 612, 792, 0, 0, 0, 0]]
    assert [p[1] for p in result["office"]] == ["iso_a5_148x210mm"]
    count, o1, o2, scale, rect, printer_id = result["formats"]
    assert (count, o1, o2, scale, printer_id) == (2, 1, 1, 100, "Office")
    assert rect == pytest.approx([0, 0, 817.8898, 571.2756])
    assert result["types"] == ["application/pdf", "image/jpeg"]
    # "OFFICE" matches no printer: the wrapper holds no printer, so its
    # paper list stays empty after the failing call's status line.
    assert result["OFFICE"] == []
    assert out.split("--- OFFICE\n")[1] == "\x1b[1;35m[PMASSERT]:-50\x1b[0m\n"


def test_machine_without_printers(run):
    code = """
        lst = m.PaperInfoList()
        result = [m.GetPrinterList(), m.GetDefaultPrinterName(), len(m.PrinterInfoList(m.cvar.PyPrinter_s_vPrinter))]
        m.PyPrinter_sfn_GenPrinterList()
    """
    assert run(code, spool="")[0] == [[], None, 0]
    # No spool folder and no scheduler answering (a socket where none listens).
    no_scheduler = {"CUPS_SERVER": os.path.join(os.environ.get("TMPDIR", "/tmp"), "no-cups-%d" % os.getpid())}
    assert run(code, spool=None, env=no_scheduler)[0] == [[], None, 0]


def test_printer_list_variable(run):
    result, _ = run("""
        m.GetPrinterList()
        held = m.cvar.PyPrinter_s_vPrinter
        result = {"type": repr(held), "own": held.thisown if hasattr(held, "thisown") else None}
        copy = m.PrinterInfoList(held)
        open(os.environ["VX_PRINT_SPOOL"] + "/printers.txt", "w").close()
        result["rebuilt"] = m.GetPrinterList()
        result["lookup"] = m.GetDefaultPrinterName()
        m.cvar.PyPrinter_s_vPrinter = copy
        del copy
        result["restored"] = m.GetDefaultPrinterName()
        papers = m.PaperInfoList()
        m.PyPrinter_sfn_GenPaperList(m.PyPrinter_sfn_GetPrinterByName("office"), papers)
        result["papers"] = papers[0].name
        result["first"] = m.cvar.PyPrinter_s_vPrinter[0].papers[1].name
        errors = []
        for value in ("Office", m.PaperInfoList(), None):
            try:
                m.cvar.PyPrinter_s_vPrinter = value
            except Exception as e:
                errors.append([type(e).__name__, str(e)])
        result["errors"] = errors
    """)
    assert "vector< PRINTERINFO > *" in result["type"] and result["own"] is False
    assert (result["rebuilt"], result["lookup"]) == ([], None)
    assert (result["restored"], result["papers"], result["first"]) == ("Office", "A5", "Letter")
    text = "in variable 'PyPrinter::s_vPrinter' of type 'vector<PRINTERINFO >'"
    assert result["errors"] == [["TypeError", text], ["TypeError", text],
                                ["ValueError", "invalid null reference " + text]]


def test_argument_errors(run):
    result, _ = run("""
        m.GetPrinterList()
        office = m.PyPrinter_sfn_GetPrinterByName("Office")
        calls = [
            ("PyPrinter_sfn_GenPaperList", (None, m.PaperInfoList())),
            ("PyPrinter_sfn_GenPaperList", (office, None)),
            ("PyPrinter_sfn_GenPaperList", ("Office", m.PaperInfoList())),
            ("PyPrinter_sfn_GenPaperList", (office, m.MimeTypeList())),
            ("PyPrinter_sfn_GenPapeFormatList", (office, None)),
            ("PyPrinter_sfn_GenMimeTypeList", (office, [])),
            ("PyPrinter_sfn_GetPrinterByName", (5,)),
        ]
        result = []
        for name, args in calls:
            try:
                getattr(m, name)(*args)
                result.append(None)
            except Exception as e:
                result.append([type(e).__name__, str(e)])
        try:
            lo.PyPrinter_sfn_GenPaperList(office)
        except TypeError as e:
            result.append(str(e))
        try:
            m.PaperInfoList()[0]
        except IndexError as e:
            result.append(str(e))
    """)
    method = "in method 'PyPrinter_sfn_GenPaperList', "
    assert result == [
        ["ValueError", "invalid null reference " + method + "argument 1 of type 'PMPrinter'"],
        ["ValueError", "invalid null reference " + method + "argument 2 of type 'vector<PAPERINFO > &'"],
        ["TypeError", method + "argument 1 of type 'PMPrinter'"],
        ["TypeError", method + "argument 2 of type 'vector<PAPERINFO > &'"],
        ["ValueError", "invalid null reference in method 'PyPrinter_sfn_GenPapeFormatList', argument 2 of type "
                       "'vector<PAGEFORMATINFO > &'"],
        ["TypeError", "in method 'PyPrinter_sfn_GenMimeTypeList', argument 2 of type 'vector<CFStringRef > &'"],
        ["TypeError", "in method 'PyPrinter_sfn_GetPrinterByName', argument 1 of type 'wchar_t const *'"],
        "PyPrinter_sfn_GenPaperList expected 2 arguments, got 1",
        "list index out of range"]


def test_failing_call_is_reported_and_the_list_still_builds(run):
    result, out = run("""
        result = m.GetPrinterList()
    """, module="_PyPrintJobSeam", env={"VX_PRINT_FAIL_CALL": "PMPaperGetMargins -30879"})
    assert result == ["Office", "office"]
    assert out == "\x1b[1;35m[PMASSERT]:-30879\x1b[0m\n" * 3


def test_names_of_any_length_reach_the_scripts_whole(run):
    name = "P" * 300 + "\u00e9\U0001F5A8"
    result, _ = run("""
        result = [m.GetPrinterList(), m.GetDefaultPrinterName()]
    """, spool="printer %s default\n" % name)
    assert result == [[name], name]


def _scheduler_runs():
    if not shutil.which("lpstat"):
        return False
    done = subprocess.run(["lpstat", "-r"], capture_output=True, text=True)
    return done.returncode == 0 and "not running" not in done.stdout and "is running" in done.stdout


@pytest.mark.skipif(not _scheduler_runs(), reason="no CUPS scheduler answers")
def test_cups_printers(run):
    names = subprocess.run(["lpstat", "-e"], capture_output=True, text=True).stdout.split()
    assert run("result = m.GetPrinterList()", spool=None)[0] == names
