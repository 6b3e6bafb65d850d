#!/usr/bin/env bash
# Lets qtractor's plug-in scanner load Tavix.clap headless and checks what it lists:
#   qtractor_scan.sh <path of Tavix.clap> [sanitizer runtime to preload]
# The scanner reads "CLAP:<absolute path>" lines on its input and prints one line per plug-in:
#   CLAP|<name>|<audio ins>:<audio outs>|<midi ins>:<midi outs>|<params in>:<params out>|<flags>|<path>|<index>|<id>
set -euo pipefail
module=$(readlink -f "$1")
preload=${2:-}
scanner=""
for candidate in /usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan /usr/lib/qtractor/qtractor_plugin_scan; do
    if [ -x "$candidate" ]; then scanner=$candidate; break; fi
done
if [ -z "$scanner" ]; then
    echo "qtractor's plug-in scanner is not installed (package qtractor; scripts/setup installs it)" >&2
    exit 1
fi
env_args=(QT_QPA_PLATFORM=offscreen)
if [ -n "$preload" ]; then env_args+=(LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0); fi
output=$(echo "CLAP:$module" | env "${env_args[@]}" timeout 60 "$scanner" 2>&1) || {
    echo "the scanner failed:"; echo "$output"; exit 1
}
echo "$output"
line=$(echo "$output" | grep '^CLAP|' | head -n 1 || true)
if [ -z "$line" ]; then echo "the scanner listed no CLAP plug-in"; exit 1; fi
IFS='|' read -r kind name audio midi params flags path index id <<<"$line"
fail=0
[ "$name" = "Tavix" ] || { echo "name: expected Tavix, got $name"; fail=1; }
[ "$audio" = "2:2" ] || { echo "audio ins:outs: expected 2:2, got $audio"; fail=1; }
[ "$midi" = "0:0" ] || { echo "midi ins:outs: expected 0:0, got $midi"; fail=1; }
[ "$params" = "12:0" ] || { echo "parameters: expected 12:0, got $params"; fail=1; }
[ "$path" = "$module" ] || { echo "path: expected $module, got $path"; fail=1; }
exit $fail
