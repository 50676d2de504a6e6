#!/usr/bin/python3
"""Figures of the bench (bench/run.sh) from hyperfine's JSON exports and the built files.

    report.py round JSON ROUND ROUNDS        one line per finished round
    report.py check-folder FOLDER COUNT      what quorv_ogg.bat must leave behind
    report.py summary RESULTS RUN SETUP_EXE PAYLOAD_LIST
                                             the ratios, the audio comparisons, the installer
                                             figures, the emulated machine's pipes; also
                                             writes RESULTS/../results.md

Every ratio is the median of per-round ratios, where each round's time of a command is the
median of its runs in that round.
"""

import array
import glob
import json
import os
import re
import statistics
import struct
import sys

CLIP_COUNT = 50


def load_round(path):
    with open(path) as f:
        return {r["command"]: statistics.median(r["times"]) for r in json.load(f)["results"]}


def load_group(results, group):
    paths = sorted(glob.glob(os.path.join(results, group + "-*.json")),
                   key=lambda p: int(re.search(r"-(\d+)\.json$", p).group(1)))
    if not paths:
        sys.exit(f"report: no results for {group}")
    return [load_round(p) for p in paths]


def median_of(rounds, f):
    values = [f(r) for r in rounds]
    return statistics.median(values), min(values), max(values)


def fmt_ratio(m):
    value, low, high = m
    return f"{value:.2f} (rounds {low:.2f}-{high:.2f})"


def cmd_round(path, number, count):
    times = load_round(path)
    parts = "  ".join(f"{name} {t:.2f} s" for name, t in sorted(times.items()))
    print(f"  round {number}/{count}: {parts}", flush=True)


def cmd_check_folder(folder, count):
    from mutagen.oggvorbis import OggVorbis
    count = int(count)
    mp3 = glob.glob(os.path.join(folder, "*.mp3"))
    ogg = sorted(glob.glob(os.path.join(folder, "*.ogg")))
    problems = []
    if mp3:
        problems.append(f"{len(mp3)} MP3 files left")
    if len(ogg) != count:
        problems.append(f"{len(ogg)} Ogg files instead of {count}")
    for path in ogg:
        f = OggVorbis(path)
        if abs(f.info.length - 10.0) > 0.1:
            problems.append(f"{os.path.basename(path)} lasts {f.info.length:.2f} s")
        if f.tags.get("encodedby") != ["Quorvane (MP3 to OGG)"] or not f.tags.get("title"):
            problems.append(f"{os.path.basename(path)} lacks its tags")
    if problems:
        sys.exit("bench: the script's run is wrong: " + "; ".join(problems[:5]))
    print(f"  checked: {count} Ogg files of 10 s with their tags, no MP3 left")


def compare_pcm(a, b):
    """Identical, or how far apart two decoded 16-bit streams are."""
    with open(a, "rb") as f:
        x = f.read()
    with open(b, "rb") as f:
        y = f.read()
    if x == y:
        return "identical"
    n = min(len(x), len(y)) // 2
    xs = array.array("h", x[: 2 * n])
    ys = array.array("h", y[: 2 * n])
    differing = sum(1 for p, q in zip(xs, ys) if p != q)
    worst = max(abs(p - q) for p, q in zip(xs, ys))
    size = "" if len(x) == len(y) else f", lengths {len(x)} and {len(y)} bytes"
    return f"differ: {100.0 * differing / n:.2f}% of samples, by at most {worst}{size}"


