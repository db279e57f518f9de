#!/usr/bin/env bash
# The manual page and the bash completion are kept in step with --help: the
# options and commands that the program's help texts name are the ones the
# manual page documents and the completion offers, command by command; the
# page renders without a warning and carries the program's version.
#
# Usage: bash manual_cli_test.sh PATH_TO_pellmor-pack SOURCE_DIR
set -u
. "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../cli_checks.sh"
PACK=$(readlink -f "$1")
SOURCE=$(readlink -f "${2:-.}")
PAGE=$SOURCE/docs/pellmor-pack.1
COMPLETION=$SOURCE/packaging/pellmor-pack.bash-completion
WORK=$(mktemp -d "${TMPDIR:-/tmp}/pellmor-manual.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export LC_ALL=C.UTF-8

# options: the option words of a text on stdin ("-o", "--title"), one a line,
# sorted: a dash or two and a letter, at the start of a word.
options() {
  grep -oE '(^|[][ (|,"=])--?[a-zA-Z][a-zA-Z0-9-]*' | sed -E 's/^[][ (|,"=]//' | sort -u
}
# same WHAT A B: the two lists (files) hold the same lines, or a failure names
# what each lacks.
same() {
  local only_a only_b
  only_a=$(comm -23 "$2" "$3" | tr '\n' ' ')
  only_b=$(comm -13 "$2" "$3" | tr '\n' ' ')
  [ -z "$only_a$only_b" ] || fail "$1: only in the first: ${only_a:-none}; only in the second: ${only_b:-none}"
}

# The help texts: the program's and each command's.
"$PACK" --help >"$WORK/help-main.txt" || fail "pellmor-pack --help failed"
for command in build list test extract; do
  "$PACK" "$command" --help >"$WORK/help-$command.txt" || fail "pellmor-pack $command --help failed"
done
cat "$WORK"/help-*.txt | options >"$WORK/help-options.txt"

# The manual page's text: roff's \- as -, font changes dropped, the examples
# left out (they hold other programs' options).
sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\e/\\/g' "$PAGE" |
  awk '/^\.SH /{skip = ($2 == "EXAMPLES")} !skip' >"$WORK/page.txt"
options <"$WORK/page.txt" >"$WORK/page-options.txt"
same "the options of --help (first) and of the manual page (second)" "$WORK/help-options.txt" "$WORK/page-options.txt"

# The commands: those the program's help lists, those the page describes.
sed -n '/^Commands:/,/^$/p' "$WORK/help-main.txt" | sed -nE 's/^  ([a-z]+)( .*)?$/\1/p' | sort -u >"$WORK/help-commands.txt"
awk '/^\.SH /{inside = ($2 == "COMMANDS")} inside && prev == ".TP" {print $2} {prev = $1}' "$WORK/page.txt" |
  sort -u >"$WORK/page-commands.txt"
[ -s "$WORK/help-commands.txt" ] || fail "no commands found in pellmor-pack --help"
same "the commands of --help (first) and of the manual page (second)" "$WORK/help-commands.txt" "$WORK/page-commands.txt"

# The page's version is the program's.
version=$("$PACK" --version | sed -n 's/^pellmor-pack //p')
grep -q "^\.TH PELLMOR-PACK 1 [0-9-]* \"pellmor-pack $version\"" "$PAGE" ||
  fail "the manual page does not carry version $version: $(grep '^\.TH' "$PAGE")"

# It renders without a warning.
warnings=$(MANWIDTH=80 man --warnings -l "$PAGE" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man -l warns: $warnings"

# The completion: for each command, the options offered after "-" are those
# of its help (and --help); the commands offered first are the help's.
# complete_words WORD...: what the completion offers for the last word.
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _pellmor_pack; [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$COMPLETION" pellmor-pack "$@"
}
for command in build list test extract; do
  { options <"$WORK/help-$command.txt"; echo --help; } | sort -u >"$WORK/want-$command.txt"
  complete_words "$command" - | sort -u >"$WORK/offered-$command.txt"
  same "the options of $command --help (first) and of its completion (second)" "$WORK/want-$command.txt" \
    "$WORK/offered-$command.txt"
done
complete_words "" | grep -vE '^--' | sort -u >"$WORK/offered-commands.txt"
same "the commands of --help (first) and of the completion (second)" "$WORK/help-commands.txt" "$WORK/offered-commands.txt"
# Values from a fixed set, also after "=", and a mistyped command offers nothing.
check_offer() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@" | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "completion of \"$*\": offered \"$got\", expected \"$want\""
}
check_offer "refuse " build --symlinks r
check_offer "refuse " build --symlinks = r
check_offer "win32 win64 " build --stub-arch ""
check_offer "1250 1251 1252 1253 1254 1255 1256 1257 1258 " build --codepage 125
check_offer "utf-8 " build --codepage u
check_offer "build " help b
check_offer "" bulid --t

finish_checks "manual page and completion in step with --help"
