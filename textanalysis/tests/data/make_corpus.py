#!/usr/bin/env python3
"""Sentences from the installed Japanese manual pages, for the analysis tests.

  make_corpus.py --fixture FILE   the test fixture: sentences of the pages whose
                                  originals are public domain, each with MeCab's
                                  reading and tokens (open-jtalk-mecab-naist-jdic)
  make_corpus.py --bench FILE     every sentence of 10 to 90 characters of all
                                  pages, one a line (for the benchmark; not committed)

Needs Debian's manpages-ja 0.5.0.0.20221215 and, for --fixture, mecab with
open-jtalk-mecab-naist-jdic. Rerun on such a system, --fixture rewrites the
committed corpus.tsv unchanged.
"""

import argparse
import gzip
import os
import re
import subprocess
import sys
import tempfile

MAN_ROOT = "/usr/share/man/ja"
NAIST_JDIC = "/var/lib/mecab/dic/open-jtalk/naist-jdic"
# Pages whose original text is in the public domain.
PUBLIC_DOMAIN = ["man5/tzfile.5", "man8/zic.8", "man8/zdump.8", "man8/tzselect.8", "man8/ld.so.8", "man7/vdso.7"]
FIXTURE_SIZE = 276
MIN_CHARS, MAX_CHARS = 10, 90

# One token a line, surface and pronunciation (the ninth feature of that
# dictionary); a word MeCab does not know has no pronunciation.
UNREAD = "*"
DICRC = """cost-factor = 800
bos-feature = BOS/EOS,*,*,*,*,*,*,*,*
eval-size = 8
unk-eval-size = 4
config-charset = UTF-8
node-format-tokens = %m\\t%f[8]\\n
unk-format-tokens = %m\\t""" + UNREAD + """\\n
eos-format-tokens = \\n
"""

TEXT_MACROS = {"B", "I", "BR", "RB", "IR", "RI", "BI", "IB", "SM", "SB", "SH", "SS"}
BREAK_MACROS = {"PP", "P", "LP", "TP", "IP", "HP", "SH", "SS", "br", "sp", "RS", "RE", "nf", "fi", "in", "TH"}
ESCAPES = [
    (re.compile(r"\\f\[[^\]]*\]|\\f\(..|\\f."), ""),
    (re.compile(r"\\s[+-]?\d"), ""),
    (re.compile(r"\\\(aq"), "'"),
    (re.compile(r"\\\((?:lq|rq|dq)"), '"'),
    (re.compile(r"\\\((?:em|en|hy)"), "-"),
    (re.compile(r"\\\(..|\\\[[^\]]*\]"), ""),
    (re.compile(r"\\[-e]"), lambda m: "-" if m.group(0) == "\\-" else "\\"),
    (re.compile(r"\\[&|^c%]"), ""),
    (re.compile(r"\\ "), " "),
]


def plain(line):
    for pattern, repl in ESCAPES:
        line = pattern.sub(repl, line)
    return line


def macro_text(args):
    words = re.findall(r'"([^"]*)"|(\S+)', args)
    return "".join(a or b for a, b in words)


