#!/usr/bin/env python3
"""Checks that every outside program the tree starts or looks up comes with
the packages scripts/install-deps.sh installs.

The check reads the sources, the tests, the benchmarks, the scripts and the
CMake files for the programs they start or look up:
  - C++: the first argument of findExecutable, QProcess's start,
    startDetached, execute and setProgram, posix_spawn(p), the exec family,
    popen and system, and of the tree's own starters (runTool,
    runToolWork, timeToolWork, ToolSession, PgServer's and SlapdServer's
    run); a program name assigned to a variable named program or tool; and
    every literal path into /usr/bin, /usr/sbin, /bin or /sbin;
  - shell scripts: the command word of every simple command, also inside
    command substitutions, here-documents and "bash -c" texts;
  - Python scripts: subprocess's calls and shutil.which;
  - CMake: find_program and the programs of COMMAND.
A literal that names a file by a path takes its last part ("HS_BIN_DIR
/querion-seed" is querion-seed). A program the tree builds itself (a CMake
target) needs nothing; every other one must be a row of TOOLS below, which
names the Debian package that provides it. A program found in the tree
without a row fails the check, so the table cannot fall behind the code.

Each row's package must be installed by the script (its list "packages"),
be a dependency of one of those (Depends and Pre-Depends, followed through
the installed packages, alternatives and virtual packages included), or be
part of every Debian system (Essential, or Priority "required": what a
minimal debootstrap installs). Run it after the install script: the
dependency closure is read from the installed packages (dpkg-query), and a
program that can be found on this machine must belong to the package its row
names (dpkg-query -S), so a wrong row fails too.

Usage: check-deps.py [--install-script FILE] [--list]
  --install-script FILE  read the package list from FILE (default: this
                         tree's scripts/install-deps.sh)
  --list                 print every program found, its package and where
                         it is used
Exit status 0 when every program is covered, 1 otherwise (each failure names
the program, the package and a place that uses it).
"""
import ast
import glob
import os
import re
import subprocess
import sys

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))

# Program -> the Debian 12 package that provides it.
TOOLS = {
    # The build.
    'cmake': 'cmake',
    'ctest': 'cmake',
    'ninja': 'ninja-build',
    'ccache': 'ccache',
    'objdump': 'binutils',
    'nm': 'binutils',
    'gcc': 'gcc',
    'clang-format': 'clang-format',
    'clang-format-14': 'clang-format-14',
    'git': 'git',
    'python3': 'python3-minimal',
    'bash': 'bash',
    'sh': 'dash',
    # Services the tests and benchmarks start on loopback.
    'initdb': 'postgresql-15',
    'pg_ctl': 'postgresql-15',
    'psql': 'postgresql-client-common',
    'slapd': 'slapd',
    'slapadd': 'slapd',
    'ldapmodify': 'ldap-utils',
    'ldapsearch': 'ldap-utils',
    'dbus-daemon': 'dbus-daemon',
    'dbus-run-session': 'dbus-daemon',
    'runuser': 'util-linux',
    # Tools the tests, the benchmarks and the programs run.
    'pdftotext': 'poppler-utils',
    'sqlite3': 'sqlite3',
    'curl': 'curl',
    'rsvg-convert': 'librsvg2-bin',
    'xdg-mime': 'xdg-utils',
    'xdg-open': 'xdg-utils',
    'xdg-email': 'xdg-utils',
    'update-mime-database': 'shared-mime-info',
    'update-desktop-database': 'desktop-file-utils',
    'desktop-file-validate': 'desktop-file-utils',
    'pkexec': 'pkexec',
    'tar': 'tar',
    'taskset': 'util-linux',
    'apt-get': 'apt',
    'dpkg-query': 'dpkg',
    'hostname': 'hostname',
    # The base tools of the scripts.
    'awk': 'mawk',
    'base64': 'coreutils',
    'cat': 'coreutils',
    'chmod': 'coreutils',
    'cp': 'coreutils',
    'cut': 'coreutils',
    'date': 'coreutils',
    'head': 'coreutils',
    'id': 'coreutils',
    'ls': 'coreutils',
    'mkdir': 'coreutils',
    'mktemp': 'coreutils',
    'nohup': 'coreutils',
    'nproc': 'coreutils',
    'env': 'coreutils',
    'realpath': 'coreutils',
    'rm': 'coreutils',
    'seq': 'coreutils',
    'sha256sum': 'coreutils',
    'sleep': 'coreutils',
    'stat': 'coreutils',
    'tail': 'coreutils',
    'touch': 'coreutils',
    'tr': 'coreutils',
    'basename': 'coreutils',
    'dirname': 'coreutils',
    'grep': 'grep',
    'sed': 'sed',
}

