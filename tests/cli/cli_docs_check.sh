#!/usr/bin/env bash
# The tool's man page and completions, as the build wrote them into DIR:
# the man page renders without a warning and describes every command and
# option of the help; the bash completion parses and completes commands,
# options and words; the zsh completion parses (where zsh is installed).
set -euo pipefail
dir=$1
tool=(${2:-} "$3")  # an emulator (may be empty), then the tool
fail() { echo "cli docs: $*" >&2; exit 1; }

page=$dir/morvetilcane.1
if command -v man >/dev/null; then
  rendered=$(MANWIDTH=100 man -l --warnings=w "$page" 2>"$dir/man.warnings")
else
  rendered=$(groff -man -Tutf8 -ww "$page" 2>"$dir/man.warnings")
fi
[ ! -s "$dir/man.warnings" ] || fail "the man page renders with warnings: $(cat "$dir/man.warnings")"
commands=$("${tool[@]}" --help | sed -n '/^Commands:/,/^$/p' | awk 'NF > 1 {print $1}')
[ -n "$commands" ] || fail "no commands in the top help"
for c in $commands; do
  grep -q "^   $c - " <<<"$rendered" || fail "the man page has no section for $c"
  for opt in $("${tool[@]}" "$c" --help | grep -o -- '--[a-z0-9-]*' | sort -u); do
    grep -q -- "$opt" <<<"$rendered" || fail "the man page does not mention $c $opt"
  done
done
grep -q -- '--version' <<<"$rendered" || fail "the man page does not mention --version"

bash -n "$dir/morvetilcane.bash" || fail "the bash completion does not parse"
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _morvetilcane; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$dir/morvetilcane.bash" "$@"
}
[ "$(complete_words morvetilcane sig)" = sign ] || fail "bash: 'sig' does not complete to sign"
[ "$(complete_words morvetilcane sign --id | tr '\n' ' ')" = "--id --id-hex " ] || fail "bash: sign --id"
[ "$(complete_words morvetilcane keyx --idb | tr '\n' ' ')" = "--idb --idb-hex " ] || fail "bash: keyx --idb"
complete_words morvetilcane key '' | grep -qx export || fail "bash: key does not offer export"
complete_words morvetilcane sm4 '' | grep -qx gcm || fail "bash: sm4 does not offer gcm"
[ "$(complete_words morvetilcane sm4 gcm encrypt --ta)" = --tag-len ] || fail "bash: sm4 --tag-len"
complete_words morvetilcane --v | grep -qx -- --version || fail "bash: --version"

if command -v zsh >/dev/null; then
  zsh -n "$dir/_morvetilcane" || fail "the zsh completion does not parse"
fi
echo "cli docs: the man page renders, the completions parse and complete"
