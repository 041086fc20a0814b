// The template object's native paths a script cannot reach: a finalized
// object, and the order of the dialog transfers over a recording dialog.
#include <Python.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FontDialog.h"
#include "QelJexTemplate.h"

namespace {

// The RuntimeError's text, cleared; empty when none is set.
std::string TakeError() {
  if (!PyErr_Occurred()) return "";
  PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
  // Fetching clears the pending error and hands over up to three references, any of which can be
  // null, so they are dropped with Py_XDECREF below.
  PyErr_Fetch(&type, &value, &trace);
  std::string text;
  if (type == PyExc_RuntimeError && value) {
    PyObject* s = PyObject_Str(value);
    if (s) text = PyUnicode_AsUTF8(s);
    Py_XDECREF(s);
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(trace);
  return text;
}

// Each forwarding override runs the real CFontDialog method and then records its name, so a
// transfer works on true dialog state while the order of its calls can be compared. SetSampleText
// is the exception: it records the text it was given and answers 0 without reaching the base
// class.
class RecordingDialog : public CFontDialog {
 public:
  std::vector<std::string> calls;
  BOOL SetFontStyle(PFontStyle p) override { return Note("SetFontStyle", CFontDialog::SetFontStyle(p)); }
  BOOL SetFaceAttr(PFaceAttr p) override { return Note("SetFaceAttr", CFontDialog::SetFaceAttr(p)); }
  BOOL SetBorderAttr(PBorderAttr p) override { return Note("SetBorderAttr", CFontDialog::SetBorderAttr(p)); }
  BOOL SetShadowAttr(PShadowAttr p) override { return Note("SetShadowAttr", CFontDialog::SetShadowAttr(p)); }
  BOOL SetParagraphAttr(PParagraphAttr p) override { return Note("SetParagraphAttr", CFontDialog::SetParagraphAttr(p)); }
  BOOL SetSampleText(TCHAR* s) override {
    calls.push_back(std::string("SetSampleText ") + s);
    return 0;
  }
  BOOL GetFontStyle(PFontStyle p) override { return Note("GetFontStyle", CFontDialog::GetFontStyle(p)); }
  BOOL GetFaceAttr(PFaceAttr p) override { return Note("GetFaceAttr", CFontDialog::GetFaceAttr(p)); }
  BOOL GetBorderAttr(PBorderAttr p) override { return Note("GetBorderAttr", CFontDialog::GetBorderAttr(p)); }
  BOOL GetShadowAttr(PShadowAttr p) override { return Note("GetShadowAttr", CFontDialog::GetShadowAttr(p)); }
  BOOL GetParagraphAttr(PParagraphAttr p) override { return Note("GetParagraphAttr", CFontDialog::GetParagraphAttr(p)); }

 private:
  // The base call is an argument here, so it has already run when the name is stored; its result
  // passes through unchanged, and the code under test sees what a plain dialog would answer.
  BOOL Note(const char* name, BOOL result) {
    calls.push_back(name);
    return result;
  }
};

class TemplateObject : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Py_IsInitialized()) Py_Initialize();  // kept for the process
  }
};

TEST_F(TemplateObject, DialogTransfersRunInTheRecordsOrder) {
  Qel_JexTemplate object;
  Py_XDECREF(object.AddNewString(const_cast<WCHAR*>(L"Hé")));
  RecordingDialog dialog;
  ASSERT_TRUE(object.SaveFontsToDialog(&dialog, 0, 0));
  // The whole vector is compared, so an extra, missing or swapped call fails the test. The last
  // entry also pins the text conversion: the wide é must arrive as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(dialog.calls, (std::vector<std::string>{"SetBorderAttr", "SetShadowAttr", "SetFaceAttr",
                                                    "SetParagraphAttr", "SetFontStyle", "SetSampleText H\xc3\xa9"}));
  // Without this the names from the save would stand before those of the load in the next
  // comparison.
  dialog.calls.clear();
  ASSERT_TRUE(object.LoadFontsFromDialog(&dialog, 0, 0, 2));
  EXPECT_EQ(dialog.calls, (std::vector<std::string>{"GetBorderAttr", "GetShadowAttr", "GetFaceAttr",
                                                    "GetParagraphAttr", "GetFontStyle"}));
  // A null dialog is answered with plain false and no exception, unlike a missing engine, which
  // sets one.
  EXPECT_FALSE(object.LoadFontsFromDialog(nullptr, 0, 0, 2));
  EXPECT_EQ(TakeError(), "");
}

TEST_F(TemplateObject, FinalizedObjectReportsTheMissingEngine) {
  Qel_JexTemplate object;
  // From here the object has no engine. GetHost and the operations report that with different
  // messages, and each error is taken before the next call so that it cannot be mistaken for a
  // later one.
  object.Finalize();
  EXPECT_EQ(object.GetHost(), nullptr);
  EXPECT_EQ(TakeError(), "No Jex TitleTemplate Host available. Check DLL path.");
  RecordingDialog dialog;
  EXPECT_FALSE(object.SaveFontsToDialog(&dialog, 0, 0));
  EXPECT_EQ(TakeError(), "Pointer NULL: m_pITitle");
  // The engine is checked before the dialog is touched, so a failed save leaves no half-written
  // dialog.
  EXPECT_TRUE(dialog.calls.empty());
  // Lambdas without captures convert to plain function pointers, which is why the object comes in
  // as a parameter.
  const std::vector<PyObject* (*)(Qel_JexTemplate&)> calls = {
      [](Qel_JexTemplate& o) { return o.AddNewString(const_cast<WCHAR*>(L"x")); },
      [](Qel_JexTemplate& o) { return o.SetFontSize(0, 2.0f); },
      [](Qel_JexTemplate& o) { return o.UpdateOutputSize(10, 10); },
      [](Qel_JexTemplate& o) { return o.SaveToBuffer(); },
      [](Qel_JexTemplate& o) { return o.GetCharInfo(0, 0, 0, TITLE_OBJECT_FACE, 1.0f); },
      [](Qel_JexTemplate& o) { return o.SetAnimation(0, "x"); },
  };
  for (auto call : calls) {
    EXPECT_EQ(call(object), nullptr);
    EXPECT_EQ(TakeError(), "Pointer NULL: m_pITitle");
  }
  // Initialize gives it a fresh engine.
  EXPECT_EQ(object.Initialize(), 1);
  // A finalized object can therefore be used again; GetHost no longer answers null.
  EXPECT_NE(object.GetHost(), nullptr);
}

}  // namespace
