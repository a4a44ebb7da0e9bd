# Shared by the run-*-bench.sh scripts: builds one benchmark of the 64-bit tree and runs
# it several times under Wine, each run with the load average before it (the machine
# may be shared, so the spread shows), writing the figures to a file under bench/.
#   run_bench <target> <figures file> <runs> <args...>
run_bench() {
  local target=$1 out=$2 runs=$3
  shift 3
  BUILD_ROOT="$build_root" bash scripts/build.sh --x64 "$target"
  trap "rm -f '$out.tmp'" EXIT
  local cpu
  cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //' || true)
  export WINEPREFIX="$build_root/wineprefix" WINEARCH=win64 VXI_ISOLATE=$target
  {
    echo "# $target $*"
    echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), ${cpu:-unknown CPU}, x86_64 build under $(/usr/lib/wine/wine64 --version 2>/dev/null || echo Wine)"
    for run in $(seq 1 "$runs"); do
      echo "# run $run of $runs, load average before it: $(cut -d' ' -f1-3 /proc/loadavg)"
      "$here/scripts/wine-run" "$build_root/x64/bin/$target.exe" "$@"
    done
  } | tee "$out.tmp"
  keep_earlier_figures "$out"
  echo "written: $out"
}

# Puts a run's figures (<figures file>.tmp) at the top of its figures file: the runs
# before it stay below one "earlier figures" line, the newest of them first, so a run
# never loses what was measured before it.
#   keep_earlier_figures <figures file>
keep_earlier_figures() {
  local out=$1 marker='# ---- earlier figures ----'
  if [ -f "$out" ]; then
    echo "$marker" >>"$out.tmp"
    grep -v -x -e "$marker" "$out" >>"$out.tmp" || true
  fi
  mv "$out.tmp" "$out"
}

# The test suite's smoke (each script's --smoke): the benchmark runs once, briefly, from
# what is already built, and must end well and print its table: a line matching
# `table`. Nothing is written under bench/ and no figure is judged; its output is kept
# in <build root>/bench-smoke/<name>.txt.
#   smoke_check <name> <table regex> <command...>
smoke_check() {
  local name=$1 table=$2
  shift 2
  local log="$build_root/bench-smoke/$name.txt"
  mkdir -p "$build_root/bench-smoke"
  local status=0
  "$@" >"$log" 2>&1 || status=$?
  cat "$log"
  if [ $status -ne 0 ]; then
    echo "bench smoke: $name ended with status $status" >&2
    return 1
  fi
  if ! grep -qE "$table" "$log"; then
    echo "bench smoke: $name printed no table (no line matching '$table')" >&2
    return 1
  fi
}

# The Wine environment of a smoke's programs: within the bench smoke
# (run-bench-smoke.sh), the private prefix it made for all of them, whose Wine server it
# keeps running; run alone, a private copy of the prefix for each program.
#   smoke_wine_env <name>
smoke_wine_env() {
  export WINEARCH=win64
  if [ -n "${VXI_BENCH_SMOKE_PREFIX:-}" ]; then
    export WINEPREFIX=$VXI_BENCH_SMOKE_PREFIX
    unset VXI_ISOLATE
  else
    export WINEPREFIX="$build_root/wineprefix" VXI_ISOLATE=bench_smoke_$1
  fi
}

# A benchmark of the 64-bit tree under Wine (see smoke_wine_env).
#   smoke_bench <target> <table regex> <args...>
smoke_bench() {
  local target=$1 table=$2
  shift 2
  (
    smoke_wine_env "$target"
    smoke_check "$target" "$table" "$here/scripts/wine-run" "$build_root/x64/bin/$target.exe" "$@"
  )
}

# Builds a native benchmark (beside a peer library from the distribution) with the same
# code generation as the x86-64 tree, one object per source so that the compiler cache
# the build uses serves them when nothing changed.
#   native_bench <exe> "<sources>" <link flags...>
native_bench() {
  local exe=$1 sources=$2
  shift 2
  local objdir="$exe.obj" cache="" objects=() src obj
  command -v ccache >/dev/null && cache=ccache
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/vxi-ccache} CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here}
  mkdir -p "$objdir"
  # The sources compiled side by side, one a processor: most of a smoke's time on a fresh
  # clone is this compile.
  local jobs running=0 failed=0
  jobs=$(nproc)
  for src in $sources; do
    obj="$objdir/$(echo "$src" | tr '/' '_').o"
    # The wider kernels' sources, as vxi_avx2_sources compiles them.
    local wide=()
    case "$src" in *Avx2.cpp) wide=(-mavx2 -mfma) ;; esac
    case "$src" in */VectorOpsAvx2.cpp) wide+=(-ffp-contract=off) ;; esac
    $cache g++ -std=gnu++20 -O3 -DNDEBUG -msse2 -mfpmath=sse "${wide[@]}" -Wall -Wextra -Werror \
      -Wno-unused-parameter -I"$here" -c "$src" -o "$obj" &
    objects+=("$obj")
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
  done
  while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
  done
  [ "$failed" -eq 0 ] || { echo "native_bench: a source of $exe did not compile" >&2; return 1; }
  g++ "${objects[@]}" "$@" -o "$exe"
}
