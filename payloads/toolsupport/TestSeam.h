// The test seams of the song-state protocol (SongSeam.h), for the C++ tools.
#pragma once

#include "SongSeam.h"

namespace toolsupport {

inline void StopIfAsked(const wchar_t* step) { qv_stop_if_asked(step); }
inline bool FailIfAsked(const wchar_t* step) { return qv_fail_if_asked(step) != 0; }
inline unsigned NumberIfAsked(const wchar_t* variable) { return qv_number_if_asked(variable); }

}  // namespace toolsupport
