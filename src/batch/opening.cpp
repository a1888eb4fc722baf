/*
 * Opens inputs and outputs, and settles where a decoded file goes when its name comes from the
 * file itself. A function that fails tells the reporter first and then returns null or false, so a
 * caller only has to stop. Two separate checks keep a run from writing onto a file it reads: one
 * for a name given for the output, one for a carried name. An opened output counts as written only
 * after finish_output has committed it.
 */
#include "batch/opening.h"

#include <vector>

#include "batch/names.h"
#include "files/file_errors.h"
#include "files/file_identity.h"
#include "files/file_names.h"
#include "files/standard_streams.h"
#include "text/quoted_name.h"

namespace asciiconv::batch {

using files::CommittedOutput;
using files::FileSource;
using files::OutputStatus;

std::unique_ptr<FileSource> open_input(Reporter& reporter, const char* name, const std::string& shown)
{
    if (is_standard_stream(name))
        return files::open_standard_input();
    auto input = files::open_for_reading(name);
    if (!input)
        reporter.complain(shown, with_reason("cannot open", files::last_error()));
    return input;
}

std::unique_ptr<CommittedOutput> open_output(Reporter& reporter, const char* name, const std::string& shown,
                                             bool force)
{
    if (is_standard_stream(name) && reporter.complain_if_standard_output_closed())
        return nullptr;
    CommittedOutput::Opening opening =
        is_standard_stream(name) ? CommittedOutput::open_standard_output() : CommittedOutput::open(name, force);
    // The status and error number travel with the result, so the reporter can tell the kinds of
    // failure apart.
    if (!opening.output)
        reporter.complain_about_output(opening.status, opening.error_number, shown);
    // The pointer is a member of a local struct, which return does not move by itself, and a
    // unique_ptr cannot be copied.
    return std::move(opening.output);
}

namespace {

// A carried name may stand for a file that this very run reads (a saved
// mail.eml that carries name=mail.eml), under the same name, another one or
// a link: the run would replace what it reads, with -f or, after a failure,
// advise -f. Every INPUT counts, the ones still to be read too.
bool names_an_input(const Options& options, const std::string& path)
{
    // When no regular file stands at the path, nothing there can be an input, and the inputs need
    // not be looked at.
    const files::FileIdentity target = files::identity_of(path.c_str());
    if (!target.regular_file)
        return false;
    // The list is copied because an empty one means standard input, which may itself be redirected
    // from the very file the name stands for.
    std::vector<const char*> inputs = options.input_names;
    if (inputs.empty())
        inputs.push_back("-");
    for (const char* input : inputs) {
        files::FileIdentity identity =
            is_standard_stream(input) ? files::identity_of_standard_input() : files::identity_of(input);
        if (identity.same_file_as(target))
            return true;
    }
    return false;
}

}  // namespace

// The name is judged before it is joined to the directory, so a separator in it cannot lead out of
// DIR. With -C out, the name a.txt gives out/a.txt. The last check can fail after path has been
// set, so path counts only when the result is true.
bool path_for_carried_name(Reporter& reporter, const Options& options, const std::optional<std::string>& name,
                           const std::string& shown, std::string& path)
{
    if (!name) {
        reporter.complain(shown, "carries no name, so -N cannot name its output (use -o)");
        return false;
    }
    if (const char* refusal = refusal_of_name(*name)) {
        reporter.complain(shown, "the name it carries, " + text::quoted_word(*name) + ", is refused: " + refusal);
        return false;
    }
    path = options.directory ? std::string(options.directory) + "/" + *name : *name;
    if (names_an_input(options, path)) {
        reporter.complain(text::quoted_name(path), "is the input file too");
        return false;
    }
    return true;
}

bool finish_output(Reporter& reporter, CommittedOutput& output, const std::string& shown)
{
    // The commit comes first because its outcome is what gets reported, and the error number is
    // read after it. The reporter is handed the status even when it is OK.
    OutputStatus status = output.commit();
    reporter.complain_about_output(status, output.error_number(), shown);
    return status == OutputStatus::OK;
}

bool refuse_output_onto_input(Reporter& reporter, const FileSource& input, const char* output_name,
                              const std::string& shown)
{
    files::FileIdentity output = is_standard_stream(output_name) ? files::identity_of_standard_output()
                                                                    : files::identity_of(output_name);
    // Terminals and pipes pass, being no regular files: reading from and writing to the same
    // terminal is ordinary use.
    if (!output.regular_file || !input.identity().same_file_as(output))
        return false;
    reporter.complain(shown, "is the input file too");
    return true;
}

}  // namespace asciiconv::batch
