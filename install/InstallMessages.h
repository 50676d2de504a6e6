// What the installation tells the user, in Russian (CP1251), kept apart from what it does.
#pragma once

#include "ForeignTools.h"

#include <windows.h>

#include <string>
#include <vector>

namespace quorvane {
namespace messages {

extern const char kCompletionCaption[];
extern const char kCompletionText[];
extern const char kNoSse2Caption[];
extern const char kNoSse2Text[];

// The last sentence of every failure after the first file was written, and of those before it.
extern const char kAddedFilesRemoved[];
extern const char kNothingChanged[];
// In place of kNothingChanged when a file of another program could not get its name back.
extern const char kCancelled[];

// The system's text for a Windows error code, in the system's language, without its full stop,
// followed by the code: "<text> (код ошибки N)"; the code alone where the system has no text.
std::string SystemReason(DWORD error);

std::string FolderNotCreated(const std::string& folder);
std::string FolderNotEntered(const std::string& folder);
std::string TempFolderUnknown();
std::string WindowsFolderUnknown();
std::string ScriptFolderNotCreated(const std::string& temp);
std::string ScriptFolderNotOurs(const std::string& folder);
std::string NotWritten(const std::vector<std::string>& names, const std::string& folder);
std::string NotWrittenToTemp(const std::vector<std::string>& names, const std::string& folder);
// Why Windows refused `folder`'s install.bat: the system's own text for `error`, then its number.
std::string ScriptNotStarted(const std::string& folder, DWORD error);
std::string ForeignTools(const std::vector<std::string>& names, const std::string& folder);

// Files of other programs under the tools' names in the Windows folder: the question before they
// are renamed, why one could not be, what became of them after a failure, and where they are
// after a completed installation (a paragraph of the completion message).
std::string ForeignCaption(const std::vector<ForeignFile>& files);
std::string ForeignQuestion(const std::vector<ForeignFile>& files, const std::string& windows);
std::string ForeignNotSetAside(const std::string& tool, const std::string& windows, DWORD error);
std::string ForeignPutBack(const std::vector<ForeignFile>& files);
std::string ForeignNotPutBack(const std::vector<ForeignFile>& files, const std::string& windows);
std::string ForeignKept(const std::vector<ForeignFile>& files, const std::string& windows);

// Why a tool did not reach the Windows folder, found by trying what copy tried.
enum class CopyFailure { AccessDenied, InUse, FolderMissing, Other };
struct NotCopied {
  std::string tool;
  CopyFailure cause;
};
std::string TimedOut(const std::vector<std::string>& tools, DWORD timeLimitMs, const std::string& windows);
std::string NotCopiedByCause(const std::vector<NotCopied>& tools, const std::string& windows);

}  // namespace messages
}  // namespace quorvane
