/*
 * Reads a file or a pipe through the one call ReadAt. The constructors obtain the handle, and
 * Examine decides once whether it can be read at any offset. ReadAt then either passes the offset
 * along with the read or moves forward through ReadNext, which keeps position_ up to date. A read
 * may give fewer bytes than asked for.
 */
#include "FileSource.h"

#include <algorithm>

namespace toolsupport {

FileSource::FileSource(const std::wstring& path, DWORD share)
    : owned_(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                         nullptr)),
      handle_(owned_.Get()) {
  if (!IsOpen()) {
    lastError_ = GetLastError();
    return;
  }
  Examine();
}

FileSource::FileSource(HANDLE borrowed) : handle_(borrowed) {
  if (IsOpen()) Examine();
}

void FileSource::Examine() {
  LARGE_INTEGER size{};
  seekable_ = GetFileType(handle_) == FILE_TYPE_DISK && GetFileSizeEx(handle_, &size);
  if (seekable_) size_ = static_cast<uint64_t>(size.QuadPart);
}

long long FileSource::ReadNext(void* data, size_t size) {
  DWORD got = 0;
  // The cap of 1 GiB keeps a large size from being cut off when it is narrowed to a DWORD.
  const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (ReadFile(handle_, data, want, &got, nullptr)) {
    position_ += got;
    return got;
  }
  lastError_ = GetLastError();
  return lastError_ == ERROR_BROKEN_PIPE || lastError_ == ERROR_HANDLE_EOF ? 0 : -1;
}

long long FileSource::ReadAt(uint64_t offset, void* data, size_t size) {
  if (!IsOpen()) return -1;
  if (seekable_) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (ReadFile(handle_, data, want, &got, &where)) return got;
    lastError_ = GetLastError();
    return lastError_ == ERROR_HANDLE_EOF ? 0 : -1;
  }
  if (offset < position_) return -1;
  while (position_ < offset) {
    // Skipped bytes land in the caller's buffer and are overwritten later. From position 100 to
    // offset 250 with size 100, the reads ask for 100 and then 50 bytes.
    const long long got = ReadNext(data, static_cast<size_t>(std::min<uint64_t>(size, offset - position_)));
    if (got <= 0) return got;
  }
  return ReadNext(data, size);
}

}  // namespace toolsupport