def pe_layout(path):
    """(file size, bytes in sections the loader maps, bytes of symbols and debug information)."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"report: {path} is no PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    symbols_at = struct.unpack_from("<I", data, pe + 12)[0]
    table = pe + 24 + optional_size
    mapped = unmapped = 0
    for i in range(sections):
        name, raw_size = struct.unpack_from("<8s8xI", data, table + 40 * i)
        # Long section names ("/4") are the DWARF sections; the loader skips them.
        if name.startswith(b"/") or name.startswith(b".debug"):
            unmapped += raw_size
        else:
            mapped += raw_size
    if symbols_at:
        unmapped += len(data) - symbols_at
    return len(data), mapped, unmapped


def payload_files(payload_list):
    with open(payload_list) as f:
        return re.findall(r'\.incbin "([^"]+)"', f.read())


# Size goals of the release (bytes): the installer that users download, and each tool in it.
SIZE_GOALS = {"installer": 2_000_000, "lame.exe": 569_344, "oggenc.exe": 465_408, "tag.exe": 439_808}


def goal(name, size):
    limit = SIZE_GOALS[name]
    return f"goal <= {limit}: {'met' if size <= limit else 'NOT met'}"


def kib(n):
    return f"{n / 1024:.0f} KiB"


# Speed goals of the pipeline on each input: A against B and against C.
GOAL_A_B = 0.55
GOAL_A_C = 0.60
INPUTS = (("song", "pipeline"), ("noise", "noise"))


def pipeline_figures(results, run, name, group):
    """The pipeline group of one input: its lines, and (A/B, A/C, E/C, R/C, times, audio)."""
    out = []
    pipe = load_group(results, group)
    a_b = median_of(pipe, lambda r: r["A"] / r["B"])
    a_c = median_of(pipe, lambda r: r["A"] / r["C"])
    e_c = median_of(pipe, lambda r: r["E"] / r["C"])
    r_c = median_of(pipe, lambda r: r["R"] / r["C"])
    t = {k: statistics.median(r[k] for r in pipe) for k in pipe[0]}
    out.append(f"240 s {name}, medians of {len(pipe)} rounds:")
    out.append(f"  A  our lame.exe --decode | oggenc.exe -q0, x86_64 under Wine  {t['A']:.2f} s")
    out.append(f"  B  ffmpeg -c:a libvorbis -q:a 0 (native)                     {t['B']:.2f} s")
    out.append(f"  C  Debian's oggenc -q0 on the decoded WAV (native)           {t['C']:.2f} s")
    out.append(f"  E  our oggenc.exe -q0 on the decoded WAV, under Wine         {t['E']:.2f} s")
    out.append(f"  R  Debian's lame --decode | oggenc -q0 (native)              {t['R']:.2f} s")
    goal_b = "met" if a_b[0] <= GOAL_A_B else "NOT met"
    goal_c = "met" if a_c[0] <= GOAL_A_C else "NOT met"
    out.append(f"  A/B = {fmt_ratio(a_b)}   goal <= {GOAL_A_B:.2f}: {goal_b}")
    out.append(f"  A/C = {fmt_ratio(a_c)}   goal <= {GOAL_A_C:.2f}: {goal_c}")
    out.append(f"  E/C = {fmt_ratio(e_c)}   (our encoder under Wine against Debian's)")
    out.append(f"  R/C = {fmt_ratio(r_c)}   (Debian's own pipeline against its encoder)")
    same_input = compare_pcm(os.path.join(run, f"e-{name}.pcm"), os.path.join(run, f"c-{name}.pcm"))
    via_lame = compare_pcm(os.path.join(run, f"a-{name}.pcm"), os.path.join(run, f"e-{name}.pcm"))
    out.append(f"  audio of our oggenc.exe against Debian's oggenc, same WAV: {same_input}")
    out.append(f"  audio of A (lame.exe decoding) against E (Debian's LAME decoding): {via_lame}")
    return out, (a_b, a_c, e_c, r_c, t, same_input, via_lame)


def cmd_summary(results, run, setup_exe, payload_list):
    out = []
    pipelines = {}
    for name, group in INPUTS:
        lines, pipelines[name] = pipeline_figures(results, run, name, group)
        if out:
            out.append("")
        out.extend(lines)

    folder = load_group(results, "folder")
    s_n = median_of(folder, lambda r: r["S"] / r["N"])
    per_file = median_of(folder, lambda r: (r["S"] - r["N"]) / CLIP_COUNT)
    s = statistics.median(r["S"] for r in folder)
    n = statistics.median(r["N"] for r in folder)
    out.append("")
    out.append(f"quorv_ogg.bat over {CLIP_COUNT} clips of 10 s, medians of {len(folder)} rounds:")
    out.append(f"  S  the whole script run under Wine's cmd                     {s:.2f} s")
    out.append(f"  N  its encoder alone: our oggenc.exe on the 50 decoded clips  {n:.2f} s")
    out.append(f"  S/N = {fmt_ratio(s_n)}")
    out.append(f"  cost per file beyond the encoder: {per_file[0] * 1000:.0f} ms "
               f"(rounds {per_file[1] * 1000:.0f}-{per_file[2] * 1000:.0f} ms)")

    # The same figure split into its parts, each a median over the rounds of per-round values.
    def part(f):
        return statistics.median(f(r) * 1000 / CLIP_COUNT for r in folder)

    split = [
        ("lame.exe: started and decoding beside the encoder (P - N)", part(lambda r: r["P"] - r["N"])),
        ("cmd running the pipe: start /B /WAIT /LOW, and Wine's cmd passes a pipe through a "
         "temporary file, one program after the other (Q - D - P)", part(lambda r: r["Q"] - r["D"] - r["P"])),
        ("tag.exe: starting the program (V)", part(lambda r: r["V"])),
        ("tag.exe: its own work, checking and tagging (T - V)", part(lambda r: r["T"] - r["V"])),
        ("the loop in cmd: dir's list, banner, test and deletion (D)", part(lambda r: r["D"])),
    ]
    rest = part(lambda r: r["S"] - r["N"]) - sum(value for _, value in split)
    split.append(("what the parts leave unexplained (S - N - the above)", rest))
    out.append(f"  the {per_file[0] * 1000:.0f} ms per file, split:")
    for name, value in split:
        out.append(f"    {value:6.0f} ms  {name}")

    window = load_group(results, "window")
    i_m = median_of(window, lambda r: r["I"] / r["M"])
    i = statistics.median(r["I"] for r in window)
    m = statistics.median(r["M"] for r in window)
    total, mapped, unmapped = pe_layout(setup_exe)
    payloads = [(os.path.basename(p), os.path.getsize(p)) for p in payload_files(payload_list)]
    payload_bytes = sum(size for _, size in payloads)
    program = total - payload_bytes
    out.append("")
    out.append("Installer:")
    out.append(f"  release (i686) installer {total} bytes ({kib(total)}), {goal('installer', total)}:")
    for name, size in payloads:
        out.append(f"    payload {name:<11} {size:>8} bytes ({kib(size)}), {goal(name, size)}")
    out.append(f"    payloads together  {payload_bytes:>8} bytes ({kib(payload_bytes)}, "
               f"{100.0 * payload_bytes / total:.0f}%)")
    out.append(f"    program            {program:>8} bytes ({kib(program)}), of which "
               f"{unmapped} bytes ({kib(unmapped)}) are symbols and debug information")
    out.append(f"  time to the main window under Wine (x86_64 build, started and closed by a probe):")
    out.append(f"    I  installer {i * 1000:.0f} ms   M  minimal window program {m * 1000:.0f} ms")
    out.append(f"    I/M = {fmt_ratio(i_m)}")

    vm = load_group(results, "vm")
    vm_pipe = median_of(vm, lambda r: r["i686"] / r["x86_64"])
    vm_lame = median_of(vm, lambda r: r["i686 lame"] / r["x86_64 lame"])
    vm_oggenc = median_of(vm, lambda r: r["i686 oggenc"] / r["x86_64 oggenc"])
    v = {k: statistics.median(r[k] for r in vm) for k in vm[0]}
    vm_audio = compare_pcm(os.path.join(run, "vm-i686.pcm"), os.path.join(run, "vm-x86_64.pcm"))
    goal_vm = "met" if vm_pipe[0] <= 1.15 else "NOT met"
    out.append("")
    out.append(f"In the emulated machine of the release tests (QEMU without KVM), 25 s of the song, "
               f"medians of {len(vm)} rounds:")
    out.append(f"  i686    the release's lame.exe --decode | oggenc.exe -q0, 32-bit Wine  "
               f"{v['i686']:.2f} s")
    out.append(f"  x86_64  the same pipe with our x86_64 programs, 64-bit Wine            "
               f"{v['x86_64']:.2f} s")
    out.append(f"  i686/x86_64 = {fmt_ratio(vm_pipe)}   goal <= 1.15: {goal_vm}")
    out.append(f"  each alone: lame.exe --decode {v['i686 lame']:.2f} s / {v['x86_64 lame']:.2f} s "
               f"= {fmt_ratio(vm_lame)}")
    out.append(f"              oggenc.exe -q0    {v['i686 oggenc']:.2f} s / "
               f"{v['x86_64 oggenc']:.2f} s = {fmt_ratio(vm_oggenc)}")
    vm_start = median_of(vm, lambda r: r["i686 start"] / r["x86_64 start"])
    out.append(f"              lame.exe --version {v['i686 start']:.2f} s / "
               f"{v['x86_64 start']:.2f} s = {fmt_ratio(vm_start)}   (starting a program)")
    out.append(f"  audio of the two pipes' outputs: {vm_audio}")
    print("\n".join(out))

    rows = []
    for name, _ in INPUTS:
        a_b, a_c, e_c, r_c, t, same_input, via_lame = pipelines[name]
        rows += [
            (f"{name}: A/B, our pipeline under Wine / ffmpeg libvorbis (goal <= {GOAL_A_B:.2f})",
             fmt_ratio(a_b)),
            (f"{name}: A/C, our pipeline under Wine / Debian's oggenc on the WAV (goal <= {GOAL_A_C:.2f})",
             fmt_ratio(a_c)),
            (f"{name}: E/C, our oggenc.exe under Wine / Debian's oggenc, same WAV", f"{e_c[0]:.2f}"),
            (f"{name}: R/C, Debian's lame --decode &#124; oggenc / Debian's oggenc", f"{r_c[0]:.2f}"),
            (f"{name}: seconds for A / B / C / E on 240 s",
             f"{t['A']:.2f} / {t['B']:.2f} / {t['C']:.2f} / {t['E']:.2f}"),
            (f"{name}: audio of our oggenc.exe against Debian's oggenc, same WAV", same_input),
            (f"{name}: samples of our lame.exe's decoding against Debian's lame's", via_lame),
        ]
    rows += [
        ("quorv_ogg.bat over 50 clips / its encoder alone", f"{s_n[0]:.2f} ({s:.1f} s / {n:.1f} s)"),
        ("Cost per file beyond the encoder", f"{per_file[0] * 1000:.0f} ms"),
        ("Of that: lame.exe / cmd's pipe / tag.exe's start / tag.exe's work / loop and deletion / rest",
         " / ".join(f"{value:.0f} ms" for _, value in split)),
        ("Installer's time to its main window / minimal window program",
         f"{i_m[0]:.2f} ({i * 1000:.0f} ms / {m * 1000:.0f} ms)"),
        ("Release installer size: program + payloads (goal <= 2,000,000 bytes)",
         f"{total:,} = {program:,} + {payload_bytes:,} bytes"),
        ("Release tools: " + " / ".join(f"{name} (goal <= {SIZE_GOALS[name]:,})" for name, _ in payloads),
         " / ".join(f"{size:,}" for _, size in payloads)),
        ("Release pipe in the emulated machine, i686 / x86_64 (goal <= 1.15)", fmt_ratio(vm_pipe)),
        ("In the emulated machine, i686 / x86_64: lame.exe --decode alone; oggenc.exe alone",
         f"{vm_lame[0]:.2f}; {vm_oggenc[0]:.2f}"),
        ("Seconds for the i686 / x86_64 pipe there on 25 s of the song",
         f"{v['i686']:.2f} / {v['x86_64']:.2f}"),
        ("Audio of the i686 pipe against the x86_64 pipe there", vm_audio),
    ]
    with open(os.path.join(os.path.dirname(results.rstrip("/")), "results.md"), "w") as f:
        f.write("| Measure | Result |\n|---|---|\n")
        f.writelines(f"| {k} | {v} |\n" for k, v in rows)


def main(argv):
    commands = {"round": (cmd_round, 3), "check-folder": (cmd_check_folder, 2),
                "summary": (cmd_summary, 4)}
    if len(argv) < 2 or argv[1] not in commands or len(argv) - 2 != commands[argv[1]][1]:
        sys.exit(__doc__)
    commands[argv[1]][0](*argv[2:])


if __name__ == "__main__":
    main(sys.argv)
