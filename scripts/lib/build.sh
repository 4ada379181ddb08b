# Sourced by the scripts that build: one configuration of the desktop build,
# shared by scripts/test, scripts/run, scripts/bench and scripts/build-web, so
# that whichever runs first builds and the others reuse what is up to date.
# Also the progress lines of long builds.

# The shared build folder (BUILD_DIR, default build/).
hf_build_dir() { echo "${BUILD_DIR:-build}"; }

# Configures DIR as the shared build: RelWithDebInfo at -O2 with line tables
# only (-g1: a failing test's backtrace at a fraction of full debug
# information's compile time), tests on. Extra arguments are added (e.g.
# -DHF_BUILD_BENCH=ON); the flags are always passed, so a folder configured
# another way is brought back to these rather than keeping what it had.
hf_configure() {
  local dir="$1"
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHF_BUILD_TESTS=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    "$@" >/dev/null
}

# cmake --build DIR ARGS... with its output in DIR/build.log and, on the
# terminal, one line per tenth of the build, every
# warning and error, and the log's tail when it fails.
#   hf_build LABEL DIR [cmake --build arguments...]
hf_build() {
  local label="$1" dir="$2"
  shift 2
  local log="$dir/build.log" started=$SECONDS
  mkdir -p "$dir"
  set +e
  cmake --build "$dir" "$@" 2>&1 | tee "$log" | awk -v label="$label" -v t0="$started" '
    BEGIN { last = -1 }
    /warning:|error:|Error [0-9]/ { print label ": " $0; fflush(); next }
    /Building|Linking|Generating/ && match($0, /^\[ *[0-9]+%\]/) {
      pct = substr($0, RSTART + 1, RLENGTH - 2) + 0
      step = int(pct / 10) * 10
      if (step > last) {
        last = step
        printf "%s: %d%% built\n", label, step
        fflush()
      }
    }'
  local rc=${PIPESTATUS[0]}
  set -e
  if [ "$rc" -ne 0 ]; then
    echo "$label: the build failed after $((SECONDS - started)) s; its last lines (all of it in $log):" >&2
    tail -n 30 "$log" >&2
    return "$rc"
  fi
  echo "$label: built in $((SECONDS - started)) s"
}
