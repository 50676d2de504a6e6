// The window layer's pure pieces, and the resources the installer program carries.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Application.h"
#include "FileNames.h"
#include "Jpeg.h"

namespace {

// The rows fit one rule: cut at the last backslash or colon, and drop that backslash when the
// character before it is neither a backslash nor a colon. In "C:\Setup\setup.exe" the last
// backslash is at index 8 after 'p', so the first 8 characters remain. In "C:\setup.exe" it
// follows the colon, so it stays. A name with neither separator has an empty folder.
TEST(ExtractFileDir, GivesTheFolderOfAProgramPath) {
  struct Case { const char* path; const char* folder; } cases[] = {
      {"C:\\setup.exe", "C:\\"},                      // drive root keeps its backslash
      {"d:\\quorvane-setup.exe", "d:\\"},
      {"C:\\Setup\\setup.exe", "C:\\Setup"},
      {"D:\\Downloads\\Music tools\\setup.exe", "D:\\Downloads\\Music tools"},
      {"C:\\Setup\\", "C:\\Setup"},                   // the last backslash is the separator
      {"C:setup.exe", "C:"},                          // drive-relative: up to the colon
      {"\\setup.exe", "\\"},                          // root of the current drive
      {"\\\\server\\share\\setup.exe", "\\\\server\\share"},
      {"\\\\server\\setup.exe", "\\\\server"},
      {"C:\\Dir\\\\setup.exe", "C:\\Dir\\\\"},        // a doubled separator keeps its second half
      {"setup.exe", ""},
      {"", ""},
      {"C:\\\xCC\xF3\xE7\xFB\xEA\xE0\\setup.exe", "C:\\\xCC\xF3\xE7\xFB\xEA\xE0"},  // CP1251 "Музыка"
  };
  for (const Case& c : cases) EXPECT_EQ(ui::ExtractFileDir(c.path), c.folder) << "path: " << c.path;
}

TEST(ProgramFileName, IsTheFullPathOfThisProgram) {
  // The drive letter is left open, since the test may run from any drive. The length is asserted
  // first because substr(name.size() - 4) would wrap round to a huge offset on a shorter name.
  const std::string name = ui::ProgramFileName();
  ASSERT_GE(name.size(), 4u);
  EXPECT_EQ(name.substr(1, 2), ":\\") << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".exe") << name;
  // A well-formed path is not enough: asking the file system for its attributes proves that the
  // name leads to something that exists.
  EXPECT_NE(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES) << name;
}

// The last character is compared with '.' (0x2E) as an unsigned value, and a full stop is added
// when it is greater. ')' is 0x29 and ',' is 0x2C, so both stay as they are, while '/' at 0x2F
// gets one. Compared as signed char, the CP1251 byte 0xE0 would be negative and its row would
// fail. An empty message has no last character and stays empty.
TEST(ErrorBoxText, AppendsAFullStopAfterCharactersThatSortAfterIt) {
  struct Case { const char* message; const char* shown; } cases[] = {
      {"Unable to create directory", "Unable to create directory."},
      {"Done.", "Done."},
      {"Done!", "Done!"},
      {"", ""},
      {"Error 5", "Error 5."},      // '5' sorts after '.'
      {"path /", "path /."},        // '/' is the next character after '.'
      {"(details)", "(details)"},   // ')' sorts before '.'
      {"trailing space ", "trailing space "},
      {"a,", "a,"},
      {"\xCE\xF8\xE8\xE1\xEA\xE0", "\xCE\xF8\xE8\xE1\xEA\xE0."},  // CP1251 "Ошибка": bytes above 0x7F
  };
  for (const Case& c : cases) EXPECT_EQ(ui::ErrorBoxText(c.message), c.shown) << "message: " << c.message;
}

