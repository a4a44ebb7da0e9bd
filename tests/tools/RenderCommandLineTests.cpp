// The renderer's command line: defaults, every option, and the mistakes it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/render/RenderCommandLine.h"

namespace {

// Takes the list by value so the program name can go in front as argv[0] without changing the
// caller's list. The result is the parser's own.
bool Parse(std::vector<const char*> args, tRenderOptions& options, std::string& error)
{
    args.insert(args.begin(), "vxi_render");
    return ParseRenderCommandLine(int(args.size()), args.data(), options, error);
}

} // namespace

TEST(RenderCommandLine, DefaultsAndEveryOption)
{
    tRenderOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"--plugin", "VXI.dll", "--instrument", "a b.vxi", "--midi", "s.mid", "--out", "o.wav"},
                      o, error))
        << error;
    EXPECT_EQ("VXI.dll", o.pluginPath);
    EXPECT_EQ("a b.vxi", o.instrumentPath);
    EXPECT_EQ("s.mid", o.midiPath);
    EXPECT_EQ("o.wav", o.outputPath);
    EXPECT_EQ(44100u, o.sampleRate);
    EXPECT_EQ(512, o.blockSize);
    EXPECT_EQ(2, o.channels);
    EXPECT_EQ(2.0, o.tailSeconds);
    EXPECT_EQ(eWavSampleFormat::Pcm16, o.format);
    EXPECT_EQ("", o.outputLabel);
    EXPECT_FALSE(o.realTime) << "a render is an export unless asked";
    EXPECT_EQ(0.0, o.maxSpeed);

    // Parses into the same o, which still holds the values of the first command line. The numbers,
    // the format and the label all differ from the defaults, so an option that was ignored would
    // show. The order is changed too, and --float and --real-time are followed directly by another
    // option because they take no value.
    ASSERT_TRUE(
        Parse({"--out", "o.wav",      "--rate", "48000",   "--block",       "1",          "--tail",
               "0.5",   "--channels", "1",      "--float", "--midi",        "s.mid",      "--instrument",
               "i.vxi", "--plugin",   "p.dll",  "--label", "/home/u/o.wav", "--real-time"},
              o, error))
        << error;
    EXPECT_EQ(48000u, o.sampleRate);
    EXPECT_EQ(1, o.blockSize);
    EXPECT_EQ(0.5, o.tailSeconds);
    EXPECT_EQ(1, o.channels);
    EXPECT_EQ(eWavSampleFormat::Float32, o.format);
    EXPECT_EQ("/home/u/o.wav", o.outputLabel);
    EXPECT_TRUE(o.realTime);
    EXPECT_EQ(1.0, o.maxSpeed) << "--real-time paces the render at real time";
}

TEST(RenderCommandLine, MistakesAreRefusedAndLeaveTheOptions)
{
    // Complete and acceptable by itself, so the extra arguments of a case are the only cause for
    // refusal.
    const std::vector<const char*> base = {"--plugin", "p.dll", "--instrument", "i.vxi",
                                           "--midi",   "s.mid", "--out",        "o.wav"};
    // The reason is a part of the expected message, not the whole. "44.1k" starts as a number but
    // has text after it, "nan" compares false with every bound and so slips through a plain "less
    // than" check, and the lone --tail ends the list with nothing left to be its value.
    struct Case
    {
        std::vector<const char*> extra;
        const char* reason;
    } cases[] = {
        {{"--rate", "7999"}, "--rate takes"},
        {{"--rate", "44.1k"}, "--rate takes"},
        {{"--block", "0"}, "--block takes"},
        {{"--block", "65537"}, "--block takes"},
        {{"--channels", "65"}, "--channels takes"},
        {{"--tail", "-1"}, "--tail takes"},
        {{"--tail", "nan"}, "--tail takes"},
        {{"--tail"}, "needs a value"},
        {{"--volume", "3"}, "unknown option --volume"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<const char*> args = base;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        tRenderOptions o;
        // A mark that is neither the default 512 nor a value from the cases. Finding 77 again
        // after the failure shows that not even the refused --block values reached the caller's
        // options.
        o.blockSize = 77;
        std::string error;
        EXPECT_FALSE(Parse(args, o, error));
        EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
        EXPECT_EQ(77, o.blockSize);
    }
    tRenderOptions o;
    std::string error;
    // Here the fault is an absence, so the list is written out without --instrument instead of
    // being built on base.
    EXPECT_FALSE(Parse({"--plugin", "p.dll", "--midi", "s.mid", "--out", "o.wav"}, o, error));
    EXPECT_EQ("missing option --instrument", error);
}

TEST(RenderCommandLine, SavedChunkOrMixer)
{
    struct tCase
    {
        std::vector<const char*> args;
        bool accepted;
        const char* chunk;
        const char* mixer;
        // These two default to empty so that rows which don't use them can end early.
        const char* performance = "";
        const char* preset = "";
    };
    // The accepted rows name exactly one source of sound: --instrument, --chunk, --performance or
    // --preset. Any two of them together are refused, and --mixer is taken only beside
    // --instrument, so it fails alone as well as with the other three.
    const tCase cases[] = {
        {{"--chunk", "song.chunk"}, true, "song.chunk", ""},
        {{"--instrument", "i.vxi", "--mixer", "m.dsp"}, true, "", "m.dsp"},
        {{"--chunk", "song.chunk", "--instrument", "i.vxi"}, false, "", ""},
        {{"--chunk", "song.chunk", "--mixer", "m.dsp"}, false, "", ""},
        {{"--mixer", "m.dsp"}, false, "", ""},
        {{"--performance", "song.xsp"}, true, "", "", "song.xsp"},
        {{"--performance", "song.xsp", "--instrument", "i.vxi"}, false, "", ""},
        {{"--performance", "song.xsp", "--mixer", "m.dsp"}, false, "", ""},
        {{"--performance", "song.xsp", "--chunk", "song.chunk"}, false, "", ""},
        {{"--preset", "Soft"}, true, "", "", "", "Soft"},
        {{"--preset", "Soft", "--instrument", "i.vxi"}, false, "", ""},
        {{"--preset", "Soft", "--mixer", "m.dsp"}, false, "", ""},
        {{"--preset", "Soft", "--chunk", "song.chunk"}, false, "", ""},
        {{"--preset", "Soft", "--performance", "song.xsp"}, false, "", ""},
    };
    for (const tCase& c : cases) {
        // Names no source of sound, so each row has to supply its own.
        std::vector<const char*> args = {"--plugin", "p.dll", "--midi", "s.mid", "--out", "o.wav"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        tRenderOptions o;
        std::string error;
        EXPECT_EQ(c.accepted, Parse(args, o, error)) << c.args[0] << " " << error;
        if (c.accepted) {
            // All four paths are compared in each accepted row, so an option that also filled
            // another one's path would be caught.
            EXPECT_EQ(c.chunk, o.chunkPath);
            EXPECT_EQ(c.mixer, o.mixerPath);
            EXPECT_EQ(c.performance, o.performancePath);
            EXPECT_EQ(c.preset, o.presetPath);
        } else {
            // Only the presence of a message is checked here, not its wording.
            EXPECT_FALSE(error.empty());
        }
    }
}
