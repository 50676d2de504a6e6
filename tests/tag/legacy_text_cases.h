// Legacy tag text as taggers stored it: the strings of one tag each, in the code page its tagger
// wrote. The text is written here in UTF-8 and encoded by the C library's iconv when the cases
// run, so the bytes come from an encoder of their own. Shared by legacy_text_table_test.cpp (the
// test) and legacy_text_measure.cpp (our rule against uchardet and ICU on the same cases).
#pragma once

#include <string>
#include <vector>

namespace legacytext {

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
  };
  return cases;
}

}  // namespace legacytext
