#include "platform/KeyedArchive.h"

#include <cstring>
#include <map>

#include "PlatformString.h"

namespace vxarchive {

const std::string* ArchivedObject::Find(const std::string& key) const {
  for (const auto& item : strings) {
    if (item.first == key) return &item.second;
  }
  return nullptr;
}

namespace {

// ---- writing ----------------------------------------------------------

// Objects are written in the order they are added; references are one byte
// when there are fewer than 256 objects, else two.
class Writer {
 public:
  size_t String(const std::string& utf8, bool* pOk) {
    std::u32string wide;
    if (!vxsys::DecodeUtf8(utf8.data(), utf8.size(), wide)) {
      *pOk = false;
      wide.clear();
    }
    bool ascii = true;
    for (char32_t c : wide) ascii = ascii && c < 0x80;
    std::vector<uint8_t> body;
    if (ascii) {
      Marker(0x50, wide.size(), &body);
      for (char32_t c : wide) body.push_back(uint8_t(c));
    } else {
      std::vector<uint16_t> units;
      for (char32_t c : wide) {
        if (c >= 0x10000) {
          units.push_back(uint16_t(0xD800 + ((c - 0x10000) >> 10)));
          units.push_back(uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
          units.push_back(uint16_t(c));
        }
      }
      Marker(0x60, units.size(), &body);
      for (uint16_t u : units) {
        body.push_back(uint8_t(u >> 8));
        body.push_back(uint8_t(u));
      }
    }
    return Add(std::move(body));
  }
  size_t Integer(uint64_t value) {
    std::vector<uint8_t> body{0x13};
    for (int i = 7; i >= 0; --i) body.push_back(uint8_t(value >> (8 * i)));
    return Add(std::move(body));
  }
  size_t Uid(uint32_t value) {
    std::vector<uint8_t> body{0x83};
    for (int i = 3; i >= 0; --i) body.push_back(uint8_t(value >> (8 * i)));
    return Add(std::move(body));
  }
  // Containers hold references, patched when the reference size is known.
  size_t Array(std::vector<size_t> refs) { return AddContainer(0xA0, {}, std::move(refs)); }
  size_t Dict(std::vector<size_t> keys, std::vector<size_t> values) {
    return AddContainer(0xD0, std::move(keys), std::move(values));
  }
  size_t Reserve() { return Add({}); }
  void SetArray(size_t slot, std::vector<size_t> refs) { Set(slot, 0xA0, {}, std::move(refs)); }
  void SetDict(size_t slot, std::vector<size_t> keys, std::vector<size_t> values) {
    Set(slot, 0xD0, std::move(keys), std::move(values));
  }

  std::vector<uint8_t> Finish(size_t top) {
    const size_t refSize = m_objects.size() < 256 ? 1 : 2;
    std::vector<uint8_t> out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint64_t> offsets;
    for (Object& o : m_objects) {
      offsets.push_back(out.size());
      if (o.refs.empty() && o.keys.empty() && o.marker == 0) {
        out.insert(out.end(), o.body.begin(), o.body.end());
        continue;
      }
      const size_t count = o.marker == 0xD0 ? o.keys.size() : o.refs.size();
      Marker(o.marker, count, &out);
      for (const std::vector<size_t>* list : {&o.keys, &o.refs}) {
        for (size_t r : *list) {
          if (refSize == 2) out.push_back(uint8_t(r >> 8));
          out.push_back(uint8_t(r));
        }
      }
    }
    const uint64_t tableAt = out.size();
    for (uint64_t off : offsets) {
      for (int i = 7; i >= 0; --i) out.push_back(uint8_t(off >> (8 * i)));
    }
    uint8_t trailer[32] = {};
    trailer[6] = 8;
    trailer[7] = uint8_t(refSize);
    for (int i = 0; i < 8; ++i) {
      trailer[8 + i] = uint8_t(uint64_t(m_objects.size()) >> (8 * (7 - i)));
      trailer[16 + i] = uint8_t(uint64_t(top) >> (8 * (7 - i)));
      trailer[24 + i] = uint8_t(tableAt >> (8 * (7 - i)));
    }
    out.insert(out.end(), trailer, trailer + 32);
    return out;
  }

 private:
  struct Object {
    uint8_t marker = 0;  // 0: body written as it is
    std::vector<uint8_t> body;
    std::vector<size_t> keys, refs;
  };
  static void Marker(uint8_t kind, size_t count, std::vector<uint8_t>* pOut) {
    if (count < 15) {
      pOut->push_back(uint8_t(kind | count));
      return;
    }
    pOut->push_back(uint8_t(kind | 0x0F));
    pOut->push_back(0x13);
    for (int i = 7; i >= 0; --i) pOut->push_back(uint8_t(uint64_t(count) >> (8 * i)));
  }
  size_t Add(std::vector<uint8_t> body) {
    m_objects.push_back(Object{0, std::move(body), {}, {}});
    return m_objects.size() - 1;
  }
  size_t AddContainer(uint8_t marker, std::vector<size_t> keys, std::vector<size_t> refs) {
    m_objects.push_back(Object{marker, {}, std::move(keys), std::move(refs)});
    return m_objects.size() - 1;
  }
  void Set(size_t slot, uint8_t marker, std::vector<size_t> keys, std::vector<size_t> refs) {
    m_objects[slot] = Object{marker, {}, std::move(keys), std::move(refs)};
  }
  std::vector<Object> m_objects;
};

// ---- reading ----------------------------------------------------------

struct Value {
  enum Kind { kNone, kInt, kUid, kString, kArray, kDict } kind = kNone;
  uint64_t number = 0;
  std::string text;                 // UTF-8
  std::vector<uint64_t> refs;       // array items, or dict keys then values
};

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}

