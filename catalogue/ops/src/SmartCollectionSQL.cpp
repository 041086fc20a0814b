#include <map>
#include <mutex>

#include "catalogue/DBTaskCore.h"
#include "support/DebugLog.h"
#include "catalogue/SmartCollectionTasks.h"

namespace {

// The escape clause of every LIKE whose pattern carries user text. The
// backslash is a single-quoted literal: SQLite reads a double-quoted word as
// a column name first.
const wchar_t kEscape[] = L" ESCAPE '\\'";

const wchar_t kH1[] = L" Select Image.id_local as ImageID from Image where ";
const wchar_t kH1b[] = L"Select Image.id_local as ImageID from Image where ";
const wchar_t kH2[] = L" Select Image.id_local as ImageID from Image, ExifMetadata where Image.id_local = "
                      L"ExifMetadata.ImageID AND ";
const wchar_t kH3[] = L" Select Image.id_local as ImageID from Image, File, Folder where Image.FileID = File.id_local "
                      L"AND File.FolderID = Folder.id_local AND ";
const wchar_t kH4[] = L" Select Image.id_local as ImageID from Image WHERE ";
const wchar_t kH5[] = L" Select Image.id_local as ImageID from Image, File where Image.FileID = File.id_local AND ";
const wchar_t kH6[] = L" Select Image.id_local as ImageID from Image, ExifMetadata, ExifCameraModel where "
                      L"Image.id_local = ExifMetadata.ImageID AND ExifMetadata.ExifCameraModel = "
                      L"ExifCameraModel.id_local AND ";
const wchar_t kH7[] = L" Select Image.id_local as ImageID from Image, IptcMetadata where  ";
const wchar_t kH8[] = L" Select IptcMetadata.ImageID as ImageID from IptcMetadata, IptcCaption where  ";
const wchar_t kH10[] = L" Select IptcMetadata.ImageID as ImageID from IptcMetadata where ";
const wchar_t kH9[] = L" Select Image.id_local as ImageID from Image, ImageDevelopSetting where ";

const std::pair<const wchar_t*, const wchar_t*> kOperators[] = {
    {L"is", L" = "},
    {L"is not rated", L" = "},
    {L"is not", L" != "},
    {L"is greater than", L" > "},
    {L"is less than", L" < "},
    {L"is greater than or equal to", L" >= "},
    {L"is less than or equal to", L" <= "},
    {L"is in range", L""},
    {L"is before", L" < "},
    {L"is after", L" > "},
    {L"is faster than or equal to", L" <= "},
    {L"is slower than or equal to", L" >= "},
    {L"is faster than", L" < "},
    {L"is slower than", L" > "},
    {L"contains", L" LIKE "},
    {L"does not contain", L" NOT LIKE "},
};

struct RangeCriterion {
  const wchar_t* wzName;
  const wchar_t* wzHead;
  const wchar_t* wzColumn;
  const wchar_t* wzLower;
  const wchar_t* wzUpper;
  bool bReal;
  const char* szLog;
};

const RangeCriterion kRanges[] = {
    {L"Rating", kH1, L"Image.Rating ", L"Image.Rating >= ", L"Image.Rating <= ", false,
     "[CDBTaskImp] [conditionToSQL] Incorrect SQL for rating value"},
    {L"FocalLenth", kH2, L"ExifMetadata.FocalLength ", L"ExifMetadata.FocalLength >= ",
     L"ExifMetadata.FocalLength <= ", false, "[CDBTaskImp] [conditionToSQL] Incorrect SQL for FocalLength value"},
    {L"ShutterSpeed", kH2, L"ExifMetadata.ExposureTimef ", L"ExifMetadata.ExposureTimef >= ",
     L"ExifMetadata.ExposureTimef <= ", true, "[CDBTaskImp] [conditionToSQL] Incorrect SQL for ExposureTimef value"},
    {L"Aperture", kH2, L"ExifMetadata.Fnumber ", L"ExifMetadata.Fnumber >= ", L"ExifMetadata.Fnumber <= ", true,
     "[CDBTaskImp] [conditionToSQL] Incorrect SQL for Fnumber value"},
    {L"ISORating", kH2, L"ExifMetadata.IsoSpeedRating ", L"ExifMetadata.IsoSpeedRating >= ",
     L"ExifMetadata.IsoSpeedRating <= ", false, "[CDBTaskImp] [conditionToSQL] Incorrect SQL for IsoSpeedRating value"},
};

// Builds one condition's text. Every value becomes a "?" bound in order, so
// a quote or a semicolon in a script's text can never change the statement.
class Builder {
 public:
  Builder(const SearchConditionElem& c, VxSqlArgs& args) : m_args(args) {
    for (const SearchConditionElemValue& v : c.values) m_values.push_back(&v);
    m_op = CSmartCollectionTasks::operationToSQL(c.operation);
    m_word = c.operation;
    if (!m_values.empty()) m_t1 = m_values[0]->wstrValue;
  }

