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
  mv "$out.tmp" "$out"
  echo "written: $out"
}
