#include "Verification.h"

#include "Handles.h"

#include <cstdint>
#include <cstring>

namespace quorvane {

const char* const kToolNames[3] = {"lame.exe", "oggenc.exe", "tag.exe"};

bool HoldsPayload(HANDLE file, const Payload& payload) {
  LARGE_INTEGER size;
  LARGE_INTEGER start = {};
  if (!GetFileSizeEx(file, &size) || size.QuadPart != payload.length ||
      !SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
    return false;
  }
  std::vector<char> buffer(64 * 1024);
  for (std::uint32_t offset = 0; offset < payload.length;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) || read == 0 ||
        read > payload.length - offset || std::memcmp(buffer.data(), payload.bytes + offset, read) != 0) {
      return false;
    }
    offset += read;
  }
  return true;
}

bool HoldsPayload(const std::string& path, const Payload& payload) {
  winapi::WinHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.IsValid() && HoldsPayload(file.Get(), payload);
}

bool IdentityOf(HANDLE file, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return false;
  identity->volume = information.dwVolumeSerialNumber;
  identity->indexHigh = information.nFileIndexHigh;
  identity->indexLow = information.nFileIndexLow;
  identity->attributes = information.dwFileAttributes;
  return true;
}

namespace {

// One node of a version resource: its key, its value and the nodes inside it. The layout is
// Windows' own (VS_VERSIONINFO and what it holds): lengths, a type, a UTF-16 key, then the value
// and the children, each starting on a 4-byte boundary. The file is foreign, so every length is
// checked against what is there.
struct VersionNode {
  std::wstring key;
  const unsigned char* value = nullptr;
  std::size_t valueBytes = 0;
  bool text = false;
  const unsigned char* children = nullptr;
  std::size_t childrenBytes = 0;
};

std::uint16_t Word(const unsigned char* at) {
  std::uint16_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

std::size_t Aligned(std::size_t offset) { return (offset + 3) & ~static_cast<std::size_t>(3); }

// Reads the node at the start of `bytes`; false when it does not fit. `length` is its whole size.
bool ReadNode(const unsigned char* bytes, std::size_t available, VersionNode* node, std::size_t* length) {
  if (available < 6) return false;
  const std::size_t total = Word(bytes);
  const std::size_t valueLength = Word(bytes + 2);
  node->text = Word(bytes + 4) == 1;
  if (total < 6 || total > available) return false;
  std::size_t offset = 6;
  node->key.clear();
  for (;;) {
    if (offset + 2 > total) return false;
    const wchar_t c = static_cast<wchar_t>(Word(bytes + offset));
    offset += 2;
    if (c == 0) break;
    node->key += c;
  }
  offset = Aligned(offset);
  node->valueBytes = node->text ? valueLength * 2 : valueLength;
  if (offset > total || node->valueBytes > total - offset) return false;
  node->value = bytes + offset;
  offset = Aligned(offset + node->valueBytes);
  node->children = bytes + (offset < total ? offset : total);
  node->childrenBytes = offset < total ? total - offset : 0;
  *length = total;
  return true;
}

// The text value of the first node named `key` at any depth below these bytes.
bool FindVersionText(const unsigned char* bytes, std::size_t size, const std::wstring& key, int depth,
                     std::wstring* value) {
  if (depth > 4) return false;
  for (std::size_t offset = 0; offset < size;) {
    VersionNode node;
    std::size_t length = 0;
    if (!ReadNode(bytes + offset, size - offset, &node, &length)) return false;
    if (node.text && node.key == key) {
      value->clear();
      for (std::size_t i = 0; i + 1 < node.valueBytes; i += 2) {
        const wchar_t c = static_cast<wchar_t>(Word(node.value + i));
        if (c == 0) break;
        *value += c;
      }
      return true;
    }
    if (FindVersionText(node.children, node.childrenBytes, key, depth + 1, value)) return true;
    offset = Aligned(offset + length);
  }
  return false;
}

// The module of a program file, mapped as data: nothing of it runs.
class DataModule {
 public:
  explicit DataModule(const std::string& path)
      : module_(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
  ~DataModule() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  DataModule(const DataModule&) = delete;
  DataModule& operator=(const DataModule&) = delete;
  HMODULE Get() const { return module_; }

 private:
  HMODULE module_;
};

}  // namespace

ToolOrigin OriginOf(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ToolOrigin::Absent;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ToolOrigin::Foreign;
  DataModule module(path);
  if (module.Get() == nullptr) return ToolOrigin::Foreign;
  const HRSRC resource = FindResourceA(module.Get(), MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));  // RT_VERSION
  const HGLOBAL loaded = resource != nullptr ? LoadResource(module.Get(), resource) : nullptr;
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return ToolOrigin::Foreign;
  std::wstring product;
  const bool found = FindVersionText(static_cast<const unsigned char*>(bytes), SizeofResource(module.Get(), resource),
                                     L"ProductName", 0, &product);
  return found && product == L"Quorvane" ? ToolOrigin::Ours : ToolOrigin::Foreign;
}

namespace {

// Why a tool could not be put into the Windows folder, found by trying what copy tried: opening
// the file there for writing (or, when it is missing, creating it, which leaves nothing behind).
messages::CopyFailure WhyNotWritable(const std::string& path) {
  using messages::CopyFailure;
  const bool exists = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  winapi::WinHandle probe(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, exists ? OPEN_EXISTING : CREATE_NEW,
                                      exists ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (probe.IsValid()) return CopyFailure::Other;
  switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return CopyFailure::AccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return CopyFailure::InUse;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return CopyFailure::FolderMissing;
    default:
      return CopyFailure::Other;
  }
}

}  // namespace

WindowsFolderTools::WindowsFolderTools(const std::string& windows) : windows_(windows) {
  for (int i = 0; i < 3; ++i) before_[i] = StateOf(windows_ + "\\" + kToolNames[i]);
}

WindowsFolderTools::State WindowsFolderTools::StateOf(const std::string& path) {
  State state;
  state.exists = GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &state.data) != FALSE;
  return state;
}

bool WindowsFolderTools::Same(const State& a, const State& b) {
  return a.exists == b.exists &&
         (!a.exists || (a.data.nFileSizeLow == b.data.nFileSizeLow && a.data.nFileSizeHigh == b.data.nFileSizeHigh &&
                        CompareFileTime(&a.data.ftLastWriteTime, &b.data.ftLastWriteTime) == 0 &&
                        a.data.dwFileAttributes == b.data.dwFileAttributes));
}

std::vector<messages::NotCopied> WindowsFolderTools::Check(bool timedOut) {
  std::vector<messages::NotCopied> notCopied;
  for (int i = 0; i < 3; ++i) {
    const std::string path = windows_ + "\\" + kToolNames[i];
    if (HoldsPayload(path, FindPayload(kToolNames[i]))) continue;
    // Nothing that differs from the payload may stay in a folder on everybody's search path if
    // this run put it there; a file that was there before and was left alone is the user's.
    if (!Same(before_[i], StateOf(path))) DeleteFileA(path.c_str());
    notCopied.push_back({kToolNames[i], timedOut ? messages::CopyFailure::Other : WhyNotWritable(path)});
  }
  return notCopied;
}

void WindowsFolderTools::RemoveAdded() {
  for (int i = 0; i < 3; ++i) {
    if (!before_[i].exists) DeleteFileA((windows_ + "\\" + kToolNames[i]).c_str());
  }
}

}  // namespace quorvane
