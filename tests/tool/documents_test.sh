#!/usr/bin/env bash
# The documents setupkit makes of its command tables: --version, the manual page and the bash
# completion. The page must render without a formatter warning and say what every --help says
# (each command's paragraphs and each option with its text); the completion must offer what each
# command accepts, and the values its options take.
#
# usage: documents_test.sh PATH-TO-SETUPKIT
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

setupkit=${1:?usage: documents_test.sh PATH-TO-SETUPKIT}
setupkit=$(cd "$(dirname "$setupkit")" && pwd)/$(basename "$setupkit")
readme=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/README.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# --- version -------------------------------------------------------------------------------------
"$setupkit" --version >version.txt || fail "--version exited $?"
grep -Eq '^setupkit [0-9]+\.[0-9]+\.[0-9]+$' <(head -n 1 version.txt) || fail "--version: $(head -n 1 version.txt)"
grep -q 'unpack version 20' version.txt || fail "--version does not name the format it writes: $(cat version.txt)"

# --- the manual page -----------------------------------------------------------------------------
"$setupkit" --manual-page >setupkit.1
groff -man -ww -z -Tutf8 setupkit.1 2>groff.txt || fail "groff failed on the manual page"
[[ ! -s groff.txt ]] || fail "the formatter warns about the manual page: $(head -n 5 groff.txt)"
MANWIDTH=100 man -l setupkit.1 >page.txt 2>man-err.txt || fail "man -l failed: $(cat man-err.txt)"
grep -q '^SYNOPSIS' page.txt || fail "the rendered page has no SYNOPSIS"

for command in "" build list test extract; do
  # shellcheck disable=SC2086
  "$setupkit" $command --help >"help-${command:-tool}.txt" || fail "'$command --help' exited $?"
done
python3 - page.txt help-*.txt <<'PYTHON' || fail "the manual page and the --help texts disagree"
import re
import sys

def words(text):
    # The formatter's hyphens, minus signs and quotes are the help's plain ones; lines are joined.
    for fancy, plain in (("\u2010", "-"), ("\u2212", "-"), ("\u2019", "'"), ("\u2018", "'")):
        text = text.replace(fancy, plain)
    return " ".join(text.split())

page_lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
page = words("\n".join(page_lines))
missing = []
for path in sys.argv[2:]:
    # Paragraphs and items of the help: a term two blanks in, its text after two or more blanks or
    # on the lines below; every text must be in the page.
    lines = open(path, encoding="utf-8").read().split("\n\n")
    for block in lines[1:]:
        block_lines = block.splitlines()
        if block_lines and block_lines[0].endswith(":") and not block_lines[0].startswith(" "):
            block_lines = block_lines[1:]
        text, terms = [], []
        for line in block_lines:
            item = re.match(r"^  (\S.*?)(?:  +(\S.*))?$", line)
            if item and not line.startswith("    "):
                if text:
                    terms.append(" ".join(text))
                terms.append(item.group(1))
                text = [item.group(2)] if item.group(2) else []
            else:
                text.append(line.strip())
        if text:
            terms.append(" ".join(text))
        for piece in terms:
            # the usage lines stand in the page's SYNOPSIS, in another form; the last line points
            # at the commands' --help
            if piece.startswith(("usage:", "setupkit --help |", "'setupkit COMMAND --help'")):
                continue
            if words(piece) not in page:
                missing.append("%s: %s" % (path, piece))
for what in missing:
    print("not in the manual page: " + what, file=sys.stderr)
sys.exit(1 if missing else 0)
PYTHON

# --- the short usage and the README ---------------------------------------------------------------
# A bare 'setupkit' is a usage error: every command's synopsis, as --help opens, on stderr.
status=0
"$setupkit" >bare-out.txt 2>bare-err.txt || status=$?
[[ $status == 2 && ! -s bare-out.txt ]] || fail "bare setupkit: exit $status, stdout: $(cat bare-out.txt)"
[[ $(head -n -1 bare-err.txt) == "$(sed -n '1,/^$/p' help-tool.txt | sed '$d')" ]] ||
  fail "bare setupkit does not print the synopsis --help opens with: $(cat bare-err.txt)"
for command in build list test extract; do
  [[ $(head -n 1 "help-$command.txt") == "usage: setupkit $command "* ]] ||
    fail "'$command --help' does not open with its synopsis: $(head -n 1 "help-$command.txt")"
done
# The README's setupkit part quotes the tool: every block in it is a piece of what the bare tool
# or --help prints, as printed.
python3 - "$readme" bare-err.txt help-tool.txt <<'PYTHON' || fail "the README's setupkit blocks are not the tool's output: copy them from what 'setupkit' and 'setupkit --help' print"
import re
import sys

readme = open(sys.argv[1], encoding="utf-8").read()
part = readme.split("\n## setupkit\n", 1)[1].split("\n## ", 1)[0]
outputs = [open(path, encoding="utf-8").read() for path in sys.argv[2:]]
blocks = re.findall(r"^```\n(.*?)^```$", part, re.S | re.M)
if not blocks:
    sys.exit("the README's setupkit part holds no block")
bad = [block for block in blocks if not any(block in output for output in outputs)]
for block in bad:
    print("not the tool's output:\n" + block, file=sys.stderr)
sys.exit(1 if bad else 0)
PYTHON

# --- the bash completion -------------------------------------------------------------------------
"$setupkit" --bash-completion >completion.bash
bash -n completion.bash || fail "the completion script does not parse"
mkdir -p files/'some dir' && : >files/plain.txt

# Completes the command line given (the last word is the one being typed) in the folder files and
# prints the offers, one a line.
complete_line() {
  (cd files && bash -c '
    source ../completion.bash
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    _setupkit
    printf "%s\n" "${COMPREPLY[@]}"' complete "$@")
}

# the words of the line, '_' for an empty word being typed | the offers, separated by ';'
cases=(
  "setupkit b|build"
  "setupkit _|build;extract;list;test;--bash-completion;--help;--manual-page;--version"
  "setupkit build --a|--arch"
  "setupkit build dir --arch _|i686;x86-64"
  "setupkit build --level _|1;2;3;4;5;6;7;8;9"
  "setupkit extract x.exe out --skip-pack _|_??;_DE;_US"
  "setupkit build --password _|"
  "setupkit build product --threads _|"
  "setupkit test x.exe --password _|"
  "setupkit build product --stub pl|plain.txt"
  "setupkit build -o so|some dir"
  "setupkit build so|some dir"
  "setupkit build pl|"
  "setupkit test --password pw pl|plain.txt"
  "setupkit extract x.exe so|some dir"
  "setupkit list --json _|plain.txt;some dir"
)
for case in "${cases[@]}"; do
  read -r -a line <<<"${case%%|*}"
  [[ ${line[-1]} == _ ]] && line[-1]=
  got=$(complete_line "${line[@]}" | sort | paste -sd ';')
  want=$(tr ';' '\n' <<<"${case#*|}" | sort | paste -sd ';')
  [[ $got == "$want" ]] || fail "completion of '${line[*]}': got '$got', wanted '$want'"
done

# Every option a command's --help lists is offered after a lone '-'.
for command in build list test extract; do
  offered=$(complete_line setupkit "$command" - | tr '\n' ' ')
  while read -r option; do
    [[ " $offered" == *" $option "* ]] || fail "completion of '$command -' does not offer $option"
  done < <(grep -Eo '^  -{1,2}[a-z-]+' "help-$command.txt" | tr -d ' ')
done

end_checks "setupkit documents: all checks passed"
