#!/usr/bin/env python3
"""Static checks of the universal macOS plugin bundle, as far as Linux can go.

Usage: check_bundle.py BUNDLE VERSION STUB.tbd... (the stubs it was linked against)

Reads the Mach-O files itself (fat header, load commands, symbol table, export
trie, code signature) rather than trusting one tool's printout. Prints what it
found and exits non-zero with every failure listed.
"""
import hashlib
import plistlib
import re
import struct
import sys
from pathlib import Path

EXPECTED_SLICES = {"x86_64": (10, 15), "arm64": (11, 0)}  # arch -> minimum macOS
EXPECTED_EXPORTS = {"_plugMain", "_SetLogCallback"}
SYSTEM_LIBRARIES = {
    "/usr/lib/libSystem.B.dylib",
    "/System/Library/Frameworks/OpenGL.framework/Versions/A/OpenGL",
}
CPU_NAMES = {0x01000007: "x86_64", 0x0100000C: "arm64"}
FILE_TYPES = {1: "OBJECT", 2: "EXECUTE", 6: "DYLIB", 8: "BUNDLE"}

MH_MAGIC_64 = 0xFEEDFACF
FAT_MAGIC = 0xCAFEBABE
MH_BUNDLE = 8
MH_TWOLEVEL = 0x80
MH_WEAK_DEFINES = 0x8000
MH_BINDS_TO_WEAK = 0x10000

LC_SEGMENT_64 = 0x19
LC_SYMTAB = 0x2
LC_ID_DYLIB = 0xD
LC_CODE_SIGNATURE = 0x1D
LC_VERSION_MIN_MACOSX = 0x24
LC_BUILD_VERSION = 0x32
LC_RPATH = 0x8000001C
LC_DYLD_INFO_ONLY = 0x80000022
LC_DYLD_EXPORTS_TRIE = 0x80000033
DYLIB_LOADS = {0xC: "load", 0x80000018: "weak", 0x8000001F: "reexport", 0x20: "lazy", 0x80000023: "upward"}
PLATFORM_MACOS = 1

N_STAB, N_PEXT, N_TYPE, N_EXT = 0xE0, 0x10, 0x0E, 0x01
N_UNDF, N_SECT = 0x0, 0xE
N_WEAK_DEF = 0x80

CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CSSLOT_CODEDIRECTORY = 0
CS_ADHOC = 0x2
CS_HASHTYPE = {1: ("sha1", 20), 2: ("sha256", 32)}


class Failures(list):
    def check(self, ok, text):
        if not ok:
            self.append(text)
        return ok


def version_text(v):
    return f"{v >> 16}.{(v >> 8) & 0xFF}" + (f".{v & 0xFF}" if v & 0xFF else "")


def uleb(data, pos):
    result = shift = 0
    while True:
        b = data[pos]
        pos += 1
        result |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            return result, pos


def export_trie(data):
    """Names and flags of everything the trie exports (what dlsym sees)."""
    out, todo, seen = {}, [(0, "")], set()
    while todo:
        node, prefix = todo.pop()
        if node in seen or node >= len(data):
            raise ValueError("malformed export trie")
        seen.add(node)
        size, pos = uleb(data, node)
        if size:
            flags, _ = uleb(data, pos)
            out[prefix] = flags
        pos += size
        count = data[pos]
        pos += 1
        for _ in range(count):
            end = data.index(b"\0", pos)
            edge = data[pos:end].decode()
            child, pos = uleb(data, end + 1)
            todo.append((child, prefix + edge))
    return out


def tbd_symbols(path, arch):
    """Every symbol each library in a text stub offers for this architecture,
    its re-exported libraries' symbols included (libSystem is mostly those)."""
    text = Path(path).read_text()
    own, reexports = {}, {}
    for doc in re.split(r"^--- ", text, flags=re.M):
        install = re.search(r"^install-name:\s*'?([^'\n]+)'?", doc, flags=re.M)
        if not install:
            continue
        name = install.group(1).strip()
        found, libs = set(), set()
        for block in re.split(r"^\s*- targets:", doc, flags=re.M)[1:]:
            if f"{arch}-macos" not in re.findall(r"[\w.-]+", block[: block.index("]")]):
                continue
            for key, lst in re.findall(r"(symbols|weak-symbols|thread-local-symbols|libraries):\s*\[([^\]]*)\]", block):
                items = {s.strip().strip("'\"") for s in lst.split(",") if s.strip()}
                (libs if key == "libraries" else found).update(items)
        own[name], reexports[name] = found, libs

    def offered(lib, seen):
        seen.add(lib)
        out = set(own.get(lib, ()))
        for sub in reexports.get(lib, ()):
            if sub not in seen:
                out |= offered(sub, seen)
        return out

    return {lib: offered(lib, set()) for lib in own}


