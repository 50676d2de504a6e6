#!/usr/bin/python3
"""Checks and figures of the collection bench (bench/collection.sh).

    collection_report.py check RUN               what the untimed runs left in RUN's folders
    collection_report.py round JSON ROUND ROUNDS one line per finished round
    collection_report.py summary RESULTS LABEL PROCESSORS
                                                 the times and (S - F) / X of LABEL's rounds

S is quorv_ogg.bat with our tools, F the same script with tools that do nothing, X parallel
ffmpeg. Each figure is the median over the rounds of that round's value (one run of each
command per round).
"""

import glob
import json
import os
import re
import statistics
import sys



def ogg_packets_of(path):
    """The logical stream's packets, reassembled from the pages."""
    with open(path, "rb") as f:
        data = f.read()
    packets, current, pos = [], b"", 0
    while pos < len(data):
        if data[pos:pos + 4] != b"OggS":
            sys.exit(f"bench: {path}: no Ogg page at byte {pos}")
        segments = data[pos + 27:pos + 27 + data[pos + 26]]
        body = pos + 27 + len(segments)
        for size in segments:
            current += data[body:body + size]
            body += size
            if size < 255:
                packets.append(current)
                current = b""
        pos = body
    return packets


def songs(run):
    base = os.path.join(run, "plain.pristine")
    names = []
    for folder, _, files in os.walk(base):
        names += [os.path.relpath(os.path.join(folder, f), base)[:-4]
                  for f in files if f.endswith(".mp3")]
    return sorted(names)


def cmd_check(run):
    from mutagen.oggvorbis import OggVorbis
    names = songs(run)
    problems = []
    if not names:
        problems.append("no songs in the collection")
    for name in names:
        ours = os.path.join(run, "tools", name + ".ogg")
        if os.path.exists(os.path.join(run, "tools", name + ".mp3")):
            problems.append(f"the script left {name}.mp3")
        if not os.path.exists(ours):
            problems.append(f"the script wrote no {name}.ogg")
            continue
        # The audio as our pipe alone makes it; the comment packet carries the tags.
        mine, single = ogg_packets_of(ours), ogg_packets_of(os.path.join(run, "reference", name + ".ogg"))
        if len(mine) != len(single) or any(a != b for i, (a, b) in enumerate(zip(mine, single)) if i != 1):
            problems.append(f"{name}.ogg differs from the song converted alone")
        tags = OggVorbis(ours).tags
        if tags.get("encodedby") != ["Quorvane (MP3 to OGG)"] or not tags.get("title"):
            problems.append(f"{name}.ogg lacks its tags")
        if os.path.exists(os.path.join(run, "null", name + ".mp3")) or \
                not os.path.exists(os.path.join(run, "null", name + ".ogg")):
            problems.append(f"the floor's run did not go through {name}")
        if not os.path.getsize(os.path.join(run, "plain", name + ".ogg")):
            problems.append(f"ffmpeg wrote no {name}.ogg")
    if problems:
        sys.exit("bench: the collection's runs are wrong: " + "; ".join(problems[:5]))
    print(f"  checked: {len(names)} songs, each converted by the script as by our pipe alone, "
          "tagged, its MP3 deleted; the floor and ffmpeg went through all of them")


def load_round(path):
    with open(path) as f:
        return {r["command"]: statistics.median(r["times"]) for r in json.load(f)["results"]}


def cmd_round(path, number, count):
    t = load_round(path)
    print(f"  round {number}/{count}: S {t['S']:.2f} s  F {t['F']:.2f} s  X {t['X']:.2f} s  "
          f"(S - F) / X {(t['S'] - t['F']) / t['X']:.2f}", flush=True)


def cmd_summary(results, label, processors):
    paths = sorted(glob.glob(os.path.join(results, label + "-*.json")),
                   key=lambda p: int(re.search(r"-(\d+)\.json$", p).group(1)))
    if not paths:
        sys.exit(f"bench: no rounds for {label}")
    rounds = [load_round(p) for p in paths]
    ratios = [(r["S"] - r["F"]) / r["X"] for r in rounds]

    def med(key):
        return statistics.median(r[key] for r in rounds)
    print(f"{label} ({processors} processors, {len(rounds)} rounds): (S - F) / X = "
          f"{statistics.median(ratios):.2f} (rounds {min(ratios):.2f}-{max(ratios):.2f}); "
          f"S {med('S'):.2f} s, F {med('F'):.2f} s, X {med('X'):.2f} s")


def main(argv):
    commands = {"check": (cmd_check, 1), "round": (cmd_round, 3), "summary": (cmd_summary, 3)}
    if len(argv) < 2 or argv[1] not in commands or len(argv) - 2 != commands[argv[1]][1]:
        sys.exit(__doc__)
    commands[argv[1]][0](*argv[2:])


if __name__ == "__main__":
    main(sys.argv)
