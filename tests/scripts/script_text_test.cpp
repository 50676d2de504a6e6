// The batch scripts are fixed byte for byte: cmd.exe is picky about carets, CR LF and the last
// line, and install.bat's size is part of what the installer promises.
#include "BatchScripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Built with the stated length, not up to the first NUL, so a stray NUL inside the script stays in
// the string for the byte checks to find.
std::string Transcoding() { return std::string(quorvane::kTranscodingScript, quorvane::kTranscodingScriptLength); }
std::string SystemInstall() { return std::string(quorvane::kSystemInstallScript, quorvane::kSystemInstallScriptLength); }

// Splits at CR LF pairs only, so a bare LF stays inside its line. The piece after the last pair is
// added even when empty: "a\r\nb" gives {"a", "b"}, while "a\r\n" gives {"a", ""}, which makes a
// final line end show up as an extra line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

TEST(BatchScripts, AreAsciiWithCrLfOnlyAndNoFinalLineEnd) {
  for (const std::string& text : {Transcoding(), SystemInstall()}) {
    // Stops here on an empty script, because back() below needs at least one character.
    ASSERT_FALSE(text.empty());
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned char c = text[i];
      EXPECT_TRUE(c == '\t' || c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F)) << "byte " << i;
      if (c == '\n') {
        EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
      }
      if (c == '\r') {
        EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
      }
    }
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(text.find('\0'), std::string::npos);
  }
}

TEST(BatchScripts, TranscodingScriptLines) {
  const std::string text = Transcoding();
  EXPECT_EQ(text.front(), '@');
  EXPECT_EQ(text.back(), ')');
  const std::vector<std::string> lines = Lines(text);
  // The fixed indexes below rely on this count, so a mismatch has to end the test.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "@for /F \"delims=\" %%S in ('dir /S /A-D /B *.mp3') do @(");
  // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
  // test. The rest of the line is the credit, compared in the next test.
  EXPECT_EQ(lines[1].rfind("\techo Quorvane v1.6 [07.12.2007], ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "\t@start /B /WAIT /LOW lame --decode \"%%~dpnS.mp3\" - | oggenc --quiet -q0 -o \"%%~dpnS.ogg\" -");
  EXPECT_EQ(lines[3], "\t@tag --simple --hidenames -t \"ENCODEDBY=Quorvane (MP3 to OGG)\" --fromfile \"%%~dpnS.mp3\" \"%%~dpnS.ogg\"");
  EXPECT_EQ(lines[4], "\t@if EXIST \"%%~dpnS.ogg\" @del \"%%~dpnS.mp3\"");
  EXPECT_EQ(lines[5], "\t@echo " + std::string(80, '-'));
  EXPECT_EQ(lines[6], ")");
}

// The credit is echoed inside the parenthesised body of the for loop, where a plain ")" would
// close the body early and "<" or ">" would redirect the output.
TEST(BatchScripts, CreditIsShortAsciiWithEveryParenthesisAndAngleEscaped) {
  const std::string credit = quorvane::kMakerCredit;
  ASSERT_FALSE(credit.empty());
  EXPECT_LE(credit.size(), 60u);
  for (size_t i = 0; i < credit.size(); ++i) {
    const char c = credit[i];
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << i;
    if (c == '(' || c == ')' || c == '<' || c == '>') {
      EXPECT_TRUE(i > 0 && credit[i - 1] == '^') << "unescaped '" << c << "' at " << i;
    }
  }
  EXPECT_EQ(Lines(Transcoding())[1], "\techo Quorvane v1.6 [07.12.2007], " + credit);
}

// The script's credit is the program's own text, the one the window shows, with carets added and
// nothing else; it names no e-mail address.
TEST(BatchScripts, CreditIsTheWindowsTextWithCaretsAndNoAddress) {
  const std::string text = quorvane::kMakerCreditText;
  ASSERT_FALSE(text.empty());
  std::string escaped;
  for (char c : text) {
    // The caret goes before the character it protects: "(a)" becomes "^(a^)".
    if (c == '(' || c == ')' || c == '<' || c == '>') escaped += '^';
    escaped += c;
  }
  EXPECT_EQ(std::string(quorvane::kMakerCredit), escaped);
  EXPECT_EQ(text.find('@'), std::string::npos) << text;
  EXPECT_EQ(text.find("example."), std::string::npos) << text;
}

// The seven lines hold 33 + 37 + 31 + 14 + 16 + 13 + 17 = 161 characters, and the six CR LF pairs
// between them add 12, which gives 173. A line end after the last line would make it 175.
TEST(BatchScripts, SystemInstallScriptIsExactly173Bytes) {
  const std::string text = SystemInstall();
  EXPECT_EQ(text.size(), 173u);
  EXPECT_EQ(text.substr(text.size() - 11), "install.bat");
  const std::vector<std::string> expected = {
      "copy .\\lame.exe %WINDIR%\\lame.exe", "copy .\\oggenc.exe %WINDIR%\\oggenc.exe",
      "copy .\\tag.exe %WINDIR%\\tag.exe",   "del .\\lame.exe",
      "del .\\oggenc.exe",                   "del .\\tag.exe",
      "del .\\install.bat"};
  EXPECT_EQ(Lines(text), expected);
}
