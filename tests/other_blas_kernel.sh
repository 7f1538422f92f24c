#!/bin/sh
# Runs a test program under a BLAS kernel other than the one the BLAS picks
# for this processor, so that a result that moves with the BLAS's rounding
# order fails on any machine: Sandybridge (AVX without fused multiply-adds)
# where the processor has AVX and the BLAS does not already choose it, else
# Nehalem (SSE only), which every x86-64 processor of the last 15 years runs.
default=$(OPENBLAS_VERBOSE=2 "$1" --gtest_list_tests 2>&1 | sed -n 's/^Core: //p' | head -n 1)
kernel=Nehalem
if grep -qw avx /proc/cpuinfo && [ "$default" != Sandybridge ]; then
  kernel=Sandybridge
fi
echo "BLAS kernel $kernel (the processor's own: ${default:-unknown})"
OPENBLAS_CORETYPE=$kernel exec "$@"
