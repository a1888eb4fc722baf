// Why a file operation failed, in words for the user.
#pragma once

namespace asciiconv::files {

// The reason the last file operation failed (errno, or what the face makes
// of the system's own code), and its text.
int last_error();
const char* error_text(int error_number);

}  // namespace asciiconv::files
