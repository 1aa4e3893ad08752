"""The two programs a medium ships: built with the address, stripped, signed, and checked.

launcher.exe is cross-built here (mingw-w64); launcher and its accessibility module in a
Debian 11 system (scripts/lib/linux-build.sh), so that they need nothing newer than glibc 2.28.
Each build's log stays in the build folder; a failure names its first error and the log.
"""
import os
import pwd
import re
import shutil
import sys

from inputs import openssl_reason
from runner import Fault, one_line, output, run, shown

MODULE = "liblauncher-atk.so"
# The Linux program is launcher.bin, and packed (LZ4) launcher.lz4; `launcher` is its starter
# (app/start.c), which unpacks the packed one into memory and executes it, or else reads
# launcher.bin in one piece and executes that.
PROGRAM = "launcher.bin"
PACKED = "launcher.lz4"
STARTER = "launcher"
OLDEST_GLIBC = (2, 28)
# What the module may need: ATK, its bridge, GLib and the C and C++ run-time libraries, which
# systems with a screen reader have.
MODULE_NEEDS = {"libatk-1.0.so.0", "libatk-bridge-2.0.so.0", "libglib-2.0.so.0",
                "libgobject-2.0.so.0", "libstdc++.so.6", "libgcc_s.so.1", "libm.so.6",
                "libc.so.6"}
# What the program may need: Xlib and the C library (libm; libpthread and libdl apart from libc
# before glibc 2.34; the dynamic loader, for the C++ run-time's thread-local storage). Xrender
# and the C++ run-time are linked in (cmake/libraries.cmake); libpng is loaded at the first
# picture, where the system has it.
LAUNCHER_NEEDS = {"libX11.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "libc.so.6",
                  "ld-linux-x86-64.so.2"}
# The header flags and checksum of launcher.exe (as cmake/windows.cmake sets them), through
# Debian's pefile, which the system's Python has.
PE_FLAGS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                         "cmake", "pe-flags.py"))
PEFILE_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def first_error(log):
    """The line of a build log that says what went wrong: the first error, else the last line."""
    try:
        with open(log, encoding="utf-8", errors="replace") as text:
            lines = text.read().splitlines()
    except OSError:
        return ""
    # The compiler's or cmake's own words before ninja's FAILED line, apt's "E:" lines.
    for pattern in (r"\berror:|CMake Error|^E: |No space left|\bfatal\b", r"FAILED|cannot|failed"):
        for line in lines:
            if re.search(pattern, line):
                return one_line(line)
    return one_line("\n".join(lines[-3:]))


def build_windows(root, build, inputs, say):
    """Configures and builds launcher.exe in `build`/windows, with the window's title from the
    built description in its version resource; returns its path and the title."""
    folder = os.path.join(build, "windows")
    os.makedirs(build, exist_ok=True)
    log = os.path.join(build, "windows.log")
    open(log, "w").close()
    say("building launcher.exe")

    def step(*argv):
        if run(list(argv), log=log).returncode != 0:
            raise Fault(f"the build of launcher.exe failed: {first_error(log)} (log: {log})")

    step("cmake", "-S", root, "--preset", "windows", "-B", folder,
         f"-DCONFERENCE_URL={inputs.url}", f"-DLAUNCHER_PUBLISHER={inputs.publisher}")
    step("cmake", "--build", folder, "--target", "TFORM1.bin")
    caption = title(folder)
    step("cmake", folder, f"-DLAUNCHER_TITLE={caption}")
    step("cmake", "--build", folder, "--target", "launcher")
    return os.path.join(folder, "launcher.exe"), caption


def title(folder):
    """The window's caption as the built description holds it (lfmc --print), decoded."""
    status, text, err = output([os.path.join(folder, "host-tools", "lfmc"), "--print",
                                os.path.join(folder, "TFORM1.bin")])
    found = re.search(r"^  Caption = (.*)$", text, re.M) if status == 0 else None
    caption = pascal_string(found.group(1)) if found else None
    if not caption:
        raise Fault(f"the built description has no window caption ({one_line(err)})")
    if not caption.isprintable():
        raise Fault(f"the window's caption '{shown(caption)}' holds control characters")
    return caption


