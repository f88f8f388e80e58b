#!/usr/bin/env python3
# The functions of a program for the page that can be on the stack while the
# page waits (pcx16_web_wait): those Asyncify must instrument, and only those.
#
#   wait_paths.py PROGRAM.wat OUT.txt CALLERS|TARGETS...
#
# PROGRAM.wat is the program as wasm-dis prints it, linked without Asyncify
# but otherwise as for the page, with its function names. A function can reach
# the wait through a direct call, through an exception-handling call (invoke_*)
# to a known function, or through an indirect call (a virtual call, a
# std::function, an invoke_* through a pointer). Each CALLERS|TARGETS names
# the calls through a pointer that may lead to a wait: made by the functions
# CALLERS names, to those TARGETS names (each a list of fnmatch patterns
# separated by ","), such as the project's code calling the host's virtual
# functions, or std::function calling the program's body. Such a call is
# taken to reach every target of its signature that can reach the wait.
# Libraries (the C and C++ libraries, libpng, zlib) call none of the
# project's functions through a pointer that could wait.
# OUT.txt gets one name a line, as emcc's ASYNCIFY_ONLY=@file reads them; it
# is written through a temporary file, then renamed.
import fnmatch
import os
import re
import sys
import tempfile

WAIT = 'pcx16_web_wait'
LETTERS = {'v': 'none', 'i': 'i32', 'j': 'i64', 'f': 'f32', 'd': 'f64'}

func_line = re.compile(r'^ \(func \$(\S+)(.*)$')
call = re.compile(r'\(call \$(\S+)')
call_indirect = re.compile(r'\(call_indirect \(type \$(\S+)\)')
const = re.compile(r'^\s*\(i32\.const (\d+)\)')


def signature_of_func(rest):
    params = re.findall(r'\(param \$\S+ (\w+)\)', rest)
    result = re.findall(r'\(result (\w+)\)', rest)
    return ','.join(params) + '=>' + (result[0] if result else 'none')


def signature_of_type(name):
    # $i32_i32_=>_none
    params, _, result = name.partition('=>')
    return ','.join(p for p in params.split('_') if p) + '=>' + result.strip('_')


def signature_of_invoke(name):
    # invoke_vii: returns nothing, takes two i32 (after the function pointer)
    letters = name.split('invoke_', 1)[1]
    return ','.join(LETTERS[c] for c in letters[1:]) + '=>' + LETTERS[letters[0]]


def unescape(name):
    return re.sub(r'\\([0-9a-f]{2})', lambda m: chr(int(m.group(1), 16)), name)


def main():
    if len(sys.argv) < 4 or any('|' not in a for a in sys.argv[3:]):
        sys.exit('usage: wait_paths.py PROGRAM.wat OUT.txt CALLERS|TARGETS...')
    routes = [tuple(side.split(',') for side in a.split('|', 1)) for a in sys.argv[3:]]
    signature = {}
    calls = {}      # function -> the functions it calls by name
    indirect = {}   # function -> the signatures it calls through a pointer
    table = []
    current = None
    pending_invoke = None
    with open(sys.argv[1], encoding='utf-8') as wat:
        for line in wat:
            if pending_invoke is not None:
                m = const.match(line)
                if m and table_offset[0] is not None:
                    calls[current].add(('table', int(m.group(1))))
                else:
                    indirect[current].add(signature_of_invoke(pending_invoke))
                pending_invoke = None
            m = func_line.match(line)
            if m:
                current = m.group(1)
                signature[current] = signature_of_func(m.group(2))
                calls[current] = set()
                indirect[current] = set()
                continue
            if line.startswith(' (elem '):
                m = re.match(r'^ \(elem \(i32\.const (\d+)\)(.*)\)\s*$', line)
                if not m:
                    sys.exit('wait_paths.py: a table of an unknown form')
                table_offset[0] = int(m.group(1))
                table.extend(n[1:] for n in m.group(2).split())
                current = None
                continue
            if current is None:
                continue
            for name in call.findall(line):
                if name.startswith('invoke_') or name.startswith('legalimport$invoke_'):
                    pending_invoke = name
                else:
                    calls[current].add(name)
            for name in call_indirect.findall(line):
                indirect[current].add(signature_of_type(name))
    offset = table_offset[0] or 0

    def callee(c):
        if isinstance(c, tuple):
            index = c[1] - offset
            return table[index] if 0 <= index < len(table) else None
        return c

    def named(f, among):
        return any(fnmatch.fnmatchcase(unescape(f), p) for p in among)

    # For each function, the targets it may call through a pointer.
    targets = {f: set() for f in calls}
    for callers, ends in routes:
        ends = {g for g in set(table) if named(g, ends)}
        for f in calls:
            if indirect[f] and named(f, callers):
                targets[f] |= {g for g in ends if signature[g] in indirect[f]}

    waits = set()
    reason = {}
    changed = True
    while changed:
        changed = False
        for f in calls:
            if f in waits:
                continue
            direct = [callee(c) for c in calls[f] if callee(c) == WAIT or callee(c) in waits]
            through_pointer = targets[f] & waits
            if direct or through_pointer:
                waits.add(f)
                reason[f] = direct[0] if direct else 'a pointer to ' + next(iter(through_pointer))
                changed = True
    if not any(WAIT in calls[f] for f in calls):
        sys.exit(f'wait_paths.py: nothing calls {WAIT}')
    folder = os.path.dirname(os.path.abspath(sys.argv[2]))
    with tempfile.NamedTemporaryFile('w', dir=folder, delete=False, encoding='utf-8') as out:
        for f in sorted(waits):
            # emcc reads a '.' as a space: the name's own dots match as '*'.
            out.write(unescape(f).replace('.', '*') + '\n')
    os.replace(out.name, sys.argv[2])
    print(f'wait_paths.py: {len(waits)} of {len(calls)} functions can reach the wait')
    if os.environ.get('WAIT_PATHS_WHY'):
        for f in sorted(waits):
            print(f'{unescape(f)[:90]}  <-  {unescape(reason[f])[:90]}')


table_offset = [None]

if __name__ == '__main__':
    main()
