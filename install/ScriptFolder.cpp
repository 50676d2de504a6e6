#include "ScriptFolder.h"

#include "InstallError.h"
#include "InstallMessages.h"

#include <ntsecapi.h>
#include <sddl.h>
#include <winternl.h>

#include <cstdio>

namespace quorvane {
namespace {

// Administrators and SYSTEM may change the folder and all it will hold; nobody else may even read
// it, and nothing is inherited from the temporary folder (P). The owner is set too: an owner may
// always change the permissions.
const char kElevatedFolderSecurity[] = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// ntdll's functions, which every process has loaded: the file functions of kernel32 cannot make a
// folder and open it in one step, and SetFileInformationByHandle came only with Vista.
template <typename Function>
Function Ntdll(const char* name) {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll == nullptr ? nullptr : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)));
}

// The NT name of a path, made full first as the A functions would (a TEMP variable may hold
// "..", "/" or a relative path): C:\x becomes \??\C:\x, \\server\share \??\UNC\server\share.
std::wstring NtPath(const std::string& path) {
  char full[MAX_PATH];
  const DWORD fullLength = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  if (fullLength == 0 || fullLength >= MAX_PATH) return std::wstring();
  const int length = MultiByteToWideChar(CP_ACP, 0, full, static_cast<int>(fullLength), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, full, static_cast<int>(fullLength), &wide[0], length);
  if (wide.compare(0, 4, L"\\\\?\\") == 0) return L"\\??\\" + wide.substr(4);
  if (wide.compare(0, 2, L"\\\\") == 0) return L"\\??\\UNC\\" + wide.substr(2);
  return L"\\??\\" + wide;
}

enum class Creation { Made, Exists, Failed };

// Makes the folder and opens it in one step, so nothing can take its place in between: the handle
// is the folder made, or there is none. Opened without FILE_SHARE_DELETE, so nobody can rename
// or remove it while we hold it.
Creation CreateAndOpenFolder(const std::string& path, PSECURITY_DESCRIPTOR security, HANDLE* folder) {
  typedef NTSTATUS(NTAPI * CreateFile)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                       ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
  const auto create = Ntdll<CreateFile>("NtCreateFile");
  if (create == nullptr) return Creation::Failed;
  std::wstring name = NtPath(path);
  if (name.empty() || name.size() * sizeof(wchar_t) > 0xFFFE) return Creation::Failed;
  UNICODE_STRING unicode;
  unicode.Buffer = &name[0];
  unicode.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  unicode.MaximumLength = unicode.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, nullptr, security);
  IO_STATUS_BLOCK status;
  const ULONG kFileOpenReparsePoint = 0x00200000;
  const NTSTATUS result =
      create(folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &status, nullptr,
             FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
             FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | kFileOpenReparsePoint, nullptr, 0);
  if (result >= 0) return Creation::Made;
  const NTSTATUS kObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);
  return result == kObjectNameCollision ? Creation::Exists : Creation::Failed;
}

// The Administrators group (an alias of the built-in domain).
class AdministratorsSid {
 public:
  AdministratorsSid() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &sid_)) {
      sid_ = nullptr;
    }
  }
  ~AdministratorsSid() {
    if (sid_ != nullptr) FreeSid(sid_);
  }
  AdministratorsSid(const AdministratorsSid&) = delete;
  AdministratorsSid& operator=(const AdministratorsSid&) = delete;
  PSID Get() const { return sid_; }

 private:
  PSID sid_ = nullptr;
};

// A security descriptor made from its text form, freed with LocalFree.
class SecurityDescriptor {
 public:
  explicit SecurityDescriptor(const char* text) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text, SDDL_REVISION_1, &descriptor_, nullptr)) {
      descriptor_ = nullptr;
    }
  }
  ~SecurityDescriptor() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
  PSECURITY_DESCRIPTOR Get() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// Marks the open file or folder for deletion; it goes when its last handle is closed.
bool DeleteThroughHandle(HANDLE file) {
  struct Disposition {
    BOOLEAN deleteFile;
  };
  typedef NTSTATUS(NTAPI * SetInformationFile)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, int);
  const int kFileDispositionInformation = 13;
  const auto set = Ntdll<SetInformationFile>("NtSetInformationFile");
  if (set == nullptr) return false;
  IO_STATUS_BLOCK status;
  Disposition disposition = {TRUE};
  return set(file, &status, &disposition, sizeof disposition, kFileDispositionInformation) >= 0;
}

enum class Removal { Done, Gone, Busy, NotOurs };

