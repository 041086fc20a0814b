// Binary property lists: writer and checked reader.
#include <cstring>
#include <functional>

#include "platform/KeyedArchiver.h"

namespace vxsys {

namespace {

constexpr size_t kTrailer = 32;
constexpr int kMaxDepth = 64;

void PutBig(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t GetBig(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

class Writer {
 public:
  std::vector<uint8_t> Write(const PlistRef& root) {
    Flatten(root);
    const size_t count = m_order.size();
    std::vector<uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint64_t> offsets;
    for (const PlistValue* v : m_order) {
      offsets.push_back(out.size());
      Encode(*v, out);
    }
    const uint64_t table = out.size();
    for (uint64_t o : offsets) PutBig(out, o, 8);
    out.insert(out.end(), 6, 0);
    out.push_back(8);  // offset size
    out.push_back(4);  // reference size
    PutBig(out, count, 8);
    PutBig(out, 0, 8);
    PutBig(out, table, 8);
    return out;
  }

 private:
  // Every value once, in the order first met; a shared value written once.
  void Flatten(const PlistRef& value) {
    if (m_index.count(value.get())) return;
    m_index[value.get()] = m_order.size();
    m_order.push_back(value.get());
    for (const PlistRef& v : value->array) Flatten(v);
    std::vector<uint64_t>& keys = m_dictKeys[value.get()];
    for (const auto& [key, v] : value->dict) {
      m_keys.push_back(PlistValue::MakeAscii(key));
      keys.push_back(m_order.size());
      Flatten(m_keys.back());
      Flatten(v);
    }
  }
  void Marker(std::vector<uint8_t>& out, uint8_t kind, uint64_t count) {
    if (count < 15) {
      out.push_back(static_cast<uint8_t>(kind << 4 | count));
    } else {
      out.push_back(static_cast<uint8_t>(kind << 4 | 0xF));
      out.push_back(0x13);
      PutBig(out, count, 8);
    }
  }
  void Encode(const PlistValue& v, std::vector<uint8_t>& out) {
    switch (v.kind) {
      case PlistValue::Kind::Null: out.push_back(0x00); break;
      case PlistValue::Kind::Boolean: out.push_back(v.boolean ? 0x09 : 0x08); break;
      case PlistValue::Kind::Integer:
        out.push_back(0x13);
        PutBig(out, static_cast<uint64_t>(v.integer), 8);
        break;
      case PlistValue::Kind::Real: {
        uint64_t bits;
        std::memcpy(&bits, &v.real, 8);
        out.push_back(0x23);
        PutBig(out, bits, 8);
        break;
      }
      case PlistValue::Kind::String: {
        bool ascii = true;
        for (char16_t c : v.string) ascii = ascii && c < 0x80;
        Marker(out, ascii ? 0x5 : 0x6, v.string.size());
        for (char16_t c : v.string) {
          if (ascii) {
            out.push_back(static_cast<uint8_t>(c));
          } else {
            PutBig(out, c, 2);
          }
        }
        break;
      }
      case PlistValue::Kind::Data:
        Marker(out, 0x4, v.data.size());
        out.insert(out.end(), v.data.begin(), v.data.end());
        break;
      case PlistValue::Kind::Uid:
        out.push_back(0x87);
        PutBig(out, v.uid, 8);
        break;
      case PlistValue::Kind::Array:
        Marker(out, 0xA, v.array.size());
        for (const PlistRef& m : v.array) PutBig(out, m_index.at(m.get()), 4);
        break;
      case PlistValue::Kind::Dict: {
        Marker(out, 0xD, v.dict.size());
        for (uint64_t key : m_dictKeys.at(&v)) PutBig(out, key, 4);
        for (const auto& entry : v.dict) PutBig(out, m_index.at(entry.second.get()), 4);
        break;
      }
    }
  }

  std::map<const PlistValue*, uint64_t> m_index;
  std::vector<const PlistValue*> m_order;
  std::vector<PlistRef> m_keys;  // each key's own string
  std::map<const PlistValue*, std::vector<uint64_t>> m_dictKeys;
};

class Reader {
 public:
  Reader(const uint8_t* bytes, size_t length, const PlistReadOptions& options)
      : m_bytes(bytes), m_length(length), m_options(options) {}

  PlistRef Read(std::string* error) {
    if (m_length < 8 + kTrailer || std::memcmp(m_bytes, "bplist00", 8) != 0) return Fail(error, "no header");
    const uint8_t* t = m_bytes + m_length - kTrailer;
    m_offsetSize = t[6];
    m_refSize = t[7];
    const uint64_t count = GetBig(t + 8, 8), top = GetBig(t + 16, 8), table = GetBig(t + 24, 8);
    auto sizeOk = [](int s) { return s == 1 || s == 2 || s == 4 || s == 8; };
    if (!sizeOk(m_offsetSize) || !sizeOk(m_refSize)) return Fail(error, "bad trailer sizes");
    const uint64_t end = m_length - kTrailer;
    if (count == 0 || table < 8 || table > end || count > (end - table) / m_offsetSize || top >= count)
      return Fail(error, "bad offset table");
    m_tableEnd = table;
    m_offsets.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
      m_offsets[i] = GetBig(m_bytes + table + i * m_offsetSize, m_offsetSize);
      if (m_offsets[i] < 8 || m_offsets[i] >= table) return Fail(error, "object offset out of range");
    }
    m_done.assign(count, nullptr);
    m_state.assign(count, 0);
    PlistRef root = Parse(top, 0);
    if (!root) return Fail(error, m_error.empty() ? "damaged object" : m_error);
    return root;
  }

 private:
  PlistRef Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return nullptr;
  }
  bool Need(uint64_t at, uint64_t bytes) const { return at <= m_tableEnd && bytes <= m_tableEnd - at; }

  // The count of a marker's low nibble, or the integer after it.
  bool Count(uint64_t& at, uint8_t nibble, uint64_t& count) {
    if (nibble != 0xF) {
      count = nibble;
      return true;
    }
    if (!Need(at, 1) || (m_bytes[at] & 0xF0) != 0x10) return false;
    const int bytes = 1 << (m_bytes[at] & 0x0F);
    if (bytes > 8 || !Need(at + 1, bytes)) return false;
    count = GetBig(m_bytes + at + 1, bytes);
    at += 1 + bytes;
    return true;
  }

  bool Refs(uint64_t at, uint64_t count, std::vector<uint64_t>& refs) {
    if (count > m_tableEnd / m_refSize || !Need(at, count * m_refSize)) return false;
    refs.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
      refs[i] = GetBig(m_bytes + at + i * m_refSize, m_refSize);
      if (refs[i] >= m_offsets.size()) return false;
    }
    return true;
  }

