/*
 * Reads a whole JSON text into a tree of nodes by recursive descent, one character position moving
 * forward through the text. Typed readers then take a node, or null for a missing field, into a
 * value and answer false when the kind is wrong. WriterMain is the command line shared by the
 * writer tools: it loads the input file, passes its text to a callback and turns the outcome into
 * an exit code.
 */
#include "ToolJson.h"

#include <climits>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tooljson {

// Where a name occurs twice the earlier entry wins. The pointer leads into this node's own list,
// so it lasts only while the node is unchanged.
const Json* Json::Field(const char* name) const {
  for (const auto& f : fields)
    if (f.first == name) return &f.second;
  return nullptr;
}

namespace {

class Parser {
 public:
  explicit Parser(const std::string& s) : m_s(s) {}
  // One value must fill the text: white space may follow it, anything else is refused. On failure
  // `out` may be partly filled.
  bool Parse(Json& out, std::string& error) {
    if (!Value(out, 0) || (Skip(), m_at != m_s.size())) {
      error = "not JSON at offset " + std::to_string(m_at);
      return false;
    }
    return true;
  }

 private:
  void Skip() {
    while (m_at < m_s.size() && strchr(" \t\r\n", m_s[m_at])) ++m_at;
  }
  bool Eat(char c) {
    Skip();
    if (m_at < m_s.size() && m_s[m_at] == c) {
      ++m_at;
      return true;
    }
    return false;
  }
  bool String(std::string& out) {
    if (!Eat('"')) return false;
    const size_t end = m_s.find('"', m_at);
    // With no backslash left, find gives npos, which is never below `end`; a backslash after the
    // closing quote does no harm either.
    if (end == std::string::npos || m_s.find('\\', m_at) < end) return false;
    out = m_s.substr(m_at, end - m_at);
    m_at = end + 1;
    return true;
  }
  bool Value(Json& out, int depth) {
    // Bounds the recursion. The root has depth 0, so 17 brackets inside one another pass and an
    // 18th is refused.
    if (depth > 16) return false;
    Skip();
    if (m_at >= m_s.size()) return false;
    const char c = m_s[m_at];
    if (c == '"') {
      out.kind = Json::kString;
      return String(out.text);
    }
    if (c == '[' || c == '{') {
      ++m_at;
      const bool object = c == '{';
      out.kind = object ? Json::kObject : Json::kArray;
      if (Eat(object ? '}' : ']')) return true;
      do {
        Json v;
        std::string name;
        if (object && (!String(name) || !Eat(':'))) return false;
        // After a comma another value must follow, so "[1,]" fails here at the bracket.
        if (!Value(v, depth + 1)) return false;
        if (object)
          out.fields.emplace_back(name, std::move(v));
        else
          out.items.push_back(std::move(v));
      } while (Eat(','));
      return Eat(object ? '}' : ']');
    }
    for (const char* word : {"true", "false"}) {
      const size_t length = strlen(word);
      if (m_s.compare(m_at, length, word) == 0) {
        out.kind = Json::kBool;
        out.number = word[0] == 't' ? 1 : 0;
        m_at += length;
        return true;
      }
    }
    const char* begin = m_s.c_str() + m_at;
    char* end = nullptr;
    out.number = strtod(begin, &end);
    // Nothing consumed means no number stands here; null ends up here too.
    if (end == begin) return false;
    out.kind = Json::kNumber;
    m_at += size_t(end - begin);
    return true;
  }

  const std::string& m_s;
  size_t m_at = 0;
};

}  // namespace

bool Parse(const std::string& text, Json& out, std::string& error) { return Parser(text).Parse(out, error); }

bool Int(const Json* v, int32_t& out) {
  if (!v) return true;
  // The range is tested before the cast, which is undefined for a double outside int32_t. 3.0 and
  // 1e3 pass, 3.5 does not.
  if (v->kind != Json::kNumber || v->number != std::floor(v->number) || v->number < INT32_MIN ||
      v->number > INT32_MAX)
    return false;
  out = static_cast<int32_t>(v->number);
  return true;
}

bool Float(const Json* v, float& out) {
  if (!v) return true;
  if (v->kind != Json::kNumber) return false;
  out = static_cast<float>(v->number);
  return true;
}

bool Bool(const Json* v, bool& out) {
  if (!v) return true;
  if (v->kind != Json::kBool) return false;
  out = v->number != 0;
  return true;
}

bool Text(const Json* v, std::string& out) {
  if (!v) return true;
  if (v->kind != Json::kString) return false;
  out = v->text;
  return true;
}

int WriterMain(int argc, char** argv, const WriteDescription& write) {
  const bool text = argc == 4 && strcmp(argv[1], "--text") == 0;
  if (argc != 3 && !text) {
    fprintf(stderr, "usage: %s [--text] <description.json> <out>\n", argv[0]);
    return 2;
  }
  // Counted from the end, so both paths are found with or without --text.
  const char* in = argv[argc - 2];
  const char* out = argv[argc - 1];
  std::ifstream file(in, std::ios::binary);
  if (!file) {
    fprintf(stderr, "%s: cannot read\n", in);
    return 1;
  }
  std::stringstream json;
  json << file.rdbuf();
  std::string error;
  bool notWritten = false;
  if (!write(json.str(), text, out, error, notWritten)) {
    fprintf(stderr, "%s: %s\n", in, error.c_str());
    return 1;
  }
  if (notWritten) {
    fprintf(stderr, "%s: cannot write\n", out);
    return 1;
  }
  return 0;
}

}  // namespace tooljson
