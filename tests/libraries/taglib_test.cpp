// TagLib writes a Vorbis comment with Cyrillic text into an Ogg file and reads it back.
#include "tone_ogg.h"

#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>

TEST(TagLib, CyrillicVorbisCommentRoundTrip) {
  char temp[MAX_PATH];
  ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
  const std::string path = std::string(temp) + "bench_taglib.ogg";
  ASSERT_TRUE(bench::WriteFile(path, bench::EncodeTone(22050, 1)));

  // "Кино - Группа крови" in UTF-8, as Vorbis comments require.
  const char* utf8 = "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE - \xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0 "
                     "\xD0\xBA\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB8";
  const TagLib::String title(utf8, TagLib::String::UTF8);
  {
    TagLib::Ogg::Vorbis::File file(path.c_str());
    ASSERT_TRUE(file.isValid());
    file.tag()->addField("TITLE", title);
    ASSERT_TRUE(file.save());
  }
  {
    TagLib::Ogg::Vorbis::File file(path.c_str());
    ASSERT_TRUE(file.isValid());
    const TagLib::PropertyMap props = file.properties();
    ASSERT_TRUE(props.contains("TITLE"));
    EXPECT_EQ(props["TITLE"].front(), title);
    EXPECT_EQ(props["TITLE"].front().to8Bit(true), std::string(utf8));
    EXPECT_EQ(file.audioProperties()->lengthInSeconds(), 1);
  }
  // The file itself holds the UTF-8 bytes, not some other encoding of them.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(bytes.find(std::string("TITLE=") + utf8), std::string::npos);
  in.close();
  DeleteFileA(path.c_str());
}
