/*
 * Parses a small, non-validating XML document from wide text into an XmlElement tree.
 * XmlDocument::parse clears its root and error, then runs a Parser. The result replaces the root
 * only on success; on failure the error holds a message with a character offset. Parser::run
 * checks size and NUL characters and handles top-level markup, then parseElement recursively reads
 * the tag name, attributes and content. It keeps the text (entities decoded, CDATA appended) and
 * the children that the optional filter accepts. Parser holds references to the text and the
 * filter, so it lives only within parse.
 */
#include "utility/xml.h"

#include <cwchar>

namespace utility {
namespace {

// Only the four XML whitespace characters count; other control characters count as text.
bool isSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r'; }

bool isNameStart(wchar_t c) {
  // Every character from 0x80 up is accepted as a name character without further classification.
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_' || c == L':' || c >= 0x80;
}
bool isNameChar(wchar_t c) {
  return isNameStart(c) || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.';
}

// _snwprintf does not terminate a truncated result, so the last slot is set explicitly and
// messages are cut at 511 characters.
__attribute__((noinline)) std::wstring format(const wchar_t* fmt, const std::wstring& a, int b) {
  wchar_t buf[512];
  _snwprintf(buf, 511, fmt, a.c_str(), b);
  buf[511] = 0;
  return buf;
}

// Kept out of the recursive element parser, so that its frames stay small.
__attribute__((noinline)) std::wstring mismatch(const std::wstring& name, size_t tagAt, const std::wstring& start,
                                                size_t at) {
  wchar_t buf[600];
  _snwprintf(buf, 599, L"End tag '%s' at offset %d does not match start tag '%s' at offset %d", name.c_str(),
             static_cast<int>(tagAt), start.c_str(), static_cast<int>(at));
  buf[599] = 0;
  return buf;
}

// Appends to out rather than replacing it. Only the five predefined entities are decoded; numeric
// references, unknown names and a bare '&' are copied literally. The output is not rescanned, so
// "&amp;lt;" gives "&lt;".
void decodeEntities(const wchar_t* p, size_t n, std::wstring& out) {
  static const struct {
    const wchar_t* name;
    wchar_t ch;
  } kEntities[] = {{L"&lt;", L'<'}, {L"&amp;", L'&'}, {L"&gt;", L'>'}, {L"&apos;", L'\''}, {L"&quot;", L'"'}};
  for (size_t i = 0; i < n;) {
    if (p[i] == L'&') {
      bool matched = false;
      for (const auto& e : kEntities) {
        size_t len = wcslen(e.name);
        // The bound keeps the match inside the slice, so an "&am" at the end of a value is copied
        // as it is.
        if (i + len <= n && wcsncmp(p + i, e.name, len) == 0) {
          out += e.ch;
          i += len;
          matched = true;
          break;
        }
      }
      if (matched) continue;
    }
    out += p[i++];
  }
}

class Parser {
 public:
  Parser(const std::wstring& text, const XmlDocument::TagFilter& filter) : s_(text), filter_(filter) {}

  bool run(XmlElement& root, std::wstring& error) {
    size_t n = s_.size();
    size_t i = 0;
    while (i < n && isSpace(s_[i])) ++i;
    if (i == n) return fail(error, L"Empty document");
    // The empty check comes first, so text that is only whitespace reports "Empty document" at any
    // length.
    if (n > XmlDocument::kMaxChars) return fail(error, format(L"%s larger than %d characters", L"Document", static_cast<int>(XmlDocument::kMaxChars)));
    const size_t nul = s_.find(L'\0');
    // A NUL anywhere rejects the whole text before any markup is read, and its offset is reported.
    if (nul != std::wstring::npos) return fail(error, format(L"%s at offset %d not allowed", L"NUL character", static_cast<int>(nul)));
    bool haveRoot = false;
    while (i < n) {
      // Text before or after the root element is skipped without checks.
      if (s_[i] != L'<') {  // stray text outside the root element is ignored
        ++i;
        continue;
      }
      size_t at = i;
      if (startsWith(i, L"<?")) {
        if (!skipPast(i, L"?>")) return fail(error, format(L"%s at offset %d unterminated", L"Processing instruction", static_cast<int>(at)));
      } else if (startsWith(i, L"<!")) {
        if (!skipMarkup(i, nullptr, error)) return false;
      } else if (startsWith(i, L"</")) {
        // An end tag at top level is always an error, whether it comes before or after the root
        // element.
        std::wstring name = endTagName(i + 2);
        return fail(error, format(L"No start tag for end tag '%s' at offset %d", name, static_cast<int>(at)));
      } else {
        // Comments and processing instructions after the root element are allowed; a second
        // element is not.
        if (haveRoot) return fail(error, L"Root element has sibling");
        XmlElement element;
        if (!parseElement(i, element, error)) return false;
        root = std::move(element);
        haveRoot = true;
      }
    }
    if (!haveRoot) return fail(error, L"No root element");
    return true;
  }

