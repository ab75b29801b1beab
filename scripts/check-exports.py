#!/usr/bin/env python3
"""Checks that no shared library exports the code of a static shared-code
library it links: each such library's copy stays its own (the build links
them with --exclude-libs).

Reads the manifest the build writes (hs_static_exports.txt): one line per
shared library, its file and the static archives it links (not whole).
A symbol an archive defines strongly (code or data, not a weak inline or
template copy) must not be among the library's dynamic symbols.

Usage: check-exports.py MANIFEST   (exit status 1 and one line per leak)
"""
import functools
import os
import subprocess
import sys

STRONG = set('TDBRG')   # text, data, bss, read-only, small data


def defined(args):
    out = subprocess.run(['nm', '--defined-only', '-P'] + list(args), check=True, capture_output=True,
                         text=True).stdout
    symbols = {}
    for line in out.splitlines():
        fields = line.split()
        # "name type value size"; archive member headers end in ":".
        if len(fields) >= 2 and not fields[0].endswith(':') and len(fields[1]) == 1:
            symbols[fields[0]] = fields[1]
    return symbols


# Most archives are linked by dozens of shared libraries: read each once.
@functools.lru_cache(maxsize=None)
def archive_strong_symbols(archive):
    return frozenset(name for name, kind in defined([archive]).items() if kind in STRONG)


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    leaks = []
    checked = 0
    with open(argv[1], encoding='utf-8') as manifest:
        for line in manifest:
            fields = line.split()
            if len(fields) < 2 or not os.path.exists(fields[0]):
                continue
            library, archives = fields[0], fields[1:]
            exported = defined(['-D', library])
            for archive in archives:
                if not os.path.exists(archive):
                    continue
                checked += 1
                for name in archive_strong_symbols(archive):
                    if name in exported:
                        leaks.append(f'{os.path.basename(library)} exports {name} of '
                                     f'{os.path.basename(archive)}')
    for leak in sorted(leaks):
        print(leak)
    if leaks:
        print(f'{len(leaks)} symbol(s) of static libraries exported', file=sys.stderr)
        return 1
    if checked == 0:
        print('no library of the manifest is built', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
