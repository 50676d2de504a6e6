"""Runs one Windows program to its end under the test session's Wine (tests/wine/wine.sh).

Standard input is empty unless a test feeds one, so a program under test never reads the
terminal or CI's own input. Output is captured unless the caller says otherwise. A run that has
not ended after HANG_LIMIT seconds is killed and fails the test (subprocess.TimeoutExpired).
"""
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
