/*
 * Decides whether an installation is needed by parsing dotted version texts into numbers and
 * comparing them part by part.
 */
#include "model/install_needed.h"

namespace installcheck {

std::optional<std::vector<unsigned long>> parseVersion(const std::wstring& text) {
  std::vector<unsigned long> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find(L'.', start);
    const std::wstring part = text.substr(start, dot == std::wstring::npos ? std::wstring::npos : dot - start);
    // At most 9 digits keep each part below 10^9, so it fits a 32-bit unsigned long; "9..7" fails
    // on its empty part.
    if (part.empty() || part.size() > 9) return std::nullopt;
    unsigned long value = 0;
    for (wchar_t c : part) {
      if (c < L'0' || c > L'9') return std::nullopt;
      value = value * 10 + static_cast<unsigned long>(c - L'0');
    }
    parts.push_back(value);
    // Checked after the push, so a ninth part fails.
    if (parts.size() > 8) return std::nullopt;
    if (dot == std::wstring::npos) break;
    start = dot + 1;
  }
  return parts;
}

int compareVersions(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
  const size_t n = a.size() > b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned long x = i < a.size() ? a[i] : 0;
    const unsigned long y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool installNeeded(const Facts& f) {
  if (!f.versionKnown || !f.installation) return true;
  const auto installed = parseVersion(f.installed);
  const auto offered = parseVersion(f.offered);
  if (!installed || !offered) return true;
  return compareVersions(*installed, *offered) < 0;
}

}  // namespace installcheck
