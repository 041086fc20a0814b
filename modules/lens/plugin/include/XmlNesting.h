// How deep TinyXML's parser would go into a text, found before it parses.
// The parser (and the document's destructor) descend one call per open
// element, so a document nested deeply enough ends the process on a stack
// overflow; the plug-in measures every text first and refuses a deeper one.
#pragma once

#include <cstddef>
#include <string>

// The deepest nesting the plug-in parses: far beyond what its profiles and
// support lists hold (four or five), far below what a thread's stack takes.
constexpr int kLensXmlMaxNesting = 256;

// The text TinyXML's file loader parses from the bytes of a file: up to the
// first NUL byte, with CR LF and lone CR read as LF. It is followed by
// kLensXmlTextPadding NUL bytes: TinyXML's readers step past the end of a
// text whose last character is cut short, and land on them.
constexpr size_t kLensXmlTextPadding = 16;
std::string LensXmlText(const char* pData, size_t nSize);

// The greatest number of elements TinyXML has open at once (the element it
// is reading included) while it parses `szText` as UTF-8, counted the way
// its parser reads names, texts, attributes, comments and declarations and
// without recursion; the count stops once it passes `nLimit`. `szText` ends
// with padding as LensXmlText makes it.
int LensXmlNesting(const char* szText, int nLimit);
