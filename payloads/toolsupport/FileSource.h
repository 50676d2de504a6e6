// The bytes of a Windows file or pipe for the portable parsers (ByteSource.h).
#pragma once

#include "ByteSource.h"
#include "Handles.h"

#include <windows.h>

#include <string>

namespace toolsupport {

class FileSource : public ByteSource {
 public:
  // Opens path for reading; share says what others may do with it meanwhile (FILE_SHARE_*).
  FileSource(const std::wstring& path, DWORD share);
  // Reads a handle that stays the caller's, such as standard input.
  explicit FileSource(HANDLE borrowed);
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE Handle() const { return handle_; }
  // The error code of a failed open or read.
  DWORD LastError() const { return lastError_; }

  uint64_t Size() const override { return size_; }
  // A file is read where asked. A pipe only forwards: bytes before the ones it gave last are
  // gone (-1), bytes up to the offset asked for are read and dropped. The writer of a pipe
  // closing its end is the normal end of the stream.
  long long ReadAt(uint64_t offset, void* data, size_t size) override;

 private:
  void Examine();
  long long ReadNext(void* data, size_t size);

  winapi::WinHandle owned_;
  HANDLE handle_;
  bool seekable_ = false;
  uint64_t size_ = UINT64_MAX;
  uint64_t position_ = 0;  // of a pipe: the offset of the next byte it gives
  DWORD lastError_ = 0;
};

}  // namespace toolsupport