def check_signature(blob_data, slice_data, dataoff, text_seg, f, arch):
    magic, length, count = struct.unpack_from(">III", blob_data, 0)
    if not f.check(magic == CSMAGIC_EMBEDDED_SIGNATURE, f"{arch}: code signature is not a SuperBlob ({magic:#x})"):
        return None
    f.check(length <= len(blob_data), f"{arch}: SuperBlob longer than its load command says")
    slots = dict(struct.unpack_from(">II", blob_data, 12 + 8 * i) for i in range(count))
    if not f.check(CSSLOT_CODEDIRECTORY in slots, f"{arch}: the signature has no CodeDirectory"):
        return None
    cd = blob_data[slots[CSSLOT_CODEDIRECTORY]:]
    (cmagic, clen, version, flags, hash_off, ident_off, n_special, n_code, code_limit,
     hash_size, hash_type, _platform, page_log2) = struct.unpack_from(">IIIIIIIIIBBBB", cd, 0)
    if not f.check(cmagic == CSMAGIC_CODEDIRECTORY, f"{arch}: CodeDirectory magic {cmagic:#x}"):
        return None
    cd = cd[:clen]
    ident = cd[ident_off:cd.index(b"\0", ident_off)].decode()
    f.check(flags & CS_ADHOC, f"{arch}: the signature is not ad hoc (flags {flags:#x})")
    f.check(code_limit == dataoff, f"{arch}: code limit {code_limit} is not where the signature starts ({dataoff})")
    algo, size = CS_HASHTYPE.get(hash_type, (None, 0))
    if not f.check(algo and size == hash_size, f"{arch}: unknown hash type {hash_type}/{hash_size}"):
        return None
    page = 1 << page_log2 if page_log2 else code_limit
    f.check(n_code == -(-code_limit // page), f"{arch}: {n_code} page hashes for {code_limit} bytes")
    bad = 0
    for i in range(n_code):
        chunk = slice_data[i * page:min((i + 1) * page, code_limit)]
        stored = cd[hash_off + i * hash_size:hash_off + (i + 1) * hash_size]
        bad += hashlib.new(algo, chunk).digest() != stored
    f.check(bad == 0, f"{arch}: {bad} of {n_code} page hashes do not match the file")
    for slot in range(1, n_special + 1):
        stored = cd[hash_off - slot * hash_size:hash_off - (slot - 1) * hash_size]
        if slot in slots and slot != CSSLOT_CODEDIRECTORY:
            blob = blob_data[slots[slot]:]
            blen = struct.unpack_from(">I", blob, 4)[0]
            f.check(hashlib.new(algo, blob[:blen]).digest() == stored, f"{arch}: special slot {slot} hash is wrong")
    if version >= 0x20400 and text_seg:
        exec_base, exec_limit = struct.unpack_from(">QQ", cd, 64)
        f.check((exec_base, exec_limit) == text_seg, f"{arch}: executable segment {exec_base}+{exec_limit} "
                f"is not __TEXT {text_seg[0]}+{text_seg[1]}")
    return f"ad hoc, {algo}, {n_code} pages of {page} bytes, all match, identifier {ident!r}"


def check_slice(arch, data, stubs, f):
    magic, cputype, _sub, filetype, ncmds, _size, flags, _res = struct.unpack_from("<IiiIIIII", data, 0)
    if not f.check(magic == MH_MAGIC_64, f"{arch}: not a 64-bit Mach-O ({magic:#x})"):
        return {}
    info = {"file type": FILE_TYPES.get(filetype, hex(filetype))}
    f.check(filetype == MH_BUNDLE, f"{arch}: file type {info['file type']}, want BUNDLE")
    f.check(flags & MH_TWOLEVEL, f"{arch}: not linked with two-level names")
    f.check(not flags & (MH_WEAK_DEFINES | MH_BINDS_TO_WEAK), f"{arch}: weak definitions or weak binds ({flags:#x})")

    dylibs, minos, sig, symtab, trie, text_seg = [], None, None, None, None, None
    pos = 32
    for _ in range(ncmds):
        cmd, cmdsize = struct.unpack_from("<II", data, pos)
        if cmd == LC_SEGMENT_64:
            seg = data[pos + 8:pos + 24].rstrip(b"\0").decode()
            fileoff, filesize = struct.unpack_from("<QQ", data, pos + 40)
            if seg == "__TEXT":
                text_seg = (fileoff, filesize)
        elif cmd in DYLIB_LOADS:
            off = struct.unpack_from("<I", data, pos + 8)[0]
            name = data[pos + off:pos + cmdsize].split(b"\0")[0].decode()
            dylibs.append(name)
            f.check(cmd == 0xC, f"{arch}: {name} is a {DYLIB_LOADS[cmd]} dependency")
        elif cmd == LC_BUILD_VERSION:
            platform, mv, sdk = struct.unpack_from("<III", data, pos + 8)
            f.check(platform == PLATFORM_MACOS, f"{arch}: build version platform {platform}, want macOS")
            minos = mv
            info["build version"] = f"macOS, minos {version_text(mv)}, sdk {version_text(sdk)}"
        elif cmd == LC_VERSION_MIN_MACOSX:
            mv, sdk = struct.unpack_from("<II", data, pos + 8)
            minos = mv
            info["build version"] = f"LC_VERSION_MIN_MACOSX {version_text(mv)}, sdk {version_text(sdk)}"
        elif cmd == LC_CODE_SIGNATURE:
            sig = struct.unpack_from("<II", data, pos + 8)
        elif cmd == LC_SYMTAB:
            symtab = struct.unpack_from("<IIII", data, pos + 8)
        elif cmd == LC_DYLD_INFO_ONLY:
            trie = struct.unpack_from("<II", data, pos + 40)
        elif cmd == LC_DYLD_EXPORTS_TRIE:
            trie = struct.unpack_from("<II", data, pos + 8)
        elif cmd in (LC_ID_DYLIB, LC_RPATH):
            f.append(f"{arch}: load command {cmd:#x} has no place in a plugin bundle")
        pos += cmdsize

    want = EXPECTED_SLICES[arch]
    f.check(minos is not None, f"{arch}: no LC_BUILD_VERSION or LC_VERSION_MIN_MACOSX")
    if minos is not None:
        f.check((minos >> 16, (minos >> 8) & 0xFF) == want,
                f"{arch}: minimum macOS {version_text(minos)}, want {want[0]}.{want[1]}")
        info["minos"] = version_text(minos)
    info["libraries"] = dylibs
    for d in dylibs:
        f.check(d in SYSTEM_LIBRARIES, f"{arch}: links {d}, which is not libSystem or the OpenGL framework")

    # Symbols: what is defined outside, and where each undefined one comes from.
    exported, undefined = set(), {}
    if f.check(symtab, f"{arch}: no symbol table"):
        symoff, nsyms, stroff, _strsize = symtab
        for i in range(nsyms):
            strx, ntype, _sect, desc, _value = struct.unpack_from("<IBBHQ", data, symoff + 16 * i)
            if ntype & N_STAB or not ntype & N_EXT:
                continue
            name = data[stroff + strx:data.index(b"\0", stroff + strx)].decode()
            if ntype & N_TYPE == N_UNDF:
                undefined[name] = desc >> 8
            elif not ntype & N_PEXT:
                exported.add(name)
                f.check(not desc & N_WEAK_DEF, f"{arch}: {name} is a weak definition")
    info["exports"] = sorted(exported)
    f.check(exported == EXPECTED_EXPORTS, f"{arch}: symbol table exports {sorted(exported)}")
    if f.check(trie and trie[1], f"{arch}: no export trie"):
        names = export_trie(data[trie[0]:trie[0] + trie[1]])
        f.check(set(names) == EXPECTED_EXPORTS, f"{arch}: export trie holds {sorted(names)}")
        f.check(all(flags == 0 for flags in names.values()), f"{arch}: exports with flags {names}")

    by_library = {}
    for name, ordinal in sorted(undefined.items()):
        if not 1 <= ordinal <= len(dylibs):
            f.append(f"{arch}: {name} has library ordinal {ordinal} (flat or dynamic lookup)")
            continue
        lib = dylibs[ordinal - 1]
        by_library.setdefault(lib, []).append(name)
        offered = stubs.get(lib)
        if offered is None:
            f.append(f"{arch}: no stub to check {lib} against")
        else:
            f.check(name in offered, f"{arch}: {name} is not in {lib}")
    info["undefined"] = {lib: len(names) for lib, names in by_library.items()}
    info["from OpenGL"] = by_library.get("/System/Library/Frameworks/OpenGL.framework/Versions/A/OpenGL", [])

    if sig:
        dataoff, datasize = sig
        info["signature"] = check_signature(data[dataoff:dataoff + datasize], data, dataoff, text_seg, f, arch)
    else:
        info["signature"] = None
        f.check(arch != "arm64", "arm64: no code signature (Apple silicon loads only signed code)")
    return info


def check_bundle(bundle, version, stub_paths, say=print):
    """All checks of one bundle; returns the failures (empty when it passes)."""
    bundle = Path(bundle)
    f = Failures()
    plist_path = bundle / "Contents" / "Info.plist"
    info = {}
    if f.check(plist_path.is_file(), f"no {plist_path}"):
        try:
            with open(plist_path, "rb") as fh:
                info = plistlib.load(fh)
        except Exception as e:  # any parse failure is the finding
            f.append(f"Info.plist does not parse: {e}")
    exe_name = info.get("CFBundleExecutable", "")
    f.check(info.get("CFBundlePackageType") == "BNDL", f"CFBundlePackageType {info.get('CFBundlePackageType')!r}")
    f.check(re.fullmatch(r"[A-Za-z0-9.-]+", info.get("CFBundleIdentifier", "")), "CFBundleIdentifier missing or bad")
    for key in ("CFBundleShortVersionString", "CFBundleVersion"):
        f.check(info.get(key) == version, f"{key} {info.get(key)!r}, the plugin's version is {version}")
    by_arch = info.get("LSMinimumSystemVersionByArchitecture", {})
    for arch, (major, minor) in EXPECTED_SLICES.items():
        f.check(by_arch.get(arch) == f"{major}.{minor}", f"plist minimum for {arch}: {by_arch.get(arch)!r}")
    lowest = min(EXPECTED_SLICES.values())
    f.check(info.get("LSMinimumSystemVersion") == f"{lowest[0]}.{lowest[1]}",
            f"LSMinimumSystemVersion {info.get('LSMinimumSystemVersion')!r}")
    exe = bundle / "Contents" / "MacOS" / exe_name
    say(f"Info.plist: {plist_path} parses; executable {exe_name!r}, identifier "
          f"{info.get('CFBundleIdentifier')!r}, version {info.get('CFBundleShortVersionString')!r}, "
          f"minimum {info.get('LSMinimumSystemVersion')!r} {by_arch}")
    if not f.check(exe_name and exe.is_file(), f"the plist names {exe_name!r}, which is not in Contents/MacOS"):
        return f

    data = exe.read_bytes()
    stubs_by_arch = {arch: {} for arch in EXPECTED_SLICES}
    for p in stub_paths:
        for arch in EXPECTED_SLICES:
            stubs_by_arch[arch].update(tbd_symbols(p, arch))
    magic, nfat = struct.unpack_from(">II", data, 0)
    if not f.check(magic == FAT_MAGIC, f"{exe} is not a universal (fat) file ({magic:#x})"):
        return f
    slices = {}
    for i in range(nfat):
        cputype, _sub, offset, size, align = struct.unpack_from(">iiIII", data, 8 + 20 * i)
        arch = CPU_NAMES.get(cputype, hex(cputype))
        f.check(offset % (1 << align) == 0 and offset + size <= len(data), f"{arch}: slice out of place")
        slices[arch] = data[offset:offset + size]
    say(f"slices: {sorted(slices)}")
    f.check(set(slices) == set(EXPECTED_SLICES), f"slices {sorted(slices)}, want {sorted(EXPECTED_SLICES)}")
    for arch in sorted(set(slices) & set(EXPECTED_SLICES)):
        s = check_slice(arch, slices[arch], stubs_by_arch[arch], f)
        say(f"{arch}: {len(slices[arch])} bytes, file type {s.get('file type')}, {s.get('build version')}")
        say(f"  exports: {' '.join(s.get('exports', []))}")
        say(f"  libraries: {' '.join(s.get('libraries', []))}")
        say(f"  undefined symbols, each found in its library's stub: {s.get('undefined')}")
        say(f"  from OpenGL: {' '.join(s.get('from OpenGL', []))}")
        say(f"  code signature: {s.get('signature') or 'none'}")
    return f


def report(f):
    if f:
        print(f"FAIL: {len(f)} problem(s) with the macOS bundle:", file=sys.stderr)
        for line in f:
            print(f"  - {line}", file=sys.stderr)
        return 1
    print("macOS bundle: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(report(check_bundle(sys.argv[1], sys.argv[2], sys.argv[3:])))