def pascal_string(text):
    """A description's string value: 'quoted' parts ('' a quote) and #code characters, joined
    with +; None where it is not one."""
    out, i = [], 0
    text = text.strip()
    while i < len(text):
        if text[i] == "'":
            j = i + 1
            while True:
                k = text.find("'", j)
                if k < 0:
                    return None
                if text[k + 1:k + 2] == "'":
                    out.append(text[j:k + 1])
                    j = k + 2
                    continue
                out.append(text[j:k])
                i = k + 1
                break
        elif text[i] == "#":
            digits = re.match(r"#(\d+)", text[i:])
            if not digits:
                return None
            out.append(chr(int(digits.group(1))))
            i += len(digits.group(0))
        elif text[i] in "+ ":
            i += 1
        else:
            return None
    return "".join(out)


def finish_windows(exe, stage, inputs, caption, epoch, work):
    """Strips launcher.exe into the tree, marks it to run from swap again and signs it when a
    certificate is given."""
    target = os.path.join(stage, "launcher.exe")
    status, _, err = output(["x86_64-w64-mingw32-strip", "-o", target, exe])
    if status != 0:
        raise Fault(f"cannot strip launcher.exe: {one_line(err)}")
    # strip clears the run-from-swap flags the build set (and writes its own checksum); the
    # signature, made over the flagged file, keeps them and sets the checksum once more.
    status, _, err = output([PEFILE_PYTHON, PE_FLAGS, target])
    if status != 0:
        raise Fault(f"cannot mark launcher.exe to run from swap: {one_line(err)}")
    if inputs.cert:
        signed = os.path.join(work, "launcher.signed.exe")
        argv = ["osslsigncode", "sign", "-certs", inputs.cert, "-key", inputs.key, "-h", "sha256",
                "-n", caption, "-time", str(epoch), "-in", target, "-out", signed]
        if inputs.pass_file:
            argv[6:6] = ["-readpass", inputs.pass_file]
        status, out, err = output(argv)
        if status != 0:
            raise Fault(f"signing launcher.exe failed: {osslsigncode_reason(out + err)}")
        shutil.move(signed, target)
        status, out, err = output(["osslsigncode", "verify", "-CAfile", inputs.cert, "-in",
                                   target])
        if status != 0:
            raise Fault(f"the signature of launcher.exe does not verify against "
                        f"{shown(inputs.cert)}: {osslsigncode_reason(out + err)}")
    # Executable as the stripped program is (where Wine runs .exe files), signed or not.
    os.chmod(target, 0o755)


def osslsigncode_reason(text):
    """osslsigncode's reason: openssl's where it passes one on, else its first telling line."""
    if ":error:" in text:
        return openssl_reason(text)
    for line in text.splitlines():
        if re.search(r"fail|error|invalid|unable", line, re.I) and line.strip() != "Failed":
            return one_line(line)
    return one_line(text)


def subordinate_ids(path, user, uid):
    """The number of ids `user` (or its uid) has in /etc/subuid or /etc/subgid."""
    count = 0
    try:
        with open(path, encoding="utf-8") as table:
            for line in table:
                fields = line.strip().split(":")
                if len(fields) == 3 and fields[0] in (user, str(uid)) and fields[2].isdigit():
                    count += int(fields[2])
    except OSError:
        pass
    return count


def check_linux_builder():
    """As an ordinary user, the Debian 11 system is made and entered in a user namespace
    (mmdebstrap --mode=unshare): the kernel must allow one, and the user needs subordinate
    ids for the system's own users."""
    if os.geteuid() == 0:
        return
    uid = os.geteuid()
    try:
        user = pwd.getpwuid(uid).pw_name
    except KeyError:
        user = str(uid)
    status, _, err = output(["unshare", "--user", "--map-root-user", "true"])
    if status != 0:
        raise Fault("as an ordinary user, publishing builds in a user namespace, and this system "
                    f"allows none ({one_line(err)}); run it as root, or allow them "
                    "(sysctl kernel.unprivileged_userns_clone=1)")
    for path in ("/etc/subuid", "/etc/subgid"):
        if subordinate_ids(path, user, uid) < 65536:
            raise Fault(f"{path} gives {user} no range of 65536 subordinate ids, which the "
                        "Debian 11 build system needs; as root: usermod --add-subuids "
                        f"100000-165535 --add-subgids 100000-165535 {user} (or run as root)")
    if not shutil.which("newuidmap"):
        raise Fault("newuidmap is missing (the package uidmap; scripts/setup publish)")


