#!/usr/bin/env python3
"""The include rules of the tree: scripts/check-includes.py [TREE]

Every top-level folder that holds C or C++ sources has a file INCLUDE_RULES that lists the
top-level folders its code may include, one a line; a section "[tests]" lists what its tests
and test support (files under a tests/ or testing/ folder) may include besides. An include of a
folder that is not listed, or a source folder without rules, is named on stderr as
"FILE:LINE: ..." and the check exits with 1; it exits with 0 when every include keeps the rules.
"""
import os
import re
import sys

SOURCES = ('.h', '.hpp', '.c', '.cc', '.cpp', '.inc')
SKIPPED = {'build', 'demo-out', 'demo-root'}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')


def read_rules(path):
    code, tests, section = set(), set(), 'code'
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            word = line.split('#', 1)[0].strip()
            if not word:
                continue
            if word == '[tests]':
                section = 'tests'
            elif re.fullmatch(r'[A-Za-z0-9_.-]+', word):
                (code if section == 'code' else tests).add(word)
            else:
                raise ValueError(f'{path}:{number}: "{word}" is neither a folder nor [tests]')
    return code, tests | code


def sources(folder):
    for base, dirs, files in os.walk(folder):
        dirs[:] = sorted(d for d in dirs if not d.startswith('.'))
        for name in sorted(files):
            if name.endswith(SOURCES):
                yield os.path.join(base, name)


def is_test_file(relative):
    return any(part in ('tests', 'testing') for part in relative.split(os.sep)[1:-1])


def check(tree):
    tops = sorted(d for d in os.listdir(tree)
                  if os.path.isdir(os.path.join(tree, d)) and not d.startswith('.') and d not in SKIPPED)
    faults = []
    for top in tops:
        files = list(sources(os.path.join(tree, top)))
        if not files:
            continue
        rules_path = os.path.join(tree, top, 'INCLUDE_RULES')
        if not os.path.isfile(rules_path):
            faults.append(f'{top}/: holds sources but no INCLUDE_RULES')
            continue
        try:
            code, tests = read_rules(rules_path)
        except ValueError as error:
            faults.append(str(error))
            continue
        for path in files:
            relative = os.path.relpath(path, tree)
            allowed = tests if is_test_file(relative) else code
            with open(path, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1)
                    if target == top or target not in tops or target in allowed:
                        continue
                    what = 'its tests' if is_test_file(relative) else 'its code'
                    faults.append(f'{relative}:{number}: includes {target}/, which {top}/INCLUDE_RULES '
                                  f'does not allow {what}')
    return faults


USAGE = """usage: scripts/check-includes.py [TREE]
Checks every include of the tree (by default the one this script is in) against the folders'
INCLUDE_RULES, and names each one that breaks them on stderr as FILE:LINE: ... (exit 1).
  --help   print this text"""


def wrong(what):
    print(f"check-includes: {what} ('scripts/check-includes.py --help' shows the usage)", file=sys.stderr)
    return 2


def main(argv):
    words = argv[1:]
    if words in (['-h'], ['--help']):
        print(USAGE)
        return 0
    if len(words) > 1:
        return wrong(f'unexpected argument {words[1]}')
    if words and words[0].startswith('-'):
        return wrong(f'unknown option {words[0]}')
    tree = words[0] if words else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    if not os.path.isdir(tree):
        return wrong(f'{tree} is not a folder')
    faults = check(tree)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f'check-includes: {len(faults)} include(s) against the rules', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