 private:
  bool fail(std::wstring& error, const std::wstring& text) {
    error = text;
    return false;
  }
  bool startsWith(size_t i, const wchar_t* lit) const { return s_.compare(i, wcslen(lit), lit) == 0; }
  // On failure i is left unchanged.
  bool skipPast(size_t& i, const wchar_t* lit) {
    size_t p = s_.find(lit, i);
    if (p == std::wstring::npos) return false;
    i = p + wcslen(lit);
    return true;
  }
  std::wstring endTagName(size_t i) const {
    size_t j = i;
    while (j < s_.size() && isNameChar(s_[j])) ++j;
    return s_.substr(i, j - i);
  }

  // "<!--", "<![CDATA[" and "<!DOCTYPE"; CDATA text goes to `text` when given.
  bool skipMarkup(size_t& i, std::wstring* text, std::wstring& error) {
    size_t at = i;
    if (startsWith(i, L"<!--")) {
      if (!skipPast(i, L"-->")) return fail(error, format(L"%s at offset %d unterminated", L"Comment", static_cast<int>(at)));
      return true;
    }
    // This catches "<!-" without a second '-'.
    if (startsWith(i, L"<!-")) return fail(error, format(L"Incorrect %s at offset %d", L"comment tag", static_cast<int>(at)));
    if (startsWith(i, L"<![CDATA[")) {
      // The offset 9 skips "<![CDATA[". CDATA text is appended raw, with no entity decoding; at
      // top level, where text is null, it is dropped.
      size_t p = s_.find(L"]]>", i + 9);
      if (p == std::wstring::npos) return fail(error, format(L"%s at offset %d unterminated", L"CDATA Section", static_cast<int>(at)));
      if (text) text->append(s_, i + 9, p - (i + 9));
      i = p + 3;
      return true;
    }
    if (startsWith(i, L"<!DOCTYPE")) {
      // Skip to the matching '>', allowing an internal subset in brackets.
      int depth = 0;
      // The offset 9 skips "<!DOCTYPE". Bracket depth hides the '>' characters of an internal
      // subset: in "<!DOCTYPE a [<!ENTITY x 'y'>]>" only the last '>' ends it. Quotes are not
      // tracked.
      for (size_t j = i + 9; j < s_.size(); ++j) {
        wchar_t c = s_[j];
        if (c == L'[') ++depth;
        else if (c == L']') --depth;
        else if (c == L'>' && depth <= 0) {
          i = j + 1;
          return true;
        }
      }
      return fail(error, format(L"%s at offset %d unterminated", L"Doctype", static_cast<int>(at)));
    }
    return fail(error, format(L"Incorrect %s at offset %d", L"! tag", static_cast<int>(at)));
  }

