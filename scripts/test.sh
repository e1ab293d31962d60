#!/usr/bin/env bash
# Builds the program and runs every test: the unit tests (ctest) and the
# black-box suite, first on the normal build, then on an ASan+UBSan build,
# then the fuzz run when scripts/fuzz.sh exists. Installs what is missing
# first. Exits non-zero when anything fails; ends with a summary.
#
# BUILD_DIR and ASAN_BUILD_DIR (default build and build-asan) choose the
# build folders; extra arguments go to pytest (e.g. -k restart).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=$(nproc)
BUILD_DIR=${BUILD_DIR:-build}
ASAN_BUILD_DIR=${ASAN_BUILD_DIR:-build-asan}
PYTEST_ARGS=("$@")
T0=$SECONDS

summary=()
failed=0

# step NAME COMMAND...: runs one step, records PASS or FAIL with its time.
step() {
  local name=$1; shift
  local t=$SECONDS
  echo
  echo "==== $name"
  if "$@"; then
    summary+=("PASS  $name ($((SECONDS - t)) s)")
    return 0
  fi
  summary+=("FAIL  $name ($((SECONDS - t)) s)")
  failed=$((failed + 1))
  return 1
}

skip() {
  summary+=("SKIP  $1 ($2)")
  failed=$((failed + 1))
}

build() {   # build DIR CMAKE-ARGS...
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" "$@" && cmake --build "$dir" -j"$JOBS"
}

unit_tests() {   # unit_tests DIR
  ctest --test-dir "$1" --output-on-failure -j"$JOBS" --timeout 120
}

blackbox() {   # blackbox DIR
  local bin=$1/murvane
  case $bin in /*) ;; *) bin=$ROOT/$bin ;; esac
  MURVANE_BIN=$bin PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest "$ROOT/tests/blackbox" \
    -rfEs --timeout=300 -p no:cacheprovider "${PYTEST_ARGS[@]}"
}

finish() {
  echo
  echo "==== summary ($((SECONDS - T0)) s)"
  printf '%s\n' "${summary[@]}"
  if [ "$failed" -eq 0 ]; then
    echo "test.sh: all steps passed"
    exit 0
  fi
  echo "test.sh: $failed step(s) failed"
  exit 1
}

if ! step "setup (packages)" bash scripts/setup.sh; then
  finish
fi

# Sanitizer reports must not pass for the program's own exit status 1.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:exitcode=86:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:exitcode=86}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tests/lsan.supp:print_suppressions=0}

if step "build ($BUILD_DIR)" build "$BUILD_DIR" -DMURVANE_SANITIZE=OFF; then
  step "unit tests ($BUILD_DIR)" unit_tests "$BUILD_DIR"
  step "black-box tests ($BUILD_DIR)" blackbox "$BUILD_DIR"
else
  skip "unit and black-box tests ($BUILD_DIR)" "build failed"
fi

if step "build ($ASAN_BUILD_DIR, ASan+UBSan)" build "$ASAN_BUILD_DIR" -DMURVANE_SANITIZE=ON; then
  step "unit tests ($ASAN_BUILD_DIR)" unit_tests "$ASAN_BUILD_DIR"
  step "black-box tests ($ASAN_BUILD_DIR)" blackbox "$ASAN_BUILD_DIR"
else
  skip "unit and black-box tests ($ASAN_BUILD_DIR)" "build failed"
fi

if [ -f scripts/fuzz.sh ]; then
  step "fuzz (scripts/fuzz.sh)" timeout 900 bash scripts/fuzz.sh
fi

finish