# Programs the check names but does not require, each with the reason.
NOT_INSTALLED = {
    'sudo': 'the scripts use it only when they do not run as root, to install the packages; '
            'where it is missing, they are run as root',
    'clang++': 'scripts/fuzz.sh installs clang itself (with libclang-rt-dev) before its first build',
}

# Folders, other than the command search path, where a row's program lives.
LOCATIONS = {
    'initdb': '/usr/lib/postgresql/*/bin',
    'pg_ctl': '/usr/lib/postgresql/*/bin',
}

SEARCH = ['/usr/sbin', '/usr/bin', '/sbin', '/bin']
SYSTEM_BIN = ('/usr/bin/', '/usr/sbin/', '/bin/', '/sbin/')
SKIP_DIRS = {'.git', 'Testing', 'node_modules'}

# ---------------------------------------------------------------------------
# C++


# Functions of the system and of Qt that start or look up the program of
# their first argument (posix_spawn and posix_spawnp take it second).
CPP_STARTERS = {'findExecutable': 0, 'start': 0, 'startDetached': 0, 'execute': 0, 'setProgram': 0,
                'posix_spawnp': 1, 'posix_spawn': 1, 'execlp': 0, 'execvp': 0, 'execl': 0, 'execv': 0, 'execle': 0,
                'execvpe': 0, 'popen': 0, 'system': 0}
# The tree's own starters are found by their parameters: a function or
# lambda with a QString parameter named "program" or "tool" starts or looks
# up that program, one with a QStringList parameter named "command" starts
# its first element.
CPP_PARAM = re.compile(r'\bQString(?:List)?\s*&?\s*(?:program|tool|command)\s*[,)=]')
CPP_PROGRAM_PARAM = re.compile(r'\bQString\s*&?\s*(?:program|tool)\s*$')
CPP_COMMAND_PARAM = re.compile(r'\bQStringList\s*&?\s*command\s*$')
# A literal path to a program of the system's command folders (not one
# glued to a macro, such as HS_BUILD_DIR "/bin/x", nor a library).
CPP_SYSTEM_PATH = re.compile(r'(?<![\w"]\s)(?<![\w"])"(/(?:usr/)?s?bin/[\w.+-]+)"')
CPP_ASSIGN = re.compile(r'\b(?:program|tool)\s*=\s*(QStringLiteral\s*\(\s*"[^"]*"\s*\)|"[^"]*")')
CPP_STRING = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


CPP_TOKENS = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'', re.S)


def strip_cpp_comments(text):
    """Blanks comments, keeping string literals and line numbers."""
    def blank(m):
        t = m.group(0)
        return re.sub(r'[^\n]', ' ', t) if t.startswith('/') else t
    return CPP_TOKENS.sub(blank, text)


def split_arguments(text, start):
    """The top-level arguments of the call whose '(' is at start."""
    args, depth, i, begin = [], 0, start, start + 1
    while i < len(text):
        c = text[i]
        if c == '"':
            j = i + 1
            while j < len(text) and text[j] != '"':
                j += 2 if text[j] == '\\' else 1
            i = j
        elif c == "'":
            j = i + 1
            while j < len(text) and text[j] != "'":
                j += 2 if text[j] == '\\' else 1
            i = j
        elif c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
            if depth == 0:
                args.append(text[begin:i])
                return args
        elif c == ',' and depth == 1:
            args.append(text[begin:i])
            begin = i + 1
        i += 1
    return args


def program_of_literal(value):
    """The program a string literal names: its last path part."""
    value = value.strip()
    if not value or '%' in value or ' ' in value:
        return None
    name = value.rstrip('/').rsplit('/', 1)[-1]
    if not re.fullmatch(r'[A-Za-z0-9][\w.+-]*', name):
        return None
    return name, (value if value.startswith(SYSTEM_BIN) else None)


