#!/bin/sh
# Runs one case of page_cases.js, or says why it cannot run here: ctest
# counts the exit status 77 as skipped.
#
#   run_case.sh CASE BATCH_PROGRAM WORK_DIRECTORY
if ! command -v node >/dev/null 2>&1; then
  echo "SKIPPED: node is not installed (apt-get install nodejs npm)"
  exit 77
fi
exec node "$(dirname "$0")/page_cases.js" "$@"
