/*
 * Reads 7z archives held in memory through the LZMA SDK's C decoder. MemInStream adapts the
 * caller's buffer to the SDK's seekable stream, CLookToRead2 buffers it, and CSzArEx holds the
 * parsed database; all three live in an Impl that each open replaces. read, names and the extract
 * family walk entries by index, compare names after normalise, and decode through Impl::extract.
 * It keeps the last decoded solid block, so entries from the same block are decoded once. extract
 * writes files below a folder and skips names that could leave it; with keepSame, it also skips
 * files whose size and CRC already match.
 */
#include "utility/archive.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "utility/ufile.h"
#include "utility/unique_resource.h"

extern "C" {
#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
}

namespace utility {
namespace {

// vt must stay the first member: the SDK hands back a pointer to it, and memRead and memSeek cast
// that pointer to the whole struct.
struct MemInStream {
  ISeekInStream vt;
  const Byte* data;
  size_t size;
  size_t pos;
};

// Copies at most what is left after pos. At the end it reports zero bytes with SZ_OK, which marks
// the end of the stream.
SRes memRead(ISeekInStreamPtr p, void* buf, size_t* size) {
  auto* s = reinterpret_cast<MemInStream*>(const_cast<ISeekInStream*>(p));
  size_t n = std::min(*size, s->size - s->pos);
  memcpy(buf, s->data + s->pos, n);
  s->pos += n;
  *size = n;
  return SZ_OK;
}

SRes memSeek(ISeekInStreamPtr p, Int64* pos, ESzSeek origin) {
  auto* s = reinterpret_cast<MemInStream*>(const_cast<ISeekInStream*>(p));
  // Example: with size 100 and pos 30, SZ_SEEK_CUR with *pos = -40 gives target -10 and
  // SZ_ERROR_PARAM. SZ_SEEK_END with *pos = 0 gives 100, the end itself, which is allowed.
  Int64 base = origin == SZ_SEEK_SET ? 0 : origin == SZ_SEEK_CUR ? static_cast<Int64>(s->pos) : static_cast<Int64>(s->size);
  Int64 target = base + *pos;
  if (target < 0 || target > static_cast<Int64>(s->size)) return SZ_ERROR_PARAM;
  s->pos = static_cast<size_t>(target);
  *pos = target;
  return SZ_OK;
}

// kAlloc serves the database and the decoded block; kAllocTemp serves scratch memory while opening
// and decoding.
const ISzAlloc kAlloc = {SzAlloc, SzFree};
const ISzAlloc kAllocTemp = {SzAllocTemp, SzFreeTemp};
// 64 KiB read-ahead buffer for CLookToRead2.
constexpr size_t kLookBufSize = 1 << 16;

// Turns "/" into "\" and lowers each character with towlower, so names compare case-insensitively
// as far as the C locale's towlower goes.
std::wstring normalise(std::wstring name) {
  for (auto& c : name) {
    if (c == L'/') c = L'\\';
    c = static_cast<wchar_t>(towlower(c));
  }
  return name;
}

}  // namespace

// Owns all decoder state. Each open rebuilds it, which frees the previous database and block
// buffer.
struct SevenZipArchive::Impl {
  MemInStream mem{};
  CLookToRead2 look{};
  CSzArEx db{};
  std::vector<Byte> lookBuf;
  bool open = false;

  ~Impl() {
    ISzAlloc_Free(&kAlloc, outBuffer);
    // The database is freed here only after a successful open; a failed open frees it itself.
    if (open) SzArEx_Free(&db, &kAlloc);
  }

  std::wstring nameOf(UInt32 i) const {
    // The first call, with a null buffer, only asks for the length. The copy loop stops at the
    // first zero unit, so a terminator counted in len never reaches out.
    size_t len = SzArEx_GetFileNameUtf16(&db, i, nullptr);
    std::vector<UInt16> tmp(len + 1, 0);
    SzArEx_GetFileNameUtf16(&db, i, tmp.data());
    std::wstring out;
    for (size_t k = 0; k < len && tmp[k]; ++k) out += static_cast<wchar_t>(tmp[k] == '/' ? '\\' : tmp[k]);
    return out;
  }