def program_of_argument(arg):
    """The program an argument expression names, when it names one by a literal."""
    arg = arg.strip()
    if arg.startswith('{'):
        inner = split_arguments('(' + arg[1:].rstrip().rstrip('}') + ')', 0)
        return program_of_argument(inner[0]) if inner else None
    # A whole string literal, or a folder expression with the program's
    # name appended ("bin + QStringLiteral("/initdb")", HS_BIN_DIR "/x").
    literals = CPP_STRING.findall(arg)
    if not literals:
        return None
    if len(literals) == 1 and re.fullmatch(r'(?:QStringLiteral\s*\(|QString\s*\(|u8?)?\s*"[^"]*"\s*\)?', arg):
        return program_of_literal(literals[0])
    # A name with a dot in it after a folder is a file ("/a.sock"), not a
    # program.
    last = literals[-1]
    if last.startswith('/') and '.' not in last.rsplit('/', 1)[-1] and re.search(r'"\s*\)?\s*$', arg):
        return program_of_literal(last)
    return None


def cpp_starters(sources):
    """The tree's starters: (function name, file) -> index of its program argument."""
    starters = {}
    for path, text in sources.items():
        for m in CPP_PARAM.finditer(text):
            # The parameter list around the parameter, and the name before it.
            open_at = text.rfind('(', 0, m.start())
            close_at = text.find(')', m.end() - 1)
            if open_at < 0 or close_at < 0 or '(' in text[open_at + 1:m.start()]:
                continue
            if not re.match(r'\s*(?:const\s*)?[{;:]', text[close_at + 1:close_at + 40]):
                continue
            head = re.search(r'\b(\w+)\s*(?:=\s*\[[^\]]*\]\s*)?$', text[max(0, open_at - 200):open_at])
            if not head:
                continue
            params = text[open_at + 1:close_at].split(',')
            index = len(text[open_at + 1:m.start()].split(',')) - 1
            param = params[index].split('=')[0].strip()
            if CPP_PROGRAM_PARAM.search(param) or CPP_COMMAND_PARAM.search(param):
                starters.setdefault((head.group(1), path), index)
    return starters


def scan_cpp(path, text, found, starters):
    """The programs of one file; the tree's starters count in the file that
    has them and in the files that include it (or its header)."""
    line_of = lambda pos: text.count('\n', 0, pos) + 1
    seen = {path} | set(re.findall(r'^\s*#\s*include\s*"([^"]+)"', text, re.M))
    visible = dict(CPP_STARTERS)
    for (name, where), index in starters.items():
        if where in seen or re.sub(r'\.cpp$', '.h', where) in seen:
            visible.setdefault(name, index)
    names = '|'.join(sorted(visible))
    # A call, or a starter class constructed ("Class name(...)",
    # make_unique<Class>(...)).
    pattern = re.compile(r'\b(' + names + r')(?:\s*(?:<[^<>()]*>)?\s*|\s+\w+\s*|\s*>\s*)\(')
    for m in pattern.finditer(text):
        args = split_arguments(text, m.end() - 1)
        index = visible[m.group(1)]
        if index < len(args):
            program = program_of_argument(args[index])
            if program:
                add(found, program, path, line_of(m.start()))
    for m in CPP_ASSIGN.finditer(text):
        program = program_of_argument(m.group(1))
        if program:
            add(found, program, path, line_of(m.start()))
    for m in CPP_SYSTEM_PATH.finditer(text):
        if not re.search(r'\.so(\.|$)', m.group(1)):
            add(found, program_of_literal(m.group(1)), path, line_of(m.start()))


# ---------------------------------------------------------------------------
# Shell

KEYWORDS = {'if', 'then', 'else', 'elif', 'do', 'while', 'until', '!', '{', 'time'}
ENDS = {'fi', 'done', 'esac', '}', ';;', 'in'}
BUILTINS = {'echo', 'printf', 'cd', 'export', 'set', 'unset', 'local', 'return', 'exit', 'read', 'shift', 'source',
            '.', 'eval', 'trap', 'wait', 'kill', 'true', 'false', ':', 'test', '[', '[[', ']]', 'type', 'hash',
            'getopts', 'declare', 'typeset', 'readonly', 'let', 'alias', 'umask', 'pwd', 'break', 'continue',
            'shopt', 'ulimit', 'builtin', 'mapfile', 'readarray', 'exec', 'command'}


