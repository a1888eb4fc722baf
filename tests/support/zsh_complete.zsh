# Prints what zsh shows when Tab is pressed after "asciiconv-batch LINE",
# with the completion functions of DIR: an interactive zsh on a
# pseudo-terminal (zpty) takes the keys, and the terminal's control
# sequences are taken out of what it wrote.
#
#   zsh -f zsh_complete.zsh DIR LINE
setopt extendedglob
zmodload zsh/zpty || exit 1
zpty shell zsh -f -i
zpty -w shell "PS1='%% '; fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D; print RE''ADY"
# The line editor is reading keys once it has turned bracketed paste on.
zpty -r shell line '*READY*'$'\e''\[\?2004h*'
# The keys after the Tab are taken once the completion is shown: Ctrl-U
# empties the line, and a command prints the mark that ends the screen.
zpty -w -n shell "asciiconv-batch $2"$'\t\x15print END\'\'MARK\r'
zpty -r shell screen '*ENDMARK*'
zpty -d shell
print -r -- "${screen//$'\e'\[[0-9;?]#[A-Za-z]/}"
