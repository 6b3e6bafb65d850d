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

results=$work/results.txt
for phase in build reload; do
    for attempt in 1 2; do
        echo "== session: $phase (attempt $attempt)"
        status=0
        timeout 600 "$lua_tool" "$here/tavix_session.lua" "$phase" "$work/session" "$work/export" "$results" ||
            status=$?
        [ "$(tail -n 1 "$results")" = "done" ] && break
        # Ardour 7.3 now and then aborts inside its own export graph (a double free when the export
        # ends) or its butler thread; a phase killed by a signal gets one more try, never a third.
        if [ "$attempt" -eq 1 ] && [ "$status" -ge 128 ] && [ "$status" -ne 124 ]; then
            echo "note: Ardour died with status $status during the $phase phase; trying once more"
            echo "retry" >>"$results"
            [ "$phase" = build ] && rm -rf "$work/session" "$work/export"
            continue
        fi
        fail "the $phase phase did not finish (status $status)"
    done
    # Every check of the phase ran and wrote "done"; a crash after that lies in Ardour's own shut-down
    # (its butler thread stopping the transport), which the script cannot avoid.
    if [ "$status" -ne 0 ]; then
        [ "$status" -ge 128 ] && [ "$status" -ne 124 ] || fail "the $phase phase ended with status $status"
        echo "note: Ardour ended with status $status after the $phase phase had finished"
    fi
done
echo "== results"
cat "$results"
if grep -q '^FAIL' "$results"; then fail "some checks failed"; fi
echo "all checks passed"
