#include "ReasonText.h"

#include "ConsoleText.h"

#include <vector>

namespace tagtool {
namespace {

// Digits come out without grouping, so 1234567 stays "1234567" in both languages.
std::wstring N(uint64_t n) { return std::to_wstring(n); }

// Milliseconds as people write a length: "5,213 с", "3 мин 05,213 с" ("3 min 05.213 s").
std::wstring Length(uint64_t samples, int rate, bool ru) {
  // Adding half the rate before dividing rounds to the nearest millisecond: 229893 samples at
  // 44100 Hz give 229915050 / 44100, which is 5213 ms. A rate of zero or less yields 0 ms instead
  // of a division by zero, and the text is then "0.000 s" for any sample count.
  const uint64_t ms = rate > 0 ? (samples * 1000 + static_cast<uint64_t>(rate) / 2) / static_cast<uint64_t>(rate) : 0;
  // For 185213 ms this gives 3 minutes, 5 seconds and a rest of 213. Hours are not split off, so
  // minutes can go past 59.
  const uint64_t minutes = ms / 60000, seconds = ms / 1000 % 60, rest = ms % 1000;
  std::wstring text;
  // Seconds are padded to two digits only after a minutes part: "3 min 05.213 s", but "5.213 s"
  // alone.
  if (minutes) text = N(minutes) + (ru ? L" мин " : L" min ") + (seconds < 10 ? L"0" : L"");
  text += N(seconds) + (ru ? L"," : L".");
  // The rest needs three digits, or 7 ms would read as seven tenths: 7 becomes "007" and 45
  // becomes "045". One operand is made a std::wstring because two plain literals cannot be added.
  text += (rest < 100 ? L"0" : L"") + std::wstring(rest < 10 ? L"0" : L"") + N(rest);
  return text + (ru ? L" с" : L" s");
}

// DescribeRefusal picks one of these as its general advice. Cases with fuller Russian advice carry
// their own literal and use the shared text for English alone.
const wchar_t kAgainRu[] = L"Запустите quorv_ogg.bat снова.";
const wchar_t kAgainEn[] = L"Run quorv_ogg.bat again.";

// Chooses the text from a.problem alone; the damage counts that DescribeDamage reads play no part
// here. A problem value added later without a case of its own would reach the empty Sentence at
// the end, and the user would see no reason at all.
Sentence Mp3Refusal(const Mp3Audio& a, bool ru) {
  // Shared by the four cases where another copy of the same song is the remedy: TagTooLong,
  // LameFails, LameTakesJunk and LameLeavesOut. A change of wording here shows in all of them.
  const std::wstring replace = ru ? L"Замените файл целой копией (скачайте или скопируйте его заново) и запустите "
                                    L"quorv_ogg.bat снова."
                                  : L"Replace the file with a whole copy and run quorv_ogg.bat again.";
  switch (a.problem) {
    case Mp3Problem::NoAudio:
      return {ru ? L"в файле не найден звук MPEG: это не MP3 или файл сильно повреждён"
                 : L"no MPEG audio was found in it: it is no MP3, or badly damaged",
              ru ? L"Если это не музыка, уберите файл из папки; если это повреждённый MP3, замените его целой копией."
                 : L"If it is no music, move it out of the folder; if it is a damaged MP3, replace it with a whole copy."};
    case Mp3Problem::TagTooLong:
      return {ru ? L"его тег ID3v2 длиннее самого файла: файл, видимо, обрезан"
                 : L"its ID3v2 tag is longer than the file: it seems cut short",
              replace};
    case Mp3Problem::LameFails:
      return {ru ? L"декодер LAME не извлекает из него звук" : L"LAME's decoder gets no audio out of it", replace};
    // This says that the outcome cannot be predicted, not that the file is damaged, so the advice
    // is to save the MP3 again in a plainer form; a fresh copy of the same bytes would be refused
    // again.
    case Mp3Problem::NotFollowed:
      return {ru ? L"он записан так (например, с заголовком переменного битрейта без числа кадров), что нельзя "
                   L"заранее проверить, всё ли извлечёт из него декодер LAME"
                 : L"it is written in a way (an Xing header without a frame count, for one) for which what LAME's "
                   L"decoder gets out of it cannot be checked beforehand",
              ru ? L"Такой MP3 остаётся как есть; чтобы получить Ogg, пересохраните его другой программой в обычном "
                   L"MP3 и запустите quorv_ogg.bat снова."
                 : L"Such an MP3 stays as it is; save it again as a plain MP3 with another program to convert it."};
    // Here problemCount is a number of bytes, while LameLeavesOut below uses the same field for
    // frames. With a count of 417 and an offset of 10240 the text reads "would take 417 bytes of
    // other data (at byte 10240) for sound".
    case Mp3Problem::LameTakesJunk:
      return {ru ? L"декодер LAME принял бы " + N(a.problemCount) + L" байт посторонних данных (с байта " +
                       N(a.problemOffset) + L") за звук"
                 : L"LAME's decoder would take " + N(a.problemCount) + L" bytes of other data (at byte " +
                       N(a.problemOffset) + L") for sound",
              replace};
    // problemCount counts frames in this case, but problemOffset is still a byte position in the
    // file.
    case Mp3Problem::LameLeavesOut:
      return {ru ? L"декодер LAME пропустил бы кадров звука: " + N(a.problemCount) + L" (с байта " +
                       N(a.problemOffset) + L"), и в OGG попала бы не вся песня"
                 : L"LAME's decoder would leave out " + N(a.problemCount) + L" frame(s) of audio (from byte " +
                       N(a.problemOffset) + L"), so the Ogg would not hold the whole song",
              replace};
    case Mp3Problem::ReadError:
      return {ru ? L"файл не читается до конца (ошибка чтения)" : L"it cannot be read to the end (read error)",
              ru ? L"Проверьте диск (например, командой chkdsk) или скопируйте файл с другого носителя."
                 : L"Check the disk, or copy the file again from elsewhere."};
    case Mp3Problem::None:
      break;
  }
  // Reached for None, which DescribeRefusal rules out before it calls; both strings are then
  // empty.
  return {};
}

}  // namespace

// The first length is the one found and the second the one expected, so the order of the arguments
// decides the meaning of "instead of".
std::wstring TwoLengths(uint64_t a, uint64_t b, int rate, bool ru) {
  const std::wstring la = Length(a, rate, ru), lb = Length(b, rate, ru);
  // The finished texts are compared, not the counts, because a difference matters here only if the
  // reader can see it. At 44100 Hz, 229893 and 229900 samples both read "5.213 s", so the line
  // below gives "229893 samples instead of 229900". Equal counts stay in time form. With an
  // unusable rate both texts are "0.000 s", and differing counts are again given in samples.
  if (la != lb || a == b) return la + (ru ? L" вместо " : L" instead of ") + lb;
  return ru ? L"отсчётов звука: " + N(a) + L" вместо " + N(b) : N(a) + L" samples instead of " + N(b);
}

// Tests each finding on its own, so several can appear together, in the fixed order of the checks.
// Leading bytes of 128 and a cut last frame give "128 bytes of other data before the audio; its
// last frame is cut short". The problem field is not looked at; that one belongs to Mp3Refusal.
std::wstring DescribeDamage(const Mp3Audio& a, bool ru) {
  std::vector<std::wstring> parts;
  if (a.leadingBytes)
    parts.push_back(ru ? N(a.leadingBytes) + L" байт посторонних данных перед звуком"
                       : N(a.leadingBytes) + L" bytes of other data before the audio");
  if (a.gaps)
    parts.push_back(ru ? L"повреждённых мест внутри: " + N(a.gaps) + L" (пропущено " + N(a.gapBytes) + L" байт)"
                       : N(a.gaps) + L" damaged stretch(es) inside (" + N(a.gapBytes) + L" bytes skipped)");
  if (a.cutLastFrame) parts.push_back(ru ? L"последний кадр обрезан" : L"its last frame is cut short");
  if (a.trailingBytes)
    parts.push_back(ru ? N(a.trailingBytes) + L" байт посторонних данных после звука"
                       : N(a.trailingBytes) + L" bytes of other data after the audio");
  // The field counts the headers beyond the first file's, hence the added one: 2 joined headers
  // mean 3 MP3 files.
  if (a.joinedHeaders)
    parts.push_back(ru ? L"склеен из нескольких MP3 (" + N(a.joinedHeaders + 1) + L")"
                       : L"joined from " + N(a.joinedHeaders + 1) + L" MP3 files");
  // Zero means that no frame count was announced, which is no mismatch. A difference in either
  // direction is reported, whether the file holds fewer frames than announced or more.
  if (a.announcedFrames && a.announcedFrames != a.frames)
    parts.push_back(ru ? L"заголовок обещает кадров: " + N(a.announcedFrames) + L", в файле: " + N(a.frames)
                       : L"its header announces " + N(a.announcedFrames) + L" frames, it holds " + N(a.frames));
  // Only a shortage is reported. The test also keeps the unsigned subtraction below from wrapping
  // round to a huge number when more was decoded than the header promises.
  if (a.headerSamples > a.decodedSamples) {
    const uint64_t lack = a.headerSamples - a.decodedSamples;
    const std::wstring length = Length(lack, a.sampleRate, ru);
    // Comparing with the text for zero keeps this in step with the rounding in Length. At 44100 Hz
    // a lack of 22 samples still reads "0.000 s" and is given as "22 samples", while 23 samples
    // round up to "0.001 s" and are given as time.
    const bool tiny = length == Length(0, a.sampleRate, ru);  // under half a millisecond
    parts.push_back(ru ? L"по сравнению со своим заголовком MP3 не хватает звука: " +
                             (tiny ? L"отсчётов " + N(lack) : length)
                       : L"it lacks " + (tiny ? N(lack) + L" samples" : length) + L" of audio against its own header");
  }
  std::wstring text;
  // The separator goes in only once there is text before it, so a single finding stands bare and
  // no findings leave the string empty, which callers can take as "no damage".
  for (const std::wstring& part : parts) text += (text.empty() ? L"" : L"; ") + part;
  return text;
}

// s may be null, for a song refused before its audio was examined, so each use of it in the cases
// below is guarded. Those cases that cannot build their text without it fall through to the
// general sentence at the end.
Sentence DescribeRefusal(const Reason& r, const SourceAudio* s, bool ru) {
  // A problem in the MP3 outranks whatever r says: the later reason is often just its consequence,
  // and r's file name and error code are then left out of the text.
  if (s && s->mp3 && s->mp3Audio.problem != Mp3Problem::None) return Mp3Refusal(s->mp3Audio, ru);
  const std::wstring again = ru ? kAgainRu : kAgainEn;
  // Stays empty for code 0, so a reason without a Windows error gets no empty brackets. It is
  // appended for NotOpened, StateUnreadable, NotProtected and NotReleased; a code passed with
  // another reason is not shown.
  const std::wstring system = r.code ? L" (" + toolsupport::SystemErrorText(r.code) + L")" : std::wstring();
  switch (r.why) {
    case Why::NotOpened:
      return {(ru ? L"файл не открывается" : L"it cannot be opened") + system,
              ru ? L"Закройте программу, которая держит файл открытым, или проверьте права на него, и запустите "
                   L"quorv_ogg.bat снова."
                 : L"Close the program that holds it open, or check your rights to it, and run quorv_ogg.bat again."};
    case Why::NotAudio:
      return {ru ? L"в файле нет звука MP3: это не MP3 или файл сильно повреждён"
                 : L"it holds no MP3 audio: it is no MP3, or badly damaged",
              ru ? L"Если это не музыка, уберите файл из папки; если это повреждённый MP3, замените его целой копией."
                 : L"If it is no music, move it out of the folder; if it is a damaged MP3, replace it with a whole copy."};
    // Here r.where is the name of a format, not of a file: "Ogg Vorbis" gives "it is no MP3 but
    // Ogg Vorbis named .mp3".
    case Why::NotMpeg:
      return {ru ? L"это не MP3, а файл другого формата (" + r.where + L") с расширением .mp3; преобразуются только MP3"
                 : L"it is no MP3 but " + r.where + L" named .mp3; only MP3s are converted",
              ru ? L"Дайте файлу расширение его настоящего формата." : L"Give the file the extension of its format."};
    case Why::TagsNotWhole:
      return {ru ? L"его теги (ID3v2, APEv2 или Lyrics3v2) повреждены или записаны так, что их нельзя прочитать "
                   L"целиком, и часть их пропала бы"
                 : L"its tags (ID3v2, APEv2 or Lyrics3v2) are damaged or cannot be read whole, and some of them "
                   L"would be lost",
              ru ? L"Пересохраните теги в редакторе тегов (или удалите повреждённый тег) и запустите quorv_ogg.bat "
                   L"снова; что именно не прочитано, tag.exe пишет в окне консоли."
                 : L"Save the tags again with a tag editor (or remove the damaged tag) and run quorv_ogg.bat again."};
    case Why::NoOgg:
      return {ru ? L"Ogg-файл не появился: lame.exe или oggenc.exe не запустились, были прерваны или не смогли "
                   L"записать файл"
                 : L"no Ogg file was made: lame.exe or oggenc.exe did not run, were stopped or could not write it",
              ru ? L"Проверьте, что lame.exe и oggenc.exe лежат рядом с quorv_ogg.bat или в папке Windows и что на "
                   L"диске есть место, и запустите quorv_ogg.bat снова."
                 : L"Check that lame.exe and oggenc.exe are there and the disk has room, and run quorv_ogg.bat again."};
    case Why::OggNotWhole:
      return {ru ? L"Ogg-файл неполный или повреждён" : L"the Ogg file is incomplete or damaged",
              ru ? L"Запустите quorv_ogg.bat снова: он сделает Ogg-файл заново." : again};
    case Why::OggOtherAudio:
      return {ru ? L"звук в Ogg-файле другой частоты или с другим числом каналов, чем в MP3: это не его преобразование"
                 : L"the Ogg file's audio has another rate or channel count than the MP3's: it is no conversion of it",
              ru ? L"Если этот Ogg-файл нужен, переименуйте его или перенесите в другую папку, и запустите "
                   L"quorv_ogg.bat снова."
                 : L"If you need that Ogg file, rename or move it, and run quorv_ogg.bat again."};
    case Why::OggLength:
      // UINT64_MAX marks an Ogg length that was not measured. Printing it would give an absurd
      // duration, so that case, like a null s, ends in the general sentence.
      if (s && s->oggSamplesSeen != UINT64_MAX) {
        // For an MP3 the measure is what LAME's decoder yields, not what the file's header claims;
        // for another source it is the source's own sample count.
        const uint64_t mp3 = s->mp3 ? s->mp3Audio.decodedSamples : s->samples;
        return {ru ? L"OGG-файл не совпадает с тем, что декодер LAME извлекает из MP3 (" +
                         TwoLengths(s->oggSamplesSeen, mp3, s->sampleRate, true) + L"): преобразование не проверено"
                   : L"the Ogg file differs from what LAME's decoder gets out of the MP3 (" +
                         TwoLengths(s->oggSamplesSeen, mp3, s->sampleRate, false) + L"): the conversion is not verified",
                ru ? L"Запустите quorv_ogg.bat снова; если это повторится, MP3 повреждён внутри звука: замените его "
                     L"целой копией."
                   : L"Run quorv_ogg.bat again; if it happens again, replace the MP3 with a whole copy."};
      }
      break;
    // Concerns the decoding step only. NoEncodeRecord below covers the other one, whether the Ogg
    // file came from this MP3, and so talks about the Ogg instead of the folder.
    case Why::NoDecodeRecord:
      return {ru ? L"нет записи о том, что lame.exe раскодировал этот MP3 до конца (lame.exe не запускался, был "
                   L"прерван или не смог сделать запись в папке)"
                 : L"no record says that lame.exe decoded this MP3 to its end (it did not run, was stopped, or could "
                   L"not write in the folder)",
              ru ? L"Проверьте, что в папку можно записывать, и запустите quorv_ogg.bat снова."
                 : L"Check that the folder can be written, and run quorv_ogg.bat again."};
    case Why::StateUnreadable:
      return {(ru ? L"не читается файл записей папки quorvane.state" : L"the folder's quorvane.state cannot be read") +
                  system,
              ru ? L"Закройте программу, которая держит его открытым, и запустите quorv_ogg.bat снова." : again};
    case Why::NoEncodeRecord:
      return {ru ? L"ничто не подтверждает, что Ogg-файл сделан oggenc.exe из этого MP3: это Ogg другой песни или "
                   L"другой версии этой, или oggenc.exe не закончил работу"
                 : L"nothing proves that oggenc.exe made the Ogg file from this MP3: it is another song's, or another "
                   L"version's, or oggenc.exe did not finish",
              ru ? L"Если этот Ogg-файл нужен, переименуйте его или перенесите в другую папку; затем запустите "
                   L"quorv_ogg.bat снова."
                 : L"If you need that Ogg file, rename or move it; then run quorv_ogg.bat again."};
    case Why::LinkedFolder:
      return {ru ? L"эта папка — ссылка на другую папку (точка соединения или символическая ссылка), и песни, до "
                   L"которых cmd дошёл через неё, отсюда не преобразуются"
                 : L"this folder is a link to another one (a junction or symbolic link), and the songs cmd reached "
                   L"through it are not converted from here",
              ru ? L"Запустите quorv_ogg.bat в той папке, куда ведёт ссылка; если она ведёт назад, в папку выше, "
                   L"ничего делать не нужно: её песни обрабатываются под своими настоящими путями."
                 : L"Run quorv_ogg.bat in the folder the link leads to; if it leads back to a folder above, nothing "
                   L"is to be done: its songs are taken under their real paths."};
    case Why::OggIsLink:
      return {ru ? L"Ogg-файл — это ссылка на другой файл, а через ссылку ничего не записывается"
                 : L"the Ogg file is a link to another file, and nothing is written through a link",
              ru ? L"Удалите ссылку или замените её самим файлом и запустите quorv_ogg.bat снова." : again};
    case Why::SourceIsLink:
      return {ru ? L"MP3 — это символическая или жёсткая ссылка, а через ссылку ничего не меняется"
                 : L"the MP3 is a symbolic or hard link, and nothing is changed through a link",
              ru ? L"Запустите quorv_ogg.bat там, где лежит сам файл, или замените ссылку копией файла."
                 : L"Run quorv_ogg.bat where the file itself lies, or replace the link with a copy."};
    // r.where names the earlier Ogg file here, whereas in EarlierHoldsMore it names the new one.
    // Mixing them up would point the user at the wrong file to delete.
    case Why::EarlierReadOnly:
      return {ru ? L"прежний Ogg-файл (сейчас он называется " + r.where + L") только для чтения, и он не заменён"
                 : L"the earlier Ogg file (now named " + r.where + L") is read-only, so it is not replaced",
              ru ? L"Снимите с него флаг «только чтение» или удалите его и запустите quorv_ogg.bat снова."
                 : L"Clear its read-only flag or delete it, and run quorv_ogg.bat again."};
    case Why::EarlierHoldsMore:
      // The new length and the rate come from s, the earlier length from r.samples. At 44100 Hz,
      // 441000 new samples against 882000 earlier ones read "10.000 s instead of 20.000 s".
      if (s) {
        return {ru ? L"новое преобразование повреждённого MP3 короче прежнего Ogg-файла (" +
                         TwoLengths(s->oggSamplesSeen, r.samples, s->sampleRate, true) +
                         L"): сохранены оба, прежний под своим именем, новый как " + r.where
                   : L"the new conversion of the damaged MP3 is shorter than the earlier Ogg file (" +
                         TwoLengths(s->oggSamplesSeen, r.samples, s->sampleRate, false) +
                         L"): both are kept, the new one as " + r.where,
                ru ? L"Послушайте оба и оставьте нужный; MP3 тоже сохранён." : L"Listen to both and keep the one you want."};
      }
      break;
    case Why::NotWritten:
      return {ru ? L"Ogg-файл с тегами не удалось записать или поставить на место" : L"the tagged Ogg file could not be "
                                                                                   L"written or put in place",
              ru ? L"Проверьте, что на диске есть место и что Ogg-файл не открыт в другой программе, и запустите "
                   L"quorv_ogg.bat снова."
                 : L"Check that the disk has room and the Ogg file is not open elsewhere, and run quorv_ogg.bat again."};
    case Why::NotProtected:
      return {(ru ? L"MP3 не удалось защитить от удаления флагом «только чтение»" : L"the MP3 could not be made "
                                                                                  L"read-only") + system,
              ru ? L"Проверьте права на файл и его папку и запустите quorv_ogg.bat снова." : again};
    // By this point the Ogg file is finished, which is why this advice, unlike that of
    // NotProtected, may offer deleting the MP3 by hand.
    case Why::NotReleased:
      return {(ru ? L"Ogg готов, но с MP3 не удалось снять флаг «только чтение», поставленный tag.exe"
                  : L"the Ogg is made, but the MP3's read-only flag that tag.exe set could not be cleared") + system,
              ru ? L"Запустите quorv_ogg.bat снова или удалите MP3 сами." : L"Run quorv_ogg.bat again, or delete the MP3."};
    // r.where is the file already standing there, not the name this song's Ogg would get. Running
    // again without a rename would meet the same two names, so the advice puts the rename first.
    case Why::CaseVariant:
      return {ru ? L"рядом стоит «" + r.where + L"», чьё имя отличается от имени Ogg-файла этой песни только "
                   L"регистром букв; в этой папке это разные файлы, а Windows принимает одно имя за другое, "
                   L"поэтому тот файл не заменён и не принят за Ogg этой песни"
                 : L"only " + r.where + L" stands there, a name that differs from this song's Ogg by case alone; "
                   L"that file is neither replaced nor taken for this song's Ogg",
              ru ? L"Переименуйте одну из двух песен (или тот Ogg-файл) и запустите quorv_ogg.bat снова."
                 : L"Rename one of the two songs (or that Ogg file), and run quorv_ogg.bat again."};
    case Why::NameUnclear:
      return {ru ? L"cmd передал имя файла искажённым, и по нему нельзя однозначно найти песню (подходит несколько "
                   L"файлов или ни одного)"
                 : L"cmd handed over a changed name that stands for several files, or for none",
              ru ? L"Переименуйте песни так, чтобы в именах были только русские и латинские буквы, и запустите "
                   L"quorv_ogg.bat снова."
                 : L"Rename the songs to plain letters and run quorv_ogg.bat again."};
    case Why::Pattern:
      return {ru ? L"cmd передал вместо имени шаблон «" + r.where + L"»" : L"cmd handed over a pattern, \"" + r.where +
                                                                       L"\", instead of a name",
              ru ? L"Уберите из имён песен знаки ? и * и запустите quorv_ogg.bat снова." : L"Rename the songs without ? "
                                                                                       L"and *."};
    case Why::Unknown:
      break;
  }
  // Catches Unknown as well as OggLength and EarlierHoldsMore when their figures are not
  // available, so a kept song still gets both a reason and something to do.
  return {ru ? L"преобразование не подтверждено" : L"the conversion was not confirmed", again};
}

}  // namespace tagtool
