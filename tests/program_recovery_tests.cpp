// The interactive program reading a file that asciiconv-batch wrote with
// recovery data, on a real terminal: intact, it gives the exact bytes; damaged
// within what the recovery rebuilds, it gives them too and says "Conversion
// done"; damaged beyond, it ends with its own "Error in file", never wrong
// bytes told as done. And the format's strict rules read such a file as any
// other, the recovery data after the trailer line unread.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "codec/codec.h"
#include "recovery/geometry.h"
#include "support/batch_command.h"
#include "support/dialogue_screens.h"
#include "support/memory_streams.h"
#include "support/program_driver.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

constexpr std::size_t COLUMNS = 76;
constexpr int PERCENT = 5;
const Bytes DATA = random_bytes(100000, 27);

Bytes with_recovery(const Bytes& input)
{
    CommandResult run = batch({"-w", std::to_string(COLUMNS), "--recovery", std::to_string(PERCENT)}, input);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    return run.output;
}

// Made once, by the first case that needs it.
const Bytes& file_with_recovery()
{
    static const Bytes file = with_recovery(DATA);
    return file;
}

const recovery::WindowGeometry WINDOW = recovery::file_geometry(DATA.size(), PERCENT).front();

// The offset in the file of the character in the middle of a data block,
// with the body in lines of COLUMNS ended by LF.
std::size_t middle_of_block(int block)
{
    const std::size_t body = body_start(file_with_recovery());
    const std::size_t block_chars = WINDOW.block / 3 * 4;
    const std::size_t character = block * block_chars + block_chars / 2;
    return body + character + character / COLUMNS;
}

// A character changed in the middle of the first `count` blocks of every stripe.
Bytes blocks_changed(int count_per_stripe, int more_in_first_stripe)
{
    Bytes file = file_with_recovery();
    for (int stripe = 0; stripe < WINDOW.stripes; ++stripe) {
        const int count = count_per_stripe + (stripe == 0 ? more_in_first_stripe : 0);
        for (int i = 0; i < count; ++i) {
            const std::size_t at = middle_of_block(stripe + i * WINDOW.stripes);
            file[at] = file[at] == 'A' ? 'B' : 'A';
        }
    }
    return file;
}

Bytes inserted(Bytes file, std::size_t at, const Bytes& bytes)
{
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
    return file;
}

Bytes erased(Bytes file, std::size_t at, std::size_t n)
{
    file.erase(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + n));
    return file;
}

std::size_t recovery_section()
{
    return text_of(file_with_recovery()).find("=asciiconv recovery");
}

// The program decodes IN into OUT on a terminal; which of the two it told.
struct Told {
    bool done;
    std::string output;
};

Told decode_on_a_terminal(const Bytes& file)
{
    ScratchDirectory dir;
    dir.write_file("IN", text_of(file));
    TerminalSession session(dir.path());
    EXPECT_TRUE(session.wait_for("current directory."));
    session.type("OUT\rIN\rA\r");
    const int told = session.wait_for_one_of({"Conversion done", "Error in file press <RETURN> to end"});
    EXPECT_NE(told, -1) << session.screen();
    session.type(told == 0 ? "\rN" : "\r");
    Exit exit = session.wait_for_exit();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 0);
    return {told == 0, dir.read_file("OUT")};
}

TEST(ProgramWithRecovery, IntactOrDamagedWithinTheRecoveryTheExactBytesComeBack)
{
    const int rebuildable = WINDOW.recovery_of(0);
    ASSERT_GE(rebuildable, 2) << "the cases below take more than one block of a stripe";
    const std::size_t line = middle_of_block(1) / (COLUMNS + 1) * (COLUMNS + 1);
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"intact", file_with_recovery()},
        {"as many blocks changed as the recovery rebuilds", blocks_changed(rebuildable, 0)},
        {"a character lost", erased(file_with_recovery(), middle_of_block(2), 1)},
        {"a line lost", erased(file_with_recovery(), line, COLUMNS + 1)},
        // More body than the line counts: the output of the first reading is longer than the file.
        {"a line doubled", inserted(file_with_recovery(), line,
                                    Bytes(file_with_recovery().begin() + static_cast<std::ptrdiff_t>(line),
                                          file_with_recovery().begin() + static_cast<std::ptrdiff_t>(line + COLUMNS + 1)))},
        {"the recovery data damaged, the body whole", erased(file_with_recovery(), recovery_section() + 200, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Told told = decode_on_a_terminal(c.file);
        EXPECT_TRUE(told.done);
        EXPECT_TRUE(told.output == text_of(DATA)) << told.output.size() << " bytes, not " << DATA.size();
    }
}

TEST(ProgramWithRecovery, DamagedBeyondTheRecoveryEndsWithTheError)
{
    const int rebuildable = WINDOW.recovery_of(0);
    Bytes beyond = blocks_changed(rebuildable, 1);
    Told told = decode_on_a_terminal(beyond);
    EXPECT_FALSE(told.done);
}

// The format's rules alone read the body up to the end marker, padding and
// all; the strict decoder of every variant reads the trailer line too and
// stops after it: neither reads the recovery data that follows.
TEST(ProgramWithRecovery, TheStrictRulesLeaveTheRecoveryDataUnread)
{
    const std::size_t section = recovery_section();
    ReferenceDecode rules = reference_decode(file_with_recovery());
    Bytes padded = DATA;
    padded.resize(decoded_size(DATA.size()), 0);
    EXPECT_EQ(rules.outcome, ReferenceOutcome::DONE);
    EXPECT_TRUE(rules.output == padded);
    for (CodecVariant variant : runnable_variants()) {
        SCOPED_TRACE(variant_name(variant));
        MemorySource source(file_with_recovery());
        MemorySink sink;
        DecodeResult result = decode_from_ascii(source, sink, {}, variant);
        EXPECT_EQ(result.outcome, DecodeOutcome::DONE);
        EXPECT_TRUE(result.trailer.has_value());
        EXPECT_TRUE(sink.flushed() == DATA);
        EXPECT_LE(source.position(), section) << "read into the recovery data";
    }
}

}  // namespace
}  // namespace asciiconv::testing
