// A small XML reader for language files: parses a whole document into a tree.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace utility {

struct XmlElement {
  std::wstring name;
  std::vector<std::pair<std::wstring, std::wstring>> attributes;  // document order
  std::wstring text;                                               // character data and CDATA
  std::vector<XmlElement> children;

  const std::wstring* attribute(const std::wstring& key) const;
};

class XmlDocument {
 public:
  // Larger texts and deeper nesting are refused before anything is built.
  static constexpr size_t kMaxChars = 16u * 1024u * 1024u;
  static constexpr int kMaxDepth = 256;

  // Returns false for an element whose subtree is to be skipped.
  using TagFilter = std::function<bool(const std::wstring& tag)>;

  [[nodiscard]] bool parse(const std::wstring& text, const TagFilter& filter = nullptr);
  const XmlElement& root() const { return root_; }
  const std::wstring& error() const { return error_; }

 private:
  XmlElement root_;
  std::wstring error_;
};

}  // namespace utility
