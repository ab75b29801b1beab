#!/usr/bin/env python3
"""Every program of build/bin answers "--help" with its usage (exit 0) and
an option it does not know with an error on standard error naming it (a
non-zero exit), without starting its window or its work.

Usage: program_options_test.py BIN_FOLDER

Each program runs with QT_QPA_PLATFORM=offscreen, in a home folder and
registry of its own, with a time limit: a program that starts its window or
its work in place of answering runs into the limit and fails. Every
executable of the folder needs a row below, so a new program cannot go
untested.
"""
import os
import subprocess
import sys
import tempfile
import unittest

# Program -> a text its usage shows (besides the word "usage").
PROGRAMS = {
    'Helmstead': '/install',
    'Formwright': '/installcard',
    'vaultkeeperd': '--data',
    'Scopeprep': '/attach_to_vault_shared',
    'regtool': 'get',
    'vlgdump': 'FILE',
    'querion-seed': '--password-file',
    'wfdump': '--login',
    'lathewire-probe': 'URL',
    'vault-setup-data': 'SCRIPT',
    'standard-config-data': 'FOLDER',
    'vonkprobe': '--report-fd',
    'vonkrun': '<library>',
    'reghelper': 'create-many',
    'lathewire-peer': 'PORT',
}

UNKNOWN = '--no-such-option'
TIME_LIMIT = 60

BIN = None


def executables(folder):
    """The programs of the folder: executable files that are ELF images and
    no shared libraries."""
    found = []
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if not os.path.isfile(path) or not os.access(path, os.X_OK) or '.so' in name:
            continue
        with open(path, 'rb') as f:
            if f.read(4) != b'\x7fELF':
                continue
        found.append(name)
    return found


class ProgramOptionsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.TemporaryDirectory(prefix='program-options-')
        h = cls.home.name
        cls.env = dict(os.environ)
        cls.env.update({
            'QT_QPA_PLATFORM': 'offscreen',
            'HOME': h,
            'TMPDIR': h,
            'XDG_DATA_HOME': os.path.join(h, 'data'),
            'XDG_CONFIG_HOME': os.path.join(h, 'config'),
            'XDG_CACHE_HOME': os.path.join(h, 'cache'),
            'XDG_RUNTIME_DIR': os.path.join(h, 'run'),
            'HS_REGISTRY_USER_DIR': os.path.join(h, 'registry', 'user'),
            'HS_REGISTRY_MACHINE_DIR': os.path.join(h, 'registry', 'machine'),
        })
        for key in ('XDG_RUNTIME_DIR', 'HS_REGISTRY_USER_DIR', 'HS_REGISTRY_MACHINE_DIR'):
            os.makedirs(cls.env[key], mode=0o700, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.home.cleanup()

    def run_program(self, name, argument):
        try:
            return subprocess.run([os.path.join(BIN, name), argument], env=self.env, cwd=self.home.name,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True, errors='replace',
                                  timeout=TIME_LIMIT)
        except subprocess.TimeoutExpired:
            self.fail('%s %s did not end within %d s (did it start its window or its work?)' %
                      (name, argument, TIME_LIMIT))

    def test_every_program_has_a_row(self):
        missing = [n for n in executables(BIN) if n not in PROGRAMS]
        self.assertEqual(missing, [], 'programs of %s without a row in %s' % (BIN, __file__))
        absent = [n for n in PROGRAMS if not os.path.exists(os.path.join(BIN, n))]
        self.assertEqual(absent, [], 'rows without a program in %s (not built?)' % BIN)

    def test_help_prints_the_usage(self):
        for name, shown in PROGRAMS.items():
            with self.subTest(program=name):
                run = self.run_program(name, '--help')
                self.assertEqual(run.returncode, 0, '%s --help: exit %d, stderr: %s' %
                                 (name, run.returncode, run.stderr))
                self.assertIn('usage', run.stdout.lower(), '%s --help printed: %r' % (name, run.stdout))
                self.assertIn(shown, run.stdout, '%s --help printed: %r' % (name, run.stdout))

    def test_an_unknown_option_is_refused(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                run = self.run_program(name, UNKNOWN)
                self.assertNotEqual(run.returncode, 0, '%s %s ended with 0' % (name, UNKNOWN))
                self.assertGreater(run.returncode, 0, '%s %s ended by signal %d' % (name, UNKNOWN, -run.returncode))
                self.assertIn(UNKNOWN, run.stderr, '%s %s: stderr %r' % (name, UNKNOWN, run.stderr))


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip())
    BIN = os.path.abspath(sys.argv.pop(1))
    unittest.main()
