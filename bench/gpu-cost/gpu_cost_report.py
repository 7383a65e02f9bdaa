#!/usr/bin/env python3
"""Reads the logs of the GPU-cost benchmark (liborv_gpu_drawlog.so's lines, the driver's KHR_debug
statistics and Intel's INTEL_DEBUG=fs dump, all on one stderr) and prints per-program and per-frame
cost tables against the yardstick's log of the same driver.

usage: gpu_cost_report.py DEVICE YARDSTICK_LOG CASE=LOG[:FIRST_REPORTED_FRAME] ...

Per draw, a program costs its pixels (the viewport: every draw of the plugin is a full-viewport quad)
divided by the SIMD or wave width, times its per-thread figure; a frame is the sum of its draws. The
per-thread figures are those of the program's binary the driver compiled last, at link time or at a
draw (radeonsi and iris both compile variants at draw time)."""
import re
import sys
from collections import defaultdict

INTEL = re.compile(r'(\w+) SIMD(\d+) shader: (\d+) inst, (\d+) loops, (\d+) cycles, (\d+):(\d+) spills:fills, (\d+) sends')
INTEL_NATIVE = re.compile(r'^SIMD(\d+) shader: \d+ instructions\.')
AMD = re.compile(r'Shader Stats: SGPRS: (\d+) VGPRS: (\d+) Code Size: (\d+) LDS: \d+ Scratch: \d+ Max Waves: (\d+) '
                 r'Spilled SGPRs: (\d+) Spilled VGPRs: (\d+).*\((\w+), W(\d+)\)')
AMD_INSTR = re.compile(r'^\s*([a-z][a-z0-9_]*)(\s|$)')
ORV = re.compile(r'^@orv (\w+) ?(.*)$')
MSG = re.compile(r'^[0-9a-f]+ [0-9a-f]+ \d+: (.*)$')
MAX_FRAMES_LISTED = 40


class Log:
    """One process's log: its frames as lists of draws (program, pixels) and each program's binaries."""

    def __init__(self, path):
        self.labels = {}
        self.frames = []
        self.binary = {}           # program -> {stage: {width: stats}} in force now
        draws = []
        collecting = None          # (program, {stage: {width: stats}}) while a link or a draw runs
        pending_samplers = {}      # Intel: SIMD width -> sampler sends seen in the dump
        dump_width = None
        amd_disasm = None
        with open(path, errors='replace') as f:
            for raw in f:
                line = raw.rstrip('\n')
                m = ORV.match(line)
                if not m:
                    # Intel's native-code dump: count the sampler messages of the width being dumped.
                    n = INTEL_NATIVE.match(line)
                    if n:
                        dump_width = int(n.group(1))
                        pending_samplers[dump_width] = 0
                    elif dump_width is not None and 'sampler MsgDesc' in line:
                        pending_samplers[dump_width] += 1
                    else:
                        # radeonsi's AMD_DEBUG=stats dump: the same lines as its debug messages.
                        amd_disasm = self.amd_text(line, collecting, amd_disasm)
                    continue
                kind, rest = m.group(1), m.group(2)
                if kind == 'label':
                    prog, _, name = rest.partition(' ')
                    self.labels[int(prog)] = name
                elif kind in ('link', 'draw'):
                    fields = rest.split()
                    prog = int(fields[0])
                    collecting = (prog, {})
                    if kind == 'draw':
                        draws.append((prog, int(fields[1]) * int(fields[2])))
                elif kind in ('linked', 'drawn'):
                    if collecting and collecting[1]:
                        prog, stages = collecting
                        self.binary.setdefault(prog, {}).update(stages)
                    collecting = None
                elif kind == 'frame':
                    self.frames.append([(p, px, self.snapshot(p)) for p, px in draws])
                    draws = []
                elif kind == 'msg':
                    mm = MSG.match(rest)
                    text = mm.group(1) if mm else rest
                    i = INTEL.search(text)
                    if i and collecting is not None:
                        stage, width = i.group(1), int(i.group(2))
                        collecting[1].setdefault(stage, {})[width] = {
                            'inst': int(i.group(3)), 'cycles': int(i.group(5)), 'spills': int(i.group(6)),
                            'fills': int(i.group(7)), 'sends': int(i.group(8)),
                            'sampler': pending_samplers.pop(width, None) if stage == 'FS' else None}
                        dump_width = None
                    else:
                        amd_disasm = self.amd_text(text, collecting, amd_disasm)

    @staticmethod
    def amd_text(text, collecting, disasm):
        """One line of radeonsi's disassembly-and-stats report; returns the disassembly counts so far."""
        if text == 'Shader Disassembly Begin':
            return [0, 0]
        if text == 'Shader Disassembly End':
            return disasm
        a = AMD.search(text)
        if a:
            if collecting is not None:
                stage, wave = a.group(7), int(a.group(8))
                inst, image = disasm if disasm else (None, None)
                collecting[1].setdefault(stage, {})[wave] = {
                    'sgprs': int(a.group(1)), 'vgprs': int(a.group(2)), 'code': int(a.group(3)),
                    'waves': int(a.group(4)), 'spilled_sgprs': int(a.group(5)),
                    'spilled_vgprs': int(a.group(6)), 'inst': inst, 'image': image}
            return None
        if disasm is not None:
            d = AMD_INSTR.match(text)
            if d and not text.rstrip().endswith(':'):
                disasm[0] += 1
                if d.group(1).startswith('image_'):
                    disasm[1] += 1
        return disasm

    def snapshot(self, prog):
        stages = self.binary.get(prog, {})
        return stages.get('FS') or stages.get('PS') or {}

    def label(self, prog):
        return self.labels.get(prog, 'program %d' % prog)


