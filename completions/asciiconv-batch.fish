# fish completion for asciiconv-batch, installed as
# share/fish/vendor_completions.d/asciiconv-batch.fish. INPUT is a file name,
# which fish completes by itself.

complete -c asciiconv-batch -s d -l decode -d 'Turn an ASCII file back into its bytes'
complete -c asciiconv-batch -s t -l test -d 'Check an ASCII file and write nothing'
complete -c asciiconv-batch -s i -l ignore-garbage -d 'Skip body bytes outside the alphabet'
complete -c asciiconv-batch -l classic -d 'Write no size and checksum line'
complete -c asciiconv-batch -s o -l output -r -F -d 'Write to FILE instead of standard output'
complete -c asciiconv-batch -s f -l force -d 'Let -o replace an existing FILE'
complete -c asciiconv-batch -s p -l progress -d 'Show how far the conversion is'
complete -c asciiconv-batch -l line-end -x -a 'cr lf crlf' -d 'The line end to write'
complete -c asciiconv-batch -s w -l wrap -x -d 'A line end after every COLS characters, 0 for none'
complete -c asciiconv-batch -s v -l verbose -d 'With -t, one line for every file'
# --name alone is -N, and an INPUT may follow it; --name=NAME carries NAME.
complete -c asciiconv-batch -s N -l name -d 'Decode to the name the file carries (--name=NAME: carry NAME)'
complete -c asciiconv-batch -l no-name -d "Leave the input's name out of the trailer line"
complete -c asciiconv-batch -s C -l directory -x -a '(__fish_complete_directories)' -d 'With -N, write into DIR'
complete -c asciiconv-batch -l split -x -d 'Write parts of at most SIZE bytes'
complete -c asciiconv-batch -l fence -d 'Wrap the file and each part in a Markdown code fence'
complete -c asciiconv-batch -l html -d 'Write the ASCII file inside a web page that decodes itself'
complete -c asciiconv-batch -l recovery -x -d 'Add recovery data worth PCT percent'
complete -c asciiconv-batch -l help -d 'Show the help and exit'
complete -c asciiconv-batch -l version -d 'Show the version and exit'
