/*
 * Keeps process-wide UI settings in one lazily created State: the module instance, the locale and
 * its reading order, a disk folder that overrides the in-memory skin archive, a text lookup, the
 * display scale and a cache of decoded images. Skin files are read from the folder first and from
 * the archive second. Images are read through readFile, decoded by GDI+ into premultiplied 32-bit
 * DIBs, and cached by normalised name until the folder or the scale changes or an archive is
 * loaded. prepareResourceArchive can open the archive ahead on a worker thread;
 * loadResourceArchive and readFile wait for that thread before they touch the archive.
 */
#include "framework/ui_resources.h"

#include <objidl.h>
#include <shlwapi.h>
#include <gdiplus.h>

#include <mutex>

#include "framework/markup.h"
#include "framework/render.h"

#include "utility/codec.h"
#include "utility/log.h"

namespace framework {
namespace {

// Every member is reached through state(). images is keyed by the backslash-normalised name and
// also holds null entries for files that failed, so a failure is not retried until the cache is
// cleared.
struct State {
  HINSTANCE instance = nullptr;
  std::wstring language = L"en_US";
  bool rtl = false;
  std::wstring folder;
  utility::SevenZipArchive archive;
  TextLookup lookup;
  // Zero means not yet measured, and scale() then reads the screen DPI. setScale clamps to 1..4,
  // so a value that has been set is never zero.
  double scale = 0;
  std::map<std::wstring, std::shared_ptr<CImage>> images;
  // Nonzero once GDI+ has been started, which lets ensureGdiplus start it only once.
  ULONG_PTR gdiplusToken = 0;
};

State& state() {
  static State* s = new State();  // lives as long as the process
  return *s;
}

bool localeIsRtl(const std::wstring& locale) {
  // Only the part before the first underscore counts, so "ar_EG" gives "ar". A locale without an
  // underscore is compared whole, because find returns npos and substr then takes the entire
  // string.
  std::wstring code = locale.substr(0, locale.find(L'_'));
  return code == L"ar" || code == L"fa";
}

std::wstring normalise(std::wstring name) {
  for (auto& c : name) if (c == L'/') c = L'\\';
  return name;
}

// Reads a whole file into bytes. It returns false when the file cannot be opened, when its size
// cannot be read, when it is 64 MiB or larger, or when fewer bytes arrive than its size. An empty
// file succeeds with empty bytes and no ReadFile call.
bool readDiskFile(const std::wstring& path, std::string& bytes) {
  utility::UniqueFileHandle f(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!f) return false;
  LARGE_INTEGER size;
  bool ok = GetFileSizeEx(f.get(), &size) && size.QuadPart < 64 * 1024 * 1024;
  if (ok) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    ok = bytes.empty() ||
         (ReadFile(f.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size());
  }
  return ok;
}

// A skin archive opened ahead by prepareResourceArchive. Only the UI thread starts and waits for the
// thread; the thread writes `opened` and the archive before it ends.
struct Preparation {
  utility::UniqueHandle thread;
  const void* data = nullptr;
  size_t size = 0;
  bool opened = false;
};

Preparation& preparation() {
  static Preparation p;
  return p;
}

// Runs on the worker thread and takes its input from Preparation rather than from the thread
// parameter. The archive it opens is the one in State, which later reads use.
DWORD WINAPI prepareArchive(void*) {
  Preparation& p = preparation();
  utility::SevenZipArchive& archive = state().archive;
  // A null pointer or a zero size leaves opened false without touching the archive.
  p.opened = p.data && p.size && archive.open(p.data, p.size);
  if (p.opened) {
    // The first file entry with content: its block is decoded and kept for the next reads (the skin
    // is packed as one block).
    std::string bytes;
    for (const std::wstring& name : archive.names())
      if (archive.read(name, bytes) && !bytes.empty()) break;
  }
  return 0;
}

// Waits for a preparation under way; true when one had been started (its result is in `opened`).
bool finishPreparation() {
  Preparation& p = preparation();
  if (!p.thread) return false;
  WaitForSingleObject(p.thread.get(), INFINITE);
  // Resetting the handle marks the preparation as consumed, so later calls return false at once
  // and readFile does not wait again.
  p.thread.reset();
  return true;
}

void ensureGdiplus() {
  State& s = state();
  if (s.gdiplusToken) return;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&s.gdiplusToken, &input, nullptr);
}

}  // namespace

