#!/usr/bin/python3
"""tag.exe's rule for legacy 8-bit tag text, run natively on a table of real strings.

    legacy_text_test.py check PROBE     every row must decode to its text (the test)
    legacy_text_test.py measure PROBE   the same table through our rule and through Debian's
                                        uchardet, side by side (the figures in docs/tags.md)

PROBE is the native legacy_text_probe (build/native). A row is the strings of one tag as a tagger
stored them: the text, the code page it was written in, and whether its fields have ID3v1's
fixed size of 30 bytes (UTF-8 cut there). Rows marked LIMIT show what the rule cannot know; the
check expects our rule to get them wrong in the stated way, so that a change of the rule shows.
"""

import subprocess
import sys

# (group, code page, fixed 30-byte fields, strings of one tag, outcome)
# outcome: None when the text must come out as written, or the text our rule makes of it (LIMIT).
ROWS = [
    ("Russian", "cp1251", True, ["Группа крови", "Кино", "Группа крови", "1988"], None),
    ("Russian", "cp1251", True, ["Выхода нет", "Сплин", "25 кадр"], None),
    ("Russian", "cp1251", False, ["Чёрный альбом", "Кино", "Последний герой"], None),
    ("Russian", "cp1251", False, ["Ты", "ДДТ"], None),
    ("Russian", "cp1251", False, ["Что такое осень", "ДДТ", "Актриса Весна", "Рок"], None),
    ("Russian", "cp1251", False, ["Зимняя вишня", "Александр Розенбаум"], None),
    ("Russian", "cp1251", False, ["Ёлка", "Прованс"], None),
    ("Russian", "cp1251", False, ["DJ Грув", "Счастье есть", "Remix 2004"], None),
    ("Russian", "cp1251", False, ["Мумий Тролль", "Утекай", "Морская"], None),
    ("Russian", "cp1251", False, ["«Танцы минус»", "Город №2"], None),
    ("Ukrainian", "cp1251", False, ["Океан Ельзи", "Обійми", "Земля"], None),
    ("Ukrainian", "cp1251", False, ["Львів", "Їхав козак за Дунай"], None),
    ("Ukrainian", "cp1251", False, ["Ґанок", "Є надія"], None),
    ("Ukrainian", "cp1251", True, ["Червона рута", "Софія Ротару"], None),
    ("Swedish", "cp1252", True, ["Räksmörgås", "Björk"], None),
    ("Swedish", "cp1252", False, ["Så skimrande var aldrig havet", "Evert Taube"], None),
    ("Swedish", "cp1252", False, ["Håll om mig", "Nanne Grönvall"], None),
    ("French", "cp1252", False, ["Pâté", "La Bohème", "Charles Aznavour"], None),
    ("French", "cp1252", False, ["Où est la fête?", "Françoise Hardy"], None),
    ("French", "cp1252", False, ["Ça plane pour moi", "Plastic Bertrand"], None),
    ("French", "cp1252", True, ["L'été indien", "Joe Dassin"], None),
    ("German", "cp1252", False, ["Über den Wolken", "Reinhard Mey"], None),
    ("German", "cp1252", False, ["Grüße aus München", "Die Ärzte"], None),
    ("German", "cp1252", False, ["Motörhead", "Ace of Spades"], None),
    ("Czech", "cp1252", False, ["Má vlast", "Bedřich Smetana".replace("ř", "r")], None),
    ("Czech", "utf-8", False, ["Příliš žluťoučký kůň", "Dvořák"], None),
    ("Czech", "cp1250", False, ["Příliš žluťoučký kůň", "Dvořák"],
     "Pøíliš žlu\ufffdouèký kùò\tDvoøák"),  # LIMIT: no Czech code page among the two
    ("short", "cp1251", False, ["Жара"], None),
    ("short", "cp1251", False, ["Мы"], None),
    ("short", "cp1251", False, ["Я"], None),
    ("short", "cp1252", False, ["Café"], None),
    ("short", "cp1252", False, ["Björk"], None),
    ("short", "cp1252", False, ["Ö"], None),
    ("short", "cp1252", False, ["Åå"], "Ее"),  # LIMIT: a word of accented letters only
    ("UTF-8", "utf-8", False, ["Песня для проверки", "Исполнитель"], None),
    ("UTF-8", "utf-8", False, ["räksmörgås"], None),
    ("UTF-8", "utf-8", True, ["Вечерний звон на Волге", "ДДТ"], None),  # cut inside a letter
    ("mixed", "cp1251", False, ["Песня о любви", "Bjork", "Кино"], None),
]


def encode(text, charset, fixed):
    data = text.encode(charset)
    return data[:30] if fixed else data


def expected(text, charset, fixed):
    """What a reader can know of the stored bytes: UTF-8 cut at 30 bytes loses the cut letter."""
    if charset == "utf-8" and fixed:
        return encode(text, charset, fixed).decode("utf-8", "ignore")
    return text


def ours(probe, rows):
    lines = []
    for _, charset, fixed, strings, _ in rows:
        hexes = [encode(s, charset, fixed).hex() or "-" for s in strings]
        lines.append(" ".join(hexes) + (" /t" if fixed else ""))
    out = subprocess.run([probe], input="\n".join(lines) + "\n", capture_output=True, check=True,
                         encoding="utf-8").stdout
    return out.split("\n")[:len(rows)]


def uchardet(rows):
    """Debian's uchardet on the strings of each tag together, one per line."""
    results = []
    for _, charset, fixed, strings, _ in rows:
        data = b"\n".join(encode(s, charset, fixed) for s in strings)
        name = subprocess.run(["uchardet"], input=data, capture_output=True, check=True).stdout.decode().strip()
        try:
            text = data.decode(name.lower(), "ignore" if charset == "utf-8" and fixed else "strict")
        except (LookupError, UnicodeDecodeError):
            text = None
        results.append((name, None if text is None else text.replace("\n", "\t")))
    return results


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("check", "measure"):
        sys.exit(__doc__)
    mode, probe = sys.argv[1:]
    got = ours(probe, ROWS)
    failures = 0
    groups = {}
    for row, decoded in zip(ROWS, got):
        group, charset, fixed, strings, limit = row
        right = "\t".join(expected(s, charset, fixed) for s in strings)
        want = limit if limit is not None else right
        if decoded != want:
            failures += 1
            print(f"FAIL {group} ({charset}): got {decoded!r}, want {want!r}")
        groups.setdefault(group, []).append(decoded == right)
    if mode == "check":
        print(f"{len(ROWS) - failures} of {len(ROWS)} rows as expected")
        sys.exit(1 if failures else 0)

    detected = uchardet(ROWS)
    theirs, misses = {}, []
    for row, (name, text) in zip(ROWS, detected):
        group, charset, fixed, strings, _ = row
        right = "\t".join(expected(s, charset, fixed) for s in strings)
        theirs.setdefault(group, []).append(text == right)
        if text != right:
            misses.append(f"uchardet took {strings[0]!r} ({group}, {charset}) for {name}")
    print("| Text | Tags | Ours right | uchardet right |")
    print("|---|---|---|---|")
    for group in groups:
        print(f"| {group} | {len(groups[group])} | {sum(groups[group])} | {sum(theirs[group])} |")
    print(f"| all | {len(ROWS)} | {sum(sum(g) for g in groups.values())} | "
          f"{sum(sum(g) for g in theirs.values())} |")
    print("\n".join(misses))


if __name__ == "__main__":
    main()
