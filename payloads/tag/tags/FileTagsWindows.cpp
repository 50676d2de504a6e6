// The Windows side of reading tags: files by their UTF-16 names. What is read from the stream is
// FileTags.cpp's, which also builds natively.
#include "FileTags.h"

#include "ConsoleText.h"

#include <windows.h>

#include <taglib/tfilestream.h>

namespace tagtool {
namespace {

bool CheckIsFile(const std::wstring& path, std::wstring& error) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = toolsupport::SystemErrorText(GetLastError());
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    error = L"it is a folder, not a file";
    return false;
  }
  return true;
}

bool CheckOpen(const TagLib::FileStream& stream, std::wstring& error) {
  if (stream.isOpen()) return true;
  error = L"cannot open it: " + toolsupport::SystemErrorText(GetLastError());
  return false;
}

}  // namespace

bool ReadFileTags(const std::wstring& path, FileTags& tags, std::wstring& error) {
  if (!CheckIsFile(path, error)) return false;
  // Read-only: reading the tags must never be able to change the file.
  TagLib::FileStream stream(path.c_str(), true);
  if (!CheckOpen(stream, error)) return false;
  return ReadStreamTags(stream, tags, error);
}

bool ReadOggVorbisTags(const std::wstring& path, FileTags& tags, std::wstring& error) {
  if (!CheckIsFile(path, error)) return false;
  // Read-only: reading the tags must never be able to change the file.
  TagLib::FileStream stream(path.c_str(), true);
  if (!CheckOpen(stream, error)) return false;
  return ReadOggVorbisStreamTags(stream, tags, error);
}

}  // namespace tagtool
