#!/usr/bin/env python3
"""The dependency check: its readers find the programs code and scripts
start, and its rules fail a program without a row, a package outside the
install script's closure and a row that names the wrong package."""
import importlib.util
import os
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location('check_deps', os.path.join(HERE, '..', 'check-deps.py'))
check_deps = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_deps)

# (what, C++ text, programs it starts)
CPP_CASES = [
    ('QProcess start', 'p.start(QStringLiteral("pdftotext"), {pdf});', {'pdftotext'}),
    ('lookup', 'QStandardPaths::findExecutable(QStringLiteral("xdg-mime"))', {'xdg-mime'}),
    ('detached start', 'QProcess::startDetached(QStringLiteral("/bin/sh"), {x});', {'sh'}),
    ('spawn takes it second', 'posix_spawnp(&pid, "cat", &a, nullptr, argv, environ);', {'cat'}),
    ('a folder and the name', 'run({m_bin + QStringLiteral("/initdb"), x}, out);'
     'bool run(const QStringList &command, QString &output);', {'initdb'}),
    ('a starter by its parameter', 'void timeIt(State &s, const QString &tool);'
     'timeIt(state, QStringLiteral("sqlite3"));', {'sqlite3'}),
    ('a starter class', 'ToolSession(const QString &tool, const QStringList &args);'
     'ToolSession psql(QStringLiteral("psql"), args);', {'psql'}),
    ('a program variable', 'program = QStringLiteral("runuser");', {'runuser'}),
    ('a system path', 'const char kSlapd[] = "/usr/sbin/slapd";', {'slapd'}),
    ('a built program', 'p.start(QStringLiteral(HS_BIN_DIR "/querion-seed"), args);', {'querion-seed'}),
    ('a comment', '// p.start(QStringLiteral("ghost"), {});', set()),
    ('a file, not a program', 'listener.start(dir + QStringLiteral("/a.sock"), &error);', set()),
    ('a library path', 'load(QStringLiteral(HS_BUILD_DIR "/bin/Lathewire.so"));', set()),
    ('a variable', 'p.start(program, args);', set()),
    ('another function named run', 'run(QStringLiteral("a"), QStringLiteral("b"));', set()),
]

SCRIPT = r'''#!/bin/sh
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get install -y x
packages=(
  build-essential cmake
)
helper() { sed -n 1p "$1"; }
case "$1" in
--cores=*) cores=${1#--cores=} ;;
-h | --help) echo usage ;;
esac
jobs=${HS_JOBS:-$(nproc)}
cat > "$top/out" <<CONF
include $(head -n1 "$top/pw")
database mdb
CONF
for _ in $(seq 1 3); do sleep 0.1; done
taskset -c "$cores" "$top/bench/x" 2>&1 | awk '{ print }'
bash -c "cd '$top' && grep -q x y"
/usr/sbin/slapd -f conf
"$top/scripts/build.sh"
if ! command -v clang++ > /dev/null; then exit 1; fi
helper file
'''
SCRIPT_PROGRAMS = {'dirname', 'id', 'sudo', 'apt-get', 'sed', 'nproc', 'cat', 'head', 'seq', 'sleep', 'taskset',
                   'awk', 'bash', 'grep', 'slapd', 'clang++'}


def scan(reader, text, path='x'):
    found = {}
    if reader is check_deps.scan_cpp:
        text = check_deps.strip_cpp_comments(text)
        reader(path, text, found, check_deps.cpp_starters({path: text}))
    else:
        reader(path, text, found)
    return set(found)


class ReaderTest(unittest.TestCase):
    def test_cpp(self):
        for what, text, programs in CPP_CASES:
            with self.subTest(what):
                self.assertEqual(scan(check_deps.scan_cpp, text), programs)

    def test_shell(self):
        self.assertEqual(scan(check_deps.scan_shell, SCRIPT), SCRIPT_PROGRAMS)

    def test_python_and_cmake(self):
        py = "import subprocess, shutil\nsubprocess.run(['git', '-C', top] + list(a))\nshutil.which('clang-format')\n"
        self.assertEqual(scan(check_deps.scan_python, py), {'git', 'clang-format'})
        cmake = 'find_program(CCACHE_PROGRAM ccache)\nadd_test(NAME t COMMAND bash x.sh)\n' \
                'add_custom_command(OUTPUT y COMMAND ${CMAKE_COMMAND} -E copy a b)\n'
        self.assertEqual(scan(check_deps.scan_cmake, cmake), {'ccache', 'bash'})


# Installed packages: name -> (Depends clauses, Provides, part of every system).
PACKAGES = {
    'postgresql': ([['postgresql-15']], [], False),
    'postgresql-15': ([['postgresql-client-15']], [], False),
    'postgresql-client-15': ([['libpq5']], [], False),
    'libpq5': ([], [], False),
    'xdg-utils': ([['mailer', 'sensible-utils']], [], False),
    'exim4': ([], ['mailer'], False),
    'coreutils': ([], [], True),
    'poppler-utils': ([], [], False),
}


class RuleTest(unittest.TestCase):
    def setUp(self):
        self.saved = check_deps.locate, check_deps.owners, check_deps.TOOLS
        check_deps.TOOLS = {'initdb': 'postgresql-15', 'pdftotext': 'poppler-utils', 'cat': 'coreutils',
                            'xdg-email': 'xdg-utils', 'exim': 'exim4', 'psql': 'postgresql-client-15'}
        check_deps.locate = lambda name, paths: '/usr/bin/' + name
        owner = {'initdb': 'postgresql-15', 'cat': 'coreutils', 'exim': 'exim4', 'psql': 'postgresql-common'}
        check_deps.owners = lambda paths: {p: {owner.get(os.path.basename(p), 'other')} for p in paths}

    def tearDown(self):
        check_deps.locate, check_deps.owners, check_deps.TOOLS = self.saved

    def failures(self, programs, listed=('postgresql', 'xdg-utils')):
        found = {p: {'paths': set(), 'uses': ['a.cpp:1']} for p in programs}
        return check_deps.check(found, {'Helmstead'}, list(listed), PACKAGES)

    def test_covered(self):
        # A dependency of a dependency, a virtual package's provider, the base.
        self.assertEqual(self.failures(['initdb', 'exim', 'cat', 'Helmstead']), [])

    def test_not_covered(self):
        got = self.failures(['pdftotext'])
        self.assertEqual(len(got), 1)
        self.assertIn('pdftotext', got[0])
        self.assertIn('poppler-utils', got[0])

    def test_no_row(self):
        got = self.failures(['frobnicate'])
        self.assertEqual(len(got), 1)
        self.assertIn('frobnicate', got[0])
        self.assertIn('no row', got[0])

    def test_wrong_row(self):
        got = self.failures(['psql'])
        self.assertEqual(len(got), 1)
        self.assertIn('postgresql-common, not to postgresql-client-15', got[0])

    def test_install_script_list(self):
        path = os.path.join(HERE, '..', 'install-deps.sh')
        listed = check_deps.install_script_packages(path)
        self.assertIn('poppler-utils', listed)
        self.assertNotIn('packages=(', listed)


if __name__ == '__main__':
    unittest.main()
