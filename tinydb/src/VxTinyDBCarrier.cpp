#include "tinydb/VxTinyDBCarrier.h"

#include <atomic>
#include <cstdarg>
#include <cwctype>
#include <string>

#include "platform/LogLine.h"

namespace {

std::atomic<const VxTinyDBCarrier*> g_carrier{nullptr};

}  // namespace

void VxRegisterTinyDBCarrier(const VxTinyDBCarrier* pCarrier) { g_carrier.store(pCarrier); }

const VxTinyDBCarrier* VxTinyDBCarrierOf() { return g_carrier.load(); }

bool VxTinyLogOn() {
  const VxTinyDBCarrier* carrier = g_carrier.load();
  return carrier && carrier->pfnLogLine && (!carrier->pfnLogOn || carrier->pfnLogOn());
}

void VxTinyLog(const char* format, ...) {
  if (!VxTinyLogOn() || !format) return;
  va_list args;
  va_start(args, format);
  const std::string line = vxsys::FormatLogText(2048, format, args);
  va_end(args);
  g_carrier.load()->pfnLogLine(line.c_str());
}

std::wstring VxCreateTableText(const DB_TABLE_ITEM& item) {
  std::wstring text = L"CREATE TABLE ";
  text += item.wzTable;
  text += L" (";
  for (int i = 0; i < item.nColumns; ++i) {
    if (i) text += L", ";
    text += item.pColumns[i].wzName;
    text += L' ';
    text += item.pColumns[i].wzType;
  }
  text += L')';
  return text;
}

bool VxSameColumnName(const wchar_t* a, const wchar_t* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b) {
    if (towlower(*a) != towlower(*b) || *a > 127 || *b > 127) {
      if (*a != *b) return false;
    }
  }
  return *a == *b;
}
