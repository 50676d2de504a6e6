// Legacy tag text as taggers stored it: the strings of one tag each, in the code page its tagger
// wrote. The text is written here in UTF-8 and encoded by the C library's iconv when the cases
// run, so the bytes come from an encoder of their own. Shared by legacy_text_table_test.cpp (the
// test) and legacy_text_measure.cpp (our rule against uchardet and ICU on the same cases).
#pragma once

#include <iconv.h>

#include <cerrno>
#include <string>
#include <vector>

namespace legacytext {

// text converted by iconv; false when a code cannot say it, or the code's name is unknown. Text
// that ends inside a character converts up to it.
inline bool Convert(const std::string& text, const char* to, const char* from, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.assign(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size(), outLeft = out.size();
  char* at = &out[0];
  const bool ok = iconv(cd, &in, &inLeft, &at, &outLeft) != static_cast<std::size_t>(-1) || errno == EINVAL;
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return ok;
}

inline std::wstring Wide(const std::string& utf8) {
  std::string utf32;
  Convert(utf8, "UTF-32LE", "UTF-8", utf32);
  std::wstring text;
  for (std::size_t i = 0; i + 3 < utf32.size(); i += 4)
    text += static_cast<wchar_t>(static_cast<unsigned char>(utf32[i]) | static_cast<unsigned char>(utf32[i + 1]) << 8 |
                                 static_cast<unsigned char>(utf32[i + 2]) << 16);
  return text;
}

inline std::string Narrow(const std::wstring& text) {
  std::string utf32, out;
  for (wchar_t c : text)
    for (int k = 0; k < 4; ++k) utf32 += static_cast<char>((static_cast<unsigned>(c) >> (8 * k)) & 0xFF);
  Convert(utf32, "UTF-8", "UTF-32LE", out);
  return out;
}

// What a reader can know of stored bytes in codePage: UTF-8 cut at 30 bytes loses the letter cut.
inline std::wstring Readable(const std::string& stored, const char* codePage) {
  std::string utf8;
  Convert(stored, "UTF-8", codePage, utf8);
  return Wide(utf8);
}

enum class Verdict {
  Decided,   // read right, and no word to the user
  Doubtful,  // read right, but the user is shown the other reading too
};

struct Case {
  const char* group;
  const char* codePage;  // iconv's name
  bool fixed;            // ID3v1's fields of 30 bytes: longer text is cut there
  std::vector<std::string> strings;
  Verdict verdict;
  // Doubtful only: the text taken where it is not the text as written (which the other reading
  // then shows).
  std::vector<std::string> taken = {};
};

using V = Verdict;

inline const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Russian in Windows-1251, short and long.
      {"Windows-1251", "CP1251", true, {"Группа крови", "Кино", "Группа крови", "1988"}, V::Decided},
      {"Windows-1251", "CP1251", true, {"Выхода нет", "Сплин", "25 кадр"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"Жара"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"Мы"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"Я"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"Ты", "ДДТ"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"Что такое осень", "ДДТ", "Актриса Весна", "Рок"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"Ёлка", "Прованс"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"«Танцы минус»", "Город №2"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"ЛЮБЭ", "КОМБАТ"}, V::Decided},
      {"Windows-1251", "CP1251", false,
       {"Песня о тревожной молодости", "Лев Лещенко", "Лучшие песни советских композиторов",
        "Записано в 1975 году на фирме «Мелодия»"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"Океан Ельзи", "Обійми", "Земля"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"Їхав козак за Дунай", "Львів"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"Ґанок", "Є надія"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"Ві"}, V::Decided},  // also well-formed UTF-8: "³"
      // Russian in KOI8-R: mostly lower-case letters, which KOI8-R puts where Windows-1251 has
      // capitals; all capitals; short.
      {"KOI8-R", "KOI8-R", true, {"Группа крови", "Кино", "Группа крови", "1988"}, V::Decided},
      {"KOI8-R", "KOI8-R", false, {"Звезда по имени Солнце", "Кино", "Легенда"}, V::Decided},
      {"KOI8-R", "KOI8-R", false, {"Владимир Высоцкий", "Песня о друге"}, V::Decided},
      {"KOI8-R", "KOI8-R", false, {"ГРУППА КРОВИ", "КИНО"}, V::Decided},
      {"KOI8-R", "KOI8-R", false, {"Жара"}, V::Decided},
      {"KOI8-R", "KOI8-R", false, {"Утекай", "Мумий Тролль"}, V::Decided},
      {"KOI8-R", "KOI8-R", false,
       {"Я хочу быть с тобой", "Наутилус Помпилиус", "Князь тишины", "Записано в Свердловске"}, V::Decided},
      {"KOI8-R", "KOI8-R", false, {"Он", "Она"}, V::Decided},
      {"KOI8-R", "KOI8-R", false,
       {"Кукушка", "Кино",
        "Песен ещё ненаписанных сколько?\r\nСкажи, кукушка, пропой.\r\nВ городе мне жить или на выселках,\r\n"
        "Камнем лежать или гореть звездой?"}, V::Decided},
      {"KOI8-U", "KOI8-U", false, {"Червона рута", "Софія Ротару"}, V::Decided},
      // Russian in CP866 (DOS): capitals and а to п below 0xB0, where Windows-1251 has
      // punctuation and Serbian letters (and no character at all for 0x98, "Ш").
      {"CP866", "CP866", false, {"Шум дождя", "Машина времени"}, V::Decided},
      {"CP866", "CP866", false, {"Поворот", "Машина времени", "Десять лет спустя"}, V::Decided},
      {"CP866", "CP866", false, {"Мама", "ДДТ"}, V::Decided},
      {"CP866", "CP866", true, {"Всё идёт по плану", "Гражданская оборона"}, V::Decided},
      {"CP866", "CP866", false, {"ПЕРЕМЕН", "КИНО"}, V::Decided},
      // Latin-1 and Windows-1252: Western European text, short and long.
      {"Windows-1252", "CP1252", true, {"Räksmörgås", "Björk"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Så skimrande var aldrig havet", "Evert Taube"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Über den Wolken", "Reinhard Mey"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Grüße aus München", "Die Ärzte"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Où est la fête?", "Françoise Hardy"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Ça plane pour moi", "Plastic Bertrand"}, V::Decided},
      {"Windows-1252", "CP1252", true, {"L'été indien", "Joe Dassin"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Mañana", "Niño de la calle"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"São Paulo", "Canção do mar"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Hääyö", "Eppu Normaali"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Ágætis byrjun", "Sigur Rós"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Motörhead", "Ace of Spades"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Café"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Björk"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Déjà vu"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"x-ä-y-ää-z"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Beyoncé – Déjà Vu (Remix)"}, V::Decided},
      {"Windows-1252", "CP1252", false,
       {"Non, je ne regrette rien", "Édith Piaf",
        "Non, rien de rien, non, je ne regrette rien,\r\nNi le bien qu'on m'a fait, ni le mal,\r\n"
        "Tout ça m'est bien égal."}, V::Decided},
      // Cyrillic words beside Latin ones in one tag: each word is in one script.
      {"mixed scripts", "CP1251", false, {"DJ Грув", "Счастье есть", "Remix 2004"}, V::Decided},
      {"mixed scripts", "CP1251", false, {"Песня о любви", "Bjork", "Кино"}, V::Decided},
      {"mixed scripts", "CP1251", false, {"Mr. Credo", "Чудесная страна"}, V::Decided},
      {"mixed scripts", "KOI8-R", false, {"t.A.T.u.", "Я сошла с ума"}, V::Decided},
      {"mixed scripts", "CP866", false, {"Ария - Герой асфальта (Live in Moscow)"}, V::Decided},
      {"mixed scripts", "CP1252", false, {"Sigur Rós", "Live in Moscow"}, V::Decided},
      // UTF-8 in a field meant for legacy text, one cut inside a letter by ID3v1's 30 bytes.
      {"UTF-8", "UTF-8", false, {"Песня для проверки", "Исполнитель"}, V::Decided},
      {"UTF-8", "UTF-8", false, {"räksmörgås"}, V::Decided},
      {"UTF-8", "UTF-8", true, {"Вечерний звон на Волге", "ДДТ"}, V::Decided},
      {"UTF-8", "UTF-8", false, {"Příliš žluťoučký kůň", "Dvořák"}, V::Decided},
      // Too little to decide: taken as it most likely is, and the other reading shown.
      {"undecided", "CP1251", false, {"ЧАЙФ"}, V::Doubtful},
      {"undecided", "CP1252", false, {"Ö"}, V::Doubtful},
      {"undecided", "CP866", false, {"Ты"}, V::Doubtful},
      {"undecided", "CP1252", false, {"Åå"}, V::Doubtful, {"Ее"}},
      {"undecided", "KOI8-R", false, {"Я"}, V::Doubtful, {"с"}},
      {"undecided", "KOI8-R", false, {"Любэ"}, V::Doubtful, {"мАВЬ"}},
  };
  return cases;
}

// Tags written after the weights of the rule were fixed, to see how it does on text it was not
// tuned on. The test runs them too.
inline const std::vector<Case>& HeldOutCases() {
  static const std::vector<Case> cases = {
      {"Windows-1251", "CP1251", false, {"Кукушка", "Кино", "Чёрный альбом"}, V::Decided},
      {"KOI8-R", "KOI8-R", false, {"Кукушка", "Кино", "Чёрный альбом"}, V::Decided},
      {"CP866", "CP866", false, {"Кукушка", "Кино", "Чёрный альбом"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"Дыхание", "Наутилус Помпилиус"}, V::Decided},
      {"KOI8-R", "KOI8-R", false, {"Дыхание"}, V::Decided},
      {"CP866", "CP866", false, {"Дыхание"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"Звери", "Районы-кварталы"}, V::Decided},
      {"KOI8-R", "KOI8-R", false, {"Звери", "Районы-кварталы"}, V::Decided},
      {"CP866", "CP866", false, {"Звери", "Районы-кварталы"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"Сплин", "Романс"}, V::Decided},
      {"KOI8-R", "KOI8-R", false, {"Сплин", "Романс"}, V::Decided},
      {"CP866", "CP866", false, {"Сплин", "Романс"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"Земфира", "Хочешь?"}, V::Decided},
      {"KOI8-R", "KOI8-R", false, {"Земфира", "Хочешь?"}, V::Decided},
      {"CP866", "CP866", false, {"Земфира", "Хочешь?"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"Аквариум", "Город золотой"}, V::Decided},
      {"KOI8-R", "KOI8-R", false, {"Аквариум", "Город золотой"}, V::Decided},
      {"CP866", "CP866", false, {"Аквариум", "Город золотой"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"Король и Шут", "Лесник"}, V::Decided},
      {"KOI8-R", "KOI8-R", false, {"Король и Шут", "Лесник"}, V::Decided},
      {"CP866", "CP866", false, {"Король и Шут", "Лесник"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"Кипелов", "Я свободен"}, V::Decided},
      {"KOI8-R", "KOI8-R", false, {"Кипелов", "Я свободен"}, V::Decided},
      {"CP866", "CP866", false, {"Кипелов", "Я свободен"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"ДиДюЛя", "Дорога"}, V::Decided},
      {"KOI8-R", "KOI8-R", false, {"БИ-2", "Варвара"}, V::Decided},
      {"CP866", "CP866", false, {"Ю-Питер"}, V::Decided},
      {"Windows-1251", "CP1251", false, {"Rock'n'Roll Звезда"}, V::Decided},
      {"KOI8-R", "KOI8-R", false, {"Smoke on the Water (кавер)"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Für Elise", "Ludwig van Beethoven"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Les Misérables"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Édith Piaf", "Non, je ne regrette rien"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Ein bißchen Frieden", "Nicole"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Mötley Crüe", "Dr. Feelgood"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Blue Öyster Cult"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Jag är fri", "Manne Öhman"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Kärlek", "ABBA"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Ça ira"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Señor"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Mañá"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Ålborg"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Sérénade"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Über"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Straße"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Åsa-Nisse"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Øresund"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Løvestad"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Crème brûlée"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Niña"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Corazón"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"João Gilberto", "Chega de saudade"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Bjørn"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Åke"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"Éric"}, V::Decided},
      {"Windows-1252", "CP1252", false, {"À bientôt"}, V::Doubtful},  // right, with a needless note
  };
  return cases;
}

}  // namespace legacytext