// Three kinds of bad input must end in an exception instead of a picture: bytes without a JPEG
// start, a length of zero with a valid pointer, and a stream that breaks off early.
TEST(DecodeJpeg, RefusesDataThatIsNoJpeg) {
  const unsigned char garbage[] = "this is not a picture at all";
  EXPECT_THROW(ui::DecodeJpeg(garbage, sizeof garbage), std::runtime_error);
  EXPECT_THROW(ui::DecodeJpeg(garbage, 0), std::runtime_error);
  // A start-of-image marker (FF D8) and an APP0 marker (FF E0), then one byte of the two-byte
  // segment length: the data begins correctly and ends inside the first segment.
  const unsigned char truncatedHeader[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00};
  EXPECT_THROW(ui::DecodeJpeg(truncatedHeader, sizeof truncatedHeader), std::runtime_error);
}

// ---------------------------------------------------------------------------------------------
// The resources of the installer programs named in QUORVANE_SETUP_EXES (';'-separated Unix paths:
// the x86_64 build and the 32-bit release), read as data files.
std::vector<std::string> InstallerPrograms() {
  // For "/a/x.exe;/b/y.exe" the first pass finds ';' at 8, stores "Z:\a\x.exe" and moves start to
  // 9. The second finds none, takes the end of the text (17) and sets start to 18, which ends the
  // loop.
  std::vector<std::string> programs;
  const char* list = std::getenv("QUORVANE_SETUP_EXES");
  // An unset variable gives a null pointer, from which a std::string must not be built. It becomes
  // an empty list, which the fixture's SetUp reports.
  std::string all = list ? list : "";
  std::string::size_type start = 0;
  while (start < all.size()) {
    std::string::size_type end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    std::string path = all.substr(start, end - start);
    // Doubled or trailing semicolons leave empty entries, which must not become a bare "Z:".
    if (!path.empty()) {
      for (char& ch : path)
        if (ch == '/') ch = '\\';
      programs.push_back("Z:" + path);
    }
    start = end + 1;
  }
  return programs;
}

// Runs one check against the resources of each listed installer. A fatal failure in SetUp keeps
// the test body from running, so an empty list cannot pass as a loop with nothing to check.
class InstallerResources : public ::testing::Test {
 protected:
  void SetUp() override {
    programs_ = InstallerPrograms();
    ASSERT_FALSE(programs_.empty()) << "QUORVANE_SETUP_EXES names no installer";
  }
  template <typename Check>
  void ForEachProgram(Check check) {
    // An ASSERT inside check leaves just that call, so the module is still freed and the next
    // program is still examined. A program that cannot be loaded ends the whole loop.
    for (const std::string& program : programs_) {
      SCOPED_TRACE(program);
      // Mapped as data, the file runs no code and may have another bitness than the test, which
      // lets one test process read both 32-bit and 64-bit installers.
      HMODULE module = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
      ASSERT_NE(module, nullptr) << "cannot load " << program << " as data, error " << GetLastError();
      check(module);
      FreeLibrary(module);
    }
  }
  static std::string Resource(HMODULE module, LPCSTR name, LPCSTR type) {
    // Returns a copy of the bytes, because the locked pointer is valid only while the module stays
    // loaded. A missing resource gives an empty string, so callers check the size before they
    // index. The explicit length keeps zero bytes inside binary data.
    HRSRC resource = FindResourceA(module, name, type);
    if (!resource) return std::string();
    HGLOBAL loaded = LoadResource(module, resource);
    const char* bytes = static_cast<const char*>(LockResource(loaded));
    return bytes ? std::string(bytes, SizeofResource(module, resource)) : std::string();
  }
  std::vector<std::string> programs_;
};

