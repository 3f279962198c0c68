// Process-wide set-up of the UI framework: instance, UI locale, resource folder, the
// in-memory skin archive, the text table, the display scale, and decoded images.
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "utility/archive.h"
#include "utility/unique_resource.h"

namespace framework {

// Text for an id; false when the table has no such id.
using TextLookup = std::function<bool(const std::wstring& id, std::wstring& text)>;

// A decoded image: a 32-bit premultiplied DIB section, drawn with AlphaBlend.
class CImage {
 public:
  CImage(utility::UniqueBitmap bitmap, int width, int height, bool alpha)
      : bitmap_(std::move(bitmap)), width_(width), height_(height), alpha_(alpha) {}
  HBITMAP bitmap() const { return bitmap_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }
  bool hasAlpha() const { return alpha_; }
  // Pixels of this image per pixel of the skin's numbers (source rectangles, 9-grid corners): 1.5
  // for an enlarged twin from "commonEnalarge/", else 1.
  double sourceScale() const { return sourceScale_; }
  void setSourceScale(double scale) { sourceScale_ = scale; }

 private:
  utility::UniqueBitmap bitmap_;
  int width_, height_;
  bool alpha_;
  double sourceScale_ = 1.0;
};

class UiResources {
 public:
  static void setInstance(HINSTANCE instance);
  static HINSTANCE instance();

  // UI locale such as "en_US"; "ar" and "fa" locales read right to left.
  static void setCurrentLanguage(const std::wstring& locale);
  static const std::wstring& currentLanguage();
  static bool isRightToLeft();
  // Forces the reading order regardless of the locale (tests compare both orders).
  static void setRightToLeft(bool rtl);

  // Folder (with trailing backslash) whose files win over the archive's entries; empty for none.
  static void setResourceFolder(const std::wstring& folder);
  static const std::wstring& resourceFolder();
  // The skin archive in memory; the memory must outlive the framework. False when damaged.
  static bool loadResourceArchive(const void* data, size_t size);
  // Start-up: opens the same archive and decodes its first block on a short thread of its own, so
  // that the decoding runs beside the rest of the start; loadResourceArchive with the same memory then
  // takes the prepared archive (waiting for the thread), and any earlier readFile waits for it too.
  // Does the work at the later call instead when no thread can be started. Nothing is logged here.
  static void prepareResourceArchive(const void* data, size_t size);
  // Reads a skin file: the resource folder first, then the archive. "/" or "\" separators.
  static bool readFile(const std::wstring& name, std::string& bytes);

  static void setTextLookup(TextLookup lookup);
  // "@id" (more than one character) becomes the id's text; everything else, and an id
  // without text, stays as written.
  static std::wstring resolveText(const std::wstring& text);
  static bool lookupText(const std::wstring& id, std::wstring& text);

  // Display scale (DPI / 96); read from the screen on first use unless set.
  static double scale();
  static void setScale(double scale);
  // From 1.5 on, "common/" images come from "commonEnalarge/" when present there.
  static constexpr double kEnlargedImageScale = 1.5;
  static bool isEnlarged();
  static int scaled(int px96);

  // Decoded image by skin file name (cached); null for a missing or undecodable file.
  static std::shared_ptr<CImage> image(const std::wstring& name);
  static void clearImageCache();
  // Decodes PNG/BMP/JPEG bytes (GDI+).
  static std::shared_ptr<CImage> decodeImage(const std::string& bytes);
};

}  // namespace framework
