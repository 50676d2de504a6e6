// The folder install.bat waits in: what it writes there and what it removes afterwards. Wine 8.0
// can make no junction or symbolic link (FSCTL_SET_REPARSE_POINT is not supported) and keeps no
// permissions of its own, so another program's entry is stood in for by a plain file.
#include "ScriptFolder.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_install;
using quorvane::FindPayload;

namespace {

TEST(ScriptFolder, IsNewAndEmptyAndGoneAfterwards) {
  Sandbox sandbox;
  std::string path;
  {
    quorvane::ScriptFolder folder(sandbox.Path() + "\\");
    path = folder.Path();
    EXPECT_EQ(path.rfind(sandbox.Path() + "\\quorvane-", 0), 0u) << path;
    EXPECT_EQ(ListFolder(path), std::vector<std::string>{});
    EXPECT_TRUE(folder.Write(FindPayload("install.bat")));
    EXPECT_TRUE(ReadFileBytes(path + "install.bat") == BuiltContent("install.bat"));
  }
  EXPECT_FALSE(DirectoryExists(path));
  EXPECT_EQ(ListFolder(sandbox.Path()), std::vector<std::string>{});
}

// An entry that is already there when a payload is to be written (on Windows it could be a link
// to a file elsewhere) is neither opened nor written through, and not removed afterwards.
TEST(ScriptFolder, NeverWritesThroughAnEntryItDidNotMake) {
  Sandbox sandbox;
  std::string path;
  {
    quorvane::ScriptFolder folder(sandbox.Path() + "\\");
    path = folder.Path();
    WriteFileBytes(path + "tag.exe", "someone else's");
    EXPECT_FALSE(folder.Write(FindPayload("tag.exe")));
  }
  EXPECT_EQ(ReadFileBytes(path + "tag.exe"), "someone else's");
}

// Once the script has ended and the files are released, something else may stand under one of
// their names: only the very files written here are deleted, and the folder, then not empty, stays.
// Ours is renamed rather than deleted first, so that its file number stays taken: Wine numbers
// files by their Unix inode, which a new file may reuse at once (NTFS does not reuse them so).
TEST(ScriptFolder, RemovesOnlyTheFilesItWrote) {
  Sandbox sandbox;
  std::string path;
  {
    quorvane::ScriptFolder folder(sandbox.Path() + "\\");
    path = folder.Path();
    ASSERT_TRUE(folder.Write(FindPayload("install.bat")));
    ASSERT_TRUE(folder.Write(FindPayload("lame.exe")));
    folder.Release();
    ASSERT_TRUE(MoveFileA((path + "lame.exe").c_str(), (path + "lame.exe.old").c_str()));
    WriteFileBytes(path + "lame.exe", "someone else's");
  }
  EXPECT_EQ(ListFolder(path), (std::vector<std::string>{"lame.exe", "lame.exe.old"}));
  EXPECT_EQ(ReadFileBytes(path + "lame.exe"), "someone else's");
}

}  // namespace
