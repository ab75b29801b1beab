#!/usr/bin/env python3
"""Checks that every program and shared object of a build can be loaded:
the dynamic loader makes each GNU_RELRO range read-only with one mprotect
after relocation, from the page its range starts in up to the page its
range ends in, and that call fails ("cannot apply additional memory
protection after relocation") when one of those pages is mapped by no LOAD
segment. Whether a linker leaves such a gap can depend on the sizes of what
is linked, and so on the checkout's path compiled into the programs: the
check reads the program headers of everything built, whatever linked it.

Usage: check-relro.py FOLDER...   (every ELF program or shared object below
the folders, CMake's own probe folders and the tests' scratch folders left
out; exit status 1 and one line per file that would not load)
"""
import os
import struct
import sys

PT_LOAD = 1
PT_GNU_RELRO = 0x6474E552
ET_EXEC = 2
ET_DYN = 3
PAGE = 4096


def program_headers(data):
    """The (type, vaddr, memsz) of each program header of an ELF file, or
    None when the bytes are not an ELF program or shared object."""
    if len(data) < 64 or data[:4] != b'\x7fELF':
        return None
    elf_class, encoding = data[4], data[5]
    if elf_class not in (1, 2) or encoding not in (1, 2):
        return None
    end = '<' if encoding == 1 else '>'
    if elf_class == 2:
        e_type, = struct.unpack_from(end + 'H', data, 16)
        e_phoff, = struct.unpack_from(end + 'Q', data, 32)
        e_phentsize, e_phnum = struct.unpack_from(end + 'HH', data, 54)
        layout, offsets = end + 'IIQQQQQQ', (0, 3, 5)   # type, flags, offset, vaddr, paddr, filesz, memsz
    else:
        e_type, = struct.unpack_from(end + 'H', data, 16)
        e_phoff, = struct.unpack_from(end + 'I', data, 28)
        e_phentsize, e_phnum = struct.unpack_from(end + 'HH', data, 42)
        layout, offsets = end + 'IIIIIIII', (0, 2, 5)   # type, offset, vaddr, paddr, filesz, memsz, ...
    if e_type not in (ET_EXEC, ET_DYN):
        return None
    size = struct.calcsize(layout)
    if e_phentsize < size or e_phoff + e_phnum * e_phentsize > len(data):
        raise ValueError('program headers lie outside the file')
    headers = []
    for i in range(e_phnum):
        fields = struct.unpack_from(layout, data, e_phoff + i * e_phentsize)
        headers.append((fields[offsets[0]], fields[offsets[1]], fields[offsets[2]]))
    return headers


def unmapped_relro_pages(headers, page=PAGE):
    """The first page of each GNU_RELRO range that the loader would protect
    but no LOAD segment maps (an empty list when the file loads)."""
    mapped = []
    for kind, vaddr, memsz in headers:
        if kind == PT_LOAD and memsz:
            mapped.append((vaddr // page * page, -(-(vaddr + memsz) // page) * page))
    faults = []
    for kind, vaddr, memsz in headers:
        if kind != PT_GNU_RELRO:
            continue
        # As the loader does: both ends rounded down to a page.
        start, stop = vaddr // page * page, (vaddr + memsz) // page * page
        at = start
        while at < stop:
            cover = [hi for lo, hi in mapped if lo <= at < hi]
            if not cover:
                faults.append(at)
                break
            at = max(cover)
    return faults


def head_of(path):
    """The start of a file up to the end of its program headers (the rest
    of a large program is not read)."""
    with open(path, 'rb') as f:
        data = f.read(4096)
        if len(data) >= 64 and data[4] == 2:
            phoff, = struct.unpack_from('<Q' if data[5] == 1 else '>Q', data, 32)
            count, = struct.unpack_from('<H' if data[5] == 1 else '>H', data, 56)
            need = phoff + 64 * count
            if need > len(data) and need < 1 << 24:
                data += f.read(need - len(data))
        return data


def elf_files(folders):
    for folder in folders:
        for root, dirs, files in os.walk(folder):
            # CMake's probes and the tests' scratch folders hold no file of the build.
            dirs[:] = [d for d in dirs if d not in ('CMakeFiles', 'testtmp', 'Testing')]
            for name in files:
                path = os.path.join(root, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                with open(path, 'rb') as f:
                    if f.read(4) != b'\x7fELF':
                        continue
                yield path


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().split('\n\n')[-1], file=sys.stderr)
        return 2
    failures = []
    checked = 0
    for path in elf_files(argv[1:]):
        try:
            headers = program_headers(head_of(path))
        except (ValueError, struct.error) as error:
            failures.append(f'{path}: unreadable program headers ({error})')
            continue
        if headers is None:
            continue
        checked += 1
        for at in unmapped_relro_pages(headers):
            failures.append(f'{path}: its GNU_RELRO range takes the page at {at:#x}, which no LOAD segment '
                            'maps; the loader cannot protect it and refuses to load the file')
    for line in failures:
        print(line)
    if not checked:
        print('No program or shared object was found below ' + ', '.join(argv[1:]), file=sys.stderr)
        return 1
    print(f'{checked} programs and shared objects checked, {len(failures)} would not load.')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
