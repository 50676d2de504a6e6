// A file system and code pages on paper, for the name matching's native test and fuzz target.
#pragma once

#include "NameMatch.h"

#include <map>
#include <string>
#include <vector>

namespace names_test {

using Text = std::u16string;

inline const nm_unit* Units(const Text& text) { return reinterpret_cast<const nm_unit*>(text.c_str()); }
inline Text FromUnits(const nm_unit* units) {
  return units ? Text(reinterpret_cast<const char16_t*>(units)) : Text();
}

// What one code page does to a character: ASCII passes, a listed character becomes its text, any
// other becomes '?'. The Latin-1 route of Wine's cmd maps Cyrillic to two-byte look-alikes here
// only in the sense that matters: to something else.
struct Route {
  std::map<char16_t, Text> map;
  bool keepUnlisted = false;  // a code page that holds everything not listed (UTF-8, say)
};

class FakeFolders {
 public:
  // paths with '\' separators; a trailing '\' makes a folder. Parent folders are added.
  explicit FakeFolders(const std::vector<Text>& paths, std::vector<Route> routes) : routes_(std::move(routes)) {
    for (Text path : paths) {
      bool folder = !path.empty() && path.back() == u'\\';
      if (folder) path.pop_back();
      kinds_[Upper(path)] = {path, folder ? NM_FOLDER : NM_FILE};
      for (size_t i = path.find(u'\\'); i != Text::npos; i = path.find(u'\\', i + 1))
        if (i > 2) kinds_.emplace(Upper(path.substr(0, i)), Entry{path.substr(0, i), NM_FOLDER});
    }
    seam_.context = this;
    seam_.kind = &Kind;
    seam_.list = &List;
    seam_.routes = static_cast<int>(routes_.size());
    seam_.form = &Form;
  }
  const nm_seam* seam() const { return &seam_; }
  Text cwd = u"C:\\Music";

 private:
  struct Entry {
    Text path;
    int kind;
  };
  static Text Upper(Text t) {
    for (char16_t& c : t)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return t;
  }
  static bool LongForm(const Text& path) { return path.compare(0, 4, u"\\\\?\\") == 0; }
  // No name holds '?' or '*' (beyond the long form's prefix): such a path names nothing, and
  // nothing can be listed below it.
  static bool Pattern(const Text& path) { return path.find_first_of(u"?*", LongForm(path) ? 4 : 0) != Text::npos; }
  // Relative paths are below cwd, as on Windows; "." and ".." are taken as they come. A path
  // in the long form (\\?\C:\...) is taken literally, as Windows takes it: nothing is resolved,
  // '/' is part of a name, and a "." or ".." part names nothing (empty: no entry has that path).
  Text Absolute(Text path) const {
    if (LongForm(path)) {
      path.erase(0, 4);
      if (path.size() < 3 || path[1] != u':' || path[2] != u'\\') return Text();
      for (size_t start = 3; start <= path.size();) {
        size_t end = path.find(u'\\', start);
        if (end == Text::npos) end = path.size();
        const Text part = path.substr(start, end - start);
        if (part == u"." || part == u".." || part.find(u'/') != Text::npos) return Text();
        start = end + 1;
      }
      while (path.size() > 3 && path.back() == u'\\') path.pop_back();
      return path;
    }
    if (path.size() < 2 || path[1] != u':') path = path.empty() ? cwd : cwd + u"\\" + path;
    Text out;
    size_t start = 0;
    std::vector<Text> parts;
    while (start <= path.size()) {
      size_t end = path.find_first_of(u"\\/", start);
      if (end == Text::npos) end = path.size();
      Text part = path.substr(start, end - start);
      if (part == u"..") {
        if (parts.size() > 1) parts.pop_back();
      } else if (!part.empty() && part != u".") {
        parts.push_back(part);
      }
      start = end + 1;
    }
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? u"\\" : u"") + parts[i];
    return out;
  }
  static int Kind(void* context, const nm_unit* path) {
    auto* self = static_cast<FakeFolders*>(context);
    const Text name = FromUnits(path);
    if (Pattern(name)) return NM_MISSING;
    const Text absolute = self->Absolute(name);
    if (absolute.empty()) return NM_MISSING;
    auto it = self->kinds_.find(Upper(absolute));
    return it == self->kinds_.end() ? NM_MISSING : it->second.kind;
  }
  static int List(void* context, const nm_unit* folder, nm_entry_fn entry, void* sink) {
    auto* self = static_cast<FakeFolders*>(context);
    if (Pattern(FromUnits(folder))) return 0;
    const Text absolute = self->Absolute(FromUnits(folder));
    if (absolute.empty()) return 0;
    const Text prefix = Upper(absolute) + u"\\";
    bool any = false;
    for (const auto& [key, value] : self->kinds_) {
      if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0 ||
          key.find(u'\\', prefix.size()) != Text::npos)
        continue;
      entry(sink, Units(value.path.substr(prefix.size())), value.kind);
      any = true;
    }
    return any ? 1 : 0;
  }
  static int Form(void* context, int route, const nm_unit* name, nm_unit* out, size_t capacity) {
    const Route& r = static_cast<FakeFolders*>(context)->routes_[route];
    Text result;
    for (const char16_t c : FromUnits(name)) {
      auto it = r.map.find(c);
      if (it != r.map.end()) result += it->second;
      else if (c < 0x80 || r.keepUnlisted) result += c;
      else result += u'?';
    }
    if (result.size() + 1 > capacity) return 0;
    std::copy(result.begin(), result.end(), reinterpret_cast<char16_t*>(out));
    out[result.size()] = 0;
    return 1;
  }

  std::map<Text, Entry> kinds_;
  std::vector<Route> routes_;
  nm_seam seam_{};
};

}  // namespace names_test
