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

step "gainprof: unattended gain sweep on the simulated card (examples/gainprof)"
PK_WAVE_SCENARIO="$here/gainprof/linear.scn" "$bin/gainprof" "$here/gainprof/gainprof.def" </dev/null

step "grampack: the example application of examples/grampack"
# Settings and grammars from the source tree, the voc initialisation data
# written at build time, and a pool made by PRONPACK.
gp="$out/grampack"
mkdir -p "$gp/out" "$gp/data/talvanta/vocabs/langs/T1/pools"
cp "$here"/grampack/*.def "$here"/grampack/*.bnf "$here"/grampack/*.fsm "$here"/grampack/*.jsgf \
  "$here"/grampack/*.grxml "$here"/grampack/*.abnf "$gp/"
cp -r "$here"/grampack/com "$gp/"
cp -r "$build/examples/grampack/data/LBLR" "$gp/data/"
"$bin/pronpack" /q /a r /l En_US /p "$here/grampack/phones.pst" "$here/grampack/words.pbsp" \
  "$gp/data/talvanta/vocabs/langs/T1/pools/example.ppl"
(cd "$gp" && "$bin/grampack" example.def)

step "grampack: the JSGF, SRGS XML and ABNF grammars of examples/grampack/formats.def"
(cd "$gp" && "$bin/grampack" formats.def)
printf '\nimages and vocabulary sets in %s:\n' "$gp/out"
ls -l "$gp/out"

step "dicjajphost: examples/dicjajp/paragraph.txt in Shift-JIS, EUC-JP and ISO-2022-JP"
# The three encodings are made from the one UTF-8 source; their romaji must agree byte for byte.
dj="$out/dicjajp"
mkdir -p "$dj"
iconv -f UTF-8 -t SHIFT_JIS "$here/dicjajp/paragraph.txt" >"$dj/paragraph.sjis"
iconv -f UTF-8 -t EUC-JP "$here/dicjajp/paragraph.txt" >"$dj/paragraph.euc"
iconv -f UTF-8 -t ISO-2022-JP "$here/dicjajp/paragraph.txt" >"$dj/paragraph.jis"
for enc in sjis euc jis; do
  "$bin/dicjajphost" "$enc" "$dj/paragraph.$enc" >"$dj/romaji.$enc.txt"
done
cmp "$dj/romaji.sjis.txt" "$dj/romaji.euc.txt"
cmp "$dj/romaji.sjis.txt" "$dj/romaji.jis.txt"
cat "$dj/romaji.sjis.txt"
printf 'speak reads it: '
"$bin/speak" "$dj/romaji.sjis.txt" dicjajp.wav | tail -n 1

step "speak: the tagged romaji of examples/speak/sample.txt to speech.wav"
"$bin/speak" "$here/speak/sample.txt" speech.wav

printf '\nOutputs in %s:\n' "$out"
ls -l "$out"