class Word:
    def __init__(self):
        self.text = ''
        self.plain = True

    def __repr__(self):
        return repr(self.text)


class ShellScanner:
    """A small shell reader: enough of the grammar to find command words."""

    def __init__(self, path, found):
        self.path = path
        self.found = found
        self.functions = set()
        self.assigned = {}

    def scan(self, text, line=1):
        for m in re.finditer(r'^\s*(?:function\s+)?([A-Za-z_][\w-]*)\s*\(\s*\)', text, re.M):
            self.functions.add(m.group(1))
        for m in re.finditer(r'(?:^|[\s;])([A-Za-z_]\w*)=(?:"([\w.+-]*)"|([\w.+-]*))(?=[\s;]|$)', text, re.M):
            self.assigned.setdefault(m.group(1), set()).add(m.group(2) if m.group(2) is not None else m.group(3))
        self.commands(text, line)

    def substitutions(self, text, line):
        """Scans the command substitutions inside a text that is not a command."""
        i = 0
        while i < len(text):
            if text.startswith('$(', i):
                end = self.closing(text, i + 1)
                inner = text[i + 2:end]
                if inner.startswith('('):
                    self.substitutions(inner, line)
                else:
                    self.commands(inner, line + text.count('\n', 0, i))
                i = end + 1
            elif text[i] == '`':
                end = text.find('`', i + 1)
                end = len(text) if end < 0 else end
                self.commands(text[i + 1:end], line + text.count('\n', 0, i))
                i = end + 1
            elif text[i] == '\\':
                i += 2
            else:
                i += 1

    @staticmethod
    def closing(text, open_at):
        """The index of the ')' that closes the '(' at open_at."""
        depth, i = 0, open_at
        while i < len(text):
            c = text[i]
            if c == '\\':
                i += 2
                continue
            if c == "'":
                j = text.find("'", i + 1)
                i = len(text) if j < 0 else j + 1
                continue
            if c == '"':
                j = i + 1
                while j < len(text) and text[j] != '"':
                    if text.startswith('$(', j):
                        j = ShellScanner.closing(text, j + 1)
                    j += 2 if text[j] == '\\' else 1
                i = j + 1
                continue
            if c == '(':
                depth += 1
            elif c == ')':
                depth -= 1
                if depth == 0:
                    return i
            i += 1
        return len(text)

    def commands(self, text, line):
        words, word = [], None
        heredocs = []
        pattern = False
        i, n = 0, len(text)
        current_line = line

        def end_word():
            nonlocal word
            if word is not None:
                words.append(word)
            word = None

        def end_command(op):
            nonlocal words, pattern
            end_word()
            if pattern:
                if words and words[0].text == 'esac':
                    pattern = False
                elif op == ')':
                    pattern = False
            elif words:
                if words[0].text == 'case':
                    pattern = True
                else:
                    self.command(words, current_line)
            words = []

        while i < n:
            c = text[i]
            if c == '\n':
                end_command('\n')
                current_line += 1
                i += 1
                for delimiter, strip, expand in heredocs:
                    body_start = i
                    while i < n:
                        j = text.find('\n', i)
                        j = n if j < 0 else j
                        got = text[i:j].lstrip('\t') if strip else text[i:j]
                        i = j + 1
                        if got == delimiter:
                            break
                    body = text[body_start:i]
                    if expand:
                        self.substitutions(body, current_line)
                    current_line += body.count('\n')
                heredocs = []
                continue
            if c in ' \t':
                end_word()
                i += 1
                continue
            if c == '#' and word is None:
                j = text.find('\n', i)
                i = n if j < 0 else j
                continue
            if c == '\\':
                if i + 1 < n and text[i + 1] == '\n':
                    i += 2
                    current_line += 1
                    continue
                word = word or Word()
                word.text += text[i + 1:i + 2]
                i += 2
                continue
            if c == '(' and word is not None and word.text.endswith('='):
                # An array assignment: its elements are words, not commands.
                end = self.closing(text, i)
                self.substitutions(text[i + 1:end], current_line)
                word.text += text[i:end + 1]
                current_line += text.count('\n', i, end)
                i = end + 1
                continue
            if c in ';&|()':
                two = text[i:i + 2]
                op = two if two in (';;', '&&', '||', '>&', '&>') else c
                if op in ('>&', '&>'):
                    pass
                else:
                    end_command(op)
                    i += len(op)
                    continue
            if c in '<>' or text.startswith('&>', i):
                # A redirection: an fd number before it is not a word; the
                # target after it is read and dropped.
                if word is not None and word.plain and word.text.isdigit():
                    word = None
                end_word()
                m = re.match(r'&>>?|<<<|<<-?|<>|>>|>&|<&|>\||[<>]', text[i:])
                op = m.group(0)
                i += len(op)
                while i < n and text[i] in ' \t':
                    i += 1
                target_start = i
                target = Word()
                while i < n and text[i] not in ' \t\n;&|()<>':
                    if text[i] in '\'"':
                        q = text[i]
                        j = text.find(q, i + 1)
                        j = n if j < 0 else j
                        target.text += text[i + 1:j]
                        target.plain = False
                        i = j + 1
                    else:
                        if text.startswith('$(', i):
                            end = self.closing(text, i + 1)
                            self.commands(text[i + 2:end], current_line)
                            i = end + 1
                            continue
                        target.text += text[i]
                        i += 1
                if op in ('<<', '<<-'):
                    quoted = any(q in text[target_start:i] for q in '\'"')
                    heredocs.append((target.text, op == '<<-', not quoted))
                continue
            word = word or Word()
            if c == "'":
                j = text.find("'", i + 1)
                j = n if j < 0 else j
                word.text += text[i + 1:j]
                current_line += text.count('\n', i, j)
                i = j + 1
            elif c == '"':
                j = i + 1
                while j < n and text[j] != '"':
                    if text.startswith('$(', j):
                        j = self.closing(text, j + 1) + 1
                        continue
                    j += 2 if text[j] == '\\' else 1
                inner = text[i + 1:j]
                if '$' in inner or '`' in inner:
                    word.plain = False
                    self.substitutions(inner, current_line)
                word.text += inner
                current_line += inner.count('\n')
                i = j + 1
            elif text.startswith('$((', i):
                end = self.closing(text, i + 2)
                self.substitutions(text[i + 3:end], current_line)
                word.text += '$((...))'
                word.plain = False
                i = self.closing(text, i + 1) + 1
            elif text.startswith('$(', i):
                end = self.closing(text, i + 1)
                self.commands(text[i + 2:end], current_line)
                word.text += text[i:end + 1]
                word.plain = False
                i = end + 1
            elif text.startswith('${', i):
                end = text.find('}', i)
                end = n if end < 0 else end
                self.substitutions(text[i + 2:end], current_line)
                word.text += text[i:end + 1]
                word.plain = False
                i = end + 1
            elif c == '$':
                m = re.match(r'\$(?:[A-Za-z_]\w*|[0-9@#?*$!-])', text[i:])
                tok = m.group(0) if m else '$'
                word.text += tok
                word.plain = False
                i += len(tok)
            elif c == '`':
                j = text.find('`', i + 1)
                j = n if j < 0 else j
                self.commands(text[i + 1:j], current_line)
                word.text += text[i:j + 1]
                word.plain = False
                i = j + 1
            else:
                word.text += c
                i += 1
        end_command('\n')

    def command(self, words, line):
        i = 0
        while i < len(words):
            w = words[i]
            t = w.text
            if t in ENDS:
                return
            if t in KEYWORDS:
                i += 1
                continue
            if t in ('for', 'select', 'function'):
                return
            if re.match(r'[A-Za-z_]\w*(\[[^]]*\])?\+?=', t):
                i += 1
                continue
            break
        if i >= len(words):
            return
        w = words[i]
        t = w.text
        var = re.fullmatch(r'\$\{?([A-Za-z_]\w*)\}?', t)
        if var:
            # A variable that holds a wrapper ("$SUDO apt-get ..."): what it
            # holds is a program, and the next word is the command.
            values = [v for v in self.assigned.get(var.group(1), ()) if v]
            if not values:
                return
            for v in values:
                self.program(v, None, line)
            return self.command(words[i + 1:], line)
        if not w.plain and '$' in t:
            return
        if t in BUILTINS or t in self.functions:
            if t == 'exec' or t == 'command':
                rest = words[i + 1:]
                if t == 'command' and rest and rest[0].text in ('-v', '-V'):
                    if len(rest) > 1 and rest[1].plain:
                        self.program(rest[1].text, None, line)
                    return
                return self.command(rest, line)
            return
        if '/' in t:
            if t.startswith(SYSTEM_BIN):
                self.program(t.rsplit('/', 1)[-1], t, line)
            return
        self.program(t, None, line)
        rest = words[i + 1:]
        if t in ('sudo', 'nohup', 'time', 'nice', 'xvfb-run', 'xargs'):
            while rest and rest[0].text.startswith('-'):
                rest = rest[1:]
            self.command(rest, line)
        elif t == 'env':
            while rest and (rest[0].text.startswith('-') or '=' in rest[0].text):
                rest = rest[1:]
            self.command(rest, line)
        elif t == 'taskset':
            # taskset [-c] CORES PROGRAM...
            while rest and rest[0].text.startswith('-'):
                rest = rest[1:]
            self.command(rest[1:], line)
        elif t == 'timeout':
            while rest and rest[0].text.startswith('-'):
                rest = rest[1:]
            self.command(rest[1:], line)
        elif t == 'dbus-run-session':
            while rest and rest[0].text != '--' and rest[0].text.startswith('-'):
                rest = rest[1:]
            if rest and rest[0].text == '--':
                rest = rest[1:]
            self.command(rest, line)
        elif t in ('bash', 'sh'):
            for k, a in enumerate(rest[:-1]):
                if a.text == '-c':
                    self.scan(rest[k + 1].text, line)
                    break

    def program(self, name, path, line):
        if re.fullmatch(r'[A-Za-z0-9][\w.+-]*', name):
            add(self.found, (name, path), self.path, line)