void UiResources::setInstance(HINSTANCE instance) { state().instance = instance; }
// Falls back to the executable's own module when no instance has been set.
HINSTANCE UiResources::instance() { return state().instance ? state().instance : GetModuleHandleW(nullptr); }

void UiResources::setCurrentLanguage(const std::wstring& locale) {
  // An empty locale becomes en_US. The reading order is recomputed from the locale, which replaces
  // any earlier setRightToLeft.
  state().language = locale.empty() ? L"en_US" : locale;
  state().rtl = localeIsRtl(state().language);
}
const std::wstring& UiResources::currentLanguage() { return state().language; }
bool UiResources::isRightToLeft() { return state().rtl; }
void UiResources::setRightToLeft(bool rtl) { state().rtl = rtl; }

void UiResources::setResourceFolder(const std::wstring& folder) {
  state().folder = folder;
  // A backslash is appended unless a separator already ends the folder, so folder + name forms a
  // path: "C:\skin" becomes "C:\skin\". The image cache is cleared because cached images may have
  // come from the old folder.
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') state().folder += L'\\';
  clearImageCache();
}
const std::wstring& UiResources::resourceFolder() { return state().folder; }

void UiResources::prepareResourceArchive(const void* data, size_t size) {
  Preparation& p = preparation();
  // A second call is ignored while a thread handle is still held.
  if (p.thread) return;
  (void)state();  // made here, on the UI thread
  p.data = data;
  p.size = size;
  p.opened = false;
  // If CreateThread fails, the handle stays empty; finishPreparation then returns false and
  // loadResourceArchive opens the archive itself.
  p.thread.reset(CreateThread(nullptr, 0, &prepareArchive, nullptr, 0, nullptr));
}

bool UiResources::loadResourceArchive(const void* data, size_t size) {
  LOG_FUNCTION("UiResources::loadResourceArchive");
  Preparation& p = preparation();
  // The prepared archive is taken only when a thread ran, opened the archive, and was given the
  // very same pointer and size. Otherwise the archive is opened again here from the given memory.
  const bool prepared = finishPreparation() && p.opened && p.data == data && p.size == size;
  p.data = nullptr;
  p.size = 0;
  // Cleared on both paths, because images decoded from an earlier archive or folder content may be
  // stale.
  clearImageCache();
  if (prepared) return true;
  if (!data || !size || !state().archive.open(data, size)) {
    LOGF(L"skin archive cannot be opened, size = %d", static_cast<int>(size));
    return false;
  }
  return true;
}

bool UiResources::readFile(const std::wstring& name, std::string& bytes) {
  (void)finishPreparation();
  std::wstring n = normalise(name);
  // Refuses names that are empty, contain "..", start with a backslash or contain a colon, which
  // keeps folder + name inside the folder. "a/b.png" passes as "a\b.png"; "..\x" and "C:\x" are
  // refused.
  if (n.empty() || n.find(L"..") != std::wstring::npos || n[0] == L'\\' || n.find(L':') != std::wstring::npos) return false;
  State& s = state();
  // A file in the folder wins. When it is absent or unreadable, the archive entry with the same
  // normalised name is used.
  if (!s.folder.empty() && readDiskFile(s.folder + n, bytes)) return true;
  return s.archive.isOpen() && s.archive.read(n, bytes);
}

void UiResources::setTextLookup(TextLookup lookup) { state().lookup = std::move(lookup); }

bool UiResources::lookupText(const std::wstring& id, std::wstring& text) {
  return state().lookup && state().lookup(id, text);
}

std::wstring UiResources::resolveText(const std::wstring& text) {
  // A lone "@" and any text not starting with "@" are returned unchanged. "@title" looks up
  // "title" and stays "@title" when the table has no text for it.
  if (text.size() > 1 && text[0] == L'@') {
    std::wstring found;
    if (lookupText(text.substr(1), found)) return found;
  }
  return text;
}

double UiResources::scale() {
  State& s = state();
  // Measured once from the screen DC. Without a DC, 96 DPI is assumed, and a nonpositive DPI gives
  // 1.0. At 144 DPI the scale is 1.5.
  if (s.scale <= 0) {
    utility::WindowDc dc(nullptr);
    int dpi = dc ? GetDeviceCaps(dc.get(), LOGPIXELSX) : 96;
    s.scale = dpi > 0 ? dpi / 96.0 : 1.0;
  }
  return s.scale;
}

