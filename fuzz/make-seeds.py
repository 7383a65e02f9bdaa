#!/usr/bin/env python3
"""Writes the seed inputs that play the call orders real hosts use, in the
byte languages of PlugMainFuzzer.cpp (fuzz/corpus/host-*) and NoGLFuzzer.cpp
(fuzz/corpus-nogl/*). Run from anywhere; rewrites only the files it names."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# --- GL target: one opcode byte (value % 12), then its operands.
NULL_ID = 8          # pick(): 8..11 is no instance
LIVE = [12, 13]      # pick(): live[k % count], so 12 is the first, 13 the second of two
WIDE = {64: 0, 97: 1, 128: 2, 480: 3, 512: 4, 33: 5, 40: 6, 250: 7}   # instanceSize() widths
LOW = {0: 0, 1: 1, 2: 2, 3: 3, 5: 4, 8: 5, 16: 6}                      # height() choices
VALUE = {0.0: 3, 1.0: 4, 0.5: 6, 2.0: 7, 3.0: 8}                       # Reader::value() table


def instantiate(w, h):
    return [0, 0, 0, WIDE[w], LOW[h]]


def deinstantiate(k=0):
    return [1, k]


def set_param(index, value, who):
    return [2, index, VALUE[value], who]


def frame(who, input_index=0, case=0):
    # mode 1: one input; viewport at 0,0 of 40 x 16 (size16 indices 8 and 5); a host-state case
    return [4, who, 1, input_index, 0, 0, 8, 5, case]


def time_seconds(frame_no, who):
    return [6, frame_no % 96, who]  # k / 30 s


def time_ms(frame_no, who):
    return [6, 96 + frame_no % 64, who]  # (k - 96) * 1000 / 60 ms


def beat(who):
    return [7, VALUE[2.0], VALUE[0.5], who]


def resize(w, h, who):
    return [8, 0, 0, WIDE[w], LOW[h], who]


def metadata(code, index=0, element=0):
    return [9, NULL_ID, code, index, element]


def initialise():
    return [11, 0]


def host_metadata():
    # What hosts ask before instantiating: info, short name, caps, the parameter table.
    out = metadata(0) + metadata(13) + metadata(33) + metadata(10, 10) + metadata(10, 11) + metadata(10, 5)
    out += metadata(4)
    for p in range(3):
        out += metadata(5, p) + metadata(15, p) + metadata(6, p) + metadata(41, p) + metadata(50, p, 1)
    out += metadata(31, 0) + metadata(35, 0, 1) + metadata(36, 0, 1)
    return out


GL_SEEDS = {
    # Resolume-like: initialise, metadata, instantiate, parameters, frames with
    # the time in milliseconds and beat info, then deinstantiate.
    "host-ms-clock": initialise() + host_metadata() + instantiate(480, 16) + set_param(1, 0.5, LIVE[0])
    + sum((time_ms(f, LIVE[0]) + beat(LIVE[0]) + frame(LIVE[0]) for f in range(3)), []) + deinstantiate(),
    # A host in seconds that instantiates first and initialises afterwards.
    "host-init-after-instantiate": instantiate(512, 8) + initialise() + time_seconds(1, LIVE[0]) + frame(LIVE[0])
    + time_seconds(2, LIVE[0]) + frame(LIVE[0]),
    # A host that never sends the time.
    "host-no-time": instantiate(128, 3) + frame(LIVE[0]) + frame(LIVE[0]) + frame(LIVE[0]),
    # A thumbnail: resize to the thumbnail, one frame, resize back.
    "host-thumbnail": instantiate(480, 16) + frame(LIVE[0]) + resize(128, 3, LIVE[0]) + frame(LIVE[0])
    + resize(480, 16, LIVE[0]) + frame(LIVE[0]),
    # Two outputs, one instance each, drawn in turn; the first goes first.
    "host-two-outputs": instantiate(480, 16) + instantiate(250, 8) + time_seconds(1, LIVE[0]) + frame(LIVE[0])
    + time_seconds(1, LIVE[1]) + frame(LIVE[1]) + deinstantiate(0) + frame(LIVE[0]),
    # A sloppy host: its GL state bent (host-state cases 1..3) around each frame.
    "host-bent-state": instantiate(512, 16) + frame(LIVE[0], 1, 1) + frame(LIVE[0], 3, 2) + frame(LIVE[0], 4, 3),
}

# --- GL-free target: one opcode byte (value % 8), then its operands.


def call(code, uint=None, struct=None, who=0):
    # opcode 0; code byte; mode 0 = integer (byte < 200: next byte % 40), 2 = a 64-byte struct
    if struct is None:
        return [0, code, 0, 0, uint or 0, who]
    return [0, code, 2] + (struct + [0] * 64)[:64] + [who]


def range_request(p):
    return [p, 0, 0, 0]


NOGL_SEEDS = {
    # The metadata sweep hosts make before instantiating (ids null).
    "host-metadata": sum((call(c) for c in (0, 34, 13, 33)), []) + call(10, 10) + call(10, 11) + call(10, 5)
    + call(4) + sum((call(5, p) + call(15, p) + call(6, p) for p in range(4)), []) + call(31, 0),
    # The structs of that sweep: ranges, option labels and values.
    "host-metadata-structs": sum((call(41, struct=range_request(p)) for p in range(1)), [])
    + call(35, struct=[0, 0, 0, 0, 1, 0, 0, 0]) + call(36, struct=[0, 0, 0, 0, 1, 0, 0, 0]),
    # The misbehaving host: a parameter index where FF_GET_PARAM_GROUP wants a pointer.
    "host-param-group-index": sum((call(50, p) for p in range(5)), []),
    # An effect object's instance side: made, parameters set and shown, time, beat, host info.
    "object-life": [3, 0] + [3, 2, 0, 0, 4, 6] + [3, 4, 0, 0, 4] + [3, 5, 0, 0, 0, 1] + [3, 7, 0, 0, 0, 4, 6]
    + [3, 8, 0, 0, 0, 5] + list(b"Arena") + [3] + list(b"1.0") + [1] + [3, 1, 0, 0, 0],
    # Host clocks: seconds at 60 fps, milliseconds at 60 fps.
    "clock-seconds": [5, 0, 0, 11] + [50] * 12,
    "clock-ms": [5, 1, 0, 11] + [50] * 12,
}


def write(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes(b % 256 for b in data))


write(os.path.join(HERE, "corpus"), GL_SEEDS)
write(os.path.join(HERE, "corpus-nogl"), NOGL_SEEDS)

# orv_render -p settings for the GL-free target: opcode 6, then any byte >= 200
# (free text), then its length and the text itself.
for name, text in {"setting-ramp": "Drift=0..1", "setting-keys": "Refract=0@0,2@1.5s,1@100%",
                   "setting-frames": "Drift=0@0f,1@12f", "setting-label": "Motion_Mode=Motion"}.items():
    with open(os.path.join(HERE, "corpus-nogl", name), "wb") as f:
        f.write(bytes([6, 250, len(text)]) + text.encode())

# orv_live presets for the GL-free target: opcode 7, a mode byte (8: the text
# as it is, on the plugin's own table; 4: after a byte order mark), then its
# length and the text. The plugin's defaults as orv_live saves them, in two
# halves (a length byte holds at most 255), and a hand-edited one.
SAVED_PRESET = """Style=Fluted V
Size=0.05
Refract=1
Magnify=0.35
Edges=0.6
Frost=0.15
Chroma=0.3
Tint=0.12
Drift=0
Volume_3D=0
Mix=1
Motion_Mode=No Motion
Motion=1
Motion_Sens=0.6
Motion_Decay=0.92
Studio_3D=0
Debris=0.35
Collide=1
Ground=1
Material=None
Edge_Smooth=0.8
Inertia=1
Scope=Full Frame
Mask_Source=Alpha (OrvAlpha)
Luma_Key=0.12
Render_Scale=Auto
"""
lines = SAVED_PRESET.splitlines(keepends=True)
PRESETS = {
    "preset-saved-1": (8, "".join(lines[:13])),
    "preset-saved-2": (8, "".join(lines[13:])),
    "preset-edited": (12, "# my look\r\nStyle=Blocks\r\n  Tint = 0.4\r\nvolume 3d=0.5\r\nDrift=0..1\r\nDrfit=1\r\n"),
}
for name, (mode, text) in PRESETS.items():
    data = text.encode()
    assert len(data) <= 255, name
    with open(os.path.join(HERE, "corpus-nogl", name), "wb") as f:
        f.write(bytes([7, mode, len(data)]) + data)