// Opens the name itself (never what a reparse point leads to), and deletes it only if it is the
// file or folder recorded when it was made.
Removal RemoveIfSame(const std::string& path, const FileIdentity& expected, bool directory) {
  winapi::WinHandle handle(CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT | (directory ? FILE_FLAG_BACKUP_SEMANTICS : 0), nullptr));
  if (!handle.IsValid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Removal::Gone : Removal::Busy;
  }
  FileIdentity identity;
  if (!IdentityOf(handle.Get(), &identity) || !identity.SameFileAs(expected) ||
      (directory ? !identity.IsPlainDirectory() : !identity.IsPlainFile())) {
    return Removal::NotOurs;
  }
  return DeleteThroughHandle(handle.Get()) ? Removal::Done : Removal::Busy;
}

}  // namespace

bool ScriptFolder::Elevated() {
  const AdministratorsSid administrators;
  BOOL member = FALSE;
  return administrators.Get() != nullptr && CheckTokenMembership(nullptr, administrators.Get(), &member) && member;
}

ScriptFolder::ScriptFolder(const std::string& temp) {
  const bool elevated = Elevated();
  const SecurityDescriptor descriptor(kElevatedFolderSecurity);
  if (elevated && descriptor.Get() == nullptr) throw InstallError(messages::ScriptFolderNotCreated(temp));
  HANDLE folder = nullptr;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    unsigned char random[12];
    if (!RtlGenRandom(random, sizeof random)) break;
    std::string name = "quorvane-";
    for (unsigned char byte : random) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", byte);
      name += hex;
    }
    const std::string candidate = temp + name;
    const Creation made = CreateAndOpenFolder(candidate, elevated ? descriptor.Get() : nullptr, &folder);
    if (made == Creation::Made) {
      path_ = candidate;
    } else if (made == Creation::Failed) {
      break;
    }
  }
  if (path_.empty()) throw InstallError(messages::ScriptFolderNotCreated(temp));
  folder_.reset(new winapi::WinHandle(folder));
  // The handle was opened without following a reparse point; it must be a directory as made.
  if (!IdentityOf(folder_->Get(), &identity_) || !identity_.IsPlainDirectory()) {
    folder_.reset();
    throw InstallError(messages::ScriptFolderNotOurs(path_));
  }
}

ScriptFolder::~ScriptFolder() {
  Release();
  RemoveFiles();
  folder_.reset();
  RemoveFolder();
}

void ScriptFolder::RemoveFiles() {
  // A file can stay busy for a moment after the script has ended (a virus scanner looking at the
  // new programs): up to two seconds, with the folder still held all the while.
  for (int attempt = 0; attempt < 40 && !written_.empty(); ++attempt) {
    std::vector<Written> left;
    for (const Written& file : written_) {
      if (RemoveIfSame(path_ + "\\" + file.name, file.identity, false) == Removal::Busy) left.push_back(file);
    }
    written_.swap(left);
    if (!written_.empty()) Sleep(50);
  }
}

void ScriptFolder::RemoveFolder() {
  // Opened again by name once our handle is closed; deleted only if it is still the folder made
  // here. Anything else in its place, or someone else's file inside, is not ours to remove.
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (RemoveIfSame(path_, identity_, true) != Removal::Busy) return;
    Sleep(50);
  }
}

bool ScriptFolder::Write(const Payload& payload) {
  const std::string path = path_ + "\\" + payload.name;
  FileIdentity identity;
  {
    winapi::WinHandle file(CreateFileA(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.IsValid()) return false;
    if (!IdentityOf(file.Get(), &identity)) return false;
    written_.push_back({payload.name, identity});
    if (!identity.IsPlainFile()) return false;
    DWORD written = 0;
    const bool wrote = WriteFile(file.Get(), payload.bytes, payload.length, &written, nullptr) != FALSE &&
                       written == payload.length;
    if (!file.Close() || !wrote) return false;
  }
  // Between closing and reopening another process could swap the file; the check below reads
  // through the held handle, and it must be the file written above, so a swap is caught and
  // nothing can change the file after it.
  std::unique_ptr<winapi::WinHandle> held(new winapi::WinHandle(CreateFileA(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
  FileIdentity now;
  if (!held->IsValid() || !IdentityOf(held->Get(), &now) || !now.SameFileAs(identity) || !now.IsPlainFile() ||
      !HoldsPayload(held->Get(), payload)) {
    return false;
  }
  held_.push_back(std::move(held));
  return true;
}

}  // namespace quorvane