TEST_F(InstallerResources, BannerIsAJpegOf497By57WithAPaleBlueGround) {
  ForEachProgram([](HMODULE module) {
    const std::string jpeg = Resource(module, "BANNER", reinterpret_cast<LPCSTR>(RT_RCDATA));
    ASSERT_GT(jpeg.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
    const ui::DecodedPicture picture =
        ui::DecodeJpeg(reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    EXPECT_EQ(picture.width, 497);
    EXPECT_EQ(picture.height, 57);
    // Top right corner: the pale blue ground (blue highest, all light).
    const unsigned char* pixel = &picture.bgr[picture.width * 3 - 3];
    // The index is 497 * 3 - 3 = 1488, the last pixel of the first stored row, so this also pins
    // rows that start at the top. Bytes are in blue, green, red order: pixel[0] is blue and
    // pixel[2] is red.
    EXPECT_GT(pixel[0], 200);
    EXPECT_GE(pixel[0], pixel[2]);
    EXPECT_GT(pixel[2], 180);
  });
}

TEST_F(InstallerResources, MainIconIsOne32By32ImageIn16Colours) {
  ForEachProgram([](HMODULE module) {
    const std::string group = Resource(module, "MAINICON", reinterpret_cast<LPCSTR>(RT_GROUP_ICON));
    // An icon group is a 6-byte header followed by 14 bytes for each image, so one image makes 20
    // bytes. This size also covers the fixed offsets read below.
    ASSERT_EQ(group.size(), 6u + 14u) << "expected a group of exactly one icon image";
    const auto* bytes = reinterpret_cast<const unsigned char*>(group.data());
    // Two-byte fields are stored low byte first. The image's entry starts at offset 6, which puts
    // its bit count at offsets 12 and 13.
    EXPECT_EQ(bytes[4] | bytes[5] << 8, 1);  // image count
    EXPECT_EQ(bytes[6], 32);                  // width
    EXPECT_EQ(bytes[7], 32);                  // height
    EXPECT_EQ(bytes[8], 16);                  // colours
    EXPECT_EQ(bytes[12] | bytes[13] << 8, 4); // bits per pixel
    // The program file's icon is the first icon group; MAINICON must be it.
    char firstName[64] = {};
    // Returning FALSE stops the enumeration after the first group. The call then reports failure
    // by design, so its result is not tested. A group with a numeric identifier leaves firstName
    // empty, and the comparison below fails.
    EnumResourceNamesA(module, reinterpret_cast<LPCSTR>(RT_GROUP_ICON),
                       [](HMODULE, LPCSTR, LPSTR name, LONG_PTR data) -> BOOL {
                         if (!IS_INTRESOURCE(name)) lstrcpynA(reinterpret_cast<char*>(data), name, 64);
                         return FALSE;
                       },
                       reinterpret_cast<LONG_PTR>(firstName));
    EXPECT_STREQ(firstName, "MAINICON");
  });
}

TEST_F(InstallerResources, VersionInformationNamesQuorvane16) {
  ForEachProgram([](HMODULE module) {
    const std::string version = Resource(module, MAKEINTRESOURCEA(1), reinterpret_cast<LPCSTR>(RT_VERSION));
    ASSERT_FALSE(version.empty());
    // VerQueryValueA takes a non-const block and hands back pointers into it, so this copy must
    // outlive fixed and value.
    std::vector<char> copy(version.begin(), version.end());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(copy.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // The major number is in the high word and the minor in the low word: MAKELONG(6, 1) is
    // 0x00010006, version 1.6.
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(6, 1));
    char* value = nullptr;
    // The key joins the language and the code page in hexadecimal: 0419 is Russian and 04E3 is
    // 1251. Strings stored under another pair would not be found.
    ASSERT_TRUE(VerQueryValueA(copy.data(), "\\StringFileInfo\\041904E3\\ProductName", reinterpret_cast<void**>(&value), &length));
    EXPECT_STREQ(value, "Quorvane");
    ASSERT_TRUE(VerQueryValueA(copy.data(), "\\StringFileInfo\\041904E3\\ProductVersion", reinterpret_cast<void**>(&value), &length));
    EXPECT_STREQ(value, "1.6");
  });
}

}  // namespace
