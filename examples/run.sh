#!/usr/bin/env bash
# Runs the kit's programs on the bundled examples. Usage: examples/run.sh [BUILD_DIR]
# Outputs go to BUILD_DIR/examples-out.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
bin="$build/bin"
out="$build/examples-out"
rm -rf "$out" && mkdir -p "$out"
cd "$out"

step() { printf '\n== %s\n' "$*"; }

step "pronpack: pronunciation pool from examples/pronpack"
"$bin/pronpack" /a r /l En_US /p "$here/pronpack/En_US.pst" "$here/pronpack/mywords.pbsp" words.pol

step "binshow: the pool just written"
"$bin/binshow" words.pol

step "sndpak: examples/sndpak/tone.wav to raw PCM records"
"$bin/sndpak" "$here/sndpak/tone.wav" .

step "binshow -e: blocks of examples/binshow/sample.bin"
"$bin/binshow" -e "$here/binshow/sample.bin"

printf '\nOutputs in %s:\n' "$out"
ls -l "$out"
