// The identity of the files left beside a song (SongIdentity.h says what it is made of), for C++.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace toolsupport {

// A 64-bit check of the identity of the file at path (a folder is refused). Returns 0 or a
// Windows error code.
DWORD ReadIdentity(const std::wstring& path, uint64_t& identity);

// The same for a file that is open; path names the volume.
DWORD ReadIdentity(HANDLE file, const std::wstring& path, uint64_t& identity);

// 16 lower-case hexadecimal digits, and back (false for anything else).
std::wstring IdentityText(uint64_t identity);
bool ParseIdentity(const std::wstring& text, uint64_t& identity);

}  // namespace toolsupport
