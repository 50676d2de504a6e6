#include "FileNames.h"

#include <windows.h>

#include <stdexcept>
#include <vector>

namespace ui {

std::string ExtractFileDir(const std::string& fileName) {
  const std::string::size_type last = fileName.find_last_of("\\:");
  if (last == std::string::npos) return std::string();
  std::string::size_type length = last + 1;
  // Keep the backslash of a root ("C:\", "\") and of a doubled separator.
  if (last > 0 && fileName[last] == '\\' && fileName[last - 1] != '\\' && fileName[last - 1] != ':')
    length = last;
  return fileName.substr(0, length);
}

std::string ProgramFileName() {
  // GetModuleFileNameA truncates silently when the buffer is short; grow until the name fits.
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) throw std::runtime_error("Не удалось определить имя файла программы");
    if (length < buffer.size()) return std::string(buffer.data(), length);
    if (buffer.size() >= 32768) throw std::runtime_error("Имя файла программы слишком длинное");
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace ui