  size_t Count() const { return m_values.size(); }
  const std::wstring& Word() const { return m_word; }
  const std::wstring& Op() const { return m_op; }
  const SearchConditionElemValue* Value(size_t i) const { return i < m_values.size() ? m_values[i] : nullptr; }

  // LIKE patterns of user text: the escape character itself first, then the
  // two wildcards. A backslash left single would escape the character after
  // it, so a search for "C:\temp" would look for "C:temp" and a value ending
  // in a backslash would turn the closing "%" into a literal.
  static std::wstring Literal(std::wstring text) {
    find_and_replace(text, L"\\", L"\\\\");
    find_and_replace(text, L"_", L"\\_");
    find_and_replace(text, L"%", L"\\%");
    return text;
  }
  void EscapeFirst() { m_t1 = Literal(m_t1); }

  std::wstring BindText(const std::wstring& text) {
    m_args.push_back(VxSqlValue(text));
    return L"?";
  }
  std::wstring T1() { return BindText(m_t1); }
  std::wstring T2() { return BindText(Value(1) ? Value(1)->wstrValue : std::wstring()); }
  std::wstring Contains() { return BindText(L"%" + m_t1 + L"%"); }
  std::wstring BindInt(size_t i) {
    m_args.push_back(VxSqlValue(Value(i) ? Value(i)->nValue : 0));
    return L"?";
  }
  std::wstring BindReal(size_t i) {
    m_args.push_back(VxSqlValue::Float(Value(i) ? Value(i)->fValue : 0.0f));
    return L"?";
  }