def paragraphs(path):
    with gzip.open(path, "rt", encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    current = ""
    for raw in lines:
        if raw.startswith(".\\\"") or raw.startswith("'\\\""):
            continue
        if raw.startswith(".") or raw.startswith("'"):
            name, _, args = raw[1:].strip().partition(" ")
            if name in BREAK_MACROS:
                if current:
                    yield current
                current = ""
            if name in TEXT_MACROS and name not in ("SH", "SS"):
                raw = macro_text(args)
            else:
                continue
        text = plain(raw).strip()
        if not text:
            if current:
                yield current
            current = ""
            continue
        # Japanese lines run on without a blank; Latin words keep one.
        if current and (ord(current[-1]) < 0x80 and ord(text[0]) < 0x80):
            current += " "
        current += text
    if current:
        yield current


def encodable(s):
    try:
        s.encode("shift_jis")
        return True
    except UnicodeEncodeError:
        return False


def sentences(path):
    for para in paragraphs(path):
        for s in re.findall(r"[^。！？]*[。！？]", para):
            s = s.strip()
            if MIN_CHARS <= len(s) <= MAX_CHARS and re.search(r"[\u3040-\u30ff\u4e00-\u9fff]", s) and encodable(s):
                yield s


def all_pages():
    for section in sorted(os.listdir(MAN_ROOT)):
        folder = os.path.join(MAN_ROOT, section)
        if not section.startswith("man") or not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if name.endswith(".gz"):
                yield os.path.join(folder, name)


def spread(items, n):
    if len(items) <= n:
        return items
    return [items[(k * len(items)) // n] for k in range(n)]


def tokens(lines):
    """Each sentence's tokens as (surface, pronunciation or UNREAD)."""
    with tempfile.TemporaryDirectory() as dic:
        for name in os.listdir(NAIST_JDIC):
            os.symlink(os.path.join(NAIST_JDIC, name), os.path.join(dic, name))
        with open(os.path.join(dic, "dicrc"), "w", encoding="utf-8") as f:
            f.write(DICRC)
        out = subprocess.run(["mecab", "-d", dic, "-Otokens"], input="\n".join(lines) + "\n",
                             capture_output=True, text=True, check=True).stdout
    result, current = [], []
    for line in out.split("\n"):
        if not line:
            result.append(current)
            current = []
            continue
        surface, _, pron = line.partition("\t")
        # The fixture writes surface/pronunciation, split at the last slash.
        if not surface or " " in surface or "/" in pron or not pron:
            sys.exit("mecab token %r cannot be written" % line)
        current.append((surface, pron))
    result = result[: len(lines)]
    if len(result) != len(lines):
        sys.exit("mecab returned %d sentences for %d" % (len(result), len(lines)))
    return result


def reading(toks):
    # What MeCab says: the pronunciations, unknown words as they are written.
    return "".join(s if p == UNREAD else p for s, p in toks)


def write_fixture(path):
    plainer, mixed = [], []
    for page in PUBLIC_DOMAIN:
        source = os.path.join(MAN_ROOT, page + ".gz")
        seen = set()
        for s in sentences(source):
            if s in seen:
                continue
            seen.add(s)
            (mixed if re.search(r"[0-9A-Za-z０-９Ａ-Ｚａ-ｚ]", s) else plainer).append((os.path.basename(page), s))
    half = FIXTURE_SIZE // 2
    chosen = spread(plainer, half) + spread(mixed, FIXTURE_SIZE - min(half, len(plainer)))
    said = tokens([s for _, s in chosen])
    with open(path, "w", encoding="utf-8") as f:
        f.write("# Sentences of the Japanese manual pages tzfile.5, zic.8, zdump.8, tzselect.8, ld.so.8 and vdso.7\n")
        f.write("# (Debian manpages-ja 0.5.0.0.20221215), whose original pages are in the public domain; the reading\n")
        f.write("# is MeCab's pronunciation with open-jtalk-mecab-naist-jdic. Written by make_corpus.py --fixture.\n")
        f.write("# Tokens: MeCab's words, separated by a blank, each surface/pronunciation, split at the last\n")
        f.write("# slash; %s stands for the pronunciation of a word MeCab does not know.\n" % UNREAD)
        f.write("# page\tsentence\treading\ttokens\n")
        for (page, s), toks in zip(chosen, said):
            f.write("%s\t%s\t%s\t%s\n" % (page, s, reading(toks), " ".join("%s/%s" % t for t in toks)))


def write_bench(path):
    count = chars = 0
    with open(path, "w", encoding="utf-8") as f:
        for page in all_pages():
            for s in sentences(page):
                f.write(s + "\n")
                count += 1
                chars += len(s)
    print("%d sentences, %d characters" % (count, chars))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fixture")
    parser.add_argument("--bench")
    args = parser.parse_args()
    if not args.fixture and not args.bench:
        parser.error("give --fixture or --bench")
    if not os.path.isdir(MAN_ROOT):
        sys.exit("no Japanese manual pages at " + MAN_ROOT)
    if args.fixture:
        write_fixture(args.fixture)
    if args.bench:
        write_bench(args.bench)


if __name__ == "__main__":
    main()
