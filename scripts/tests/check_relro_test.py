#!/usr/bin/env python3
"""The load check of program headers: hand-made ELF files, one layout each,
and a program the machine's compiler links."""
import importlib.util
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location('check_relro', os.path.join(HERE, '..', 'check-relro.py'))
check_relro = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_relro)

LOAD, RELRO, TLS = 1, 0x6474E552, 7


def elf64(segments, e_type=3):
    """A little-endian ELF64 header followed by its program headers
    (type, vaddr, memsz); nothing else is needed by the check."""
    header = bytearray(64)
    header[:6] = b'\x7fELF\x02\x01'
    struct.pack_into('<H', header, 16, e_type)
    struct.pack_into('<Q', header, 32, 64)                 # e_phoff
    struct.pack_into('<HH', header, 54, 56, len(segments))  # e_phentsize, e_phnum
    body = b''.join(struct.pack('<IIQQQQQQ', kind, 4, 0, vaddr, vaddr, memsz, memsz, 4096)
                    for kind, vaddr, memsz in segments)
    return bytes(header) + body


# (name, segments, the page the loader could not protect or None)
CASES = [
    ('relro inside the writable segment', [(LOAD, 0, 0x5000), (LOAD, 0x6000, 0x3000), (RELRO, 0x6000, 0x1800)],
     None),
    # An old mold: the range starts at .tbss, in the page before the writable
    # segment, and the text segment ends a page earlier.
    ('relro starting at .tbss in an unmapped page',
     [(LOAD, 0, 0xd7f800), (TLS, 0xd80ffc, 0x10), (LOAD, 0xd81000, 0x4000), (RELRO, 0xd80ffc, 0x2004)], 0xd80000),
    # Read off a small program with one thread-local int that Debian 12's
    # mold 1.10.1 linked; the loader refuses it with "cannot apply
    # additional memory protection after relocation".
    ('a program the old mold linked',
     [(LOAD, 0, 0x2e94), (LOAD, 0x3ea0, 0x15b), (LOAD, 0x5000, 0x1000), (LOAD, 0x61f0, 0x29), (TLS, 0x4ffc, 4),
      (RELRO, 0x4ffc, 0x1004)], 0x4000),
    ('relro starting at .tbss in a mapped page',
     [(LOAD, 0, 0xd80800), (LOAD, 0xd81000, 0x4000), (RELRO, 0xd80ffc, 0x2004)], None),
    ('a gap in the middle of the range', [(LOAD, 0, 0x2000), (LOAD, 0x4000, 0x2000), (RELRO, 0x1000, 0x4000)],
     0x2000),
    ('a range within one page is never protected', [(LOAD, 0, 0x1000), (RELRO, 0x3010, 0x100)], None),
    ('no relro at all', [(LOAD, 0, 0x1000)], None),
]


class RelroTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def test_layouts(self):
        for name, segments, fault in CASES:
            with self.subTest(name):
                headers = check_relro.program_headers(elf64(segments))
                self.assertEqual(check_relro.unmapped_relro_pages(headers), [] if fault is None else [fault])

    def test_the_folder_check_names_the_file_that_would_not_load(self):
        good = os.path.join(self.folder, 'good.so')
        bad = os.path.join(self.folder, 'sub', 'bad_tests')
        os.makedirs(os.path.dirname(bad))
        with open(good, 'wb') as f:
            f.write(elf64(CASES[0][1]))
        with open(bad, 'wb') as f:
            f.write(elf64(CASES[1][1], e_type=2))
        with open(os.path.join(self.folder, 'object.o'), 'wb') as f:
            f.write(elf64(CASES[1][1], e_type=1))      # a relocatable object is not loaded
        with open(os.path.join(self.folder, 'notes.txt'), 'w') as f:
            f.write('not an ELF file')
        run = subprocess.run([sys.executable, spec.origin, self.folder], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn(bad + ': its GNU_RELRO range takes the page at 0xd80000', run.stdout)
        self.assertNotIn('good.so', run.stdout)
        self.assertIn('2 programs and shared objects checked, 1 would not load.', run.stdout)

    def test_truncated_program_headers_are_reported(self):
        path = os.path.join(self.folder, 'cut.so')
        with open(path, 'wb') as f:
            f.write(elf64(CASES[0][1])[:100])
        run = subprocess.run([sys.executable, spec.origin, self.folder], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn('cut.so: unreadable program headers', run.stdout)

    def test_a_program_linked_with_the_builds_linker_loads_and_passes(self):
        source = os.path.join(self.folder, 'tls.c')
        with open(source, 'w') as f:
            f.write('static __thread int counter; const char *table[] = {"a", "b"};\n'
                    'int main(void) { return counter + (table[1][0] != 98); }\n')
        program = os.path.join(self.folder, 'tls')
        # HS_LINK_FLAGS: the linker choice of the build (the test run sets it).
        flags = os.environ.get('HS_LINK_FLAGS', '').split()
        subprocess.run(['gcc', '-fPIE', '-pie', '-Wl,-z,relro,-z,now'] + flags + [source, '-o', program], check=True)
        subprocess.run([program], check=True)
        run = subprocess.run([sys.executable, spec.origin, self.folder], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


if __name__ == '__main__':
    unittest.main()
