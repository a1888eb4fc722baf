# The suites of the Windows build. Those that need what only POSIX has are
# listed as skipped, with the reason.
function(skip_suite name reason)
  add_test(NAME ${name} COMMAND sh -c "echo '${name}: not run on Windows: ${reason}'; exit 77")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

skip_suite(terminal_tests "it drives the program through a POSIX pseudo-terminal and its signals")
skip_suite(fault_tests "it needs a POSIX file size limit, another user and /proc")
skip_suite(progress_tests "it watches the status line on a POSIX pseudo-terminal")
skip_suite(large_file_tests "it makes a sparse file with ftruncate; a 1 GiB round trip under wine stands in")
skip_suite(hostile_input_tests "it reads the peak memory with getrusage")
