#!/usr/bin/env bash
# Times dicjajphost and MeCab as whole processes on the same text, in
# alternation, and prints the characters per second of each and their ratio.
# Usage: textanalysis/bench/compare_mecab.sh [BUILD_DIR] [ROUNDS]
# BUILD_DIR is a Release build with -DSPEECHKIT_BENCHMARKS=ON (its benchmark
# text, the manual-page sentences, is written there at build time).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build-bench}" && pwd)"
rounds="${2:-5}"
text="$build/textanalysis/bench/manpage_sentences.txt"
host="$build/bin/dicjajphost"
dic=/var/lib/mecab/dic/ipadic-utf8
command -v mecab >/dev/null || { echo "compare_mecab: mecab is not installed" >&2; exit 1; }
[ -d "$dic" ] || { echo "compare_mecab: no dictionary at $dic" >&2; exit 1; }
[ -f "$text" ] || { echo "compare_mecab: no benchmark text at $text" >&2; exit 1; }
[ -x "$host" ] || { echo "compare_mecab: no $host" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The same characters for both: what Shift-JIS can hold (millions of
# characters, so start-up does not dominate).
iconv -c -f UTF-8 -t SHIFT_JIS "$text" >"$work/text.sjis"
iconv -f SHIFT_JIS -t UTF-8 "$work/text.sjis" >"$work/text.utf8"
chars=$(python3 -c 'import sys; print(sum(len(l.rstrip("\n")) for l in open(sys.argv[1], encoding="utf-8")))' "$work/text.utf8")

now() { date +%s%N; }
ours=0
theirs=0
for _ in $(seq "$rounds"); do
  t0=$(now); "$host" sjis "$work/text.sjis" >/dev/null; t1=$(now)
  mecab -d "$dic" <"$work/text.utf8" >/dev/null; t2=$(now)
  ours=$((ours + t1 - t0))
  theirs=$((theirs + t2 - t1))
done
python3 - "$chars" "$rounds" "$ours" "$theirs" <<'PY'
import sys
chars, rounds, ours, theirs = (int(a) for a in sys.argv[1:])
a = chars * rounds / (ours / 1e9)
b = chars * rounds / (theirs / 1e9)
print(f"{chars} characters, {rounds} rounds")
print(f"dicjajphost: {a:,.0f} characters/s")
print(f"mecab:       {b:,.0f} characters/s")
print(f"ratio (dicjajphost / mecab): {a / b:.2f}")
PY
