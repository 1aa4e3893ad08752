"""Publishing runs the tests watch: started in a group of their own (as a shell's foreground
job, so that a signal to the group reaches every process of the run) with stderr in a log, and
waited on until what the log holds says a phase has come."""
import subprocess
import time

PATIENCE = 300  # seconds until the awaited phase must have come


def start(argv, env, log):
    with open(log, "w", encoding="utf-8") as err:
        return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=err, env=env, process_group=0)


def wait_until(process, log, ready):
    """ready(stderr so far)'s first value that is not None, or None when the run ends or the
    patience runs out first."""
    deadline = time.monotonic() + PATIENCE
    while process.poll() is None and time.monotonic() < deadline:
        with open(log, encoding="utf-8") as text:
            value = ready(text.read())
        if value is not None:
            return value
        time.sleep(0.01)
    return None


def building_windows(text):
    """True once the Windows build has begun."""
    return True if "publish: building launcher.exe" in text else None


def finish(process, log, patience=PATIENCE):
    """(exit status, stderr lines) once the run ends."""
    status = process.wait(timeout=patience)
    with open(log, encoding="utf-8") as text:
        return status, text.read().splitlines()
