// The check of Creative Voice files, which only the sound loader takes. The loader reads
// block after block, and a later block may set the rate or the channel count again (a data
// block of 16 bits, an extended block); it converts the samples from what it holds at the
// end. Its reading is followed here step by step, the state it keeps included, because
// some of its steps divide by what the file says and some leave fields unset.
#include "audio_format.h"

namespace {

enum Block { TERMINATOR, DATA, CONTINUATION, SILENCE, MARKER, TEXT, LOOP, LOOP_END, EXTENDED, DATA_16 };

// The loader's rate code before any block has set one.
const uint32_t NO_RATE = 0xFFFFFFFF;
// The header the file starts with.
const char SIGNATURE[] = "Creative Voice File\x1a";

// What the loader reads a block into.
enum Step { READ, LOADER_FAILS, PROBLEM };

struct Voc {
    const Reader &file;
    uint64_t at;
    const char *problem = NULL;
    // The loader's own fields; 0 for the sample size and -1 for the channels it leaves unset.
    uint32_t rest = 0, rate = NO_RATE, sample_bytes = 0;
    int block_channels = -1;
    bool silent = false, has_extended = false;
    // What it converts from.
    int64_t frequency = 0;
    uint32_t channels = 0;

    bool read(void *out, size_t count)
    {
        if (!file.bytes(at, out, count))
            return false;
        at += count;
        return true;
    }
    bool skip(uint64_t count)
    {
        if (at + count > file.size)
            return false;
        at += count;
        return true;
    }
    Step refuse(const char *why)
    {
        problem = why;
        return PROBLEM;
    }

    /* The loader's next block: READ when it has one (rest says how many bytes follow,
     * which may be none), or the end of the file, which it takes as a block of nothing. */
    Step next_block()
    {
        silent = false;
        uint8_t kind, length[3], b[12];
        while (rest == 0) {
            if (!read(&kind, 1) || kind == TERMINATOR || !read(length, 3))
                return READ;
            uint32_t block_length = length[0] | length[1] << 8 | length[2] << 16;
            switch (kind) {
            case DATA:
                if (!read(b, 1))
                    return LOADER_FAILS;
                if (!has_extended) {
                    if (b[0] == 0 || (rate != NO_RATE && b[0] != rate))
                        return LOADER_FAILS;
                    rate = b[0];
                    // The loader keeps this rate in 16 bits.
                    frequency = 1000000 / (256 - rate);
                    if (frequency > 0xFFFF)
                        return refuse("a Creative Voice file with a rate code beyond 65535 Hz");
                    block_channels = 1;
                }
                if (!read(b, 1) || b[0] != 0)
                    return LOADER_FAILS;
                has_extended = false;
                if (block_length < 2)
                    return refuse("a Creative Voice block shorter than its header");
                rest = block_length - 2;
                sample_bytes = 1;
                return READ;
            case DATA_16:
                if (!read(b, 4) || le32(b) == 0 || (rate != NO_RATE && le32(b) != rate))
                    return LOADER_FAILS;
                rate = le32(b);
                frequency = rate;
                if (!read(b, 1) || (b[0] != 8 && b[0] != 16))
                    return LOADER_FAILS;
                sample_bytes = b[0] / 8;
                if (!read(b, 1))
                    return LOADER_FAILS;
                block_channels = b[0];
                if (!read(b, 6))
                    return LOADER_FAILS;
                if (block_length < 12)
                    return refuse("a Creative Voice block shorter than its header");
                rest = block_length - 12;
                return READ;
            case CONTINUATION:
                rest = block_length;
                return READ;
            case SILENCE: {
                if (!read(b, 3) || b[2] == 0)
                    return LOADER_FAILS;
                uint32_t period = le16(b), code = b[2];
                if (rate != NO_RATE && code != rate) {
                    // The loader scales the period by the two rate codes.
                    if (rate == 256)
                        return refuse("a Creative Voice silence after a rate code of 256");
                    period = (uint16_t)((uint32_t)(period * (256 - code)) / (256 - rate));
                } else {
                    rate = code;
                }
                rest = period;
                silent = true;
                return READ;
            }
            case LOOP:
            case LOOP_END:
                if (!skip(block_length))
                    return LOADER_FAILS;
                break;
            case EXTENDED:
                has_extended = true;
                if (!read(b, 2) || le16(b) == 0 || (rate != NO_RATE && le16(b) != rate))
                    return LOADER_FAILS;
                rate = le16(b);
                if (!read(b, 2) || b[0] != 0)
                    return LOADER_FAILS;
                if (b[1] != 0)
                    channels = 2;
                // The loader divides the rate by the channels it holds so far.
                if (channels == 0)
                    return refuse("a Creative Voice extended block for mono before any sound");
                frequency = 256000000 / (65536 - (int64_t)rate) / channels;
                break;
            case MARKER:
                if (!skip(2) || !skip(block_length))
                    return LOADER_FAILS;
                break;
            default:
                if (!skip(block_length))
                    return LOADER_FAILS;
                break;
            }
        }
        return READ;
    }
};

} // namespace

const char *voc_problem(const Reader &file)
{
    uint8_t header[sizeof SIGNATURE + 1];
    if (!file.bytes(0, header, sizeof header) || memcmp(header, SIGNATURE, sizeof SIGNATURE - 1) != 0)
        return NULL;
    Voc voc = {file, le16(header + sizeof SIGNATURE - 1)};
    Step step = voc.next_block();
    if (step != READ || voc.rate == NO_RATE)
        return voc.problem;
    // The first block says what all the samples are taken as.
    if (voc.sample_bytes == 0 || (voc.channels == 0 && voc.block_channels < 0))
        return "a Creative Voice file that starts with silence";
    if (voc.channels == 0)
        voc.channels = (uint32_t)voc.block_channels;
    const Voc first = voc;
    auto changed = [&] {
        return voc.frequency != first.frequency || voc.channels != first.channels ||
               voc.sample_bytes != first.sample_bytes || voc.block_channels != first.block_channels;
    };
    // The loader makes room for each block after it has read the one before.
    uint64_t total = voc.rest;
    for (;;) {
        if (changed())
            return "a Creative Voice file whose rate, channel count or sample size changes";
        if (total > 0xFFFFFFFF)
            return "a Creative Voice file too long to be held whole at its rate";
        if (voc.rest == 0) {
            // The loader reads the block after one of no samples without making room for it.
            step = voc.next_block();
            if (step == PROBLEM)
                return voc.problem;
            if (step == READ && voc.rest > 0)
                return "a Creative Voice block of no samples before another";
            break;
        }
        uint64_t taken = voc.silent ? voc.rest : file.size - voc.at < voc.rest ? file.size - voc.at : voc.rest;
        voc.at += voc.silent ? 0 : taken;
        voc.rest -= (uint32_t)taken;
        if ((voc.sample_bytes == 2 && !voc.silent ? taken / 2 : taken) == 0)
            break;
        step = voc.next_block();
        if (step != READ)
            return voc.problem;
        total += voc.rest;
    }
    if (changed())
        return "a Creative Voice file whose rate, channel count or sample size changes";
    if (!rate_and_channels_in_range(voc.channels, (uint32_t)voc.frequency))
        return "a Creative Voice file with a channel count or rate out of range";
    if (!converted_size_fits(total / (voc.sample_bytes * voc.channels), voc.channels, voc.sample_bytes,
                             (uint32_t)voc.frequency))
        return "a Creative Voice file too long to be held whole at its rate";
    return NULL;
}
