#!/usr/bin/env bash
# Runs the kernels' tests built for i686 (tests/i686: the voice kernel's and the signal
# layer's vector forms against the SSE2 floor, and from every stack alignment a 32-bit
# caller can leave) under 32-bit Wine, in a 32-bit prefix of its own, on a machine whose
# kernel runs 32-bit code; elsewhere it says so in one line and passes. On a processor
# with AVX2 and FMA no test may be skipped: the AVX2 forms must have run.
#   run-i686-kernel-tests.sh <vxi_kernel_tests.exe (i686)> <build root>
set -u
program=$(realpath -m "$1")
build_root=$(realpath "$2")
. "$(dirname "$0")/i686-wine.sh"
i686_wine_begin "i686 kernel tests" "the kernels' i686 forms were not run" "$build_root"
[ -f "$program" ] || i686_fail "no $program: scripts/build.sh builds it in the shipped tree"

# The forms are chosen by the processor, never kept to the floor by the switch.
unset VXI_SIMD
log="$i686_work/log"
VXI_TEST_DEADLINE=510 i686_wine "$program" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
[ "$rc" -eq 0 ] || i686_fail "the kernels' tests failed (exit status $rc)"
if grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo && grep -q '^\[  SKIPPED \]' "$log"; then
  i686_fail "this processor runs AVX2 and FMA, but tests were skipped: the AVX2 forms did not run"
fi
echo "i686 kernel tests: $(grep -o '^\[  PASSED  \] [0-9]* tests\?' "$log" | cut -c14-) passed on i686"
