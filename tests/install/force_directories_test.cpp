// ForceDirectories: which texts count as done, which folders it creates, and what it refuses.
#include "Installation.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_install;
using quorvane::ForceDirectories;

namespace {

// In every text "S" stands for the sandbox folder; relative texts are resolved against the
// sandbox's folder "cwd", which is current during the call.
std::string Expand(const std::string& text, const Sandbox& sandbox) {
  return text.rfind("S", 0) == 0 ? sandbox.Path() + text.substr(1) : text;
}

struct Case {
  const char* description;
  std::vector<const char*> files;  // regular files made beforehand (S-relative)
  const char* text;
  bool result;
  std::vector<const char*> existAfter;    // folders
  std::vector<const char*> missingAfter;  // neither file nor folder
};

const Case kCases[] = {
    {"new nested folder: parents first", {}, "S\\a\\b\\c", true, {"S\\a", "S\\a\\b", "S\\a\\b\\c"}, {}},
    {"one trailing backslash is dropped", {}, "S\\a\\b\\", true, {"S\\a\\b"}, {}},
    {"existing folder", {}, "S\\cwd", true, {"S\\cwd"}, {}},
    {"existing folder with trailing backslash", {}, "S\\cwd\\", true, {"S\\cwd"}, {}},
    {"drive root", {}, "c:\\", true, {"c:\\"}, {}},
    {"bare drive", {}, "c:", true, {}, {}},
    {"root of a drive that does not exist counts as done", {}, "q:\\", true, {}, {}},
    {"relative folder against the current folder", {}, "rel\\sub", true, {"S\\cwd\\rel", "S\\cwd\\rel\\sub"}, {}},
    {"relative single folder", {}, "music", true, {"S\\cwd\\music"}, {}},
    {"a text under 3 characters counts as a drive and is left alone", {}, "ab", true, {}, {"S\\cwd\\ab"}},
    {"all folder part after one backslash is dropped", {}, "S\\a\\\\", true, {}, {"S\\a"}},
    {"a regular file of that name", {"S\\file"}, "S\\file", false, {}, {}},
    {"a parent that is a regular file", {"S\\file"}, "S\\file\\sub\\deeper", false, {}, {"S\\file\\sub"}},
};

// Printed by GoogleTest when a case fails.
void PrintTo(const Case& c, std::ostream* out) { *out << c.description << " [" << c.text << "]"; }

class ForceDirectoriesTest : public ::testing::TestWithParam<Case> {};

TEST_P(ForceDirectoriesTest, CreatesWhatIsMissing) {
  const Case& c = GetParam();
  Sandbox sandbox;
  MakeDirectory(sandbox / "cwd");
  ScopedCurrentDirectory current(sandbox / "cwd");
  for (const char* file : c.files) WriteFileBytes(Expand(file, sandbox), "file");

  EXPECT_EQ(ForceDirectories(Expand(c.text, sandbox)), c.result);
  for (const char* folder : c.existAfter) EXPECT_TRUE(DirectoryExists(Expand(folder, sandbox))) << folder;
  for (const char* path : c.missingAfter) {
    EXPECT_FALSE(DirectoryExists(Expand(path, sandbox)) || FileExists(Expand(path, sandbox))) << path;
  }
  for (const char* file : c.files) EXPECT_EQ(ReadFileBytes(Expand(file, sandbox)), "file");
}

INSTANTIATE_TEST_SUITE_P(Texts, ForceDirectoriesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST(ForceDirectories, RefusesAnEmptyText) {
  try {
    ForceDirectories("");
    FAIL() << "no error";
  } catch (const quorvane::InstallError& error) {
    EXPECT_STREQ(error.what(), "Unable to create directory");
  }
}

// A pasted text with thousands of backslashes: the folders are made as deep as the system allows,
// then the answer is no, without a stack overflow.
TEST(ForceDirectories, WalksAThirtyThousandCharacterTextWithoutRecursion) {
  Sandbox sandbox;
  std::string text = sandbox.Path();
  while (text.size() < 30000) text += "\\a";
  EXPECT_FALSE(ForceDirectories(text));
  EXPECT_TRUE(DirectoryExists(sandbox / "a\\a"));
}

}  // namespace
