// The all-or-nothing output of oggenc: a temporary file beside the target that is renamed onto it
// only once it is complete. Until then the target is untouched; any failure, and Ctrl+C or the
// console window closing (the console control handler), remove the temporary file.
#pragma once

#include "Handles.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace oggenc {

// Once, before any OutputFile exists: sets up the console control handler.
void HandleConsoleControl();

class OutputFile {
 public:
  // Removes what killed runs left beside target, then creates the temporary file; recorded (the
  // script's form): as ours in the folder's state, so that a later run may remove it if this one
  // is killed (FileReplacement.h).
  OutputFile(const std::wstring& target, bool recorded);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Pages go straight to the file, so a full disk shows at the first page that does not fit.
  void Write(const void* data, size_t size);

  // Everything is written: make it durable, close it and only then put it under the target name,
  // or, when the input's completeness could not be known, beside it as a result that waits for
  // tag.exe (PendingOutput.h).
  void Commit(bool pending);

  // Where Commit put the file.
  const std::wstring& PlacedName() const { return placed_; }

  uint64_t BytesWritten() const { return written_; }

  // Closes and deletes the temporary file unless it became the target. Caller holds the lock.
  void Discard();

 private:
  [[noreturn]] void Fail(unsigned long error);

  std::wstring target_;
  std::wstring temp_;
  std::wstring placed_;
  winapi::WinHandle file_;
  uint64_t written_ = 0;
  bool committed_ = false;
  bool recorded_ = false;
};

}  // namespace oggenc
