// The keyed archiver and its checked unarchiver.
#include "platform/KeyedArchiver.h"

namespace vxsys {

namespace {
const std::vector<std::string> kArrayClass = {"NSArray", "NSObject"};
const std::vector<std::string> kDictionaryClass = {"NSDictionary", "NSObject"};
}  // namespace

KeyedArchiver::KeyedArchiver() { m_objects.push_back(PlistValue::MakeAscii("$null")); }

uint64_t KeyedArchiver::Add(PlistRef value) {
  m_objects.push_back(std::move(value));
  return m_objects.size() - 1;
}

uint64_t KeyedArchiver::Reserve() { return Add(PlistValue::MakeAscii("$null")); }

void KeyedArchiver::Set(uint64_t uid, PlistRef value) {
  if (uid > 0 && uid < m_objects.size()) m_objects[uid] = std::move(value);
}

uint64_t KeyedArchiver::ClassUid(const std::vector<std::string>& chain) {
  if (chain.empty()) return 0;
  auto it = m_classes.find(chain.front());
  if (it != m_classes.end()) return it->second;
  std::vector<PlistRef> names;
  for (const std::string& name : chain) names.push_back(PlistValue::MakeAscii(name));
  const uint64_t uid = Add(PlistValue::MakeDict(
      {{"$classes", PlistValue::MakeArray(std::move(names))}, {"$classname", PlistValue::MakeAscii(chain.front())}}));
  m_classes[chain.front()] = uid;
  return uid;
}

PlistRef KeyedArchiver::Object(const std::vector<std::string>& chain,
                               std::vector<std::pair<std::string, PlistRef>> members) {
  members.emplace_back("$class", PlistValue::MakeUid(ClassUid(chain)));
  return PlistValue::MakeDict(std::move(members));
}

uint64_t KeyedArchiver::AddArray(const std::vector<uint64_t>& members) {
  std::vector<PlistRef> uids;
  for (uint64_t m : members) uids.push_back(PlistValue::MakeUid(m));
  return Add(Object(kArrayClass, {{"NS.objects", PlistValue::MakeArray(std::move(uids))}}));
}

uint64_t KeyedArchiver::AddDictionary(const std::vector<std::pair<uint64_t, uint64_t>>& entries) {
  std::vector<PlistRef> keys, values;
  for (const auto& [k, v] : entries) {
    keys.push_back(PlistValue::MakeUid(k));
    values.push_back(PlistValue::MakeUid(v));
  }
  return Add(Object(kDictionaryClass, {{"NS.keys", PlistValue::MakeArray(std::move(keys))},
                                       {"NS.objects", PlistValue::MakeArray(std::move(values))}}));
}

std::vector<uint8_t> KeyedArchiver::Finish(uint64_t root) {
  return WriteBinaryPlist(PlistValue::MakeDict({
      {"$archiver", PlistValue::MakeAscii("NSKeyedArchiver")},
      {"$objects", PlistValue::MakeArray(m_objects)},
      {"$top", PlistValue::MakeDict({{"root", PlistValue::MakeUid(root)}})},
      {"$version", PlistValue::MakeInteger(100000)},
  }));
}

std::unique_ptr<KeyedUnarchiver> KeyedUnarchiver::Open(const uint8_t* bytes, size_t length, std::string* error,
                                                       const PlistReadOptions& options) {
  auto fail = [&](const char* text) {
    if (error) *error = text;
    return nullptr;
  };
  PlistRef plist = ReadBinaryPlist(bytes, length, error, options);
  if (!plist) return nullptr;
  const PlistValue* archiver = plist->Find("$archiver");
  const PlistValue* version = plist->Find("$version");
  const PlistValue* objects = plist->Find("$objects");
  const PlistValue* top = plist->Find("$top");
  if (!archiver || archiver->kind != PlistValue::Kind::String || archiver->string != u"NSKeyedArchiver" || !version ||
      version->kind != PlistValue::Kind::Integer || version->integer != 100000)
    return fail("not a keyed archive");
  if (!objects || objects->kind != PlistValue::Kind::Array || objects->array.empty() ||
      objects->array[0]->kind != PlistValue::Kind::String || objects->array[0]->string != u"$null")
    return fail("no objects");
  const PlistValue* root = top ? top->Find("root") : nullptr;
  if (!root || root->kind != PlistValue::Kind::Uid || root->uid >= objects->array.size()) return fail("no root");
  auto out = std::unique_ptr<KeyedUnarchiver>(new KeyedUnarchiver());
  out->m_plist = plist;
  out->m_objects = objects;
  out->m_root = root;
  return out;
}

const PlistValue* KeyedUnarchiver::Resolve(const PlistValue* uid) const {
  if (!uid || uid->kind != PlistValue::Kind::Uid || uid->uid == 0 || uid->uid >= m_objects->array.size())
    return nullptr;
  return m_objects->array[uid->uid].get();
}

std::vector<std::string> KeyedUnarchiver::ClassesOf(const PlistValue* object) const {
  std::vector<std::string> chain;
  const PlistValue* entry = object ? Resolve(object->Find("$class")) : nullptr;
  const PlistValue* classes = entry ? entry->Find("$classes") : nullptr;
  if (!classes || classes->kind != PlistValue::Kind::Array) return chain;
  for (const PlistRef& name : classes->array) {
    if (name->kind != PlistValue::Kind::String) return {};
    chain.emplace_back(name->string.begin(), name->string.end());
  }
  return chain;
}

bool KeyedUnarchiver::ArrayMembers(const PlistValue* object, std::vector<const PlistValue*>& out) const {
  const std::vector<std::string> chain = ClassesOf(object);
  const PlistValue* members = object ? object->Find("NS.objects") : nullptr;
  if (chain.empty() || chain.front() != "NSArray" || !members || members->kind != PlistValue::Kind::Array)
    return false;
  out.clear();
  for (const PlistRef& uid : members->array) {
    const PlistValue* m = Resolve(uid.get());
    if (!m) return false;
    out.push_back(m);
  }
  return true;
}

bool KeyedUnarchiver::DictionaryEntries(const PlistValue* object,
                                        std::vector<std::pair<const PlistValue*, const PlistValue*>>& out) const {
  const std::vector<std::string> chain = ClassesOf(object);
  const PlistValue* keys = object ? object->Find("NS.keys") : nullptr;
  const PlistValue* values = object ? object->Find("NS.objects") : nullptr;
  if (chain.empty() || chain.front() != "NSDictionary" || !keys || !values ||
      keys->kind != PlistValue::Kind::Array || values->kind != PlistValue::Kind::Array ||
      keys->array.size() != values->array.size())
    return false;
  out.clear();
  for (size_t i = 0; i < keys->array.size(); ++i) {
    const PlistValue* k = Resolve(keys->array[i].get());
    const PlistValue* v = Resolve(values->array[i].get());
    if (!k || !v) return false;
    out.emplace_back(k, v);
  }
  return true;
}

}  // namespace vxsys