def intel_width(fs, want):
    """The binary at `want`, else the nearest narrower compiled width, else any."""
    for w in sorted(fs, reverse=True):
        if w <= want:
            return w
    return min(fs) if fs else None


def frame_cost(frame, intel, want=16):
    """Sums of per-pixel-thread figures over the frame's draws."""
    total = defaultdict(float)
    spills = 0
    missing = 0
    for _, pixels, fs in frame:
        if not fs:
            missing += 1
            continue
        if intel:
            w = intel_width(fs, want)
            s = fs[w]
            threads = pixels / w
            total['inst'] += threads * s['inst']
            total['cycles'] += threads * s['cycles']
            total['sends'] += threads * s['sends']
            if s['sampler'] is not None:
                total['sampler'] += threads * s['sampler']
            spills += s['spills'] + s['fills']
        else:
            w = max(fs)
            s = fs[w]
            threads = pixels / w
            if s['inst'] is not None:
                total['inst'] += threads * s['inst']
                total['image'] += threads * s['image']
            total['max_vgprs'] = max(total['max_vgprs'], s['vgprs'])
            total['min_waves'] = min(total.get('min_waves', 1e9), s['waves'])
            spills += s['spilled_sgprs'] + s['spilled_vgprs']
    total['spills'] = spills
    total['missing'] = missing
    total['draws'] = len(frame)
    return total


