// Creating the music folder with its missing parents.
#pragma once

#include <string>

namespace quorvane {

// Creates the folder and every missing parent. An empty text throws InstallError("Unable to
// create directory"); one trailing backslash is ignored; a drive (shorter than 3 characters
// then), an existing folder and a text that is all folder part count as done. Returns whether
// the folder was made; the installation checks the folder itself afterwards. It walks the text
// in a loop, not by recursion: a pasted text can hold thousands of backslashes.
bool ForceDirectories(const std::string& folder);

// Whether the text names an existing folder.
bool DirectoryExists(const std::string& path);

}  // namespace quorvane
