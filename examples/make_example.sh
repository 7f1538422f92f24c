#!/usr/bin/env bash
# Makes the bundled example again: builds the generator (examples/make_example.cpp)
# and writes examples/survey3d.dat, survey3d.ivp and survey3d.bth.
# The noise has a fixed seed; the forward response may differ from machine to
# machine in its last digits only.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUORVEL_BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target make_example
"$build/examples/make_example" examples
