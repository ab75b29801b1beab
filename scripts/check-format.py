#!/usr/bin/env python3
"""Checks that the C++ files a change touches follow .clang-format.

The files checked are those that differ between BASE (default: the parent
of the newest commit) and the working tree, so a commit, a merge into main
or uncommitted work is judged by what it changed. --fix formats them in
place instead.

Usage: check-format.py [--fix] [BASE]
Exit status: 0 formatted, 1 a file needs formatting, 77 not checked (the
check is not enforced yet, or no git checkout or clang-format is at hand).
"""
import os
import shutil
import subprocess
import sys

# The whole tree was formatted once with .clang-format; from then on a change
# that leaves a C++ file unformatted fails the test run.
ENFORCED = True

TOP = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.c')
SKIP = 77


def git(*args):
    return subprocess.run(['git', '-C', TOP] + list(args), capture_output=True, text=True)


def changed_files(base):
    diff = git('diff', '--name-only', '--diff-filter=ACMR', base)
    if diff.returncode != 0:
        return None
    untracked = git('ls-files', '--others', '--exclude-standard')
    names = diff.stdout.split() + untracked.stdout.split()
    return sorted({n for n in names if n.endswith(SUFFIXES) and os.path.exists(os.path.join(TOP, n))})


def main(argv):
    args = argv[1:]
    fix = '--fix' in args
    args = [a for a in args if a != '--fix']
    base = args[0] if args else 'HEAD~1'
    tool = shutil.which('clang-format') or shutil.which('clang-format-14')
    if not tool:
        print('clang-format is not installed: formatting not checked')
        return SKIP
    files = changed_files(base)
    if files is None:
        print(f'no git history to compare with ({base}): formatting not checked')
        return SKIP
    if fix:
        if files:
            subprocess.run([tool, '-i', '--style=file'] + files, cwd=TOP, check=True)
        return 0
    bad = []
    for name in files:
        result = subprocess.run([tool, '--style=file', '--dry-run', '-Werror', name], cwd=TOP,
                                capture_output=True, text=True)
        if result.returncode != 0:
            bad.append(name)
    for name in bad:
        print(f'{name}: not formatted (scripts/check-format.py --fix {base} formats it)')
    if not ENFORCED:
        print(f'{len(bad)} of {len(files)} changed file(s) need formatting; not enforced before the reformat')
        return SKIP
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
