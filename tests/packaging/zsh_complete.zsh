# Types each LINE into one interactive zsh on a pseudo-terminal and completes it with Tab, the
# cursor at its end; OUT_DIR/1, OUT_DIR/2, ... receive the words offered for each, one a line.
# The completion functions are looked up in FUNCTION_DIR first, as compinit finds an installed
# _vexlock-cli.
#   zsh -f zsh_complete.zsh FUNCTION_DIR OUT_DIR LINE...
zmodload zsh/zpty zsh/zselect || exit 2
setopt err_exit no_unset
dir=${1:A} results=${2:A}
shift 2
words=$(mktemp) done=$(mktemp -u)
trap 'zpty -d vx 2>/dev/null; rm -f -- $words $done' EXIT

zpty vx zsh -f -i
# The words are caught where every completion adds them, with compadd: -O leaves them out of
# the line and keeps those that match what is typed. Calls that filter or collect words
# themselves (-O, -A, -D) pass through. Once done, the line is neither changed nor listed, and
# the hook is set again for the next line (zsh empties comppostfuncs after each completion).
zpty -w vx "PS1= RPS1= PS2=; unsetopt zle_bracketed_paste 2>/dev/null; bindkey -e
fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D
bindkey '^I' complete-word
compadd() {
  if [[ \${(j: :)@[1,(i)(-|--)]} == *-[[:alnum:]]#[OAD]* ]]; then
    builtin compadd \"\$@\"; return
  fi
  local -a __vx_words
  builtin compadd -O __vx_words \"\$@\"
  (( \$#__vx_words )) && print -rl -- \$__vx_words >>${(q)words}
  builtin compadd \"\$@\"
}
__vx_done() { compstate[list]= compstate[insert]=; comppostfuncs=(__vx_done); : >${(q)done} }
comppostfuncs=(__vx_done)"

integer n=0 tries
local screen
for line; do
  : >$words
  rm -f -- $done
  # ^U clears what the last case left on the line.
  zpty -w -n vx $'\C-u'"$line"$'\t'
  # Wait for the completion to finish, draining the terminal so that the shell never blocks.
  tries=0
  while [[ ! -e $done ]]; do
    (( ++tries <= 400 )) || { print -u2 "zsh did not complete '$line'"; exit 2 }
    zpty -rt vx screen 2>/dev/null || true
    zselect -t 5 || true
  done
  (( ++n ))
  sort -u -- $words >$results/$n
done
exit 0
