#!/usr/bin/env python3
# The include half of the floor check: a folder includes only its own headers
# and those of the folders below it (the order of floors at the top of
# CMakeLists.txt). The link check sees calls; a header of a higher floor that
# only declares records or names would pass it, so the includes are read
# here.
#
#   check_includes.py --source SOURCE_DIR --stamp STAMP FLOOR...
#
# FLOOR... are the floors bottom first. Every "folder/..." include of a
# .cpp or .h file under a floor's folder (platform/qt within platform/) that
# names a higher floor is listed, and the check fails; otherwise STAMP is
# touched.
import os
import re
import sys

INCLUDE = re.compile(r'\s*#\s*include\s*"([A-Za-z0-9_]+)/')


def upward_includes(source, floors):
    rank = {f: i for i, f in enumerate(floors)}
    found = []
    for floor in floors:
        top = os.path.join(source, floor)
        for folder, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith(('.cpp', '.h')):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and m.group(1) in rank and rank[m.group(1)] > rank[floor]:
                            found.append((os.path.relpath(path, source), number, m.group(1), line.strip()))
    return found


def main(argv):
    source, stamp, floors = None, None, []
    i = 0
    while i < len(argv):
        if argv[i] == '--source':
            source = argv[i + 1]; i += 2
        elif argv[i] == '--stamp':
            stamp = argv[i + 1]; i += 2
        else:
            floors.append(argv[i]); i += 1
    if source is None or not floors:
        print('usage: check_includes.py --source SOURCE_DIR [--stamp STAMP] FLOOR...', file=sys.stderr)
        return 2
    found = upward_includes(source, floors)
    if found:
        print('floor check: these includes go to a higher floor (floors bottom first: %s):' % ' '.join(floors),
              file=sys.stderr)
        for path, number, floor, line in found:
            print('  %s:%d includes a header of %s/: %s' % (path, number, floor, line), file=sys.stderr)
        return 1
    if stamp:
        with open(stamp, 'w') as f:
            f.write('ok\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
