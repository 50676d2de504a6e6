/*
 * Thin C++ overloads over the C identity functions: strings go down as pointers, parsing also
 * passes the length, so an embedded NUL counts towards the 16 digits and is refused.
 */
#include "SideIdentity.h"

#include "SongIdentity.h"

namespace toolsupport {

DWORD ReadIdentity(HANDLE file, const std::wstring& path, uint64_t& identity) {
  return qv_read_identity_of(file, path.c_str(), &identity);
}

DWORD ReadIdentity(const std::wstring& path, uint64_t& identity) { return qv_read_identity(path.c_str(), &identity); }

std::wstring IdentityText(uint64_t identity) {
  wchar_t text[17];
  qv_identity_text(identity, text);
  return text;
}

bool ParseIdentity(const std::wstring& text, uint64_t& identity) {
  return qv_parse_identity(text.c_str(), text.size(), &identity) != 0;
}

}  // namespace toolsupport