  PlistRef Parse(uint64_t index, int depth) {
    if (m_state[index] == 2) return m_done[index];
    if (m_state[index] == 1) {
      m_error = "reference cycle";
      return nullptr;
    }
    if (depth > kMaxDepth) {
      m_error = "nested too deeply";
      return nullptr;
    }
    m_state[index] = 1;
    auto v = std::make_shared<PlistValue>();
    uint64_t at = m_offsets[index];
    const uint8_t marker = m_bytes[at++];
    const uint8_t kind = marker >> 4, nibble = marker & 0x0F;
    uint64_t count = 0;
    switch (kind) {
      case 0x0:
        if (marker == 0x08 || marker == 0x09) {
          v->kind = PlistValue::Kind::Boolean;
          v->boolean = marker == 0x09;
        } else if (marker != 0x00) {
          return nullptr;
        }
        break;
      case 0x1: {
        const int bytes = 1 << nibble;
        if (bytes > 8 || !Need(at, bytes)) return nullptr;
        v->kind = PlistValue::Kind::Integer;
        v->integer = static_cast<int64_t>(GetBig(m_bytes + at, bytes));
        break;
      }
      case 0x2: {
        if ((nibble != 2 && nibble != 3) || !Need(at, 1u << nibble)) return nullptr;
        v->kind = PlistValue::Kind::Real;
        if (nibble == 2) {
          const uint32_t bits = static_cast<uint32_t>(GetBig(m_bytes + at, 4));
          float f;
          std::memcpy(&f, &bits, 4);
          v->real = f;
        } else {
          const uint64_t bits = GetBig(m_bytes + at, 8);
          std::memcpy(&v->real, &bits, 8);
        }
        break;
      }
      case 0x4:
      case 0x5:
      case 0x6: {
        if (!Count(at, nibble, count)) return nullptr;
        const uint64_t unit = kind == 0x6 ? 2 : 1;
        if (count > m_tableEnd / unit || !Need(at, count * unit)) return nullptr;
        if (kind == 0x4) {
          v->kind = PlistValue::Kind::Data;
          v->data.assign(m_bytes + at, m_bytes + at + count);
        } else {
          v->kind = PlistValue::Kind::String;
          for (uint64_t i = 0; i < count; ++i)
            v->string.push_back(static_cast<char16_t>(unit == 2 ? GetBig(m_bytes + at + 2 * i, 2) : m_bytes[at + i]));
          if (m_options.wellFormedStrings && !WellFormed(v->string, unit == 2)) {
            m_error = "malformed string";
            return nullptr;
          }
        }
        break;
      }
      case 0x8: {
        if (!Need(at, nibble + 1u)) return nullptr;
        v->kind = PlistValue::Kind::Uid;
        v->uid = GetBig(m_bytes + at, nibble + 1);
        break;
      }
      case 0xA:
      case 0xD: {
        std::vector<uint64_t> refs;
        if (!Count(at, nibble, count) || count > m_tableEnd || !Refs(at, kind == 0xD ? 2 * count : count, refs))
          return nullptr;
        if (kind == 0xA) {
          v->kind = PlistValue::Kind::Array;
          for (uint64_t r : refs) {
            PlistRef m = Parse(r, depth + 1);
            if (!m) return nullptr;
            v->array.push_back(m);
          }
        } else {
          v->kind = PlistValue::Kind::Dict;
          for (uint64_t i = 0; i < count; ++i) {
            PlistRef key = Parse(refs[i], depth + 1);
            PlistRef value = key ? Parse(refs[count + i], depth + 1) : nullptr;
            if (!key || !value || key->kind != PlistValue::Kind::String) return nullptr;
            std::string name;
            for (char16_t c : key->string) name.push_back(c < 0x80 ? static_cast<char>(c) : '\xFF');
            v->dict.emplace_back(std::move(name), value);
          }
        }
        break;
      }
      default:
        return nullptr;
    }
    m_state[index] = 2;
    m_done[index] = v;
    return v;
  }