def scan_shell(path, text, found):
    ShellScanner(path, found).scan(text)


# ---------------------------------------------------------------------------
# Python

def scan_python(path, text, found):
    tree = ast.parse(text, path)
    for node in ast.walk(tree):
        if not isinstance(node, ast.Call) or not node.args:
            continue
        f = node.func
        name = f.attr if isinstance(f, ast.Attribute) else f.id if isinstance(f, ast.Name) else ''
        owner = f.value.id if isinstance(f, ast.Attribute) and isinstance(f.value, ast.Name) else ''
        first = node.args[0]
        if owner == 'shutil' and name == 'which' or owner == 'subprocess' or owner == 'os' and name.startswith(
                ('exec', 'spawn')):
            while isinstance(first, ast.BinOp):
                first = first.left
            if isinstance(first, (ast.List, ast.Tuple)) and first.elts:
                first = first.elts[0]
            if isinstance(first, ast.Constant) and isinstance(first.value, str):
                program = program_of_literal(first.value)
                if program:
                    add(found, program, path, node.lineno)
        elif owner == 'os' and name == 'system' and isinstance(first, ast.Constant):
            scanner = ShellScanner(path, found)
            scanner.scan(first.value, node.lineno)


# ---------------------------------------------------------------------------
# CMake

CMAKE_TARGET = re.compile(r'^\s*(?:hs_add_program|hs_add_test|hs_add_bench|hs_add_fuzz|add_executable)\s*\(\s*([\w.+-]+)',
                          re.M)