  // The decoded solid block of the last extraction, reused while entries come from the same block.
  mutable UInt32 blockIndex = 0xFFFFFFFF;
  mutable Byte* outBuffer = nullptr;
  mutable size_t outBufferSize = 0;

  // Extracts entry i; calls sink(data, size).
  template <class Sink>
  bool extract(UInt32 i, Sink sink) const {
    // offset and processed locate the entry inside the shared outBuffer. The sink gets a pointer
    // into it that holds only until the next extraction.
    size_t offset = 0, processed = 0;
    SRes res = SzArEx_Extract(&db, &look.vt, i, &blockIndex, &outBuffer, &outBufferSize, &offset, &processed,
                              &kAlloc, &kAllocTemp);
    if (res != SZ_OK) return false;
    sink(outBuffer + offset, processed);
    return true;
  }
};

SevenZipArchive::SevenZipArchive() : impl_(new Impl) {}
SevenZipArchive::~SevenZipArchive() = default;

bool SevenZipArchive::open(const void* data, size_t size) {
  // Fills the SDK's CRC table once per process, on the first open; a function-local static runs
  // its initialiser only once.
  static bool crcReady = (CrcGenerateTable(), true);
  (void)crcReady;
  // A fresh Impl drops any archive opened before, so a failed open leaves isOpen false.
  impl_.reset(new Impl);
  if (!data || size == 0) return false;
  Impl& d = *impl_;
  d.mem.vt.Read = memRead;
  d.mem.vt.Seek = memSeek;
  d.mem.data = static_cast<const Byte*>(data);
  d.mem.size = size;
  d.mem.pos = 0;
  d.lookBuf.resize(kLookBufSize);
  LookToRead2_CreateVTable(&d.look, False);
  d.look.buf = d.lookBuf.data();
  d.look.bufSize = kLookBufSize;
  d.look.realStream = &d.mem.vt;
  // Resets the look-ahead positions; buf, bufSize and realStream must be set first.
  LookToRead2_INIT(&d.look);
  SzArEx_Init(&d.db);
  // The partially built database is freed here because open stays false, and the destructor would
  // not free it.
  if (SzArEx_Open(&d.db, &d.look.vt, &kAlloc, &kAllocTemp) != SZ_OK) {
    SzArEx_Free(&d.db, &kAlloc);
    return false;
  }
  d.open = true;
  return true;
}

bool SevenZipArchive::isOpen() const { return impl_->open; }

std::vector<std::wstring> SevenZipArchive::names() const {
  std::vector<std::wstring> out;
  if (!impl_->open) return out;
  for (UInt32 i = 0; i < impl_->db.NumFiles; ++i) out.push_back(impl_->nameOf(i));
  return out;
}

bool SevenZipArchive::read(const std::wstring& name, std::string& out) const {
  if (!impl_->open) return false;
  // This is a linear search that normalises each entry's name until one matches. The first
  // matching non-directory entry wins, and a decode failure returns false without trying later
  // entries of the same name.
  std::wstring want = normalise(name);
  for (UInt32 i = 0; i < impl_->db.NumFiles; ++i) {
    if (SzArEx_IsDir(&impl_->db, i) || normalise(impl_->nameOf(i)) != want) continue;
    // out is assigned only when decoding succeeds; otherwise it keeps its earlier contents.
    return impl_->extract(i, [&](const Byte* p, size_t n) { out.assign(reinterpret_cast<const char*>(p), n); });
  }
  return false;
}

namespace {

// Whether `path` holds exactly `size` bytes whose CRC-32 is `crc`.
bool sameFile(const std::wstring& path, UInt64 size, UInt32 crc) {
  // The file is opened with read sharing only. A file another process holds open for writing
  // therefore fails to open and counts as changed.
  UniqueFileHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return false;
  LARGE_INTEGER length;
  // A size mismatch rejects the file without reading it.
  if (!GetFileSizeEx(h.get(), &length) || static_cast<UInt64>(length.QuadPart) != size) return false;
  std::vector<Byte> buf(1 << 16);
  UInt32 value = CRC_INIT_VAL;
  DWORD got = 0;
  UInt64 total = 0;
  // Stops at end of file (got 0) or on a read error; comparing total with size catches a read that
  // ended early.
  while (ReadFile(h.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr) && got > 0) {
    value = CrcUpdate(value, buf.data(), got);
    total += got;
  }
  return total == size && CRC_GET_DIGEST(value) == crc;
}

}  // namespace

int SevenZipArchive::extractAll(const std::wstring& folder) const { return extract(folder, false, nullptr); }

int SevenZipArchive::extractChanged(const std::wstring& folder) const { return extract(folder, true, nullptr); }

int SevenZipArchive::extractChanged(const std::wstring& folder,
                                    const std::function<bool(const std::wstring& name)>& wanted) const {
  return extract(folder, true, &wanted);
}

bool SevenZipArchive::sameEntryName(const std::wstring& a, const std::wstring& b) {
  return normalise(a) == normalise(b);
}

// Returns the number of file entries now in place, written or kept when keepSame found them equal.
// Directory entries are never counted.
int SevenZipArchive::extract(const std::wstring& folder, bool keepSame,
                             const std::function<bool(const std::wstring& name)>* wanted) const {
  if (!impl_->open) return 0;
  std::wstring base = folder;
  // Adds one trailing backslash so names join cleanly. An empty folder leaves targets relative to
  // the current directory.
  if (!base.empty() && base.back() != L'\\') base += L'\\';
  int written = 0;
  for (UInt32 i = 0; i < impl_->db.NumFiles; ++i) {
    // A name is rejected when it is empty, starts with "\", holds a colon, or contains ".."
    // anywhere, even inside a file name such as "v1..2.txt".
    std::wstring name = impl_->nameOf(i);
    // Entries stay inside the target folder.
    if (name.empty() || name.find(L"..") != std::wstring::npos || name[0] == L'\\' || name.find(L':') != std::wstring::npos)
      continue;
    std::wstring target = base + name;
    if (SzArEx_IsDir(&impl_->db, i)) {
      // Directory entries are created only without a filter. With a filter, folders appear only
      // through the makeDir on each written file's parent.
      if (!wanted) (void)ufile::makeDir(target);  // a failure is logged; its files then fail to write
      continue;
    }
    // An empty std::function accepts every entry.
    if (wanted && *wanted && !(*wanted)(name)) continue;
    // Entries without a stored CRC are always decoded and rewritten.
    if (keepSame && SzBitWithVals_Check(&impl_->db.CRCs, i) &&
        sameFile(target, SzArEx_GetFileSize(&impl_->db, i), impl_->db.CRCs.Vals[i])) {
      ++written;
      continue;
    }
    std::wstring parent = ufile::folderOf(target);
    if (!parent.empty()) (void)ufile::makeDir(parent);
    // A decode failure never reaches the sink, and such an entry is not counted.
    impl_->extract(i, [&](const Byte* p, size_t n) {
      UniqueFileHandle h(
          CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!h) return;
      DWORD done = 0;
      // An empty entry counts as soon as its file is created. Otherwise the whole entry goes out
      // in one WriteFile, and only a complete write counts.
      bool ok = n == 0 || (WriteFile(h.get(), p, static_cast<DWORD>(n), &done, nullptr) && done == n);
      // The handle is closed before counting, so the file is released before the next entry.
      h.reset();
      if (ok) ++written;
    });
  }
  return written;
}

// Points data into the loaded image of the executable itself, since GetModuleHandleW(nullptr)
// ignores any calling DLL. Nothing is copied or freed, and the pointer lasts while the module
// stays loaded.
bool loadResource(int id, const wchar_t* type, const void*& data, size_t& size) {
  data = nullptr;
  size = 0;
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!res) return false;
  HGLOBAL mem = LoadResource(module, res);
  if (!mem) return false;
  data = LockResource(mem);
  size = SizeofResource(module, res);
  return data && size > 0;
}

}  // namespace utility
