/*
 * Turns the renderer's command line into a filled set of options, or into one sentence saying why
 * it cannot be used. A single pass over the arguments reads the options in whatever order they
 * come, with two small helpers for whole numbers and for the effect's path and index. Rules that
 * tie options together are checked only after that pass, when everything given is known. No file
 * is opened here, so a path that names nothing still parses.
 */
#include "tools/render/RenderCommandLine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

// The bracketed alternatives mirror the exclusion checks at the end of ParseRenderCommandLine. The
// defaults shown are plain text, so a changed default or a new option has to be edited here by
// hand.
const char* const kRenderUsage =
    "usage: vxi_render --plugin <dll>\n"
    "                  (--instrument <file> [--mixer <file>] [--effect <library>[:index]]\n"
    "                                [--convolution <impulse set>]\n"
    "                   | --chunk <file>\n"
    "                   | --performance <file>\n"
    "                   | --preset <file>)\n"
    "                  --midi <file.mid> --out <file.wav>\n"
    "                  [--rate 44100] [--block 512] [--tail <seconds>] [--channels 2] [--float]\n"
    "                  [--real-time] [--label <name shown for the output>]\n";

namespace {

// Accepts decimal text within [low, high], both ends included. `value` may be overwritten even
// when the result is false.
bool ParseInteger(const char* text, long long low, long long high, long long& value)
{
    // strtoll converts nothing from an empty string and leaves `end` on its terminator, so without
    // this test "" would pass as 0.
    if (text == nullptr || text[0] == 0)
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    value = strtoll(text, &end, 10);
    return errno == 0 && *end == 0 && value >= low && value <= high;
}

// "<library>[:index]": the index is the digits after the last colon, unless that colon
// is the drive's ("C:\\fx.dll").
bool ParseEffect(const std::string& text, std::string& path, int32_t& index)
{
    const size_t colon = text.rfind(':');
    path = text;
    // Resets what an earlier --effect stored: "a.dll:3" followed by "b.dll" ends as b.dll with
    // index 0.
    index = 0;
    // A slash after the last colon also means that the colon belongs to the path. "D:\\fx.dll:7"
    // splits into D:\\fx.dll and 7, while "fx.dll:" and "fx.dll:300" go on to fail as numbers.
    if (colon == std::string::npos || colon == 1 || text.find_first_of("\\/", colon) != std::string::npos)
        return !text.empty();
    long long number = 0;
    if (!ParseInteger(text.c_str() + colon + 1, 0, 255, number))
        return false;
    path = text.substr(0, colon);
    index = int32_t(number);
    return !path.empty();
}

} // namespace

