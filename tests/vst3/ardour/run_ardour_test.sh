#!/usr/bin/env bash
# Loads the built Tavix.vst3 in Ardour 7, headless: first its VST3 scanner, then its Lua session tool
# with the dummy audio backend, which builds, exports and saves a session with two linked Tavix
# instances (phase "build") and loads it again in a new process (phase "reload").
#
#   run_ardour_test.sh <path to Tavix.vst3>
#
# Runs inside tests/support/private_shm: HOME, the VST3 folder, Ardour's caches and /dev/shm are
# private to this run.
set -euo pipefail

bundle=$1
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

lua_tool=$(command -v ardour7-lua || true)
[ -n "$lua_tool" ] || fail "Ardour 7 is not installed (scripts/setup installs the ardour package)"
# The launcher names Ardour's library folder, where the VST3 scanner lives too.
libdir=$(sed -n 's/^export ARDOUR_DLL_PATH=//p' "$lua_tool")
scanner=${libdir:-/usr/lib/ardour7}/ardour-vst3-scanner
[ -x "$scanner" ] || fail "no VST3 scanner at $scanner"

# Ardour's configuration and caches go to the private home too, whatever the caller's environment says.
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
work=$(mktemp -d "$HOME/ardour-test.XXXXXX")
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Tavix.vst3"
cp -r "$bundle" "$HOME/.vst3/"
# The session tool only reads the scanner's cache, and takes a cache stamped within the same second
# as the module for stale: the module's time is set back first.
touch -d '-1 minute' "$HOME/.vst3/Tavix.vst3/Contents/x86_64-linux/Tavix.so"

echo "== VST3 scanner"
scan_log=$work/scan.log
if ! LD_LIBRARY_PATH=${libdir:-/usr/lib/ardour7} "$scanner" -f -v "$HOME/.vst3/Tavix.vst3" >"$scan_log" 2>&1; then
    cat "$scan_log"
    fail "the VST3 scanner did not load the bundle"
fi
cat "$scan_log"
if grep -qiE '\[(error|warning)\]' "$scan_log"; then fail "the VST3 scanner reported a problem"; fi
grep -q 'Found Plugin: Tavix' "$scan_log" || fail "the scanner did not find Tavix"
grep -rqs 'uid="F2AEE70D00DE4F4E566F726E56746176"' "$HOME/.cache/ardour7/vst" || fail "no scanner cache entry for Tavix"

# Ardour 7.3 picks its AVX-512F buffer routines (mix, copy, gain, peak) on a CPU that has AVX-512F.
# Their alignment prologue can step 4 or 8 samples at a time past the end of the range it was given
# when the two buffers are aligned differently: in an export, mixing a port into the export channel's
# own buffer then writes up to 7 samples past that buffer's end, and Ardour aborts when the export
# graph is freed ("munmap_chunk(): invalid pointer", "double free or corruption") whenever the heap
# happens to lay the buffers out that way. Ardour takes the CPU features from ARDOUR_FPU_FLAGS when
# it is set: name every feature it uses on such a CPU except AVX-512F, so that it runs its AVX/FMA
# routines instead.
if grep -qw avx512f /proc/cpuinfo; then
    # flush-to-zero 0x1, denormals-are-zero 0x2, SSE 0x4, SSE2 0x8, AVX 0x10, FMA 0x40
    export ARDOUR_FPU_FLAGS=$((0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x40))
fi

results=$work/results.txt
for phase in build reload; do
    echo "== session: $phase"
    status=0
    timeout 600 "$lua_tool" "$here/tavix_session.lua" "$phase" "$work/session" "$work/export" "$results" ||
        status=$?
    [ "$(tail -n 1 "$results")" = "done" ] || fail "the $phase phase did not finish (status $status)"
    # After its last line the session ends its own process with SIGKILL (status 137) rather than go
    # through Ardour's shut-down; any other way of ending is a fault.
    [ "$status" -eq 137 ] || [ "$status" -eq 0 ] || fail "the $phase phase ended with status $status"
done
echo "== results"
cat "$results"
if grep -q '^FAIL' "$results"; then fail "some checks failed"; fi
echo "all checks passed"
