#!/usr/bin/env python3
"""Effect of every inversion settings row on the model of the bundled example.

For each row of the example's settings file (examples/survey3d.ivp) this
writes a settings file that differs from it in that one row (or, for an
option that only acts with another one on, in that row and its switch), runs
the batch list of that file with the program, reads the last model back with
the program's results reader (example_summary --dump) and compares it with
the model of the unchanged settings: the largest change of the logarithm
(base 10) of a cell's resistivity, the last misfit and the iterations.

    bench/option_table.py <build folder> [rows ...] [--jobs N] [--out table.tsv]

Rows may be given as numbers (only those rows are run). The table goes to
standard output (and to --out as tab-separated text): row, label, value
tried, max |d log10 rho|, misfit, iterations, the effect expected and the
verdict (ok, or NO EFFECT when the model did not change although it should,
or CHANGED when it changed although it should not).
"""
import concurrent.futures
import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "examples")

# row: (value tried, extra rows set with it, expected effect)
#   expected "model": the model must change (a change below 0.01 in log10 is
#   marked weak); "none": it must not (the option does not apply to this data
#   set, or only changes speed or extra output); "accuracy": the option
#   changes the accuracy of the forward model or of the solution, so the
#   model may change, and the misfit must stay within 0.3 % of the default's.
# Keys above 1000 are a second value tried for row key - 1000.
# The example has one series of resistivity data, no IP, no topography, no
# error estimates, no long or point electrodes and no boreholes.
TRIALS = {
    1: ("0.3000", {}, "model"),
    2: ("0.0500", {}, "model"),
    3: ("1", {}, "none"),       # row 71 (read later) carries the line search
    1003: ("1", {71: "1"}, "model"),
    4: ("0.1000", {}, "model"),
    5: ("10.0000", {}, "none"),  # the borehole line search only
    6: ("3", {}, "model"),
    8: ("0.2500", {}, "model"),
    9: ("4.0000", {}, "model"),
    10: ("4.0000", {}, "model"),
    12: ("4", {}, "accuracy"),
    14: ("0", {}, "model"),
    15: ("1.2000", {}, "model"),
    16: ("1", {}, "none"),
    17: ("0.10", {16: "1"}, "none"),
    18: ("1", {}, "none"),
    19: ("1", {}, "model"),
    20: ("0.5000", {19: "1"}, "model"),
    21: ("1", {}, "model"),
    22: ("0.1000", {21: "1"}, "model"),
    23: ("2", {51: "2"}, "model"),
    25: ("0.6000", {}, "model"),
    26: ("1.4000", {}, "model"),
    29: (" 2.0000", {}, "model"),
    30: ("1", {}, "accuracy"),
    31: ("4.000", {}, "none"),   # kept in the file, used by no step
    32: ("1", {}, "model"),
    33: ("0", {}, "none"),
    34: ("1", {}, "none"),
    35: ("0.5000", {}, "none"),
    36: ("1", {}, "none"),
    37: ("0.02000", {}, "none"),
    38: ("1", {}, "model"),
    39: ("2.000", {38: "1"}, "model"),
    40: ("0.5000", {38: "1"}, "model"),
    41: ("1", {38: "1"}, "model"),
    42: ("2", {}, "accuracy"),
    43: ("0.00100", {42: "2"}, "accuracy"),
    44: ("1", {42: "2"}, "accuracy"),
    45: ("1", {}, "model"),
    46: ("0.50000", {45: "1"}, "model"),
    48: ("1", {}, "none"),
    51: ("2", {23: "2"}, "model"),
    52: ("1", {}, "model"),
    53: ("10.00000", {52: "1"}, "model"),
    54: ("0", {}, "none"),
    55: ("0", {}, "none"),
    56: ("0", {}, "none"),
    57: ("0", {42: "2"}, "accuracy"),
    59: ("0", {}, "model"),
    60: ("0", {42: "2", 44: "1"}, "accuracy"),
    61: ("0", {}, "none"),
    62: ("0", {}, "none"),
    63: ("-10.0", {}, "none"),
    64: ("700.0", {}, "none"),
    69: ("10.00", {45: "1"}, "model"),
    1069: ("0.10", {45: "1"}, "model"),
    71: ("1", {}, "model"),
    72: ("1", {}, "none"),
    73: ("1", {}, "model"),
    74: ("1", {}, "model"),
    75: ("1", {}, "model"),
    76: ("1", {}, "none"),
    77: ("1", {}, "none"),
    79: ("1", {}, "none"),
    80: ("1.0000", {}, "none"),
    81: ("0", {}, "none"),
    82: ("4", {}, "none"),
    88: ("3.000", {73: "1"}, "model"),
    89: ("0", {}, "accuracy"),
    91: ("1", {}, "accuracy"),
    95: ("1", {}, "none"),
    96: ("0", {}, "none"),
    97: ("1", {}, "none"),
    98: ("0", {}, "none"),
    99: ("1", {}, "none"),
    100: ("3.00", {99: "1"}, "model"),  # removes data of large geometric-factor error
    101: ("2", {}, "accuracy"),
    103: ("1", {}, "none"),
    104: ("2", {}, "accuracy"),
    105: ("0", {}, "none"),
    106: ("1", {}, "accuracy"),
    107: ("1", {45: "1"}, "model"),
    108: ("0", {}, "none"),
    110: ("1", {}, "model"),
    111: ("1.000", {110: "1"}, "model"),
    112: ("0.01000", {42: "2", 44: "1"}, "accuracy"),
    113: ("1", {}, "none"),
    114: ("1", {}, "model"),
    115: ("0", {}, "none"),
    116: ("0.500", {}, "none"),
    117: ("1", {}, "none"),
    118: ("5", {}, "none"),
    119: ("1", {}, "none"),
    120: ("0", {}, "none"),
    121: ("1", {}, "none"),
}