 private:
  VxSqlArgs& m_args;
  std::vector<const SearchConditionElemValue*> m_values;
  std::wstring m_op;
  std::wstring m_word;
  std::wstring m_t1;
};

// Each returns its head and writes the condition (empty after a failed
// value check) into `cond`.
std::wstring Range(const RangeCriterion& r, Builder& b, std::wstring& cond) {
  auto value = [&](size_t i) { return r.bReal ? b.BindReal(i) : b.BindInt(i); };
  if (b.Word() == L"is in range") {
    if (b.Count() == 2) {
      cond = r.wzLower + value(0);
      cond += L" AND " + std::wstring(r.wzUpper) + value(1);
    } else {
      dprintf(r.szLog);
    }
  } else if (b.Count() == 1) {
    cond = r.wzColumn + b.Op() + value(0);
  } else {
    dprintf(r.szLog);
  }
  return r.wzHead;
}

std::wstring CaptureDate(Builder& b, std::wstring& cond) {
  const char* szLog = "[CDBTaskImp] [conditionToSQL] Incorrect SQL for CaptureTime value";
  if (b.Word() == L"is in range") {
    if (b.Count() == 2) {
      cond = L"Image.CaptureTime >= " + b.T1();
      cond += L" AND  Image.CaptureTime <= " + b.T2();
    } else {
      dprintf(szLog);
    }
  } else if (b.Count() != 1) {
    dprintf(szLog);
  } else if (b.Word() == L"is") {
    // Every capture time that begins with the value; its own "%" and "_"
    // stay wildcards.
    cond = L"Image.CaptureTime LIKE " + b.BindText(b.Value(0)->wstrValue + L"%");
  } else if (b.Word() == L"is not") {
    cond = L"Image.CaptureTime not LIKE " + b.BindText(b.Value(0)->wstrValue + L"%") +
           L" OR ImageID not in (Select Image.id_local as ImageID where Image.CaptureTime)";
  } else {
    cond = L"Image.CaptureTime " + b.Op() + b.T1();
  }
  return kH1;
}

std::wstring Flag(Builder& b, std::wstring& cond) {
  const SearchConditionElemValue* v = b.Value(0);
  if (!v || v->nType != SearchConditionElemValue::kInt) {
    dprintf("[CDBTaskImp] [conditionToSQL] Incorrect SQL for Pick value");
    return kH1b;
  }
  const bool bNot = b.Word() == L"is not";
  if (v->nValue != 0) {
    cond = L"Image.Pick " + b.Op() + b.BindInt(0);
    if (bNot) cond += L" OR Image.Pick is NULL";
  } else {
    cond = bNot ? L"Image.Pick is not NULL" : L"Image.Pick is NULL";
  }
  return kH1b;
}

std::wstring Flash(Builder& b, std::wstring& cond) {
  const SearchConditionElemValue* v = b.Value(0);
  if (!v || v->nType != SearchConditionElemValue::kInt) {
    dprintf("[CDBTaskImp] [conditionToSQL] Incorrect SQL for FlashFired value");
    return kH2;
  }
  const bool bIs = b.Word() == L"is";
  if (v->nValue == -1)
    cond = bIs ? L"ExifMetadata.FlashFired IS NULL " : L"ExifMetadata.FlashFired IS NOT NULL ";
  else if (bIs)
    cond = L"ExifMetadata.FlashFired " + b.Op() + b.BindInt(0);
  else
    cond = L"( ExifMetadata.FlashFired " + b.Op() + b.BindInt(0) + L" OR ExifMetadata.FlashFired IS NULL )";
  return kH2;
}

bool One(Builder& b, const char* szLog) {
  if (b.Count() == 1) return true;
  if (szLog) dprintf(szLog);
  return false;
}

std::wstring AllText(Builder& b, std::wstring& cond) {
  if (b.Count() == 0) return kH1;  // nothing to search for: the query fails like other failures
  const wchar_t* const places[] = {
      L"ImageID IN (Select Image.id_local as ImageID from Image, File where Image.FileID = File.id_local AND "
      L"File.FileName LIKE ",
      L"ImageID IN (Select Image.id_local as ImageID from Image, TagImage, Tag where Image.id_local = "
      L"TagImage.ImageID AND TagImage.TagID = Tag.id_local AND Tag.TagName LIKE ",
      L"ImageID IN (Select Image.id_local as ImageID from Image, ExifMetadata, ExifCameraModel where "
      L"Image.id_local = ExifMetadata.ImageID AND ExifMetadata.ExifCameraModel = ExifCameraModel.id_local AND "
      L"ExifCameraModel.Value LIKE ",
      L"ImageID IN (Select IptcMetadata.ImageID as ImageID from IptcMetadata, IptcCaption where "
      L"IptcCaption.id_local = IptcMetadata.IptcCaption AND IptcCaption.Value LIKE ",
      L"ImageID IN (Select Image.id_local as ImageID from Image, IptcMetadata where Image.id_local = "
      L"IptcMetadata.ImageID AND IptcMetadata.Copyright LIKE ",
  };
  const bool bContains = b.Word() == L"contains";
  if (!bContains) cond = L"ImageID NOT IN (Select Image.id_local as ImageID where ";
  for (int i = 0; i < 5; ++i) {
    cond += places[i] + b.Contains() + kEscape;
    cond += i < 4 ? L" ) OR " : (bContains ? L" )" : L" ))");
  }
  return kH1;
}

std::wstring Adjustment(Builder& b, std::wstring& cond) {
  const std::wstring join = L"Image.id_local = ImageDevelopSetting.ImageID \t\t\t\t\t\t\t ";
  if (b.Word() == L"has")
    cond = join + L"AND ImageDevelopSetting.HasDevelopAdjustments = 1";
  else if (b.Word() == L"does not have")
    cond = join + L"AND ImageDevelopSetting.HasDevelopAdjustments = 0";
  else if (b.Word() == L"grayscale")
    cond = join + L"AND ImageDevelopSetting.IsBlackWhite = 1";
  else if (b.Word() == L"color")
    cond = join + L"AND ImageDevelopSetting.IsBlackWhite = 0";
  return kH9;
}

// "does not have" of a copyright: photos without an IPTC row (while the
// table has any row), and photos whose rows all have an empty or missing
// copyright. The same photos as a select over Image and IptcMetadata joined
// by an OR, but that join pairs every photo with every IPTC row, which on a
// large catalogue runs for hours; here every subquery stands on its own and
// the photos are read in one pass. NOT IN keeps its answer for rows whose
// ImageID is NULL (none of the first kind is answered then).
std::wstring CopyrightMissing(std::wstring& cond) {
  cond = L"(Image.id_local NOT IN (SELECT IptcMetadata.ImageID FROM IptcMetadata) AND EXISTS (SELECT 1 FROM "
         L"IptcMetadata)) OR (Image.id_local IN (SELECT IptcMetadata.ImageID FROM IptcMetadata) AND Image.id_local "
         L"NOT IN (SELECT IptcMetadata.ImageID FROM IptcMetadata WHERE Length(IptcMetadata.Copyright) > 0))";
  return kH1;
}

// "does not have" of a caption: the IPTC rows whose caption id names no
// caption with a text (while the caption table has any row), and those whose
// caption's text is empty or missing. The same rows as a select over both
// tables joined by an OR, without pairing every IPTC row with every caption
// (hours on a large catalogue): one pass over the IPTC rows.
std::wstring CaptionMissing(std::wstring& cond) {
  const wchar_t kWithText[] = L"(SELECT IptcCaption.id_local FROM IptcCaption WHERE Length(IptcCaption.Value) > 0)";
  cond = std::wstring(L"(IptcMetadata.IptcCaption NOT IN ") + kWithText +
         L" AND EXISTS (SELECT 1 FROM IptcCaption)) OR IptcMetadata.IptcCaption IN (SELECT IptcCaption.id_local FROM "
         L"IptcCaption WHERE IptcCaption.id_local NOT IN " + kWithText + L")";
  return kH10;
}

// Criteria whose text is a LIKE pattern.
bool IsEscaped(const std::wstring& c) {
  return c == L"AllText" || c == L"Folder" || c == L"Album" || c == L"FileName" || c == L"TextTag" ||
         c == L"CameraName" || c == L"Copyright" || c == L"IptcCaption";
}

std::wstring Translate(const std::wstring& c, Builder& b, std::wstring& cond) {
  for (const RangeCriterion& r : kRanges)
    if (c == r.wzName) return Range(r, b, cond);
  if (c == L"Flag") return Flag(b, cond);
  if (c == L"Label" || c == L"Type") {
    const bool bLabel = c == L"Label";
    if (One(b, bLabel ? "[CDBTaskImp] [conditionToSQL] Incorrect SQL for Colorlabel value"
                      : "[CDBTaskImp] [conditionToSQL] Incorrect SQL for FileExtension value"))
      cond = (bLabel ? L"Image.Colorlabel " : L"Image.FileType ") + b.Op() + b.T1();
    return kH1;
  }
  if (c == L"Flash") return Flash(b, cond);
  if (c == L"AllText") return AllText(b, cond);
  if (c == L"Folder" || c == L"FileName") {
    const bool bFolder = c == L"Folder";
    if (One(b, bFolder ? "[CDBTaskImp] [conditionToSQL] Incorrect SQL for AbsFolderPath value"
                       : "[CDBTaskImp] [conditionToSQL] Incorrect SQL for FileName value"))
      cond = (bFolder ? L"Folder.AbsFolderPath " : L"File.FileName ") + b.Op() + b.Contains() + kEscape + L" ";
    return bFolder ? kH3 : kH5;
  }
  if (c == L"Album") {
    if (One(b, "[CDBTaskImp] [conditionToSQL] Incorrect SQL for AlbumName value"))
      cond = std::wstring(b.Word() == L"contains" ? L"ImageID IN" : L"ImageID NOT IN") +
             L" (SELECT Image.id_local as ImageID from Image, AlbumImage, Album WHERE Image.id_local = "
             L"AlbumImage.ImageID AND AlbumImage.AlbumID = Album.id_local AND Album.AlbumName LIKE" +
             b.T1() + kEscape + L" )";
    return kH4;
  }
  if (c == L"TextTag") {
    if (One(b, "[CDBTaskImp] [conditionToSQL] Incorrect SQL for TagName value")) {
      const bool bIn = b.Word() == L"is" || b.Word() == L"contains";
      const bool bWhole = b.Word() == L"is" || b.Word() == L"is not";
      cond = std::wstring(bIn ? L"ImageID IN" : L"ImageID NOT IN") +
             L" (SELECT Image.id_local as ImageID from Image, TagImage, Tag WHERE Image.id_local = "
             L"TagImage.ImageID AND TagImage.TagID = Tag.id_local AND  Tag.TagName LIKE" +
             (bWhole ? b.T1() : b.Contains()) + kEscape + L" )";
    }
    return kH4;
  }
  if (c == L"CameraName") {
    if (One(b, "[CDBTaskImp] [conditionToSQL] Incorrect SQL for ExifCameraModel value")) {
      if (b.Word() == L"is")
        cond = L"ExifCameraModel.Value LIKE" + b.T1() + kEscape + L" ";
      else if (b.Word() == L"is not")
        cond = L"ExifCameraModel.Value NOT LIKE" + b.T1() + kEscape + L" ";
      else
        cond = L"ExifCameraModel.Value " + b.Op() + b.Contains() + kEscape + L" ";
    }
    return kH6;
  }
  if (c == L"Copyright") {
    if (One(b, nullptr)) {
      const std::wstring join = L"Image.id_local = IptcMetadata.ImageID AND ";
      if (b.Word() == L"is")
        cond = join + L"IptcMetadata.Copyright LIKE " + b.T1() + kEscape + L" ";
      else if (b.Word() == L"is not")
        cond = join + L"IptcMetadata.Copyright NOT LIKE" + b.T1() + kEscape + L" ";
      else if (b.Word() == L"has")
        cond = join + L"Length(IptcMetadata.Copyright) > 0 ";
      else if (b.Word() == L"does not have")
        return CopyrightMissing(cond);
      else
        cond = join + L"IptcMetadata.Copyright " + b.Op() + b.Contains() + kEscape + L" ";
    }
    return kH7;
  }
  if (c == L"IptcCaption") {
    if (One(b, nullptr)) {
      const std::wstring join = L"IptcMetadata.IptcCaption = IptcCaption.id_local AND ";
      if (b.Word() == L"is")
        cond = join + L"IptcCaption.Value LIKE " + b.T1() + kEscape + L" ";
      else if (b.Word() == L"is not")
        cond = join + L"IptcCaption.Value NOT LIKE" + b.T1() + kEscape + L" ";
      else if (b.Word() == L"has")
        cond = join + L"Length(IptcCaption.Value) > 0 ";
      else if (b.Word() == L"does not have")
        return CaptionMissing(cond);
      else
        cond = join + L"IptcCaption.Value " + b.Op() + b.Contains() + kEscape + L" ";
    }
    return kH8;
  }
  if (c == L"CaptureDate") return CaptureDate(b, cond);
  if (c == L"Adjustment") return Adjustment(b, cond);
  return std::wstring();  // EditDate and every unknown criterion: an empty list
}

}  // namespace