def scan_cmake(path, text, found):
    text = re.sub(r'#[^\n]*', '', text)
    for m in re.finditer(r'find_program\s*\(\s*\w+\s+(?:NAMES\s+)?([\w.+-]+)', text):
        add(found, (m.group(1), None), path, text.count('\n', 0, m.start()) + 1)
    for m in re.finditer(r'\bCOMMAND\s+([^\s)]+)', text):
        word = m.group(1)
        if '$' in word or '::' in word or '<' in word or '"' in word:
            continue
        program = program_of_literal(word)
        if program:
            add(found, program, path, text.count('\n', 0, m.start()) + 1)


def cmake_targets(top):
    names = set()
    for path in walk(top, ('CMakeLists.txt', '.cmake')):
        with open(path, encoding='utf-8') as f:
            names.update(CMAKE_TARGET.findall(f.read()))
    return names


# ---------------------------------------------------------------------------


def add(found, program, path, line):
    name, system_path = program
    entry = found.setdefault(name, {'paths': set(), 'uses': []})
    if system_path:
        entry['paths'].add(system_path)
    entry['uses'].append('%s:%d' % (path, line))


def walk(top, suffixes):
    for root, dirs, files in os.walk(top):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith('build'))
        for f in sorted(files):
            if f.endswith(suffixes) or f in suffixes:
                yield os.path.join(root, f)


