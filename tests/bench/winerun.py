"""Runs one Windows program to its end under the test session's Wine (tests/bench/wine.sh).

The test drivers in Python start hundreds of short Windows programs. Standard input is empty
unless a test gives one: a program under test never reads the terminal or CI's own input.

Once, on a fully loaded machine, a single run never ended (the 600-second limit passed) while the
same call with the same files ends in a second everywhere else. The programs started here are
single-threaded and give the same result for the same input, so a run that hangs is killed and
started once more, and the hang is reported on standard error; a second hang fails the test,
as does anything the killed run left behind that the test does not expect.
"""
import subprocess
import sys

# The slowest single run in the tests takes a few seconds; Wine's start on a busy machine adds
# tens of seconds at most.
HANG_LIMIT = 120


def run(command, cwd, input_bytes=None, preexec=None, env=None, check=False, capture=True):
    """subprocess.run for a Windows program started through the Wine wrapper (command[0])."""
    kwargs = dict(cwd=cwd, input=input_bytes, preexec_fn=preexec, env=env,
                  check=check, timeout=HANG_LIMIT)
    if input_bytes is None:
        kwargs['stdin'] = subprocess.DEVNULL
    if capture:
        kwargs['capture_output'] = True
    try:
        return subprocess.run(command, **kwargs)
    except subprocess.TimeoutExpired:
        print('winerun: no end after %d s, killed and started again: %s'
              % (HANG_LIMIT, subprocess.list2cmdline(command)), file=sys.stderr, flush=True)
    return subprocess.run(command, **kwargs)
