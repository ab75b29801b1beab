#!/usr/bin/env python3
"""Checks that every #include "..." in the tree follows the layers.

platform <- shared/infra <- shared/ui <- shared/adminbase <- admin, modules.
The outside libraries' stand-ins (outside/<name>) may be called from every
layer above platform; they themselves use only platform, shared/infra, each
other and (the widget stand-ins) shared/ui, never shared/adminbase, admin or
modules. Inside the program, admin/servertree <- admin/work <- admin. A
module includes only shared/adminbase and what lies below it, never admin,
and of another module only the headers of that module's shared static
library (its "shared" subfolder). Tests may include what their folder may,
the test-support library (whose vault fixture hosts admin/servertree) and
the test helpers of the folders they may use; a module's tests may also use
the program's export-file library (admin/exportfile), to carry the module's
objects through an export file as the program does, and the tests of the
users module the workflow module (TEST_PEERS: both write the state and
transition permissions, and the tests drive the two editors against each
other); benchmarks may include anything.

Usage: check-layers.py [TOP]   (exit status 1 and one line per bad edge)
"""
import os
import re
import sys

SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.c')
SKIP_DIRS = {'.git', 'build', 'fixtures'}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')

# The outside stand-ins that are widgets themselves (dialogs, the prompter,
# the control-id helpers) and so may use shared/ui.
WIDGET_STANDINS = {'outside/alertpane', 'outside/gatepane', 'outside/wordhall'}

BELOW_UI = ['platform', 'shared/infra', 'outside/*']
# What each area may include besides itself. 'outside/*' is every stand-in;
# a header named in full ('controls/dpihelper.h') allows that header only, a
# folder ending in '/' that folder only.
ALLOWED = {
    'platform': [],
    'shared/infra': ['platform', 'outside/*'],
    'controls': BELOW_UI,
    'shared/ui': BELOW_UI + ['controls'],
    'shared/adminbase': BELOW_UI + ['controls', 'shared/ui'],
    'admin/servertree': BELOW_UI + ['controls', 'shared/ui', 'shared/adminbase'],
    'admin/work': BELOW_UI + ['controls', 'shared/ui', 'shared/adminbase', 'admin/servertree'],
    'admin': BELOW_UI + ['controls', 'shared/ui', 'shared/adminbase', 'admin/servertree', 'admin/work'],
    # A module that talks to the web service connection calls it through
    # the interfaces that library declares (a copy under another name would
    # be another type): its interface header alone.
    'module': BELOW_UI + ['controls', 'shared/ui', 'shared/adminbase', 'module-shared',
                          'webconnection/velmoraapi.h'],
    # The card editor links the column-set library the column-sets module
    # shares (its records and storage blob).
    'cards': BELOW_UI + ['controls', 'shared/ui', 'shared/adminbase', 'modules/columns/'],
    'webconnection': BELOW_UI + ['controls', 'shared/ui', 'shared/adminbase'],
    'outside': ['platform', 'shared/infra', 'outside/*', 'controls/dpihelper.h'],
    # The shared vault fixture hosts the program's own server tree and wait
    # command, so module tests run against the tree the program shows and
    # save on its worker thread.
    'testsupport': BELOW_UI + ['controls', 'shared/ui', 'shared/adminbase', 'admin/servertree',
                               'admin/work/waitcommand.h'],
    # Tools may also use a module's widget-free model (wfdump prints workflows),
    # and the export-file writer with the task module's data blocks
    # (standard-config-data writes the standard configurations' export files).
    'tools': BELOW_UI + ['controls', 'shared/ui', 'shared/adminbase', 'cards', 'webconnection',
                         'modules/workflow/model/', 'admin/exportfile/', 'modules/tasks/taskexport.h'],
    'bench': None,   # benchmarks measure any part of the tree
}


# Tests of a module that may use another module's code: two editors of
# different modules that write the same rows, driven against each other.
TEST_PEERS = {
    'modules/users': ['modules/workflow/'],
}


def module_root(top, parts):
    """The folder of the module a path under modules/ belongs to: modules/X,
    or modules/G/X when modules/G holds a .group marker."""
    if len(parts) < 3:
        return None
    if len(parts) >= 4 and os.path.exists(os.path.join(top, 'modules', parts[1], '.group')):
        return '/'.join(parts[:3])
    return '/'.join(parts[:2])


def area_of(top, path):
    """(area, kind, root) of a path relative to the top: kind is the rule set,
    root the folder prefix that counts as the area itself."""
    parts = path.split('/')
    head = parts[0]
    if head == 'shared' and len(parts) > 2:
        root = '/'.join(parts[:2])
        return root, root, root
    if head == 'outside' and len(parts) > 2:
        root = '/'.join(parts[:2])
        return root, 'outside', root
    if head == 'admin':
        if len(parts) > 2 and parts[1] in ('servertree', 'work'):
            root = '/'.join(parts[:2])
            return root, root, root
        return 'admin', 'admin', 'admin'
    if head == 'modules':
        root = module_root(top, parts)
        if root:
            return root, 'module', root
    if head in ALLOWED:
        return head, head, head
    return None, None, None


def is_test(path):
    """Tests and benchmarks, which may use the test helpers."""
    return '/tests/' in '/' + path or path.startswith('bench/')


def allows(top, src, inc):
    area, kind, root = area_of(top, src)
    if kind is None or ALLOWED[kind] is None:
        return True
    inc_area, inc_kind, inc_root = area_of(top, inc)
    if inc_area is None:
        return True   # not a file of the layered tree (generated, third party)
    if inc_area == area:
        # Production code never reaches into test helpers.
        return is_test(src) or not is_test(inc)
    if is_test(inc) and not is_test(src):
        return False
    rules = list(ALLOWED[kind])
    if is_test(src):
        rules.append('testsupport')
        if kind == 'module':
            rules.append('admin/exportfile/')
            rules += TEST_PEERS.get(area, [])
    if kind == 'outside' and area in WIDGET_STANDINS:
        rules.append('shared/ui')
    for rule in rules:
        if rule == 'outside/*':
            if inc_kind == 'outside':
                return True
        elif rule == 'module-shared':
            if inc_kind == 'module' and inc.startswith(inc_root + '/shared/'):
                return True
        elif rule.endswith('.h'):
            if inc == rule:
                return True
        elif rule.endswith('/'):
            if inc.startswith(rule):   # a folder named in full allows that folder only
                return True
        elif inc_area == rule:
            return True
    return False


def source_files(top):
    for folder, dirs, files in os.walk(top):
        rel = os.path.relpath(folder, top)
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith('build'))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield name if rel == '.' else rel.replace(os.sep, '/') + '/' + name


def check(top):
    bad = []
    for src in source_files(top):
        with open(os.path.join(top, src), encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match or '/' not in match.group(1):
                    continue
                inc = match.group(1)
                if not allows(top, src, inc):
                    bad.append(f'{src}:{number}: includes "{inc}", which its layer may not use')
    return bad


def main(argv):
    top = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    bad = check(os.path.abspath(top))
    for line in bad:
        print(line)
    if bad:
        print(f'{len(bad)} include(s) break the layers', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