  bool Open() {
    if (m_n < 8 + 32 || std::memcmp(m_p, "bplist00", 8) != 0) return false;
    const uint8_t* t = m_p + m_n - 32;
    m_offSize = t[6];
    m_refSize = t[7];
    m_count = Be(t + 8, 8);
    m_top = Be(t + 16, 8);
    m_table = Be(t + 24, 8);
    const uint64_t body = m_n - 32;
    if (m_offSize < 1 || m_offSize > 8 || m_refSize < 1 || m_refSize > 8) return false;
    if (m_count == 0 || m_count > body || m_top >= m_count) return false;
    if (m_table < 8 || m_table > body || (body - m_table) / m_offSize < m_count) return false;
    return true;
  }
  uint64_t Top() const { return m_top; }
  uint64_t Count() const { return m_count; }

  bool Get(uint64_t ref, Value* pOut) {
    if (ref >= m_count) return false;
    const uint64_t at = Be(m_p + m_table + ref * m_offSize, m_offSize);
    if (at < 8 || at >= m_table) return false;
    uint64_t pos = at;
    const uint8_t marker = m_p[pos++];
    const uint8_t kind = marker >> 4;
    uint64_t count = marker & 0x0F;
    *pOut = Value();
    switch (kind) {
      case 0x1: {
        const uint64_t size = uint64_t(1) << count;
        if (size > 8 || !Room(pos, size)) return false;
        pOut->kind = Value::kInt;
        pOut->number = Be(m_p + pos, size_t(size));
        return true;
      }
      case 0x8: {
        const uint64_t size = count + 1;
        if (size > 8 || !Room(pos, size)) return false;
        pOut->kind = Value::kUid;
        pOut->number = Be(m_p + pos, size_t(size));
        return true;
      }
      case 0x5:
      case 0x6:
      case 0xA:
      case 0xD:
        break;
      default:
        return false;
    }
    if (count == 0x0F && !Length(&pos, &count)) return false;
    if (kind == 0x5) {
      if (!Room(pos, count)) return false;
      for (uint64_t i = 0; i < count; ++i) {
        if (m_p[pos + i] >= 0x80) return false;
      }
      pOut->kind = Value::kString;
      pOut->text.assign(reinterpret_cast<const char*>(m_p + pos), size_t(count));
      return true;
    }
    if (kind == 0x6) {
      if (count > m_n / 2 || !Room(pos, count * 2)) return false;
      std::u32string wide;
      for (uint64_t i = 0; i < count; ++i) {
        char32_t u = char32_t(m_p[pos + 2 * i] << 8 | m_p[pos + 2 * i + 1]);
        if (u >= 0xD800 && u < 0xDC00) {
          if (++i >= count) return false;
          const char32_t low = char32_t(m_p[pos + 2 * i] << 8 | m_p[pos + 2 * i + 1]);
          if (low < 0xDC00 || low >= 0xE000) return false;
          u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        } else if (u >= 0xDC00 && u < 0xE000) {
          return false;
        }
        wide.push_back(u);
      }
      pOut->kind = Value::kString;
      pOut->text = Utf8(wide);
      return true;
    }
    const uint64_t refs = kind == 0xD ? count * 2 : count;
    if (count > m_n || refs > m_n / m_refSize || !Room(pos, refs * m_refSize)) return false;
    pOut->kind = kind == 0xD ? Value::kDict : Value::kArray;
    for (uint64_t i = 0; i < refs; ++i) pOut->refs.push_back(Be(m_p + pos + i * m_refSize, m_refSize));
    return true;
  }

  // The value under a string key of a dictionary.
  bool Member(const Value& dict, const std::string& key, Value* pOut) {
    if (dict.kind != Value::kDict) return false;
    const size_t half = dict.refs.size() / 2;
    for (size_t i = 0; i < half; ++i) {
      Value k;
      if (!Get(dict.refs[i], &k)) return false;
      if (k.kind == Value::kString && k.text == key) return Get(dict.refs[half + i], pOut);
    }
    return false;
  }

