"""Runs one Windows program to its end under the test session's Wine (tests/wine/wine.sh).

Standard input is empty unless a test feeds one, so a program under test never reads the
terminal or CI's own input. Output is captured unless the caller says otherwise. A run that has
not ended after HANG_LIMIT seconds is killed and fails the test (subprocess.TimeoutExpired).
"""
import subprocess

# The slowest single run in the tests takes a few seconds; Wine's start on a busy machine adds
# seconds more at most.
HANG_LIMIT = 120


def run(command, cwd, input_bytes=None, preexec=None, env=None, check=False, capture=True):
    """subprocess.run for a Windows program started through the Wine wrapper (command[0])."""
    kwargs = dict(cwd=cwd, input=input_bytes, preexec_fn=preexec, env=env, check=check,
                  capture_output=capture, timeout=HANG_LIMIT)
    if input_bytes is None:
        kwargs['stdin'] = subprocess.DEVNULL
    return subprocess.run(command, **kwargs)
