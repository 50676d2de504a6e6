#include "OutputFile.h"

#include "ConsoleText.h"
#include "FileReplacement.h"
#include "Messages.h"
#include "PendingOutput.h"

#include <windows.h>

#include <atomic>

namespace oggenc {
namespace {

std::atomic<bool> g_interrupted{false};
CRITICAL_SECTION g_outputLock;
OutputFile* g_activeOutput = nullptr;  // guarded by g_outputLock

class OutputLock {
 public:
  OutputLock() { EnterCriticalSection(&g_outputLock); }
  ~OutputLock() { LeaveCriticalSection(&g_outputLock); }
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;
};

// Ctrl+C, Ctrl+Break, or the console window closing: the temporary file goes, and the process
// ends at once. Holding the output lock keeps this from cutting into a write or the rename.
// Windows calls this on a thread of its own, and no C++ exception may unwind into it.
BOOL WINAPI OnConsoleControl(DWORD) {
  g_interrupted = true;
  EnterCriticalSection(&g_outputLock);
  bool hadOutput = g_activeOutput != nullptr;
  try {
    if (hadOutput) g_activeOutput->Discard();
    toolsupport::ConsoleText(STD_ERROR_HANDLE)
        .Write(hadOutput ? L"oggenc: interrupted; no output was written\n" : L"oggenc: interrupted\n");
  } catch (...) {
    // Out of memory for the message: ending at once matters more.
  }
  TerminateProcess(GetCurrentProcess(), kExitInterrupted);
  return TRUE;
}

}  // namespace

void HandleConsoleControl() {
  InitializeCriticalSection(&g_outputLock);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

OutputFile::OutputFile(const std::wstring& target, bool recorded) : target_(target), recorded_(recorded) {
  // Named after the target, so the next run for it can remove what a killed run left.
  toolsupport::RemoveLeftovers(target_);
  OutputLock lock;
  const DWORD error = toolsupport::MakeBeside(target_, [this](const std::wstring& name) -> DWORD {
    file_ = winapi::WinHandle(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    return file_.IsValid() ? 0 : GetLastError();
  }, temp_, recorded_);
  if (error) {
    throw Failure{kExitOutput, L"cannot create a file beside " + Quoted(target_) + L": " +
                                   toolsupport::SystemErrorText(error)};
  }
  g_activeOutput = this;
}

OutputFile::~OutputFile() {
  OutputLock lock;
  Discard();
}

void OutputFile::Write(const void* data, size_t size) {
  OutputLock lock;
  auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    DWORD part = 0;
    DWORD want = size > 0x100000 ? 0x100000 : static_cast<DWORD>(size);
    if (!WriteFile(file_.Get(), bytes, want, &part, nullptr)) Fail(GetLastError());
    if (part == 0) Fail(ERROR_DISK_FULL);
    bytes += part;
    size -= part;
    written_ += part;
  }
}

void OutputFile::Commit(bool pending) {
  OutputLock lock;
  if (!FlushFileBuffers(file_.Get())) Fail(GetLastError());
  if (!file_.Close()) Fail(GetLastError());
  if (g_interrupted) throw Failure{kExitInterrupted, L"interrupted; " + Quoted(target_) + L" was not written"};
  const DWORD error = pending ? toolsupport::PlaceNewResult(temp_, target_, placed_)
                              : toolsupport::PutInPlace(temp_, target_);
  if (!pending) placed_ = target_;
  if (error) {
    throw Failure{kExitOutput, L"cannot put the new file in place for " + Quoted(target_) + L": " +
                                   toolsupport::SystemErrorText(error)};
  }
  committed_ = true;
  if (recorded_) toolsupport::Released(temp_);
  g_activeOutput = nullptr;
}

void OutputFile::Discard() {
  file_.Close();
  if (!committed_ && !temp_.empty() && DeleteFileW(temp_.c_str()) && recorded_) toolsupport::Released(temp_);
  temp_.clear();
  if (g_activeOutput == this) g_activeOutput = nullptr;
}

void OutputFile::Fail(unsigned long error) {
  throw Failure{kExitOutput, L"cannot write " + Quoted(target_) + L": " + toolsupport::SystemErrorText(error)};
}

}  // namespace oggenc
