// Plain text and the editor's layer data on the system clipboard. Layer data
// travels as a keyed archive of a QEL_CustomData object under the private
// target QELLayerDataType; any running copy of the editor reads it back.
#include <Python.h>

#include "platform/Clipboard.h"
#include "platform/PlatformString.h"
#include "ShellAction.h"
#include "platform/KeyedArchive.h"
#include "support/CocoaHelper.h"

const char* const QELLayerDataType = "org.vxphoto.clipboard.layerdata";

namespace {

// Archives larger than this are not read from another owner: the clipboard
// owner is another process that may offer any amount, and the read holds all
// of it in memory before the archive is decoded.
constexpr uint64_t kMaxLayerData = uint64_t(64) << 20;

std::string Utf8(const std::wstring& text) { return convertWideCharStringToCppStdString(text.c_str()); }
std::wstring Wide(const std::string& utf8) { return CocoaHelper::convertUtf8StringToCppStdWString(utf8.c_str()); }

PyObject* UnicodeOf(const std::string& utf8) {
  const std::wstring wide = Wide(utf8);
  return W2U(wide.c_str());
}

// The layer record on the clipboard, if the owner offers one that decodes.
bool ReadLayerData(QEL_CustomData* pOut) {
  std::vector<uint8_t> data;
  if (vxclipboard::ReadTarget(QELLayerDataType, data, kMaxLayerData) != vxclipboard::Result::kOk) return false;
  vxarchive::ArchivedObject object;
  if (!vxarchive::UnarchiveRootObject(data.data(), data.size(), &object)) return false;
  return pOut->initWithCoder(object);
}

// UTF-8 text of a content object: bytes that are valid UTF-8, or a str.
bool ContentText(PyObject* pContent, std::string* pOut) {
  if (PyBytes_Check(pContent)) {
    pOut->assign(PyBytes_AS_STRING(pContent), size_t(PyBytes_GET_SIZE(pContent)));
    std::u32string decoded;
    return vxsys::DecodeUtf8(pOut->data(), pOut->size(), decoded);
  }
  if (PyUnicode_Check(pContent)) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(pContent, &size);
    if (!text) {
      PyErr_Clear();
      return false;
    }
    pOut->assign(text, size_t(size));
    return true;
  }
  return false;
}

}  // namespace

void QEL_CustomData::encodeWithCoder(vxarchive::ArchivedObject* pCoder) const {
  pCoder->classes = {"QEL_CustomData", "NSObject"};
  pCoder->strings = {{"type", Utf8(dataType)}, {"content", Utf8(dataContent)}};
}

bool QEL_CustomData::initWithCoder(const vxarchive::ArchivedObject& coder) {
  if (coder.classes.empty() || coder.classes.front() != "QEL_CustomData") return false;
  const std::string* type = coder.Find("type");
  const std::string* content = coder.Find("content");
  if (!type || !content) return false;
  dataType = Wide(*type);
  dataContent = Wide(*content);
  return true;
}

int SetClipBoardString(HWND, const WCHAR* wszText, char*) {
  if (!wszText) return 0;
  return vxclipboard::WriteText(convertWideCharStringToCppStdString(wszText)) == vxclipboard::Result::kOk ? 1 : 0;
}

PyObject* GetClipBoardString(HWND) {
  std::string text;
  if (vxclipboard::ReadText(text) != vxclipboard::Result::kOk) Py_RETURN_NONE;
  return UnicodeOf(text);
}

int SetClipBoardCustomData(HWND, const WCHAR* wszType, PyObject* pContent, const WCHAR* wszText) {
  if (!wszType || !pContent || pContent == Py_None) return 0;
  // Checked before the clipboard changes: content that is not text keeps
  // what the clipboard held.
  std::string content;
  if (!ContentText(pContent, &content)) return 0;
  QEL_CustomData record;
  record.dataType = wszType;
  record.dataContent = Wide(content);
  vxarchive::ArchivedObject object;
  record.encodeWithCoder(&object);
  vxclipboard::Item layer;
  layer.targets = {QELLayerDataType};
  if (!vxarchive::ArchiveRootObject(object, &layer.data)) return 0;
  std::vector<vxclipboard::Item> items{layer};
  if (wszText) {
    const std::string text = convertWideCharStringToCppStdString(wszText);
    items.push_back(vxclipboard::Item{{vxclipboard::kTextTargets[0], vxclipboard::kTextTargets[1]},
                                      std::vector<uint8_t>(text.begin(), text.end())});
  }
  return vxclipboard::WriteItems(items) == vxclipboard::Result::kOk ? 1 : 0;
}

PyObject* GetClipBoardCustomData(HWND, const WCHAR* wszType) {
  QEL_CustomData record;
  if (!ReadLayerData(&record)) Py_RETURN_NONE;
  if (!wszType || record.dataType != wszType) Py_RETURN_NONE;
  return W2U(record.dataContent.c_str());
}

int HasQELClipboardFormat() {
  std::vector<std::string> targets;
  if (vxclipboard::ReadTargets(targets) != vxclipboard::Result::kOk) return QEL_CF_NONE;
  int result = QEL_CF_NONE;
  bool layer = false;
  for (const std::string& target : targets) {
    if (target.compare(0, 6, "image/") == 0) result = QEL_CF_BUFFER;
  }
  for (const std::string& target : targets) {
    if (target == vxclipboard::kTextTargets[0] || target == vxclipboard::kTextTargets[1]) result = QEL_CF_PLAIN_TEXT;
    layer = layer || target == QELLayerDataType;
  }
  QEL_CustomData record;
  if (layer && ReadLayerData(&record)) {
    if (record.dataType == L"QEL_LayerData") {
      result = QEL_CF_DATA;
    } else if (record.dataType == L"QEL_LayerAttributedText") {
      result = QEL_CF_ATTRIBUTED_TEXT;
    }
  }
  return result;
}

int ClearClipboard(HWND) {
  vxclipboard::Clear();
  return 1;
}
