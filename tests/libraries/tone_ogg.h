// A short generated tone encoded with libvorbisenc, for the library tests.
#pragma once

#include <string>
#include <vector>

namespace bench {

// Encodes `seconds` of a 440 Hz stereo sine at `rate` Hz, quality 0.3, into an Ogg Vorbis stream.
std::vector<unsigned char> EncodeTone(int rate, int seconds);

// Writes bytes to a file; false if it could not.
bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace bench
