# Sourced by the benchmark scripts: builds one target of the optimised build and sets `build` to
# its folder, the bench preset's (build/bench) or BENCH_BUILD_DIR when that is set.
#
# usage: bench_build ROOT TARGET
bench_build() {
  local root=$1 target=$2
  if [ -n "${BENCH_BUILD_DIR:-}" ]; then
    build=$BENCH_BUILD_DIR
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSETUPKIT_BENCH=ON -DSETUPKIT_TESTS=OFF >/dev/null
    cmake --build "$build" -j"$(nproc)" --target "$target" >/dev/null ||
      { echo "bench: building $target in $build failed" >&2; return 1; }
  else
    build=$root/build/bench
    (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target "$target" >/dev/null) ||
      { echo "bench: building $target with the bench preset failed" >&2; return 1; }
  fi
}
