"""Runs one Windows program to its end under the test session's Wine (tests/wine/wine.sh).

Standard input is empty unless a test feeds one, so a program under test never reads the
terminal or CI's own input. Output is captured unless the caller says otherwise. A run that has
not ended after HANG_LIMIT seconds is killed and fails the test (subprocess.TimeoutExpired).
"""
import os
import subprocess

# Most runs take a few seconds; the slowest are whole runs of the script over a folder of a few
# dozen songs. On an overloaded machine (CI beside builds and fuzzing) such a run once took more
# than the earlier limit of 120 s while converting row after row, and failed as a hang. A hang
# still fails the test, only later, and well inside ctest's limit of 15 minutes per test.
HANG_LIMIT = 480


def run(command, cwd, input_bytes=None, preexec=None, env=None, check=False, capture=True):
    """subprocess.run for a Windows program started through the Wine wrapper (command[0])."""
    kwargs = dict(cwd=cwd, input=input_bytes, preexec_fn=preexec, env=env, check=check,
                  capture_output=capture, timeout=HANG_LIMIT)
    if input_bytes is None:
        kwargs['stdin'] = subprocess.DEVNULL
    return subprocess.run(command, **kwargs)


def convert_with_tools(wine, lame, oggenc, folder, mp3, ogg=None, env=None):
    """The script's pipe, "lame --decode MP3 - | oggenc --quiet -q0 -o OGG -", with the tools under
    test, in folder. What it leaves is what tag.exe --fromfile then decides on: the MP3 made
    read-only (with its hidden note), the result waiting beside OGG, and the records of the
    conversion in the folder's hidden quorvane.state. Returns the two exit statuses."""
    ogg = ogg or mp3[:mp3.rfind('.')] + '.ogg'
    decoder = subprocess.Popen([wine, lame, '--quiet', '--decode', mp3, '-'], cwd=folder, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    encoder = subprocess.Popen([wine, oggenc, '--quiet', '-q0', '-o', ogg, '-'], cwd=folder, env=env,
                               stdin=decoder.stdout, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    decoder.stdout.close()
    return decoder.wait(timeout=HANG_LIMIT), encoder.wait(timeout=HANG_LIMIT)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def windows_path(path):
    """The path as the session's Wine names it (drive Z: is the Unix root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")
