/*
 * Wraps the C name matcher for C++ callers: results are copied into standard types, the C memory
 * is freed on each path out, and a failed call becomes std::bad_alloc.
 */
#include "LoopNames.h"

#include "NameMatchWindows.h"

#include <cstdlib>
#include <new>

namespace toolsupport {

namespace {

// Owns what the C module returns.
struct Owned {
  wchar_t* text;
  ~Owned() { std::free(text); }
};

}  // namespace

LoopName ResolveLoopName(const std::wstring& argument, const wchar_t* companionExtension) {
  nm_result result;
  LoopName name;
  name.outcome = nm_windows_resolve(argument.c_str(), companionExtension, &result);
  if (name.outcome == NM_FAILED) {
    nm_result_free(&result);
    throw std::bad_alloc();
  }
  if (result.path) name.path = result.path;
  for (size_t i = 0; i < result.count; ++i) name.candidates.push_back(result.candidates[i]);
  if (!name.Resolved()) {
    // The refusal text is built from result, so this must come before result is freed. Owned
    // releases the text once it has been copied.
    Owned text{nm_refusal_text(argument.c_str(), &result)};
    if (!text.text) {
      nm_result_free(&result);
      throw std::bad_alloc();
    }
    name.refusal = text.text;
  }
  nm_result_free(&result);
  return name;
}

std::wstring OpenName(const std::wstring& path) {
  Owned name{nm_windows_open_name(path.c_str())};
  if (!name.text) throw std::bad_alloc();
  return name.text;
}

}  // namespace toolsupport