MISFIT = 0.3   # misfit change (percent) allowed for an accuracy option
WEAK = 0.01    # log10 change below which a change is marked weak
NOTHING = 1e-5  # below this the model did not change


def index(row):
    """Line pair of a row in the example's file: rows 93 and 94 (a buffer
    folder of the user's) are written only when that option is on."""
    return row - 1 if row <= 92 else row - 3


def read_ivp(path):
    """The settings file as its title line, (label, value) rows and the tail."""
    with open(path) as f:
        lines = f.read().split("\n")
    title = lines[0]
    rows = []
    i = 1
    while i + 1 < len(lines) and lines[i].strip() and not lines[i].startswith("End of file"):
        rows.append([lines[i], lines[i + 1]])
        i += 2
    return title, rows, lines[i:]


def write_ivp(path, title, rows, tail):
    with open(path, "w") as f:
        f.write(title + "\n")
        for label, value in rows:
            f.write(label + "\n" + value + "\n")
        f.write("\n".join(tail))


def run_case(build, folder, name, ivp_rows, title, tail):
    case = os.path.join(folder, name)
    os.makedirs(case, exist_ok=True)
    shutil.copy(os.path.join(EXAMPLE, "survey3d.dat"), os.path.join(case, "survey3d.dat"))
    write_ivp(os.path.join(case, "survey3d.ivp"), title, ivp_rows, tail)
    with open(os.path.join(case, "survey3d.bth"), "w") as f:
        f.write("Number of files\n1\nINversion settings files\nShow messages (0=No, 1=Yes)\n0\n"
                "Option case\nsurvey3d.dat\nsurvey3d.inv\nsurvey3d.ivp\n")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", OMP_NUM_THREADS=os.environ.get("CASE_THREADS", "2"),
               OPENBLAS_NUM_THREADS="1")
    run = subprocess.run([os.path.join(build, "quorvelx64"), "survey3d.bth"], cwd=case, env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=1800)
    inv = os.path.join(case, "survey3d.inv")
    dump = os.path.join(case, "model.txt")
    if not os.path.exists(inv):
        return {"status": run.returncode, "error": "no results file", "log": run.stdout[-400:]}
    summ = subprocess.run([os.path.join(build, "examples", "example_summary"), inv, "--dump", dump],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
    if summ.returncode != 0 or not os.path.exists(dump):
        return {"status": run.returncode, "error": "results not read: " + summ.stdout[-300:]}
    with open(dump) as f:
        head = f.readline().split()
        cells = [tuple(float(v) for v in line.split()) for line in f if line.strip()]
    return {"status": run.returncode, "iterations": int(head[0]), "misfit": float(head[1]), "cells": cells}


def compare(base, case):
    if "cells" not in case:
        return None
    if len(case["cells"]) != len(base["cells"]):
        # Another model grid: compare each cell with the nearest of the base.
        bc = base["cells"]
        worst = 0.0
        for x, y, z, r in case["cells"]:
            best = min(bc, key=lambda c: (c[0] - x) ** 2 + (c[1] - y) ** 2 + (c[2] - z) ** 2)
            worst = max(worst, abs(math.log10(r) - math.log10(best[3])))
        return worst
    return max(abs(math.log10(a[3]) - math.log10(b[3])) for a, b in zip(base["cells"], case["cells"]))


def bottom_shift(base, case):
    """Mean change of log10 rho over the deepest layer (same grid only)."""
    if "cells" not in case or len(case["cells"]) != len(base["cells"]):
        return None
    z = max(c[2] for c in base["cells"])
    d = [math.log10(b[3]) - math.log10(a[3]) for a, b in zip(base["cells"], case["cells"]) if a[2] == z]
    return sum(d) / len(d)


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    build = os.path.abspath(args.pop(0))
    jobs, out, only = 3, None, []
    while args:
        a = args.pop(0)
        if a == "--jobs":
            jobs = int(args.pop(0))
        elif a == "--out":
            out = args.pop(0)
        else:
            only.append(int(a))
    title, rows, tail = read_ivp(os.path.join(EXAMPLE, "survey3d.ivp"))
    folder = tempfile.mkdtemp(prefix="option_table_")
    chosen = [r for r in sorted(TRIALS) if not only or r in only]
    cases = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(run_case, build, folder, "default", [list(r) for r in rows], title, tail): 0}
        for row in chosen:
            value, extra, _ = TRIALS[row]
            changed = [list(r) for r in rows]
            changed[index(row % 1000)][1] = value
            for other, v in extra.items():
                changed[index(other)][1] = v
            futures[pool.submit(run_case, build, folder, "row%03d" % row, changed, title, tail)] = row
        for fut in concurrent.futures.as_completed(futures):
            cases[futures[fut]] = fut.result()
    base = cases[0]
    lines = ["row\tlabel\tvalue tried\twith\tmax|dlog10 rho|\tbottom dlog10\tmisfit %\titerations\texit\t"
             "expected\tverdict"]
    lines.append("-\tdefault settings\t-\t-\t0\t0\t%.2f\t%d\t%d\t-\t-" %
                 (base.get("misfit", float("nan")), base.get("iterations", 0), base["status"]))
    for row in chosen:
        value, extra, expected = TRIALS[row]
        c = cases[row]
        d = compare(base, c)
        if d is None:
            verdict = "FAILED: " + c.get("error", "")
            dtext = "-"
        else:
            dtext = "%.4f" % d
            if expected == "model":
                verdict = "NO EFFECT" if d <= NOTHING else ("weak" if d < WEAK else "ok")
            elif expected == "accuracy":
                verdict = "ok" if abs(c["misfit"] - base["misfit"]) <= MISFIT else "MISFIT CHANGED"
            else:
                verdict = "ok" if d <= NOTHING else "CHANGED"
        with_text = ",".join("%d=%s" % (k, v) for k, v in extra.items()) or "-"
        bs = bottom_shift(base, c)
        lines.append("%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%d\t%s\t%s" % (
            row % 1000, rows[index(row % 1000)][0][:60], value.strip(), with_text, dtext,
            "-" if bs is None else "%+.4f" % bs,
            "%.2f" % c["misfit"] if "misfit" in c else "-", c.get("iterations", "-"), c["status"], expected,
            verdict))
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    if out:
        with open(out, "w") as f:
            f.write(text)
    shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