  // An ASCII string's bytes below 128; a UTF-16 string's surrogates paired.
  static bool WellFormed(const std::u16string& text, bool utf16) {
    for (size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      if (!utf16) {
        if (c >= 0x80) return false;
      } else if (c >= 0xD800 && c < 0xDC00) {
        if (++i >= text.size() || text[i] < 0xDC00 || text[i] >= 0xE000) return false;
      } else if (c >= 0xDC00 && c < 0xE000) {
        return false;
      }
    }
    return true;
  }

  const uint8_t* m_bytes;
  size_t m_length;
  PlistReadOptions m_options;
  int m_offsetSize = 0, m_refSize = 0;
  uint64_t m_tableEnd = 0;
  std::vector<uint64_t> m_offsets;
  std::vector<PlistRef> m_done;
  std::vector<uint8_t> m_state;  // 0 unread, 1 being read, 2 read
  std::string m_error;
};

}  // namespace

const PlistValue* PlistValue::Find(const std::string& key) const {
  if (kind != Kind::Dict) return nullptr;
  for (const auto& [name, value] : dict)
    if (name == key) return value.get();
  return nullptr;
}

PlistRef PlistValue::MakeInteger(int64_t value) {
  auto v = std::make_shared<PlistValue>();
  v->kind = Kind::Integer;
  v->integer = value;
  return v;
}
PlistRef PlistValue::MakeReal(double value) {
  auto v = std::make_shared<PlistValue>();
  v->kind = Kind::Real;
  v->real = value;
  return v;
}
PlistRef PlistValue::MakeString(const std::u16string& value) {
  auto v = std::make_shared<PlistValue>();
  v->kind = Kind::String;
  v->string = value;
  return v;
}
PlistRef PlistValue::MakeAscii(const std::string& value) {
  return MakeString(std::u16string(value.begin(), value.end()));
}
PlistRef PlistValue::MakeData(const void* bytes, size_t length) {
  auto v = std::make_shared<PlistValue>();
  v->kind = Kind::Data;
  const auto* p = static_cast<const uint8_t*>(bytes);
  v->data.assign(p, p + length);
  return v;
}
PlistRef PlistValue::MakeUid(uint64_t value) {
  auto v = std::make_shared<PlistValue>();
  v->kind = Kind::Uid;
  v->uid = value;
  return v;
}
PlistRef PlistValue::MakeArray(std::vector<PlistRef> values) {
  auto v = std::make_shared<PlistValue>();
  v->kind = Kind::Array;
  v->array = std::move(values);
  return v;
}
PlistRef PlistValue::MakeDict(std::vector<std::pair<std::string, PlistRef>> entries) {
  auto v = std::make_shared<PlistValue>();
  v->kind = Kind::Dict;
  v->dict = std::move(entries);
  return v;
}

std::vector<uint8_t> WriteBinaryPlist(const PlistRef& root) { return Writer().Write(root); }

PlistRef ReadBinaryPlist(const uint8_t* bytes, size_t length, std::string* error, const PlistReadOptions& options) {
  if (!bytes) {
    if (error) *error = "no data";
    return nullptr;
  }
  return Reader(bytes, length, options).Read(error);
}

}  // namespace vxsys