def ratio(a, b):
    return '%.2f' % (a / b) if b else 'n/a'


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    device, yard_path = sys.argv[1], sys.argv[2]
    cases = []
    for arg in sys.argv[3:]:
        name, _, rest = arg.partition('=')
        path, _, first = rest.partition(':')
        cases.append((name, path, int(first) if first else None))
    yard = Log(yard_path)
    if not yard.frames or not yard.frames[-1] or not yard.frames[-1][0][2]:
        print('%s: the yardstick log has no statistics (%s)' % (device, yard_path))
        return 1
    yframe = yard.frames[-1]
    yfs = yframe[0][2]
    intel = 'cycles' in next(iter(yfs.values()))
    print('## %s (%s)\n' % (device, 'Intel iris' if intel else 'AMD radeonsi'))
    widths = sorted(yfs)
    if intel:
        print('Yardstick per thread: ' + '; '.join(
            'SIMD%d %d inst, %d cycles, %d sends (%s sampler), %d:%d spills:fills' % (
                w, yfs[w]['inst'], yfs[w]['cycles'], yfs[w]['sends'], yfs[w]['sampler'], yfs[w]['spills'],
                yfs[w]['fills']) for w in widths) + '\n')
    else:
        w = max(yfs)
        print('Yardstick per wave: W%d %s inst, %s image, %d VGPRs, %d SGPRs, %d waves, code %d bytes\n' % (
            w, yfs[w]['inst'], yfs[w]['image'], yfs[w]['vgprs'], yfs[w]['sgprs'], yfs[w]['waves'], yfs[w]['code']))

    # Frame costs against the yardstick.
    if intel:
        ys = {w: frame_cost(yframe, True, w) for w in (8, 16, 32)}
        print('| case | frame | draws | instructions issued | sampler messages | sends | cycles SIMD8 | '
              'cycles SIMD16 | cycles SIMD32 | spills+fills |')
        print('|---|---|---|---|---|---|---|---|---|---|')
    else:
        ys = {0: frame_cost(yframe, False)}
        print('| case | frame | draws | instructions issued | texture instructions | max VGPRs | min waves | '
              'spilled regs |')
        print('|---|---|---|---|---|---|---|---|')
    per_case_programs = []
    for name, path, first in cases:
        log = Log(path)
        if not log.frames:
            print('| %s | (no frames in %s) |' % (name, path))
            continue
        listed = range(len(log.frames) - 1, len(log.frames)) if first is None else \
            range(first, min(len(log.frames), first + MAX_FRAMES_LISTED))
        rows = []  # consecutive frames with the same figures share one row
        for fi in listed:
            fr = log.frames[fi]
            if intel:
                c = {w: frame_cost(fr, True, w) for w in (8, 16, 32)}
                y16 = ys[16]
                cells = (c[16]['draws'], ratio(c[16]['inst'], y16['inst']), ratio(c[16]['sampler'], y16['sampler']),
                         ratio(c[16]['sends'], y16['sends']), ratio(c[8]['cycles'], ys[8]['cycles']),
                         ratio(c[16]['cycles'], y16['cycles']), ratio(c[32]['cycles'], ys[32]['cycles']),
                         c[16]['spills'])
            else:
                c = frame_cost(fr, False)
                cells = (c['draws'], ratio(c['inst'], ys[0]['inst']), ratio(c['image'], ys[0]['image']),
                         c['max_vgprs'], c.get('min_waves', 0), c['spills'])
            if rows and rows[-1][2] == cells:
                rows[-1][1] = fi
            else:
                rows.append([fi, fi, cells])
        for a, b, cells in rows:
            frames = '%d' % a if a == b else '%d–%d' % (a, b)
            print('| %s | %s | %s |' % (name, frames, ' | '.join(str(x) for x in cells)))
        per_case_programs.append((name, log, log.frames[-1] if first is None else
                                  max(log.frames[first:], key=lambda fr: frame_cost(fr, intel)['inst'])))
    print('\nFigures are the case\'s frame ÷ the yardstick\'s frame at the same size (Intel at SIMD16, or the '
          'widest width compiled below it; AMD at the compiled wave size).\n')

    # Per program: the steady frame of each case (for a frame range, its costliest frame).
    print('### %s: programs drawn (pixels per draw; the steady frame, or the costliest listed)\n' % device)
    if intel:
        print('| case | program | pixels | SIMD | inst | cycles | sends | sampler | spills:fills |')
        print('|---|---|---|---|---|---|---|---|---|')
    else:
        print('| case | program | pixels | wave | inst | image | VGPRs | SGPRs | waves | spilled S/V | code bytes |')
        print('|---|---|---|---|---|---|---|---|---|---|---|')
    for name, log, fr in per_case_programs:
        seen = {}  # a program drawn more than once at one size is one row with its draw count
        for prog, pixels, fs in fr:
            key = (prog, pixels)
            seen[key] = (seen[key][0] + 1, fs) if key in seen else (1, fs)
        for (prog, pixels), (draws, fs) in seen.items():
            label = log.label(prog) + (' ×%d' % draws if draws > 1 else '')
            if not fs:
                print('| %s | %s | %d | (no statistics) |' % (name, label, pixels))
                continue
            for w in sorted(fs):
                s = fs[w]
                if intel:
                    print('| %s | %s | %d | %d | %d | %d | %d | %s | %d:%d |' % (
                        name, label, pixels, w, s['inst'], s['cycles'], s['sends'], s['sampler'], s['spills'],
                        s['fills']))
                else:
                    print('| %s | %s | %d | W%d | %s | %s | %d | %d | %d | %d/%d | %d |' % (
                        name, label, pixels, w, s['inst'], s['image'], s['vgprs'], s['sgprs'], s['waves'],
                        s['spilled_sgprs'], s['spilled_vgprs'], s['code']))
    print()
    return 0


if __name__ == '__main__':
    sys.exit(main())
