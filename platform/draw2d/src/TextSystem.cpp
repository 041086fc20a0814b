// Attributed strings and the text storage's edits.
#include "platform/TextSystem.h"

#include <algorithm>

#include "platform/PlatformString.h"

namespace vxdraw {

VxColorRef MakeCalibratedColor(float red, float green, float blue, float alpha) {
  auto colour = std::make_shared<VxColor>();
  colour->red = red;
  colour->green = green;
  colour->blue = blue;
  colour->alpha = alpha;
  return colour;
}

// Returns false and leaves `out` as it was when no string can be made from the input.
bool Utf16OfUtf32(const char32_t* text, size_t count, std::u16string& out) {
  vxsys::PlatformStringRef string = vxsys::PlatformString::FromUtf32(text, count);
  if (!string) return false;
  const std::string bytes = string->Utf16LE();
  out.clear();
  out.reserve(bytes.size() / 2);
  // Each pair of bytes is one code unit, low byte first: 3D D8 gives 0xD83D. The bytes go through
  // uint8_t because a signed char of 0x80 or above would spread its sign over the other half.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  return true;
}

namespace {
bool IsLineEnd(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }
}  // namespace

// Widens a range to whole lines, terminator included: in "ab\ncd", {1, 1} gives {0, 3} and the
// empty {3, 0} gives {3, 2}.
VxRange LineRangeForRange(const std::u16string& text, VxRange range) {
  size_t first = std::min(range.location, text.size());
  // The length is cut to what is left before it is added, so a huge length cannot wrap round.
  size_t end = std::min(first + std::min(range.length, text.size() - first), text.size());
  while (first > 0 && !IsLineEnd(text[first - 1])) --first;
  // A range that ends just after a terminator ends that line; otherwise the
  // line goes on to its terminator.
  if (end == first || !IsLineEnd(text[end - 1])) {
    while (end < text.size() && !IsLineEnd(text[end])) ++end;
    if (end < text.size()) {
      const bool bCrLf = text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n';
      end += bCrLf ? 2 : 1;
    }
  } else if (text[end - 1] == u'\r' && end < text.size() && text[end] == u'\n') {
    // The range stopped between the two halves of a CR LF, which end one line together: {0, 2} in
    // "a\r\nb" becomes {0, 3}.
    ++end;
  }
  return VxRange{first, end - first};
}

// m_units holds one entry for each UTF-16 unit of m_text, at first all the same shared one. Its
// size is read from m_text, which must therefore be initialised first.
VxAttributedString::VxAttributedString(std::u16string text, const VxAttributes& attributes)
    : m_text(std::move(text)), m_units(m_text.size(), std::make_shared<const VxAttributes>(attributes)) {}

VxAttributes VxAttributedString::AttributesAt(size_t index, VxRange* effective) const {
  if (index >= Length()) {
    if (effective) *effective = VxRange{index, 0};
    return {};
  }
  const auto& entry = m_units[index];
  if (effective) {
    // The run may begin before `index`. Entries made apart but equal in value count as one run;
    // comparing pointers first spares most of the work inside a shared run.
    size_t first = index, end = index + 1;
    while (first > 0 && (m_units[first - 1] == entry || *m_units[first - 1] == *entry)) --first;
    while (end < Length() && (m_units[end] == entry || *m_units[end] == *entry)) ++end;
    *effective = VxRange{first, end - first};
  }
  return *entry;
}

bool VxAttributedString::Replace(VxRange range, const std::u16string& text) {
  if (!Contains(range)) return false;
  // New text takes the attributes of the first unit it replaces; a pure insertion takes those of
  // the unit before it, or of the first unit when at the start. Replacing the middle of A B C with
  // two units gives A B B C. The entry is held here because the erase below may drop its last
  // other owner.
  std::shared_ptr<const VxAttributes> taken;
  if (range.length > 0) {
    taken = m_units[range.location];
  } else if (range.location > 0) {
    taken = m_units[range.location - 1];
  } else if (!m_units.empty()) {
    taken = m_units[0];
  } else {
    taken = std::make_shared<const VxAttributes>();
  }
  m_text.replace(range.location, range.length, text);
  m_units.erase(m_units.begin() + range.location, m_units.begin() + range.End());
  m_units.insert(m_units.begin() + range.location, text.size(), taken);
  return true;
}

// Entries are shared and const, so a change is made on a copy: A A B becomes A' A' B'. Holding
// `before` keeps the old entry alive, so a new one cannot take its address and be mistaken for it.
// The caller has already checked the range.
template <class Change>
void VxAttributedString::ChangeUnits(VxRange range, Change change) {
  // Units sharing one entry before the change share one after it.
  std::shared_ptr<const VxAttributes> before, after;
  for (size_t i = range.location; i < range.End(); ++i) {
    if (m_units[i] != before) {
      before = m_units[i];
      auto changed = std::make_shared<VxAttributes>(*before);
      change(*changed);
      after = std::move(changed);
    }
    m_units[i] = after;
  }
}

bool VxAttributedString::SetAttributes(const VxAttributes& attributes, VxRange range) {
  if (!Contains(range)) return false;
  auto entry = std::make_shared<const VxAttributes>(attributes);
  std::fill(m_units.begin() + range.location, m_units.begin() + range.End(), entry);
  return true;
}

bool VxAttributedString::AddAttribute(VxAttributeName name, const VxAttributeValue& value, VxRange range) {
  if (!Contains(range)) return false;
  ChangeUnits(range, [&](VxAttributes& attributes) { attributes[name] = value; });
  return true;
}

bool VxAttributedString::RemoveAttribute(VxAttributeName name, VxRange range) {
  if (!Contains(range)) return false;
  ChangeUnits(range, [&](VxAttributes& attributes) { attributes.erase(name); });
  return true;
}

bool VxAttributedString::Insert(const VxAttributedString& text, size_t index) {
  if (index > Length()) return false;
  m_text.insert(index, text.m_text);
  // The entries themselves are shared with `text`; that holds because a later change replaces an
  // entry and never alters it.
  m_units.insert(m_units.begin() + index, text.m_units.begin(), text.m_units.end());
  return true;
}

// Run by run through the primitives, as the platform's storage does.
template <class Change>
static bool ChangeRuns(VxTextStorage& storage, VxRange range, Change change) {
  // Written as a subtraction so that location + length cannot overflow.
  if (range.location > storage.Length() || range.length > storage.Length() - range.location) return false;
  storage.BeginEditing();
  for (size_t at = range.location; at < range.End();) {
    VxRange run;
    VxAttributes attributes = storage.AttributesAt(at, &run);
    // A run can reach past the range on both sides, so only the part from `at` is written: runs
    // {0, 4} and {4, 3} under the range {2, 4} give {2, 2}, then {4, 2}.
    const size_t end = std::min(run.End(), range.End());
    change(attributes);
    storage.SetAttributes(attributes, VxRange{at, end - at});
    at = end;
  }
  storage.EndEditing();
  return true;
}

bool VxTextStorage::AddAttribute(VxAttributeName name, const VxAttributeValue& value, VxRange range) {
  return ChangeRuns(*this, range, [&](VxAttributes& attributes) { attributes[name] = value; });
}

bool VxTextStorage::RemoveAttribute(VxAttributeName name, VxRange range) {
  return ChangeRuns(*this, range, [&](VxAttributes& attributes) { attributes.erase(name); });
}

bool VxTextStorage::SetFont(const VxFontRef& font) {
  return AddAttribute(VxAttributeName::Font, font, VxRange{0, Length()});
}

bool VxTextStorage::InsertAttributedString(const VxAttributedString& text, size_t index) {
  if (index > Length()) return false;
  BeginEditing();
  // The characters go in first, so that the units the attributes are then set on exist. Runs of
  // {0, 2} and {2, 3} inserted at 5 are set on {5, 2} and {7, 3}.
  ReplaceCharacters(VxRange{index, 0}, text.String());
  for (size_t at = 0; at < text.Length();) {
    VxRange run;
    VxAttributes attributes = text.AttributesAt(at, &run);
    SetAttributes(attributes, VxRange{index + at, run.length});
    at = run.End();
  }
  EndEditing();
  return true;
}

void VxTextStorage::BeginEditing() { ++m_editDepth; }

void VxTextStorage::EndEditing() {
  // Pairs nest, and only the outermost end reports the edits; an end without a beginning does
  // nothing.
  if (m_editDepth > 0 && --m_editDepth == 0) ProcessEditing();
}

// `range` is in the text as it stands after the edit, and `delta` is the change in length.
void VxTextStorage::Edited(unsigned mask, VxRange range, long delta) {
  if (m_editedMask == 0) {
    m_editedRange = range;
  } else {
    // The earlier range, moved by this edit's length change, joined with
    // this one.
    size_t first = m_editedRange.location, end = m_editedRange.End();
    // With {2, 3} recorded, inserting two units at 1 moves the end from 5 to 7, and the joined
    // range is {1, 6}. A deletion cannot pull the end back past the edit's own start. The start
    // needs no move, since the smaller of the two is taken.
    if (end > range.location) end = static_cast<size_t>(std::max<long>(static_cast<long>(range.location),
                                                                         static_cast<long>(end) + delta));
    first = std::min(first, range.location);
    end = std::max(end, range.End());
    m_editedRange = VxRange{first, end - first};
  }
  m_editedMask |= mask;
  m_editedDelta += delta;
  if (m_editDepth == 0) ProcessEditing();
}

void VxTextStorage::ProcessEditing() {
  if (m_editedMask == 0) return;
  // The record is copied and cleared before the managers are told, so an edit made during a call
  // begins a new one. The range can stay, as a zero mask makes the next edit overwrite it.
  const unsigned mask = m_editedMask;
  const VxRange range = m_editedRange;
  const long delta = m_editedDelta;
  m_editedMask = 0;
  m_editedDelta = 0;
  for (const auto& manager : m_layoutManagers) manager->TextStorageEdited(*this, mask, range, delta);
}

VxTextStorage::~VxTextStorage() {
  // Managers are shared and may outlive the storage, whose plain pointer they were given in
  // AddLayoutManager.
  for (const auto& manager : m_layoutManagers) manager->SetTextStorage(nullptr);
}

void VxTextStorage::AddLayoutManager(const std::shared_ptr<VxLayoutManager>& manager) {
  if (!manager) return;
  manager->SetTextStorage(this);
  m_layoutManagers.push_back(manager);
}

}  // namespace vxdraw
