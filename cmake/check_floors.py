#!/usr/bin/env python3
# The floor check: every folder of the program calls only the folders below
# it (the order of floors at the top of CMakeLists.txt).
#
# The build links each floor's objects into a shared object with
# -Wl,--no-undefined against only the floors below it, so an upward call
# fails to link (cmake/Quorvel.cmake, quorvel_floor_check). This script runs
# those links and, when one fails, names the calls of that floor that go to a
# floor it does not link and the floor each goes to:
#
#   check_floors.py --link FLOOR --args ARGS_FILE -- LINKER ARGUMENT...
#
# ARGS_FILE (build/floor_check_args.txt) holds, one item a line, the floors
# bottom first, each as --floor NAME [--apart] OBJECT...; an --apart floor
# (the Qt back end) is linked by no other floor.
#
#   check_floors.py --list --floor NAME [--apart] OBJECT... [--floor ...]...
#
# prints every call of the tree that goes to a floor its caller does not link,
# for instance after a merge:
#   python3 cmake/check_floors.py --list $(cat build/floor_check_args.txt)
import os
import subprocess
import sys


def source_of(obj):
    # build/CMakeFiles/forward.dir/forward/mesh.cpp.o -> forward/mesh.cpp
    path = obj.replace(os.sep, '/')
    if '/platform_qt_objects.dir/' in path:
        path = 'platform/qt/' + path.split('.dir/', 1)[1]
    elif '.dir/' in path:
        path = os.path.normpath(path.split('.dir/', 1)[1])
    if path.endswith('.o'):
        path = path[:-2]
    return path


def read_symbols(objects):
    # {object: (defined strong globals, undefined names)}, one nm run.
    out = subprocess.run(['nm', '-C', '-A', *objects], capture_output=True,
                         text=True, check=True).stdout
    table = {o: (set(), set()) for o in objects}
    for line in out.splitlines():
        cut = line.find('.o:')
        if cut < 0:
            continue
        obj, rest = line[:cut + 2], line[cut + 3:]
        if obj not in table:
            continue
        parts = rest.split(None, 2) if not rest.startswith(' ') else [''] + rest.split(None, 1)
        if len(parts) < 3:
            continue
        kind, name = parts[1], parts[2]
        if kind == 'U':
            table[obj][1].add(name)
        elif kind in 'TDBRG':
            table[obj][0].add(name)
    return table


def parse_floors(items):
    # [(name, apart, [objects])], bottom first.
    floors = []
    i = 0
    while i < len(items):
        a = items[i]
        if a == '--floor':
            floors.append([items[i + 1], False, []]); i += 2
        elif a == '--apart':
            floors[-1][1] = True; i += 1
        else:
            floors[-1][2].append(a); i += 1
    return floors


def links(floors, caller, callee):
    # Whether floor caller links floor callee: every floor below it, but an
    # apart floor only itself.
    names = [f[0] for f in floors]
    apart = {f[0] for f in floors if f[1]}
    if caller == callee:
        return True
    if callee in apart:
        return False
    return names.index(callee) < names.index(caller)


def calls_not_linked(floors, only=None):
    # {(caller floor, caller source, callee floor, callee name)}; the callers
    # of floor `only`, or of every floor.
    objects = [o for f in floors for o in f[2] if os.path.exists(o)]
    floor_of = {o: f[0] for f in floors for o in f[2]}
    table = read_symbols(objects)
    defined_in = {}
    for o in objects:
        for name in table[o][0]:
            defined_in.setdefault(name, set()).add(floor_of[o])
    found = set()
    for o in objects:
        caller = floor_of[o]
        if only is not None and caller != only:
            continue
        for name in table[o][1]:
            callees = defined_in.get(name)
            if callees and not any(links(floors, caller, c) for c in callees):
                for c in callees:
                    found.add((caller, source_of(o), c, name.split('(', 1)[0].strip()))
    return found


def link(floor, args_file, command):
    result = subprocess.run(command)
    if result.returncode == 0:
        return 0
    with open(args_file) as f:
        floors = parse_floors(f.read().split())
    found = calls_not_linked(floors, floor)
    linked = [f[0] for f in floors if f[0] != floor and links(floors, floor, f[0])]
    apart = {f[0] for f in floors if f[1]}
    if found:
        print(f'floor check: {floor}/ links only the floors below it '
              f'({" ".join(linked) or "none"}); these calls go to a floor it does not link:',
              file=sys.stderr)
        for _, src, callee, name in sorted(found):
            note = ' (linked by no floor: only the program\'s entry and tests link it)' if callee in apart else ''
            print(f'  {src} calls {name} of {callee}/{note}', file=sys.stderr)
        print('Move the code to the floor it belongs to, or let the higher floor hand the step '
              'down as a pointer at start-up (Install_Program_Steps in app/startup.cpp). '
              'The order of floors is at the top of CMakeLists.txt.', file=sys.stderr)
    return result.returncode


def main(argv):
    if argv and argv[0] == '--link':
        floor, args_file = argv[1], argv[3]
        if argv[2] != '--args' or argv[4] != '--':
            print('usage: check_floors.py --link FLOOR --args FILE -- LINKER ...', file=sys.stderr)
            return 2
        return link(floor, args_file, argv[5:])
    if argv and argv[0] == '--list':
        floors = parse_floors(argv[1:])
        for caller, src, callee, name in sorted(calls_not_linked(floors)):
            print(f'{src} calls {name} of {callee}/')
        return 0
    print('usage: check_floors.py --link FLOOR --args FILE -- LINKER ... | --list --floor ...',
          file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