def is_shell_script(path):
    if path.endswith('.sh'):
        return True
    if os.path.splitext(path)[1] or not os.access(path, os.X_OK):
        return False
    with open(path, 'rb') as f:
        head = f.readline()
    return head.startswith(b'#!') and re.search(rb'\b(ba)?sh\b', head) is not None


def scan_tree(top):
    """Every program the tree starts or looks up: name -> {paths, uses}."""
    found = {}
    sources = {}
    for path in walk(top, ('.cpp', '.h')):
        with open(path, encoding='utf-8', errors='replace') as f:
            sources[os.path.relpath(path, top)] = strip_cpp_comments(f.read())
    starters = cpp_starters(sources)
    for path, text in sources.items():
        scan_cpp(path, text, found, starters)
    for root, dirs, files in os.walk(top):
        dirs[:] = sorted(d for d in dirs if (d not in SKIP_DIRS and not d.startswith('build')) or d == '.ci')
        for f in sorted(files):
            path = os.path.join(root, f)
            rel = os.path.relpath(path, top)
            if is_shell_script(path):
                with open(path, encoding='utf-8', errors='replace') as fh:
                    scan_shell(rel, fh.read(), found)
            elif f.endswith('.py'):
                with open(path, encoding='utf-8') as fh:
                    scan_python(rel, fh.read(), found)
            elif f == 'CMakeLists.txt' or f.endswith('.cmake'):
                with open(path, encoding='utf-8') as fh:
                    scan_cmake(rel, fh.read(), found)
    return found


def install_script_packages(path):
    """The package list of the install script (its array "packages")."""
    with open(path, encoding='utf-8') as f:
        text = f.read()
    m = re.search(r'^packages=\((.*?)^\)', text, re.M | re.S)
    if not m:
        raise SystemExit('%s: no "packages=( ... )" list' % path)
    body = re.sub(r'#[^\n]*', '', m.group(1))
    return body.split()


def installed_packages():
    """name -> (depends, provides, base) of every installed package."""
    fmt = '${Package}\\t${Status}\\t${Essential}\\t${Priority}\\t${Provides}\\t${Pre-Depends}, ${Depends}\\n'
    out = subprocess.run(['dpkg-query', '-W', '-f=' + fmt], capture_output=True, text=True, check=True).stdout
    packages = {}
    for line in out.splitlines():
        name, status, essential, priority, provides, depends = line.split('\t')
        if not status.endswith(' installed'):
            continue
        clauses = []
        for clause in depends.split(','):
            alts = [re.match(r'\s*([^\s:(]+)', a) for a in clause.split('|')]
            alts = [a.group(1) for a in alts if a and a.group(1)]
            if alts:
                clauses.append(alts)
        provided = [re.match(r'\s*([^\s:(]+)', p).group(1) for p in provides.split(',') if p.strip()]
        packages[name] = (clauses, provided, essential == 'yes' or priority == 'required')
    return packages


def closure(roots, packages):
    """The packages the roots need, through the installed packages."""
    providers = {}
    for name, (_, provided, _) in packages.items():
        for p in provided:
            providers.setdefault(p, []).append(name)
    seen, queue = set(), [r for r in roots if r in packages]
    while queue:
        name = queue.pop()
        if name in seen:
            continue
        seen.add(name)
        for alts in packages[name][0]:
            for a in alts:
                for candidate in ([a] if a in packages else []) + providers.get(a, []):
                    if candidate not in seen:
                        queue.append(candidate)
    return seen


