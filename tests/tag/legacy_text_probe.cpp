// Runs tag.exe's rule for legacy 8-bit text natively, for legacy_text_test.py: each line of
// standard input is one tag, its strings in hex separated by spaces ("-" for an empty string),
// optionally ending in " /t" when its fields have a fixed size (ID3v1); each output line holds the
// decoded strings, in UTF-8, separated by tabs.
#include "LegacyText.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string FromHex(const std::string& hex) {
  std::string bytes;
  if (hex == "-") return bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

std::string ToUtf8(const std::wstring& text) {
  std::string out;
  for (wchar_t w : text) {
    const char32_t cp = static_cast<char32_t>(w);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::vector<std::string> strings;
    bool truncatedEnd = false;
    for (std::string word; words >> word;) {
      if (word == "/t") truncatedEnd = true;
      else strings.push_back(FromHex(word));
    }
    const std::vector<std::wstring> texts = tagtool::legacy::DecodeTagStrings(strings, truncatedEnd);
    for (std::size_t i = 0; i < texts.size(); ++i) std::cout << (i ? "\t" : "") << ToUtf8(texts[i]);
    std::cout << "\n";
  }
  return 0;
}
