"""help() of a script function shows what to pass: the parameters' names
and types, for a proxy method, a module function, a function behind the
argument-count gate and the title modules' form choosers, across modules."""

import importlib
import pydoc

import pytest

# (module, dotted name, what its help shows)
SAMPLES = [
    ("PyCodecBridge", "PyCodecBridge.Decode", "Decode(PyCodecBridge self, WCHAR const * wszPath, PyObject * options)"),
    ("_PyCodecBridge", "PyCodecBridge_EncodeToBuffer",
     "PyCodecBridge_EncodeToBuffer(PyCodecBridge self, CQELImageBuffer pBuffer, uint nFormat, PyObject * options)"),
    ("_PyCatalogStore", "PyCatalogStore_CreateImageTag",
     "PyCatalogStore_CreateImageTag(PyCatalogStore self, WCHAR * pwzName, int nKind, int nParentID)"),
    ("PyOrlin", "OrlinAgent.AddToAnalyze", "AddToAnalyze(OrlinAgent self, WCHAR const * path, WCHAR const * stereoType)"),
    ("PyCanvasStack", "PyCanvasStack.Blend",
     "Blend(PyCanvasStack self, BufferData pInput, BufferData pOutput, BlendParam pParam)"),
    ("PySelectionKit", "PySelectionKit.MagicWand_Apply", "int nX, int nY, float fTolerance, bool bContinuous"),
    ("PyEditToolkit", "PyEditToolkit.StartFillProcess",
     "StartFillProcess(CAFWrapper self, CQELImageBuffer * pImage, CQELImageBuffer * pMask, int nSeed)"),
    ("PyJexTemplate", "Qel_JexTemplate.SetFontSize", "SetFontSize(Qel_JexTemplate self, int nString, float fSize)"),
    # Gated: every form, defaults shown.
    ("_PyIngestBridge", "PyIngestBridge_ExportFile", "int nQuality, WCHAR const * wszTarget, int nReserved=0"),
    ("_PyQelBufferUtility", "PyQelBufferUtility_GetEmptyBuffer", "int nWidth, int nHeight, int nBPP"),
    # A form chooser of the title modules.
    ("_PyJexTitleText", "IJex_Title2_AddCharKeyframe", "UINT nString, UINT nChar, FLOAT keyTime, FontStyle pStyle"),
]


@pytest.mark.parametrize("module, name, shown", SAMPLES, ids=[s[1] for s in SAMPLES])
def test_help_shows_the_parameters(app_dir, module, name, shown):
    target = importlib.import_module(module)
    for part in name.split("."):
        target = getattr(target, part)
    assert shown in pydoc.render_doc(target, renderer=pydoc.plaintext)
