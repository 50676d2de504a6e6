// The catalogue carries exactly the built files, WritePayload puts one on disk whole or says
// that it could not, and the tools are ours by their version resource.
#include "Payloads.h"

#include "TestSupport.h"
#include "Verification.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace testing_install;
using quorvane::FindPayload;
using quorvane::Payload;
using quorvane::PayloadCatalogue;
using quorvane::WritePayload;

namespace {

std::string Content(const Payload& payload) { return std::string(payload.bytes, payload.length); }

}  // namespace

TEST(PayloadCatalogue, HoldsTheFiveFilesByteForByteAsBuilt) {
  std::set<std::string> names;
  for (const Payload& payload : PayloadCatalogue) {
    names.insert(payload.name);
    const std::string built = BuiltContent(payload.name);
    EXPECT_EQ(payload.length, built.size()) << payload.name;
    EXPECT_TRUE(Content(payload) == built) << payload.name << " differs from the file it was built from";
  }
  EXPECT_EQ(names, (std::set<std::string>{"quorv_ogg.bat", "install.bat", "lame.exe", "oggenc.exe", "tag.exe"}));
  EXPECT_EQ(FindPayload("install.bat").length, 173u);
  // The tools are whole Windows programs, not something else of the same name.
  for (const char* tool : {"lame.exe", "oggenc.exe", "tag.exe"}) {
    EXPECT_EQ(Content(FindPayload(tool)).substr(0, 2), "MZ") << tool;
  }
}

TEST(PayloadCatalogue, KeepsTheToolBytesInTheProgramsReadOnlyData) {
  HMODULE self = GetModuleHandleA(nullptr);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(self);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const char*>(self) + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
  for (const char* tool : {"lame.exe", "oggenc.exe", "tag.exe"}) {
    const Payload& payload = FindPayload(tool);
    const char* begin = payload.bytes;
    bool inReadOnlySection = false;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      const char* start = reinterpret_cast<const char*>(self) + sections[i].VirtualAddress;
      if (begin >= start && begin + payload.length <= start + sections[i].Misc.VirtualSize) {
        inReadOnlySection = (sections[i].Characteristics & IMAGE_SCN_MEM_WRITE) == 0 &&
                            (sections[i].Characteristics & IMAGE_SCN_MEM_EXECUTE) == 0;
      }
    }
    EXPECT_TRUE(inReadOnlySection) << tool;
  }
}

TEST(FindPayload, RefusesAnUnknownName) { EXPECT_THROW(FindPayload("setup.exe"), std::logic_error); }

class WritePayloadTest : public ::testing::Test {
 protected:
  Sandbox sandbox;
  ScopedCurrentDirectory current{sandbox.Path()};
};

TEST_F(WritePayloadTest, WritesEveryRecordExactlyIntoTheCurrentFolder) {
  for (const Payload& payload : PayloadCatalogue) {
    EXPECT_TRUE(WritePayload(payload)) << payload.name;
    EXPECT_TRUE(ReadFileBytes(sandbox / payload.name) == Content(payload)) << payload.name;
  }
  EXPECT_EQ(ReadFileBytes(sandbox / "install.bat").size(), 173u);
  EXPECT_EQ(ListFolder(sandbox.Path()).size(), quorvane::kPayloadCount);
}

TEST_F(WritePayloadTest, CutsAnEarlierLongerFileToTheRecord) {
  const Payload& payload = FindPayload("install.bat");
  WriteFileBytes(sandbox / "install.bat", std::string(100000, 'x'));
  EXPECT_TRUE(WritePayload(payload));
  EXPECT_EQ(ReadFileBytes(sandbox / "install.bat"), Content(payload));
}

TEST_F(WritePayloadTest, LeavesOthersFreeToKeepTheFileOpen) {
  // Someone already has the file open for reading and writing and shares both: the writer must
  // share them too, or it could not open the file at all.
  WriteFileBytes(sandbox / "tag.exe", "old");
  HANDLE other = CreateFileA((sandbox / "tag.exe").c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(WritePayload(FindPayload("tag.exe")));
  CloseHandle(other);
  EXPECT_TRUE(ReadFileBytes(sandbox / "tag.exe") == Content(FindPayload("tag.exe")));
}

TEST_F(WritePayloadTest, ReportsAFileItCannotWriteAndGoesOnWithTheNext) {
  MakeDirectory(sandbox / "lame.exe");
  EXPECT_FALSE(WritePayload(FindPayload("lame.exe"))) << "a folder of that name is in the way";
  EXPECT_TRUE(DirectoryExists(sandbox / "lame.exe"));
  {
    LockedFile lock(sandbox / "oggenc.exe");
    EXPECT_FALSE(WritePayload(FindPayload("oggenc.exe"))) << "the file is held open without sharing";
  }
  EXPECT_EQ(ReadFileBytes(sandbox / "oggenc.exe"), "");
  EXPECT_TRUE(WritePayload(FindPayload("tag.exe")));
  EXPECT_TRUE(ReadFileBytes(sandbox / "tag.exe") == Content(FindPayload("tag.exe")));
}

// The installer tells our tools from others of the same name by their version resource, so each
// one it carries must have it; a program of Windows' own must not pass for ours.
TEST_F(WritePayloadTest, EveryToolCarriesOurVersionResource) {
  for (const char* tool : {"lame.exe", "oggenc.exe", "tag.exe"}) {
    ASSERT_TRUE(WritePayload(FindPayload(tool)));
    EXPECT_EQ(quorvane::OriginOf(sandbox / tool), quorvane::ToolOrigin::Ours) << tool;
  }
  char system[MAX_PATH];
  const std::string cmd = std::string(system, GetSystemDirectoryA(system, MAX_PATH)) + "\\cmd.exe";
  EXPECT_EQ(quorvane::OriginOf(cmd), quorvane::ToolOrigin::Foreign);
  WriteFileBytes(sandbox / "text.exe", "not a program");
  EXPECT_EQ(quorvane::OriginOf(sandbox / "text.exe"), quorvane::ToolOrigin::Foreign);
  EXPECT_EQ(quorvane::OriginOf(sandbox / "missing.exe"), quorvane::ToolOrigin::Absent);
}
