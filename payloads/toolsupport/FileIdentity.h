// What a file left beside a song belongs to. The tools leave files behind on purpose (an earlier
// Ogg set aside, a result waiting for tag.exe, the note of a read-only flag), and a user may have
// files of the same names. A file is taken for ours only when its identity matches the one
// recorded for it: the volume, the file ID, the size and the modification time.
//
// The file ID counts only where the file system keeps it across a rename (NTFS). FAT32 and exFAT,
// where much music lives, derive it from the place of the directory entry, which a rename may
// move; there size and time alone identify the file.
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