 private:
  bool Room(uint64_t pos, uint64_t size) const { return pos <= m_table && size <= m_table - pos; }
  bool Length(uint64_t* pPos, uint64_t* pCount) {
    if (!Room(*pPos, 1)) return false;
    const uint8_t m = m_p[(*pPos)++];
    if ((m >> 4) != 0x1) return false;
    const uint64_t size = uint64_t(1) << (m & 0x0F);
    if (size > 8 || !Room(*pPos, size)) return false;
    *pCount = Be(m_p + *pPos, size_t(size));
    *pPos += size;
    return true;
  }
  static uint64_t Be(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
  }
  static std::string Utf8(const std::u32string& wide) {
    std::string out;
    for (char32_t c : wide) vxsys::AppendUtf8(c, out);
    return out;
  }

  const uint8_t* m_p;
  size_t m_n;
  uint64_t m_offSize = 0, m_refSize = 0, m_count = 0, m_top = 0, m_table = 0;
};

// The object an archive's UID names, from "$objects".
bool Object(Reader& r, const Value& objects, const Value& uid, Value* pOut) {
  if (uid.kind != Value::kUid || uid.number >= objects.refs.size()) return false;
  return r.Get(objects.refs[size_t(uid.number)], pOut);
}

}  // namespace

bool ArchiveRootObject(const ArchivedObject& root, std::vector<uint8_t>* pOut) {
  if (!pOut || root.classes.empty()) return false;
  bool ok = true;
  Writer w;
  // $objects: "$null", the root, its values, then the class record.
  const size_t top = w.Reserve();
  const size_t objects = w.Reserve();
  std::vector<size_t> items;
  items.push_back(w.String("$null", &ok));
  const size_t rootSlot = w.Reserve();
  items.push_back(rootSlot);
  std::vector<size_t> rootKeys, rootValues;
  const uint32_t classUid = uint32_t(2 + root.strings.size());
  rootKeys.push_back(w.String("$class", &ok));
  rootValues.push_back(w.Uid(classUid));
  uint32_t uid = 2;
  for (const auto& item : root.strings) {
    rootKeys.push_back(w.String(item.first, &ok));
    rootValues.push_back(w.Uid(uid++));
    items.push_back(w.String(item.second, &ok));
  }
  w.SetDict(rootSlot, rootKeys, rootValues);
  std::vector<size_t> chain;
  for (const std::string& name : root.classes) chain.push_back(w.String(name, &ok));
  const size_t classes = w.Array(chain);
  items.push_back(w.Dict({w.String("$classes", &ok), w.String("$classname", &ok)},
                         {classes, w.String(root.classes.front(), &ok)}));
  w.SetArray(objects, items);
  const size_t topDict = w.Dict({w.String("root", &ok)}, {w.Uid(1)});
  w.SetDict(top, {w.String("$version", &ok), w.String("$archiver", &ok), w.String("$top", &ok),
                  w.String("$objects", &ok)},
            {w.Integer(100000), w.String("NSKeyedArchiver", &ok), topDict, objects});
  if (!ok) return false;
  *pOut = w.Finish(top);
  return true;
}

bool UnarchiveRootObject(const uint8_t* pData, size_t nBytes, ArchivedObject* pOut) {
  if (!pData || !pOut) return false;
  Reader r(pData, nBytes);
  if (!r.Open()) return false;
  Value top, archiver, objects, topDict, rootUid, root, classUid, classRecord, name, chain;
  if (!r.Get(r.Top(), &top) || top.kind != Value::kDict) return false;
  if (!r.Member(top, "$archiver", &archiver) || archiver.kind != Value::kString ||
      archiver.text != "NSKeyedArchiver")
    return false;
  if (!r.Member(top, "$objects", &objects) || objects.kind != Value::kArray) return false;
  if (!r.Member(top, "$top", &topDict) || !r.Member(topDict, "root", &rootUid)) return false;
  if (!Object(r, objects, rootUid, &root) || root.kind != Value::kDict) return false;
  if (!r.Member(root, "$class", &classUid) || !Object(r, objects, classUid, &classRecord)) return false;
  if (!r.Member(classRecord, "$classes", &chain) || chain.kind != Value::kArray) return false;
  ArchivedObject out;
  for (uint64_t ref : chain.refs) {
    Value item;
    if (!r.Get(ref, &item) || item.kind != Value::kString) return false;
    out.classes.push_back(item.text);
  }
  if (out.classes.empty()) return false;
  const size_t half = root.refs.size() / 2;
  for (size_t i = 0; i < half; ++i) {
    Value key, uid, value;
    if (!r.Get(root.refs[i], &key) || key.kind != Value::kString) return false;
    if (key.text == "$class") continue;
    if (!r.Get(root.refs[half + i], &uid) || !Object(r, objects, uid, &value)) return false;
    if (value.kind != Value::kString) return false;
    out.strings.emplace_back(key.text, value.text);
  }
  *pOut = std::move(out);
  return true;
}

}  // namespace vxarchive
