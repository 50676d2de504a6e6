// The files the installer carries, and the one operation that puts such a file on disk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvane {

// One embedded file: its bare name and its exact content, which is read-only data of the program.
struct Payload {
  const char* name;
  const char* bytes;
  std::uint32_t length;
};

// quorv_ogg.bat, install.bat, lame.exe, oggenc.exe and tag.exe. The tools' bytes are the files
// the build produced (see EmbedPayloads.cmake); the scripts' are the texts of BatchScripts.h.
constexpr std::size_t kPayloadCount = 5;
extern const Payload PayloadCatalogue[kPayloadCount];

// The record of that name; the names are fixed, so an unknown one is a programming error
// (std::logic_error).
const Payload& FindPayload(const char* name);

// Writes the record as the file of its name in the process's current folder, replacing any
// file of that name, and returns whether all of its bytes reached the file.
bool WritePayload(const Payload& payload);
// The same under another name or path (the installation stages its files under names of their
// own before they take their real ones).
bool WritePayloadAs(const Payload& payload, const char* path);

}  // namespace quorvane
