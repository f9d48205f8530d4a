#!/bin/sh
# Builds a second tree with sanitizers and runs the tests in it. By default
# AddressSanitizer and UndefinedBehaviorSanitizer (float-to-integer overflow
# included) into build-asan/; SANITIZERS=thread BUILD_DIR=build-tsan for
# ThreadSanitizer. Arguments go to CMake. Any report ends its process with
# status 86, so it fails the test even where the tool's own exit status 1 is
# expected.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
SANITIZERS=${SANITIZERS:-address,undefined,float-cast-overflow}
export BUILD_DIR=${BUILD_DIR:-build-asan}
scripts/build.sh -DTAVRELLE_SANITIZE="$SANITIZERS" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:exitcode=86
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=86
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:exitcode=86
export LSAN_OPTIONS=suppressions=$PWD/tests/reliability/lsan.supp:print_suppressions=0
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
