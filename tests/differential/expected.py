#!/usr/bin/env python3
"""The differences the differential run allows, and no others.

usage: expected.py PENDING USAGE

PENDING holds one folder per case whose bytes differ between the program
before the library (old.*) and this one (new.*): case (the arguments, tab
separated), and for each program .out, .err, .status and .file-NAME for each
output file; USAGE holds what the program before printed for -h. From the old results and the arguments this derives what the
program gives now, after its deliberate changes:

  - a WAV or AIFF header on standard output declares an unknown length: its
    size fields hold 0xFFFFFFFF, but AIFF's frame count, which holds 0;
  - -i with the audio on standard output prints the information text on
    standard error instead of standard output;
  - a fatal error other than a failed write (status 251) rewrites the header
    of a WAV, AU or AIFF file output to count the samples the file holds.

Every other difference fails. Prints the first failures on standard error and
their number on standard output.
"""
import os
import struct
import sys

OPTIONS_WITH_VALUE = set('vtflcFRCI')
FLAGS = set('shie')
UNKNOWN = 0xFFFFFFFF
OUTPUT_ERROR_STATUS = 251


def audio_format(name):
    """The format the output name's extension chooses (as the program does)."""
    lower = name.lower()
    for ext, fmt in (('.raw', 'raw'), ('.wav', 'wav'), ('.au', 'au'), ('.aif', 'aiff'), ('.aiff', 'aiff')):
        if len(lower) > len(ext) and lower.endswith(ext):
            return fmt
    return 'raw'


HEADER_SIZE = {'raw': 0, 'wav': 44, 'au': 28, 'aiff': 54}


def parse(args):
    """(show_info, the index of the database name) as the program's scan finds them."""
    show_info = False
    d = 0
    while d < len(args):
        arg = args[d]
        if arg == '--':
            return show_info, d + 1
        if arg == '--help':
            return show_info, 'help'
        if not arg.startswith('-') or arg == '-':
            break
        i = 1
        while i < len(arg):
            c = arg[i]
            if c in OPTIONS_WITH_VALUE:
                if i + 1 == len(arg):
                    d += 1
                break
            if c == 'h' or c not in FLAGS:
                return show_info, None  # usage or an option error: nothing changed there
            show_info = show_info or c == 'i'
            i += 1
        d += 1
    return show_info, d


def put32(data, at, value, big):
    return data[:at] + struct.pack('>I' if big else '<I', value) + data[at + 4:]


def size_field(n, per_sample, fixed):
    value = per_sample * n + fixed
    return value if value <= UNKNOWN else UNKNOWN


def with_sizes(data, fmt, n):
    """The header's size fields for n samples; None: a stream of unknown length."""
    if len(data) < HEADER_SIZE[fmt]:
        return data
    if fmt == 'wav':
        data = put32(data, 4, UNKNOWN if n is None else size_field(n, 2, 36), False)
        return put32(data, 40, UNKNOWN if n is None else size_field(n, 2, 0), False)
    if fmt == 'au':
        return put32(data, 8, UNKNOWN if n is None or n == 0 else size_field(n, 2, 0), True)
    if fmt == 'aiff':
        data = put32(data, 4, UNKNOWN if n is None else size_field(n, 2, 46), True)
        data = put32(data, 22, 0 if n is None else size_field(n, 1, 0), True)
        return put32(data, 42, UNKNOWN if n is None else size_field(n, 2, 8), True)
    return data


def read(folder, name):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        return None
    with open(path, 'rb') as f:
        return f.read()


def explain(folder):
    """None when the new results are the old ones after the allowed changes,
    else what still differs."""
    line = read(folder, 'case').decode('utf-8', 'surrogateescape').rstrip('\n')
    args = line.split('\t') if line else []
    if args and args[0].startswith('<'):
        args = args[1:]
    old = {part: read(folder, 'old.' + part) for part in ('out', 'err', 'status')}
    new = {part: read(folder, 'new.' + part) for part in ('out', 'err', 'status')}
    files = sorted({name[len('old.file-'):] for name in os.listdir(folder) if name.startswith('old.file-')} |
                   {name[len('new.file-'):] for name in os.listdir(folder) if name.startswith('new.file-')})
    expected = dict(old)
    expected_files = {name: read(folder, 'old.file-' + name) for name in files}

    show_info, d = parse(args)
    if d == 'help':
        expected = {'out': USAGE, 'err': b'', 'status': b'0\n'}
        d = None
    output = args[-1] if d is not None and len(args) > d + 2 else None
    if output is not None:
        fmt = audio_format(output)
        if output.startswith('-'):
            if show_info:
                # The text is what the old standard output had before the
                # audio and the new standard error has before the old one.
                err = new['err'] or b''
                old_err = old['err'] or b''
                if err.endswith(old_err) and (old['out'] or b'').startswith(err[:len(err) - len(old_err)]):
                    text = err[:len(err) - len(old_err)]
                    expected['out'] = old['out'][len(text):]
                    expected['err'] = text + old_err
            if fmt in ('wav', 'aiff'):
                expected['out'] = with_sizes(expected['out'], fmt, None)
        else:
            status = int(old['status'])
            data = expected_files.get(output)
            if status not in (0, OUTPUT_ERROR_STATUS) and data is not None and fmt != 'raw':
                header = HEADER_SIZE[fmt]
                if len(data) >= header:
                    expected_files[output] = with_sizes(data, fmt, (len(data) - header) // 2)

    differ = [part for part in ('out', 'err', 'status') if expected[part] != new[part]]
    differ += [name for name in files if expected_files[name] != read(folder, 'new.file-' + name)]
    return None if not differ else 'DIFFERS (%s): quenda %s' % (' '.join(differ), ' '.join(args))


USAGE = b''


def main():
    global USAGE
    pending = sys.argv[1]
    with open(sys.argv[2], 'rb') as f:
        USAGE = f.read()
    failures = 0
    allowed = 0
    for case in sorted(os.listdir(pending), key=int):
        problem = explain(os.path.join(pending, case))
        if problem is None:
            allowed += 1
            continue
        failures += 1
        if failures <= 20:
            print(problem, file=sys.stderr)
    print('differential: %d cases differ only as allowed' % allowed, file=sys.stderr)
    print(failures)


if __name__ == '__main__':
    main()
