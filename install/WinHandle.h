// An owning kernel handle: closed when it goes out of scope, on every path.
#pragma once

#include <windows.h>

namespace quorvane {

class WinHandle {
 public:
  WinHandle() = default;
  explicit WinHandle(HANDLE handle) : handle_(handle) {}
  ~WinHandle() { Close(); }
  WinHandle(const WinHandle&) = delete;
  WinHandle& operator=(const WinHandle&) = delete;

  // Both NULL and INVALID_HANDLE_VALUE mean "no handle": CreateFile and CreateProcess disagree.
  bool IsValid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }

  // Closes now and reports whether the system accepted it; for a written file that is the last
  // chance to hear about a failed write.
  bool Close() {
    if (!IsValid()) return true;
    const bool closed = CloseHandle(handle_) != FALSE;
    handle_ = nullptr;
    return closed;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace quorvane