def path_variants(path):
    """The path as dpkg may know it: itself, its target, each with and without /usr."""
    out = []
    for p in (path, os.path.realpath(path)):
        out.append(p)
        if p.startswith('/usr/'):
            out.append(p[4:])
        elif p.startswith(('/bin/', '/sbin/', '/lib/')):
            out.append('/usr' + p)
    return list(dict.fromkeys(out))


def owners(paths):
    """path -> the packages that own it, with one call of dpkg-query."""
    result = {p: set() for p in paths}
    if not paths:
        return result
    out = subprocess.run(['dpkg-query', '-S'] + list(paths), capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith('diversion by') or ': ' not in line:
            continue
        packages, path = line.split(': ', 1)
        if path in result:
            result[path].update(p.strip().split(':')[0] for p in packages.split(','))
    return result


def locate(name, paths):
    where = list(paths) if paths else []
    folders = SEARCH + sorted(glob.glob(LOCATIONS[name])) if name in LOCATIONS else SEARCH
    where += [os.path.join(d, name) for d in folders]
    for p in where:
        if os.path.isfile(p) and os.access(p, os.X_OK):
            return p
    return None


def check(found, built, listed, packages, script='scripts/install-deps.sh'):
    """The failures, one text each."""
    failures = []
    needed = closure(listed, packages)
    base = {name for name, (_, _, is_base) in packages.items() if is_base}
    for name in listed:
        if name not in packages:
            failures.append('%s is in %s but not installed: run the install script first' % (name, script))
    located = {}
    for name in sorted(found):
        uses = found[name]['uses']
        where = ', '.join(uses[:3]) + (' and %d more' % (len(uses) - 3) if len(uses) > 3 else '')
        if name in built or name in NOT_INSTALLED:
            continue
        package = TOOLS.get(name)
        if package is None:
            failures.append('%s (used at %s) has no row in the table of scripts/check-deps.py: add the Debian '
                            'package that provides it, and that package to scripts/install-deps.sh' % (name, where))
            continue
        if package not in needed and package not in base:
            failures.append('%s (used at %s): its package %s is not installed by %s, nor needed by a package '
                            'it installs' % (name, where, package, script))
            continue
        path = locate(name, found[name]['paths'])
        if path is None:
            failures.append('%s (used at %s): its package %s is installed, but %s is not found: the table of '
                            'scripts/check-deps.py names the wrong package' % (name, where, package, name))
            continue
        located[name] = (path, package, where)
    owned = owners(sorted({v for path, _, _ in located.values() for v in path_variants(path)}))
    for name, (path, package, where) in sorted(located.items()):
        got = set().union(*(owned[v] for v in path_variants(path)))
        # A link the alternatives system made belongs to no package; the
        # program it leads to may be any of the alternatives.
        alternative = os.path.islink(path) and os.readlink(path).startswith('/etc/alternatives')
        if package not in got and not alternative:
            failures.append('%s (used at %s) is %s, which belongs to %s, not to %s as the table of '
                            'scripts/check-deps.py says' % (name, where, path, ', '.join(sorted(got)) or 'no package',
                                                            package))
    return failures


def main(argv):
    script = os.path.join(TOP, 'scripts', 'install-deps.sh')
    show = False
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == '--install-script' and args:
            script = args.pop(0)
        elif a == '--list':
            show = True
        elif a in ('-h', '--help'):
            print(__doc__.strip())
            return 0
        else:
            print('check-deps.py: unknown argument %s (--help gives the usage)' % a, file=sys.stderr)
            return 2
    found = scan_tree(TOP)
    built = cmake_targets(TOP)
    listed = install_script_packages(script)
    if show:
        for name in sorted(found):
            kind = 'built here' if name in built else TOOLS.get(name) or NOT_INSTALLED.get(name, 'NO ROW')
            print('%-24s %-26s %s' % (name, kind, ', '.join(found[name]['uses'][:4])))
    failures = check(found, built, listed, installed_packages(), os.path.relpath(script, TOP))
    for f in failures:
        print('check-deps: ' + f, file=sys.stderr)
    if failures:
        print('check-deps: %d program(s) not covered by %s' % (len(failures), os.path.relpath(script, TOP)),
              file=sys.stderr)
        return 1
    print('check-deps: %d outside programs, each provided by a package of %s' %
          (len([n for n in found if n not in built]), os.path.relpath(script, TOP)))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
