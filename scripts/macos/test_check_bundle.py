#!/usr/bin/env python3
"""Shows that check_bundle.py catches each fault it is there for: a copy of
the real bundle is broken in one way per case, and the check must fail with
the expected finding (and pass on the untouched copy).

Usage: test_check_bundle.py BUNDLE VERSION STUB.tbd...
"""
import plistlib
import shutil
import struct
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
from check_bundle import check_bundle  # noqa: E402


def fat_entries(data):
    """(cputype, cpusubtype, offset, size, align) of each slice of a fat file."""
    count = struct.unpack_from(">I", data, 4)[0]
    return [struct.unpack_from(">iiIII", data, 8 + 20 * i) for i in range(count)]


def slice_offset(data, cputype):
    return next(e[2] for e in fat_entries(data) if e[0] == cputype)


X86, ARM = 0x01000007, 0x0100000C


def flip_code_byte(data):
    at = slice_offset(data, ARM) + 0x4000 + 123  # inside __TEXT, past the headers
    data[at] ^= 0xFF


def dylib_file_type(data):
    struct.pack_into("<I", data, slice_offset(data, X86) + 12, 6)


def rename_export(data):
    at = data.index(b"_SetLogCallback\0", slice_offset(data, X86))
    data[at:at + 15] = b"_SetLogCallbacX"


def other_library(data):
    at = data.index(b"/usr/lib/libSystem.B.dylib\0", slice_offset(data, ARM))
    data[at:at + 26] = b"/usr/local/lib/libfoo.dyli"


def older_arm_minimum(data):
    base = slice_offset(data, ARM)
    ncmds = struct.unpack_from("<I", data, base + 16)[0]
    pos = base + 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, pos)
        if cmd == 0x32:  # LC_BUILD_VERSION: minos follows the platform
            struct.pack_into("<I", data, pos + 12, 10 << 16 | 15 << 8)
        pos += size


def arm_only(data):
    _cpu, _sub, off, size, _align = next(e for e in fat_entries(data) if e[0] == ARM)
    data[:] = data[off:off + size]


def application_plist(plist):
    plist["CFBundlePackageType"] = "APPL"


def wrong_executable(plist):
    plist["CFBundleExecutable"] = "Orv Brindlecast"


BINARY_CASES = [
    ("a code byte changed after signing", flip_code_byte, "page hashes do not match"),
    ("an x86_64 slice that is a dylib", dylib_file_type, "x86_64: file type DYLIB"),
    ("another name exported", rename_export, "x86_64: symbol table exports"),
    ("a library outside the system", other_library, "which is not libSystem or the OpenGL framework"),
    ("arm64 claiming macOS 10.15", older_arm_minimum, "arm64: minimum macOS 10.15, want 11.0"),
    ("one architecture only", arm_only, "is not a universal (fat) file"),
]
PLIST_CASES = [
    ("an application's package type", application_plist, "CFBundlePackageType 'APPL'"),
    ("an executable name that is not there", wrong_executable, "which is not in Contents/MacOS"),
]


def main():
    bundle, version, stubs = Path(sys.argv[1]), sys.argv[2], sys.argv[3:]
    quiet = lambda *_: None  # noqa: E731
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        def fresh():
            copy = Path(tmp) / "OrvBrindlecast.bundle"
            shutil.rmtree(copy, ignore_errors=True)
            shutil.copytree(bundle, copy)
            return copy

        found = check_bundle(fresh(), version, stubs, quiet)
        print(f"  untouched copy: {'passes' if not found else found}")
        failed += bool(found)
        cases = [(c, True) for c in BINARY_CASES] + [(c, False) for c in PLIST_CASES]
        for (name, breaker, expected), binary in cases:
            copy = fresh()
            if binary:
                exe = copy / "Contents" / "MacOS" / "OrvBrindlecast"
                data = bytearray(exe.read_bytes())
                breaker(data)
                exe.write_bytes(bytes(data))
            else:
                path = copy / "Contents" / "Info.plist"
                plist = plistlib.loads(path.read_bytes())
                breaker(plist)
                path.write_bytes(plistlib.dumps(plist))
            found = check_bundle(copy, version, stubs, quiet)
            caught = any(expected in line for line in found)
            failed += not caught
            print(f"  {name}: {'caught' if caught else 'MISSED'} ({expected!r}"
                  f"{'' if caught else f'; found {found}'})")
    print(f"check_bundle self-test: {len(cases) + 1 - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
