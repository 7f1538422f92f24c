#!/usr/bin/env python3
# The floor check: every folder of the program calls only the folders below
# it (the order of floors at the top of CMakeLists.txt).
#
# Reads the symbols of each floor's object files with nm: a function or
# variable that an object file of one floor takes from an object file of a
# higher floor is an upward call. The build fails on an upward call that is
# not in the list of known upward calls (cmake/upward_calls.txt), and on an
# entry of that list that no longer occurs, so the list only ever shrinks.
#
#   check_floors.py --allowed LIST [--stamp FILE] [--list]
#                   --floor NAME OBJECT... [--floor NAME OBJECT...]...
#
# Floors are given bottom first. --list prints every upward call in the
# format of the list (for moving code, or after a merge) and always succeeds;
# --update writes them into the list under its opening comment.
import os
import subprocess
import sys


def source_of(obj):
    # build/CMakeFiles/forward.dir/forward/mesh.cpp.o -> forward/mesh.cpp
    path = obj.replace(os.sep, '/')
    if '/platform_qt.dir/' in path:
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
        elif kind in 'TDBRG' and not name.startswith(('typeinfo', 'vtable', 'guard variable', 'VTT')):
            table[obj][0].add(name)
    return table


def base_name(symbol):
    # Foo(int, char*) -> Foo ; keeps the list stable under signature changes.
    return symbol.split('(', 1)[0].strip()


def main(argv):
    allowed_path = stamp = None
    list_only = update = False
    floors = []  # [(name, [objects])], bottom first
    i = 0
    while i < len(argv):
        a = argv[i]
        if a == '--allowed':
            allowed_path = argv[i + 1]; i += 2
        elif a == '--stamp':
            stamp = argv[i + 1]; i += 2
        elif a == '--list':
            list_only = True; i += 1
        elif a == '--update':
            list_only = update = True; i += 1
        elif a == '--floor':
            floors.append((argv[i + 1], [])); i += 2
        else:
            floors[-1][1].append(a); i += 1
    rank = {name: r for r, (name, _) in enumerate(floors)}
    objects = [o for _, objs in floors for o in objs]
    floor_of = {o: name for name, objs in floors for o in objs}
    table = read_symbols(objects)

    defined_in = {}
    for o in objects:
        for name in table[o][0]:
            defined_in.setdefault(name, floor_of[o])

    found = set()  # (caller source, callee floor, callee name)
    caller_of = {}
    for o in objects:
        caller = floor_of[o]
        for name in table[o][1]:
            callee = defined_in.get(name)
            if callee is not None and rank[callee] > rank[caller]:
                found.add((source_of(o), callee, base_name(name)))
                caller_of[source_of(o)] = caller

    if list_only:
        lines = []
        last = None
        for src, callee, name in sorted(found, key=lambda e: (rank[caller_of[e[0]]], rank[e[1]], e)):
            pair = (caller_of[src], callee)
            if pair != last:
                lines.append(f'\n# {pair[0]}/ -> {pair[1]}/')
                last = pair
            lines.append(f'{src} {callee} {name}')
        text = '\n'.join(lines) + '\n'
        if not update:
            print(text, end='')
            return 0
        with open(allowed_path) as f:
            old = f.read()
        cut = old.find('\n\n# ')
        head = (old[:cut] if cut >= 0 else old).rstrip('\n') + '\n'
        with open(allowed_path, 'w') as f:
            f.write(head + text)
        return 0

    allowed = set()
    with open(allowed_path) as f:
        for line in f:
            line = line.split('#', 1)[0].split()
            if line:
                if len(line) != 3:
                    print(f'{allowed_path}: not "source floor name": {" ".join(line)}', file=sys.stderr)
                    return 1
                allowed.add(tuple(line))

    new = sorted(found - allowed)
    gone = sorted(allowed - found)
    for src, callee, name in new:
        print(f'{src}: calls {name} of {callee}/, a higher floor', file=sys.stderr)
    for src, callee, name in gone:
        print(f'{allowed_path}: "{src} {callee} {name}" no longer occurs; take it off the list',
              file=sys.stderr)
    if new or gone:
        print(f'floor check failed: {len(new)} upward calls not in {allowed_path}, '
              f'{len(gone)} entries of it gone (the order of floors is at the top of CMakeLists.txt; '
              f'"check_floors.py --list" prints every upward call)', file=sys.stderr)
        return 1
    if stamp:
        with open(stamp, 'w') as f:
            f.write(f'{len(found)} known upward calls\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
