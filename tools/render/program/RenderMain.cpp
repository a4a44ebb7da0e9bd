// vxi_render: plays a MIDI file through the instrument plug-in into a WAV file.
#include <windows.h>

#include <shellapi.h>

#include <cmath>
#include <exception>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/render/RenderCommandLine.h"
#include "tools/render/Renderer.h"
#include "utils/LoadPaths.h"
#include "utils/MessageBox.h"

namespace {

constexpr int kExitCrashed = 3;

// The renderer runs unattended: a message of the state code that builds the project
// chunk goes to the console and takes the box's first answer.
int PrintMessage(const char* text, const char* caption, UINT style)
{
    fprintf(stderr, "vxi_render: %s: %s\n", caption ? caption : "message", text ? text : "");
    switch (style & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDYES;
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDOK;
    }
}

// A crash anywhere in the process (the plug-in's process call, its loader thread) ends
// the command with a message and exit code 3 instead of whatever a debugger leaves.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* r = info ? info->ExceptionRecord : nullptr;
    fprintf(stderr, "vxi_render: crashed: exception 0x%08lx at %p; no WAV file was written\n",
            r ? static_cast<unsigned long>(r->ExceptionCode) : 0ul, r ? r->ExceptionAddress : nullptr);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kExitCrashed);
    return EXCEPTION_EXECUTE_HANDLER;
}

int Run(int argc, char** argv);

// The arguments as the ANSI functions open them: an argument with characters the ANSI
// code page lacks (which the narrow command line holds as '?') is taken from the wide
// command line, by its file's short name when the disk keeps one; else as the code page
// shows it, so that a file no one can open by that name is told as not found.
std::vector<std::string> AnsiArguments(int argc, char** argv)
{
    std::vector<std::string> result(argv, argv + argc);
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
        return result;
    for (int i = 0; i < argc && count == argc; ++i) {
        std::string spelled;
        if (AnsiPathOfWide(wide[i], &spelled) == WideName::ShortName)
            result[size_t(i)] = spelled;
    }
    ::LocalFree(wide);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    SetUnhandledExceptionFilter(ReportCrash);
    try {
        std::vector<std::string> arguments = AnsiArguments(argc, argv);
        std::vector<char*> pointers;
        pointers.reserve(arguments.size() + 1);
        for (std::string& argument : arguments)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        return Run(argc, pointers.data());
    } catch (const std::exception& x) {
        fprintf(stderr, "vxi_render: crashed: %s; no WAV file was written\n", x.what());
    } catch (...) {
        fprintf(stderr, "vxi_render: crashed: an unexpected exception; no WAV file was written\n");
    }
    return kExitCrashed;
}

namespace {

int Run(int argc, char** argv)
{
    if (argc < 2) {
        fputs(kRenderUsage, stderr);
        return 2;
    }
    SetMessageBoxHandler(PrintMessage);
    tRenderOptions options;
    std::string error;
    if (!ParseRenderCommandLine(argc, argv, options, error)) {
        fprintf(stderr, "vxi_render: %s\n%s", error.c_str(), kRenderUsage);
        return 2;
    }
    tRenderSummary summary;
    if (!RenderMidiToWav(options, summary, error)) {
        fprintf(stderr, "vxi_render: error: %s\n", error.c_str());
        return 1;
    }
    // A caller that passed a translated path (a script under Wine) names the file in its own terms.
    const char* name = options.outputLabel.empty() ? summary.outputPath.c_str() : options.outputLabel.c_str();
    const double db = summary.PeakDbfs();
    if (std::isinf(db))
        printf("%s: %.3f s, peak -inf dBFS (silence)\n", name, summary.seconds);
    else
        printf("%s: %.3f s, peak %.1f dBFS%s\n", name, summary.seconds, db,
               summary.peak > 1.0f && options.format == eWavSampleFormat::Pcm16 ? " (clipped)" : "");
    if (summary.renderCpuSeconds > 0.0)
        printf("rendered with %.3f s of CPU time (%.1f times faster than real time), %.3f s wall time\n",
               summary.renderCpuSeconds, summary.seconds / summary.renderCpuSeconds,
               summary.renderWallSeconds);
    if (summary.streamStats) {
        if (!summary.streamUnderruns && !summary.streamReadFailures && !summary.offlineWaitTimeouts)
            printf("disk streaming: every streamed sample arrived in time\n");
        else
            printf("disk streaming: %u voice blocks played silent for want of data (underruns), %u failed "
                   "reads, %u offline waits given up\n",
                   summary.streamUnderruns, summary.streamReadFailures, summary.offlineWaitTimeouts);
    }
    if (summary.noteStats) {
        if (!summary.voicesCut && !summary.notesNotStarted && !summary.voicesEndedWithoutData &&
            !summary.noteOnsDropped)
            printf("notes: every note sounded as the song asked\n");
        else
            printf(
                "notes: %u voices cut short to make room for new notes (raise the polyphony), %u voices of "
                "notes not started for want of a free voice, %u voices ended because their disk data "
                "would not come, %u note-ons refused\n",
                summary.voicesCut, summary.notesNotStarted, summary.voicesEndedWithoutData,
                summary.noteOnsDropped);
    }
    return 0;
}

} // namespace