void find_and_replace(std::wstring& text, std::wstring needle, std::wstring replacement) {
  if (needle.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(needle, pos)) != std::wstring::npos) {
    text.replace(pos, needle.size(), replacement);
    pos += replacement.size();
  }
}

std::wstring CSmartCollectionTasks::operationToSQL(const std::wstring& operation) {
  for (const auto& entry : kOperators)
    if (operation == entry.first) return entry.second;
  return std::wstring();
}

std::wstring CSmartCollectionTasks::conditionToSQL(const SearchConditionElem& condition,
                                                   const std::wstring& membership, VxSqlArgs& args) {
  // Values of a condition that fails its check must not stay bound.
  const size_t nArgs = args.size();
  Builder builder(condition, args);
  if (IsEscaped(condition.criteria)) builder.EscapeFirst();
  std::wstring cond;
  const std::wstring head = Translate(condition.criteria, builder, cond);
  if (cond.empty()) args.resize(nArgs);
  return L"ImageID " + membership + L" ( " + head + cond + L") ";
}

// ---------------------------------------------------------------------------
// Display names of search fields

namespace {

// Every construction of an operation set runs the fill, and a script may
// create a second catalogue store on another thread while the first one's
// workers read the table: without the lock the map could be walked while
// an insertion rebalances it.
std::mutex g_smLock;
std::map<std::wstring, std::pair<std::wstring, std::wstring>> mapSMTable;

}  // namespace

