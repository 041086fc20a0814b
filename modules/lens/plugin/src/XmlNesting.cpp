#include "XmlNesting.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr TiXmlEncoding kUtf8 = TIXML_ENCODING_UTF8;

// TinyXML's own readers of white space, names and texts (protected members
// of its base class): the walk below steps over every token exactly as the
// parser does, entities and multi-byte characters included.
class Tokens : public TiXmlBase {
 public:
  using TiXmlBase::IsAlpha;
  using TiXmlBase::IsWhiteSpace;
  using TiXmlBase::ReadName;
  using TiXmlBase::ReadText;
  using TiXmlBase::SkipWhiteSpace;
  using TiXmlBase::StringEqual;
};

bool End(const char* p) { return !p || !*p; }

const char* Skip(const char* p) { return Tokens::SkipWhiteSpace(p, kUtf8); }

bool Starts(const char* p, const char* tag, bool ignoreCase = false) {
  return !End(p) && Tokens::StringEqual(p, tag, ignoreCase, kUtf8);
}

// Each reader below takes the text at the node's first character and gives
// where the parser goes on, or null where the parser stops (an error, or
// the end of the text).

// name = value, the value in quotes or up to white space, "/" or ">".
const char* Attribute(const char* p) {
  p = Skip(p);
  if (End(p)) return nullptr;
  std::string name;
  p = Tokens::ReadName(p, &name, kUtf8);
  p = Skip(p);
  if (End(p) || *p != '=') return nullptr;
  p = Skip(p + 1);
  if (End(p)) return nullptr;
  if (*p == '\'' || *p == '"') {
    const char quote[2] = {*p, 0};
    std::string value;
    return Tokens::ReadText(p + 1, &value, false, quote, false, kUtf8);
  }
  while (!End(p) && !Tokens::IsWhiteSpace(*p) && *p != '/' && *p != '>') {
    if (*p == '\'' || *p == '"') return nullptr;
    ++p;
  }
  return p;
}

// "<?xml" and its version, encoding and standalone attributes, up to ">".
const char* Declaration(const char* p) {
  p = Skip(p);
  if (!Starts(p, "<?xml", true)) return nullptr;
  p += 5;
  while (!End(p)) {
    if (*p == '>') return p + 1;
    p = Skip(p);
    if (Starts(p, "version", true) || Starts(p, "encoding", true) || Starts(p, "standalone", true)) {
      p = Attribute(p);
    } else {
      while (!End(p) && *p != '>' && !Tokens::IsWhiteSpace(*p)) ++p;
    }
  }
  return nullptr;
}

// Everything from `open` to the first `close` after it.
const char* Enclosed(const char* p, const char* open, const char* close, size_t closeLength) {
  if (!Starts(p, open)) return nullptr;
  p += strlen(open);
  while (!End(p) && !Starts(p, close)) ++p;
  return End(p) ? nullptr : p + closeLength;
}

// Anything else that starts with "<": up to the first ">".
const char* Unknown(const char* p) {
  p = Skip(p);
  if (End(p) || *p != '<') return nullptr;
  ++p;
  while (!End(p) && *p != '>') ++p;
  return End(p) ? nullptr : p + 1;
}

// Text up to the next "<" (the parser starts it after the white space when
// it condenses white space, at the white space when it keeps it).
const char* Text(const char* p, const char* withWhiteSpace) {
  std::string value;
  p = Tokens::ReadText(TiXmlBase::IsWhiteSpaceCondensed() ? p : withWhiteSpace, &value, true, "<", false, kUtf8);
  return p ? p - 1 : nullptr;
}

// An element's start tag: its name into `name`, `open` when content and an
// end tag follow (not "/>").
const char* StartTag(const char* p, std::string& name, bool& open) {
  p = Skip(p);
  if (End(p) || *p != '<') return nullptr;
  p = Skip(p + 1);
  if (End(p)) return nullptr;
  p = Tokens::ReadName(p, &name, kUtf8);
  if (End(p)) return nullptr;
  for (;;) {
    p = Skip(p);
    if (End(p)) return nullptr;
    if (*p == '/') {
      if (p[1] != '>') return nullptr;
      open = false;
      return p + 2;
    }
    if (*p == '>') {
      open = true;
      return p + 1;
    }
    p = Attribute(p);
    if (End(p)) return nullptr;
  }
}

enum class Node { kNone, kDeclaration, kComment, kCData, kUnknown, kElement };

// What the parser makes of the node at `p`.
Node Identify(const char* p) {
  p = Skip(p);
  if (End(p) || *p != '<') return Node::kNone;
  if (Starts(p, "<?xml", true)) return Node::kDeclaration;
  if (Starts(p, "<!--")) return Node::kComment;
  if (Starts(p, "<![CDATA[")) return Node::kCData;
  if (Starts(p, "<!")) return Node::kUnknown;
  if (Tokens::IsAlpha(static_cast<unsigned char>(p[1]), kUtf8) || p[1] == '_') return Node::kElement;
  return Node::kUnknown;
}

}  // namespace

std::string LensXmlText(const char* pData, size_t nSize) {
  std::string text;
  text.reserve(nSize + kLensXmlTextPadding);
  for (size_t i = 0; i < nSize && pData[i]; ++i) {
    if (pData[i] == '\r') {
      text.push_back('\n');
      if (i + 1 < nSize && pData[i + 1] == '\n') ++i;
    } else {
      text.push_back(pData[i]);
    }
  }
  text.append(kLensXmlTextPadding, '\0');
  return text;
}

int LensXmlNesting(const char* szText, int nLimit) {
  // "</" and the name of each element open around the parser, innermost
  // last.
  std::vector<std::string> open;
  int deepest = 0;
  const char* p = Skip(szText);
  const char* withWhiteSpace = p;
  while (!End(p)) {
    if (!open.empty() && *p != '<') {
      p = Text(p, withWhiteSpace);
    } else if (!open.empty() && Starts(p, "</")) {
      // Only the innermost element's own end tag goes on: "</" and its
      // name (as a prefix of what follows), white space and ">".
      if (!Starts(p, open.back().c_str())) break;
      p = Skip(p + open.back().size());
      if (End(p) || *p != '>') break;
      ++p;
      open.pop_back();
    } else {
      switch (Identify(p)) {
        case Node::kNone:
          p = nullptr;
          break;
        case Node::kDeclaration:
          p = Declaration(p);
          break;
        case Node::kComment:
          p = Enclosed(p, "<!--", "-->", 3);
          break;
        case Node::kCData:
          p = Enclosed(p, "<![CDATA[", "]]>", 3);
          break;
        case Node::kUnknown:
          p = Unknown(p);
          break;
        case Node::kElement: {
          deepest = std::max(deepest, static_cast<int>(open.size()) + 1);
          if (deepest > nLimit) return deepest;
          std::string name;
          bool hasContent = false;
          p = StartTag(p, name, hasContent);
          if (p && hasContent) open.push_back("</" + name);
          break;
        }
      }
    }
    withWhiteSpace = p;
    p = Skip(p);
  }
  return deepest;
}
