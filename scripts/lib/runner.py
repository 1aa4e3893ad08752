"""How scripts/publish runs its steps: faults as one line, tools in their own process group,
and an interruption that ends the running tool, waits for its cleanup and says so."""
import os
import signal
import subprocess


class Fault(Exception):
    """A fault the publisher must mend: its message is one line, or one a fault where several
    of a kind are found at once (the documents missing)."""


class UsageFault(Fault):
    """A fault in the options (exit status 2)."""


class Interrupted(Exception):
    """Ctrl-C, or a TERM or HUP signal."""


def shown(text):
    """Text fit for one line of a message: control characters escaped."""
    return "".join(c if c.isprintable() else repr(c)[1:-1] for c in str(text))


def one_line(text, limit=300):
    """The last meaningful line of a tool's output, shortened."""
    lines = [line.strip() for line in str(text).splitlines() if line.strip()]
    line = lines[-1] if lines else ""
    return shown(line if len(line) <= limit else line[: limit - 1] + "…")


def _raise_interrupted(_signum, _frame):
    raise Interrupted()


def catch_signals():
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, _raise_interrupted)


def run(argv, log=None, env=None, cwd=None, stdout=None):
    """Runs a tool to its end with stdin from /dev/null and its output appended to `log` (or
    captured when no log is given). The tool gets its own process group, so that a Ctrl-C
    reaches it once, from here: on an interruption it gets SIGINT, and its own cleanup (the
    chroot helper's traps) is waited for before Interrupted goes on up."""
    if log is not None:
        out = open(log, "ab")
    else:
        out = subprocess.PIPE
    try:
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=stdout or out,
                                   stderr=out, env=env, cwd=cwd, process_group=0)
    except OSError as error:
        if log is not None:
            out.close()
        raise Fault(f"cannot run {argv[0]}: {error.strerror}") from None
    try:
        try:
            captured, errors = process.communicate()
        except Interrupted:
            _end(process)
            raise
    finally:
        if log is not None:
            out.close()
    return subprocess.CompletedProcess(argv, process.returncode, captured, errors)


def _end(process):
    try:
        os.killpg(process.pid, signal.SIGINT)
    except ProcessLookupError:
        pass
    ours = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
    old = [signal.signal(s, signal.SIG_IGN) for s in ours]
    try:
        process.wait()
    finally:
        for signum, handler in zip(ours, old):
            signal.signal(signum, handler)


def output(argv, **kwargs):
    """A tool's standard output as text; its standard error as the fault where it fails."""
    done = run(argv, **kwargs)
    return done.returncode, (done.stdout or b"").decode(errors="replace"), \
        (done.stderr or b"").decode(errors="replace")
