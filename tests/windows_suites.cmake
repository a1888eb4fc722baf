# The suites of the Windows build. Those that need what only POSIX has are
# listed as skipped, with the reason.
function(skip_suite name reason)
  add_test(NAME ${name} COMMAND sh -c "echo '${name}: not run on Windows: ${reason}'; exit 77")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

skip_suite(batch_file_tests "it plants links, device nodes and FIFOs and sends signals, as only POSIX can")
skip_suite(batch_names_tests "it plants links and runs the program in directories of its own, as the POSIX launcher does; batch_tests and name_rules_tests check the Windows name rules")
skip_suite(terminal_tests "it drives the program through a POSIX pseudo-terminal and its signals")
skip_suite(fault_tests "it needs a POSIX file size limit, another user and /proc")
skip_suite(progress_tests "it watches the status line on a POSIX pseudo-terminal")
skip_suite(large_file_tests "it makes a sparse file with ftruncate; a 1 GiB round trip under wine stands in")
skip_suite(chat_tests "it renders messages with cmark, the Debian program")
skip_suite(hostile_input_tests "it reads the peak memory with getrusage")

# A 1 GiB round trip under wine, labelled slow with the other big file test.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME windows_round_trip_1gib
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows_round_trip.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
      $<TARGET_FILE:asciiconv> $<TARGET_FILE:asciiconv-batch>)
  set_tests_properties(windows_round_trip_1gib PROPERTIES LABELS slow SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()

# Ctrl-C during asciiconv-batch -o FILE, as wine sends it on a SIGINT.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME windows_ctrl_c_removes_the_temporary
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows_interrupt_check.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
      $<TARGET_FILE:asciiconv-batch>)
else()
  skip_suite(windows_ctrl_c_removes_the_temporary "it needs wine")
endif()

# Ctrl-C over and over during conversions, at any moment, and endings that
# no handler sees: the old file or the new one, nothing left beside it.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME windows_endings_keep_the_old_file_or_give_the_new
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows_endings_check.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
      $<TARGET_FILE:asciiconv-batch>)
  set_tests_properties(windows_endings_keep_the_old_file_or_give_the_new PROPERTIES TIMEOUT 600)
else()
  skip_suite(windows_endings_keep_the_old_file_or_give_the_new "it needs wine")
endif()

# One dialogue typed into the program's console, under wine in a tmux pane,
# after a paste too long for a name.
find_program(ASCIICONV_TMUX tmux)
if(CMAKE_CROSSCOMPILING_EMULATOR AND ASCIICONV_TMUX)
  add_test(NAME windows_console_in_tmux
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows_console_check.sh ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:asciiconv>)
else()
  skip_suite(windows_console_in_tmux "it needs tmux and wine")
endif()

# Ctrl-C typed at the console while asciiconv-batch -p shows its status line.
if(CMAKE_CROSSCOMPILING_EMULATOR AND ASCIICONV_TMUX)
  add_test(NAME windows_console_ctrl_c_takes_the_line_off
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows_console_ctrl_c_check.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
      $<TARGET_FILE:asciiconv-batch>)
else()
  skip_suite(windows_console_ctrl_c_takes_the_line_off "it needs tmux and wine")
endif()
