// The Windows side of reading tags: 8-bit tag text in the ANSI code page, and files by their
// UTF-16 names. What is read from the stream is FileTags.cpp's, which also builds natively.
#include "FileTags.h"

#include "ConsoleText.h"

#include <windows.h>

#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/tfilestream.h>

namespace tagtool {
namespace {

// 8-bit tag text in the system's ANSI code page. The text ends at the first NUL (ID3v1 pads its
// fixed fields with them). A system whose ANSI code page is UTF-8 cannot decode old 8-bit text
// that way, so text that is no valid UTF-8 is taken as Latin-1 there.
TagLib::String DecodeAnsi(const TagLib::ByteVector& data) {
  int size = data.find('\0');
  if (size < 0) size = static_cast<int>(data.size());
  if (size == 0) return TagLib::String();

  int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, data.data(), size, nullptr, 0);
  DWORD flags = MB_ERR_INVALID_CHARS;
  if (length <= 0) {
    if (GetACP() == CP_UTF8) return TagLib::String(data.mid(0, size), TagLib::String::Latin1);
    flags = 0;  // a byte the code page leaves undefined; let Windows map it as it shows it
    length = MultiByteToWideChar(CP_ACP, 0, data.data(), size, nullptr, 0);
    if (length <= 0) return TagLib::String(data.mid(0, size), TagLib::String::Latin1);
  }
  std::wstring text(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, flags, data.data(), size, &text[0], length);
  return TagLib::String(text);
}

class AnsiId3v1Text : public TagLib::ID3v1::StringHandler {
 public:
  TagLib::String parse(const TagLib::ByteVector& data) const override {
    return DecodeAnsi(data).stripWhiteSpace();
  }

  // tag.exe never writes ID3v1, but the handler is asked for both directions. Text the code page
  // cannot hold renders as nothing, as TagLib's own handler does for non-Latin-1 text.
  TagLib::ByteVector render(const TagLib::String& s) const override {
    const std::wstring text = s.toWString();
    if (text.empty()) return TagLib::ByteVector();
    if (GetACP() == CP_UTF8) return s.isLatin1() ? s.data(TagLib::String::Latin1) : TagLib::ByteVector();
    BOOL lossy = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy) return TagLib::ByteVector();
    TagLib::ByteVector bytes(static_cast<unsigned int>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                        bytes.data(), size, nullptr, nullptr);
    return bytes;
  }
};

class AnsiId3v2Text : public TagLib::ID3v2::Latin1StringHandler {
 public:
  TagLib::String parse(const TagLib::ByteVector& data) const override { return DecodeAnsi(data); }
};

}  // namespace

void DecodeLegacyTextWithAnsiCodePage() {
  // TagLib keeps the pointers, so the handlers live as long as the program.
  static const AnsiId3v1Text id3v1;
  static const AnsiId3v2Text id3v2;
  TagLib::ID3v1::Tag::setStringHandler(&id3v1);
  TagLib::ID3v2::Tag::setLatin1StringHandler(&id3v2);
}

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
