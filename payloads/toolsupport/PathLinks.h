// quorv_ogg.bat finds its songs with "dir /S", which follows junctions and symbolic links to
// folders: a link below the music folder brings in songs of another folder, or another drive,
// that the user did not start the script for, and that its del would delete. The tools leave a
// song alone that is reached through such a link below the current folder (where the script was
// started), and say so; the script run in that folder itself converts it.
#pragma once

#include <string>

namespace toolsupport {

// Whether a folder between the current folder and path is a junction or symbolic link (a
// reparse point). A path outside the current folder was named on purpose: false.
bool ReachedThroughLink(const std::wstring& path);

}  // namespace toolsupport