void UiResources::setScale(double scale) {
  // Clamped to 1..4, so 0.5 becomes 1.0 and 5 becomes 4.0. The image cache is dropped because the
  // choice of enlarged images depends on the scale.
  state().scale = scale < 1.0 ? 1.0 : (scale > 4.0 ? 4.0 : scale);
  clearImageCache();
}

bool UiResources::isEnlarged() { return scale() >= 1.5; }

int UiResources::scaled(int px96) {
  double v = px96 * scale();
  // Rounds half away from zero: 10 at scale 1.25 gives 12.5, which becomes 13, and -10 gives -13.
  return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5);
}

// GDI+ decodes the bytes from a memory stream. The bitmap is then locked as 32-bit ARGB and copied
// row by row into a new DIB with every colour channel premultiplied by alpha. Decode failures, and
// sizes that are zero or above kMaxPixel, give null.
std::shared_ptr<CImage> UiResources::decodeImage(const std::string& bytes) {
  if (bytes.empty()) return nullptr;
  ensureGdiplus();
  IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
  if (!stream) return nullptr;
  std::shared_ptr<CImage> result;
  {
    // Scoped so that the bitmap, which reads from the stream, is destroyed before the stream is
    // released.
    Gdiplus::Bitmap bitmap(stream, FALSE);
    if (bitmap.GetLastStatus() == Gdiplus::Ok) {
      int w = static_cast<int>(bitmap.GetWidth()), h = static_cast<int>(bitmap.GetHeight());
      Gdiplus::BitmapData data;
      Gdiplus::Rect rect(0, 0, w, h);
      if (w > 0 && h > 0 && w <= kMaxPixel && h <= kMaxPixel &&
          bitmap.LockBits(&rect, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) == Gdiplus::Ok) {
        void* bits = nullptr;
        utility::UniqueBitmap dib = makeDib(nullptr, w, h, &bits);
        bool alpha = false;
        if (dib) {
          for (int y = 0; y < h; ++y) {
            const BYTE* src = static_cast<const BYTE*>(data.Scan0) + y * data.Stride;
            // Source rows advance by the locked Stride, while destination rows are packed at
            // exactly w*4 bytes.
            BYTE* dst = static_cast<BYTE*>(bits) + y * w * 4;
            for (int x = 0; x < w; ++x) {
              BYTE a = src[x * 4 + 3];
              // alpha records whether any pixel is less than fully opaque, so a fully opaque image
              // is marked as having no alpha.
              if (a != 255) alpha = true;
              // Premultiplication example: a channel value of 200 with alpha 128 becomes
              // 200*128/255 = 100.
              dst[x * 4 + 0] = static_cast<BYTE>(src[x * 4 + 0] * a / 255);
              dst[x * 4 + 1] = static_cast<BYTE>(src[x * 4 + 1] * a / 255);
              dst[x * 4 + 2] = static_cast<BYTE>(src[x * 4 + 2] * a / 255);
              dst[x * 4 + 3] = a;
            }
          }
          result = std::make_shared<CImage>(std::move(dib), w, h, alpha);
        }
        bitmap.UnlockBits(&data);
      }
    }
  }
  stream->Release();
  return result;
}

std::shared_ptr<CImage> UiResources::image(const std::wstring& name) {
  LOG_FUNCTION("UiResources::image");
  if (name.empty()) return nullptr;
  State& s = state();
  std::wstring key = normalise(name);
  auto it = s.images.find(key);
  if (it != s.images.end()) return it->second;
  std::string bytes;
  // At scale 1.5 or more, a "common\" name is first looked up under "commonEnalarge\" with the
  // same remainder. For example, "common\btn.png" tries "commonEnalarge\btn.png", and the plain
  // name is read only if that read fails.
  bool enlarged = isEnlarged() && key.compare(0, 7, L"common\\") == 0 && readFile(L"commonEnalarge\\" + key.substr(7), bytes);
  bool found = enlarged || readFile(key, bytes);
  std::shared_ptr<CImage> img = found ? decodeImage(bytes) : nullptr;
  // An image from the enlarged folder records its source scale, so callers map the skin's numbers
  // onto its larger pixels.
  if (img && enlarged) img->setSourceScale(kEnlargedImageScale);
  if (!img) LOGF(L"image %s cannot be loaded, left out", key.c_str());
  // Failures are cached as null too, so a missing image is logged once until the cache is cleared.
  s.images[key] = img;
  return img;
}

void UiResources::clearImageCache() { state().images.clear(); }

}  // namespace framework