def build_linux(root, build, inputs, stage, say):
    """Builds launcher and its module in a Debian 11 system and puts them into the tree."""
    log = os.path.join(build, "linux.log")
    os.makedirs(build, exist_ok=True)
    open(log, "w").close()
    say(f"building launcher and {MODULE} in a Debian 11 system")
    done = run(["bash", os.path.join(root, "scripts", "lib", "linux-build.sh"), root,
                inputs.url, stage, build], log=log)
    if done.returncode != 0:
        raise Fault(f"the build of launcher in Debian 11 failed: {first_error(log)} (log: {log})")


def check_starter(path):
    """The starter needs nothing of the system: a static x86-64 program without an interpreter
    or dynamic section, small enough to come with the first block the kernel reads."""
    status, out, _ = output(["readelf", "-lhW", path])
    if status != 0 or "Advanced Micro Devices X86-64" not in out:
        raise Fault(f"{STARTER}: not an x86-64 program (readelf)")
    if re.search(r"^\s*(INTERP|DYNAMIC)\s", out, re.M):
        raise Fault(f"{STARTER}: needs the dynamic loader; it must be static")
    if os.path.getsize(path) > 4096:
        raise Fault(f"{STARTER}: {os.path.getsize(path)} bytes, above one page")


def check_packed(stage):
    """The packed program is launcher.bin, in the frame the starter unpacks: LZ4's, version 1,
    with the content's size and without a dictionary (else every start falls back)."""
    packed = os.path.join(stage, PACKED)
    try:
        with open(packed, "rb") as data:
            header = data.read(5)
    except OSError as error:
        raise Fault(f"{PACKED}: {error.strerror}") from None
    if len(header) < 5 or header[:4] != b"\x04\x22\x4d\x18" or header[4] >> 6 != 1 \
            or not header[4] & 0x08 or header[4] & 0x01:
        raise Fault(f"{PACKED}: not an LZ4 frame with its content's size and no dictionary")
    done = run(["lz4", "-dc", packed])
    with open(os.path.join(stage, PROGRAM), "rb") as data:
        if done.returncode != 0 or done.stdout != data.read():
            raise Fault(f"{PACKED}: does not unpack to {PROGRAM}")


def check(stage, inputs, root, placeholder):
    """What the built programs must be: old enough a glibc, only the libraries and DLLs they
    may need, the address and not the placeholder."""
    check_starter(os.path.join(stage, STARTER))
    check_packed(stage)
    for program in (PROGRAM, MODULE):
        status, out, _ = output(["objdump", "-T", os.path.join(stage, program)])
        versions = [tuple(int(n) for n in v.split("."))
                    for v in re.findall(r"GLIBC_([0-9][0-9.]*[0-9])", out)]
        if status != 0 or not versions:
            raise Fault(f"{program}: no glibc version found (objdump -T)")
        if max(versions) > OLDEST_GLIBC:
            raise Fault(f"{program}: needs GLIBC_{'.'.join(map(str, max(versions)))}, "
                        f"above 2.28")
    for program, may_need in ((PROGRAM, LAUNCHER_NEEDS), (MODULE, MODULE_NEEDS)):
        status, out, _ = output(["objdump", "-p", os.path.join(stage, program)])
        needed = re.findall(r"^\s*NEEDED\s+(\S+)", out, re.M)
        if not needed:
            raise Fault(f"{program}: no needed libraries found (objdump -p)")
        for library in needed:
            if library not in may_need:
                raise Fault(f"{program}: needs {library}, which is not among the libraries it "
                            f"may need")
    with open(os.path.join(root, "cmake", "windows-dlls.txt"), encoding="utf-8") as listed:
        allowed = {line.strip().lower() for line in listed if line.strip()
                   and not line.startswith("#")}
    status, out, _ = output(["x86_64-w64-mingw32-objdump", "-p",
                             os.path.join(stage, "launcher.exe")])
    for dll in re.findall(r"^\s*DLL Name:\s*(\S+)", out, re.M):
        if os.path.splitext(dll)[0].lower() not in allowed:
            raise Fault(f"launcher.exe: imports {dll}, which Windows does not ship")
    for program in ("launcher.exe", PROGRAM):
        with open(os.path.join(stage, program), "rb") as data:
            content = data.read()
        if inputs.url.encode() not in content:
            raise Fault(f"{program}: does not hold the address {inputs.url}")
        if placeholder.encode() in content:
            raise Fault(f"{program}: holds the placeholder address")