// On failure `result` keeps its previous contents and `error` holds the first problem found. A
// repeated option replaces its earlier value.
bool ParseRenderCommandLine(int argc, const char* const* argv, tRenderOptions& result, std::string& error)
{
    tRenderOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--float") {
            options.format = eWavSampleFormat::Float32;
            continue;
        }
        if (name == "--real-time") {
            // Paced at real time, the plug-in told it plays live: what a host playing the
            // song live hears, beside the export the render makes by default.
            options.realTime = true;
            options.maxSpeed = 1.0;
            continue;
        }
        // Options without a value are handled above, so they may stand last. From here the next
        // argument is taken as the value whatever it looks like: "--tail -1" reaches the range
        // check.
        if (i + 1 >= argc) {
            error = "option " + name + " needs a value";
            return false;
        }
        const char* value = argv[++i];
        long long number = 0;
        if (name == "--plugin")
            options.pluginPath = value;
        else if (name == "--instrument")
            options.instrumentPath = value;
        else if (name == "--chunk")
            options.chunkPath = value;
        else if (name == "--mixer")
            options.mixerPath = value;
        else if (name == "--effect") {
            if (!ParseEffect(value, options.effectPath, options.effectIndex)) {
                error = std::string("--effect takes <library>[:index] with an index from 0 to 255, not \"") +
                        value + "\"";
                return false;
            }
        } else if (name == "--convolution") {
            // An empty path later counts as not given, so without this test the effect would be
            // dropped silently.
            if (value[0] == 0) {
                error = "--convolution takes the path of an impulse-set file";
                return false;
            }
            options.convolutionSetPath = value;
        } else if (name == "--performance")
            options.performancePath = value;
        else if (name == "--preset")
            options.presetPath = value;
        else if (name == "--midi")
            options.midiPath = value;
        else if (name == "--out")
            options.outputPath = value;
        else if (name == "--label")
            options.outputLabel = value;
        else if (name == "--rate" || name == "--block" || name == "--channels") {
            const bool rate = name == "--rate", blockSize = name == "--block";
            const long long low = rate ? kRenderMinRate : 1;
            // The limits must fit the option fields, because the casts below narrow without a
            // further check.
            const long long high = rate ? kRenderMaxRate : blockSize ? kRenderMaxBlock : kRenderMaxChannels;
            if (!ParseInteger(value, low, high, number)) {
                error = name + " takes a whole number from " + std::to_string(low) + " to " +
                        std::to_string(high) + ", not \"" + value + "\"";
                return false;
            }
            if (rate)
                options.sampleRate = uint32_t(number);
            else if (blockSize)
                options.blockSize = int32_t(number);
            else
                options.channels = uint16_t(number);
        } else if (name == "--tail") {
            char* end = nullptr;
            const double seconds = strtod(value, &end);
            // The range is tested in negated form because strtod accepts "nan", for which both
            // comparisons are false. "2s" fails on its leftover text.
            if (value[0] == 0 || *end != 0 || !(seconds >= 0.0 && seconds <= kRenderMaxTail)) {
                error = "--tail takes seconds from 0 to " + std::to_string(int(kRenderMaxTail)) + ", not \"" +
                        value + "\"";
                return false;
            }
            options.tailSeconds = seconds;
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    // Any one of the four sources is enough; the message for none names --instrument.
    const bool noInstrument = options.instrumentPath.empty() && options.chunkPath.empty() &&
                              options.performancePath.empty() && options.presetPath.empty();
    // Reports only the first gap in this order: with --plugin alone the message asks for
    // --instrument, not yet for --midi.
    const char* missing = options.pluginPath.empty()   ? "--plugin"
                          : noInstrument               ? "--instrument"
                          : options.midiPath.empty()   ? "--midi"
                          : options.outputPath.empty() ? "--out"
                                                       : nullptr;
    if (missing != nullptr) {
        error = std::string("missing option ") + missing;
        return false;
    }
    // std::pair deduces const char* for both literals, so the two entries share one type despite
    // their different lengths.
    for (const auto& [given, option] : {std::pair{!options.effectPath.empty(), "--effect"},
                                        std::pair{!options.convolutionSetPath.empty(), "--convolution"}}) {
        if (given && options.instrumentPath.empty()) {
            error = std::string(option) + " goes on the strip of an instrument: give it with --instrument";
            return false;
        }
    }
    // This check and the two after it each compare one source with those before it, so every pair
    // is covered once: --chunk with --preset is caught by the last. A new source needs its own
    // check here and a place in noInstrument.
    if (!options.chunkPath.empty() && (!options.instrumentPath.empty() || !options.mixerPath.empty())) {
        error = "--chunk carries its own instrument and mixer: give it without --instrument and --mixer";
        return false;
    }
    if (!options.performancePath.empty() &&
        (!options.instrumentPath.empty() || !options.mixerPath.empty() || !options.chunkPath.empty())) {
        error = "--performance carries its own instruments and mixer: give it without --instrument, --mixer "
                "and --chunk";
        return false;
    }
    if (!options.presetPath.empty() && (!options.instrumentPath.empty() || !options.mixerPath.empty() ||
                                        !options.chunkPath.empty() || !options.performancePath.empty())) {
        error = "--preset carries its own instruments and mixer: give it without --instrument, --mixer, "
                "--chunk and --performance";
        return false;
    }
    result = options;
    return true;
}