void CSmartCollectionTasks::initSmartCollectionMappingTable() {
  static const wchar_t* const rows[][3] = {
      {L"Rating", L"Image", L"Rating"},
      {L"Flag", L"Image", L"Pick"},
      {L"Label", L"Image", L"Colors"},
      {L"Folder name", L"File", L"RobustRepresentation"},
      {L"Album name", L"Album", L"AlbumName"},
      {L"File name", L"File", L"FileName"},
      {L"File type", L"Image", L"FileType"},
      {L"Text tag", L"Tag", L"TagName"},
      {L"Capture date", L"Image", L"CaptureTime"},
      {L"Camera", L"ExifMetadata", L"ExifCameraModel"},
      {L"Lens", L"ExifMetadata", L"FocalLength"},
      {L"Shutter speed", L"ExifMetadata", L"ShutterSpeed"},
      {L"Aperture", L"ExifMetadata", L"Aperture"},
      {L"ISO speed rating", L"ExifMetadata", L"IsoSpeedRating"},
      {L"Flash state", L"ExifMetadata", L"FlashFired"},
      {L"Copyright", L"IptcMetadata", L"Copyright"},
      {L"Has AdjustMent", L"ImageDevelopSetting", L"HasDevelopAdjustments"},
      {L"Is BlackWhite", L"ImageDevelopSetting", L"IsBlackWhite"},
  };
  std::lock_guard<std::mutex> lock(g_smLock);
  for (const auto& row : rows) mapSMTable.emplace(row[0], std::make_pair(std::wstring(row[1]), std::wstring(row[2])));
}

std::pair<std::wstring, std::wstring> CSmartCollectionTasks::smEntryToDBField(const std::wstring& name) {
  std::lock_guard<std::mutex> lock(g_smLock);
  auto it = mapSMTable.find(name);
  return it == mapSMTable.end() ? std::pair<std::wstring, std::wstring>() : it->second;
}

size_t CSmartCollectionTasks::smTableSize() {
  std::lock_guard<std::mutex> lock(g_smLock);
  return mapSMTable.size();
}
