// A file whose body disagrees with its size and checksum line is rebuilt
// from the recovery data it carries, when it carries some and the damage is
// within what that data rebuilds: the operator then gets the exact bytes, as
// the line says, instead of the error.
#pragma once

#include "files/file_streams.h"

namespace asciiconv {

enum class Rebuilt {
    EXACT,         // the output holds exactly the bytes the line counts
    NOT_REBUILT,   // no recovery data, too much damage, an input that cannot be read again (a pipe) or an
                   // output that cannot be written again (a device): the error stands
    WRITE_FAILED,  // a write of the rebuilt bytes failed
};

// Reads the input again from its start, where it stands, and writes the
// rebuilt bytes over whatever the output holds. An output is emptied only
// once the repair has bytes for it.
Rebuilt rebuild_from_recovery(files::FileSource& input, files::FileSink& output);

}  // namespace asciiconv