  // Parses the element whose '<' is at i; on return i is past its end.
  bool parseElement(size_t& i, XmlElement& element, std::wstring& error, int depth = 0) {
    size_t at = i;
    // The root is at depth 0 and each nested element adds 1. The check runs before any recursion,
    // so the stack stays bounded.
    if (depth >= XmlDocument::kMaxDepth) return fail(error, format(L"%s at offset %d nested too deeply", L"Element", static_cast<int>(at)));
    size_t n = s_.size();
    size_t j = i + 1;
    if (j >= n) return fail(error, format(L"%s at offset %d unterminated", L"Element tag", static_cast<int>(at)));
    if (!isNameStart(s_[j])) return fail(error, format(L"Incorrect %s at offset %d", L"tag name character", static_cast<int>(j)));
    size_t nameStart = j;
    while (j < n && isNameChar(s_[j])) ++j;
    element.name = s_.substr(nameStart, j - nameStart);
    // Attributes.
    for (;;) {
      while (j < n && isSpace(s_[j])) ++j;
      if (j >= n) return fail(error, format(L"%s at offset %d unterminated", L"Element tag", static_cast<int>(at)));
      if (s_[j] == L'>') {
        ++j;
        break;
      }
      if (s_[j] == L'/') {
        if (j + 1 >= n) return fail(error, format(L"%s at offset %d unterminated", L"Element tag", static_cast<int>(at)));
        if (s_[j + 1] != L'>') return fail(error, format(L"Incorrect %s at offset %d", L"tag", static_cast<int>(j)));
        // A self-closing element ends here with no content.
        i = j + 2;
        return true;
      }
      // Duplicate attributes are all kept in order; attribute() finds the first one.
      if (!isNameStart(s_[j])) return fail(error, format(L"Incorrect %s at offset %d", L"tag name character", static_cast<int>(j)));
      size_t an = j;
      while (j < n && isNameChar(s_[j])) ++j;
      std::wstring attrName = s_.substr(an, j - an);
      while (j < n && isSpace(s_[j])) ++j;
      if (j >= n) return fail(error, format(L"%s at offset %d unterminated", L"Element tag", static_cast<int>(at)));
      if (s_[j] != L'=') return fail(error, format(L"Incorrect %s at offset %d", L"tag", static_cast<int>(j)));
      ++j;
      while (j < n && isSpace(s_[j])) ++j;
      if (j >= n) return fail(error, format(L"%s at offset %d unterminated", L"Element tag", static_cast<int>(at)));
      wchar_t quote = s_[j];
      if (quote != L'"' && quote != L'\'') return fail(error, format(L"Incorrect %s at offset %d", L"tag", static_cast<int>(j)));
      // The value ends at the next matching quote. The other quote character, '<' and '>' are
      // accepted inside it.
      size_t close = s_.find(quote, j + 1);
      if (close == std::wstring::npos) return fail(error, format(L"%s at offset %d unterminated", L"Element tag", static_cast<int>(at)));
      std::wstring value;
      decodeEntities(s_.data() + j + 1, close - j - 1, value);
      element.attributes.emplace_back(std::move(attrName), std::move(value));
      j = close + 1;
    }
    // Content.
    while (j < n) {
      if (s_[j] != L'<') {
        size_t lt = s_.find(L'<', j);
        if (lt == std::wstring::npos) lt = n;
        // Text runs separated by children are joined with no separator: "<a>x<b/>y</a>" gives a's
        // text "xy".
        decodeEntities(s_.data() + j, lt - j, element.text);
        j = lt;
        continue;
      }
      size_t tagAt = j;
      if (startsWith(j, L"</")) {
        size_t k = j + 2;
        std::wstring name = endTagName(k);
        k += name.size();
        while (k < n && isSpace(s_[k])) ++k;
        if (k >= n) return fail(error, format(L"%s at offset %d unterminated", L"Element end tag", static_cast<int>(tagAt)));
        if (s_[k] != L'>' || name.empty()) return fail(error, format(L"Incorrect %s at offset %d", L"tag", static_cast<int>(tagAt)));
        if (name != element.name) return fail(error, mismatch(name, tagAt, element.name, at));
        i = k + 1;
        return true;
      }
      if (startsWith(j, L"<?")) {
        if (!skipPast(j, L"?>")) return fail(error, format(L"%s at offset %d unterminated", L"Processing instruction", static_cast<int>(tagAt)));
        continue;
      }
      if (startsWith(j, L"<!")) {
        if (!skipMarkup(j, &element.text, error)) return false;
        continue;
      }
      XmlElement child;
      // The filter runs only after the child is fully parsed, so errors inside a rejected child
      // still fail the whole parse.
      if (!parseElement(j, child, error, depth + 1)) return false;
      if (!filter_ || filter_(child.name)) element.children.push_back(std::move(child));
    }
    // The text ran out before the element's end tag was found.
    return fail(error, format(L"Element '%s' at offset %d not ended", element.name, static_cast<int>(at)));
  }

  const std::wstring& s_;
  const XmlDocument::TagFilter& filter_;
};

}  // namespace

// Returns the first match, or null. The pointer is valid only until the element's attributes
// change.
const std::wstring* XmlElement::attribute(const std::wstring& key) const {
  for (const auto& a : attributes)
    if (a.first == key) return &a.second;
  return nullptr;
}

bool XmlDocument::parse(const std::wstring& text, const TagFilter& filter) {
  // Both are reset first, so a failed parse leaves an empty root alongside its error.
  root_ = XmlElement();
  error_.clear();
  Parser parser(text, filter);
  XmlElement root;
  if (!parser.run(root, error_)) return false;
  root_ = std::move(root);
  return true;
}

}  // namespace utility
