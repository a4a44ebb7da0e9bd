/*
 * Fuzzes readers from a parent process that hands slices of numbered inputs to worker processes
 * and watches them through shared memory. RunCampaign takes the readers one at a time; RunReader
 * maps a status block per worker, starts the workers and polls them until each slice is finished.
 * RunWorker, on the other side, puts each input and its index into the block before running it, so
 * that CollectWorker can save it after a crash or hang and the slice can resume one past it.
 * ReplayInput runs one saved input in a process by itself, and MinimiseInput reduces a failing
 * input by launching such replays repeatedly.
 */
#include "tools/fuzz/FuzzCampaign.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/fuzz/FuzzReaders.h"
#include "tools/fuzz/FuzzSupport.h"
#include "utils/MessageBox.h"

namespace {

// The status block a worker shares with the parent. The input being run is copied in
// before it runs, so that the parent can save it whatever becomes of the worker.
constexpr size_t kInputCapacity = 16u << 20;
// Both sides map this same layout. The counters come first so that StartWorker can clear them all
// by offset without touching the 16 MB of input behind them.
struct tWorkerStatus
{
    // Counts over the whole campaign, not from the start of the slice, so it names the same input
    // whichever worker runs it.
    volatile LONG64 current; // index of the input being run, -1 before the first
    volatile LONG64 done;    // inputs finished
    volatile LONG64 accepted;
    volatile LONG64 memoryWarm; // private commit in bytes after warm-up, 0 before
    volatile LONG64 memoryNow;
    // When this exceeds kInputCapacity (16,777,216 bytes), only the first kInputCapacity bytes are
    // in `input`, and a saved fault holds just those.
    volatile LONG64 inputSize; // bytes of the current input (may exceed the copy)
    // Chooses the parent's time limit: five minutes while it is 0, the campaign's hangSeconds
    // afterwards.
    volatile LONG ready;       // set once the reader is set up
    volatile LONG pad;
    uint8_t input[kInputCapacity];
};

// Mixes the campaign seed, the reader name and the index into one random seed. The slice plays no
// part, so input 412 is the same with one worker or eight, and after a restart. The index
// multiplier is odd, so within one campaign and reader two different indexes cannot give the same
// result.
uint64_t InputSeed(uint64_t seed, const std::string& reader, uint64_t index)
{
    uint64_t h = seed * 0x100000001B3ull;
    for (char c : reader)
        h = (h ^ uint8_t(c)) * 0x100000001B3ull;
    return h ^ (index * 0x9E3779B97F4A7C15ull);
}

// Picks a starting seed and mutates a copy of it, drawing everything from one generator seeded for
// this index. `seeds` must not be empty, and the order of the random draws is part of the result:
// an added or moved draw changes what each index stands for.
tFuzzBytes MakeInput(const std::vector<tFuzzBytes>& seeds, const CFuzzReader& r, uint64_t seed,
                     const std::string& reader, uint64_t index)
{
    CFuzzRandom random(InputSeed(seed, reader, index));
    tFuzzBytes input = seeds[random.Below(uint32_t(seeds.size()))];
    // A few inputs of every thousand are the seeds themselves.
    if (!random.Chance(500))
        MutateInput(input, seeds, r.Layout(), random, r.FeedsAudio());
    return input;
}

uint64_t PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof(c);
    // Gives 0 when the query fails. RunWorker reads a zero memoryWarm as not yet measured, so a
    // failed warm reading is tried again at the next sample.
    return GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof(c)) ? uint64_t(c.PagefileUsage) : 0;
}

// Set by RunWorker before it installs the crash filter, which reads the current index through it.
tWorkerStatus* g_status;

LONG WINAPI WorkerCrashed(EXCEPTION_POINTERS* info)
{
    // The parent reads the input from the status block; only say what happened.
    const EXCEPTION_RECORD* r = info ? info->ExceptionRecord : nullptr;
    fprintf(stderr, "vxi_fuzz: worker crashed: exception 0x%08lx at %p on input %lld\n",
            r ? static_cast<unsigned long>(r->ExceptionCode) : 0ul, r ? r->ExceptionAddress : nullptr,
            g_status ? static_cast<long long>(g_status->current) : -1ll);
    // TerminateProcess skips the C runtime's own shutdown, so anything still buffered would be
    // lost without this flush.
    fflush(stderr);
    // The code must not be 0, which CollectWorker takes as a finished slice.
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Workers and replays are this same executable started with another first argument, so its path
// opens both command lines.
std::string SelfPath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

bool SaveBytes(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts because buffered bytes may only reach the disk, and fail, at that point.
    return fclose(f) == 0 && ok;
}

bool LoadBytes(const std::string& path, tFuzzBytes& out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // Cleared only once the file is open, so a path that cannot be opened leaves the caller's
    // bytes as they were.
    out.clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    fclose(f);
    return true;
}

// The parent's view of one slice. The mapping, status block and name last for the whole slice,
// while `process` is replaced each time a fault ends a worker.
struct tWorker
{
    HANDLE process = nullptr;
    HANDLE mapping = nullptr;
    tWorkerStatus* status = nullptr;
    std::string blockName;
    // Half open: `from` is run, `to` is not. CollectWorker moves `from` past each faulty input.
    uint64_t from = 0, to = 0; // the slice still to run
    // The values seen at the last poll. -2 and -1 cannot occur in the block, so the first poll of
    // a new process counts as a change.
    LONG64 lastCurrent = -2, lastDone = -1;
    ULONGLONG lastChange = 0;
    // The block's counters restart at zero with each process, so the totals of ended ones are
    // gathered here.
    uint64_t doneBefore = 0, acceptedBefore = 0; // of the worker processes before this one
    double warmMb = 0, endMb = 0, growthMb = 0;
    bool finished = false;
};

// Starts a process on what is left of the slice, at first and after each fault. The status block
// must be mapped already, and the previous process must have ended, because the counters it wrote
// are wiped here.
bool StartWorker(tWorker& w, const std::string& reader, const tCampaignOptions& o, const std::string& folder)
{
    memset(const_cast<LONG64*>(&w.status->current), 0, offsetof(tWorkerStatus, input));
    // Zero is a real index, so -1 has to mark that no input has begun. CollectWorker uses it to
    // tell a failed start from a faulty input.
    w.status->current = -1;
    char line[2048];
    snprintf(line, sizeof(line),
             "\"%s\" worker --reader %s --from %llu --to %llu --seed %llu --folder \"%s\" --block %s",
             SelfPath().c_str(), reader.c_str(), static_cast<unsigned long long>(w.from),
             static_cast<unsigned long long>(w.to), static_cast<unsigned long long>(o.seed), folder.c_str(),
             w.blockName.c_str());
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    w.process = pi.hProcess;
    w.lastChange = GetTickCount64();
    w.lastCurrent = -2;
    w.lastDone = -1;
    return true;
}

// Takes in what a worker process that ended (or was ended) did, and saves the input of a
// fault. Returns true when the slice goes on in a new process.
bool CollectWorker(tWorker& w, tReaderFigures& f, const std::string& reader, const std::string& faultFolder,
                   bool hung)
{
    DWORD code = 0;
    // A hung worker was ended by the parent, so its exit code says nothing about the input; `code`
    // stays 0 and `hung` decides instead.
    if (!hung)
        GetExitCodeProcess(w.process, &code);
    CloseHandle(w.process);
    w.process = nullptr;
    // The parent's own mapping keeps the block alive, so its contents can still be read after the
    // worker is gone.
    tWorkerStatus& s = *w.status;
    const uint64_t done = uint64_t(s.done), accepted = uint64_t(s.accepted);
    // Stays 0 when the process ended before its warm-up, as with a slice under 200 inputs; there
    // is then no growth to measure.
    if (s.memoryWarm) {
        const double warm = double(s.memoryWarm) / 1048576.0, now = double(s.memoryNow) / 1048576.0;
        w.warmMb = std::max(w.warmMb, warm);
        w.endMb = std::max(w.endMb, now);
        // Growth is taken within one process, and the three maxima are kept separately. Processes
        // going 50 to 60 MB and 55 to 58 MB give warm 55, end 60 and growth 10, not 5. A shrinking
        // process leaves growth at 0 or more.
        w.growthMb = std::max(w.growthMb, now - warm);
    }
    w.doneBefore += done;
    w.acceptedBefore += accepted;
    if (!hung && code == 0) {
        w.finished = true;
        return false;
    }
    const LONG64 current = s.current;
    if (current < 0) {
        // The reader could not even start: nothing to save, and no point going on.
        fprintf(stderr, "vxi_fuzz: a %s worker failed before its first input (exit code %lu)\n",
                reader.c_str(), static_cast<unsigned long>(code));
        w.finished = true;
        ++f.crashes;
        return false;
    }
    ++(hung ? f.hangs : f.crashes);
    // For a slice from 0 that faults on input 412, inputs 0 to 411 were finished, so `done` is 412
    // and the total becomes 413.
    ++w.doneBefore; // the faulty input counts as run
    // Faults that end the worker on purpose are counted with the crashes and named for
    // what they are.
    const char* kind = hung                      ? "hang"
                       : code == kFaultNotFinite ? "nonfinite"
                       : code == kFaultLeftOpen  ? "leftopen"
                                                 : "crash";
    char name[96];
    snprintf(name, sizeof(name), "%s-%s-%lld.bin", reader.c_str(), kind, static_cast<long long>(current));
    const std::string path = faultFolder + "\\" + name;
    const LONG64 stored = s.inputSize;
    // Limits the length to what the block can hold, since inputSize records the full length.
    const size_t size = size_t(std::min<LONG64>(stored, LONG64(kInputCapacity)));
    SaveBytes(path, s.input, size);
    f.faults.push_back(path);
    fprintf(stderr, "vxi_fuzz: %s on %s input %lld (exit code 0x%lx), saved as %s\n", kind, reader.c_str(),
            static_cast<long long>(current), static_cast<unsigned long>(code), path.c_str());
    // Stepping past the faulty input stops the next process from meeting it again. If it was the
    // last of the slice, nothing is left to restart for.
    w.from = uint64_t(current) + 1;
    if (w.from >= w.to) {
        w.finished = true;
        return false;
    }
    return true;
}

// Runs one reader to the end of its inputs and fills in `f`. The reader name must be a known one,
// which RunCampaign checks beforehand, because the result of MakeFuzzReader is used here without a
// test.
bool RunReader(const std::string& reader, const tCampaignOptions& o, tReaderFigures& f, std::string& error)
{
    f.reader = reader;
    CKeptPluginSettings kept;
    if (!kept.Keep(MakeFuzzReader(reader)->SharedSettings(), error))
        return false;
    // No more workers than inputs, so no slice is empty, but at least one: 8 workers and 3 inputs
    // give 3. With 0 inputs a single worker still starts and tries the seeds.
    const uint32_t count = uint32_t(std::max<uint64_t>(1, std::min<uint64_t>(o.workers, o.inputs)));
    std::vector<tWorker> workers(count);
    const ULONGLONG start = GetTickCount64();
    for (uint32_t i = 0; i < count; ++i) {
        tWorker& w = workers[i];
        // Neighbouring slices share a boundary, so they cover every index once whatever the
        // remainder. Ten inputs for three workers give 0 to 3, 3 to 6 and 6 to 10, the ends not
        // included.
        w.from = o.inputs * i / count;
        w.to = o.inputs * (i + 1) / count;
        char name[96];
        // The parent's process id keeps campaigns running at the same time from sharing a block.
        snprintf(name, sizeof(name), "Local\\vxi_fuzz_%lu_%s_%u",
                 static_cast<unsigned long>(GetCurrentProcessId()), reader.c_str(), i);
        w.blockName = name;
        // No file lies behind the mapping; the system's paging file backs it. The parent holds the
        // handle until the reader is done, so the block outlives each worker.
        w.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       DWORD(sizeof(tWorkerStatus)), name);
        w.status = w.mapping
                       ? static_cast<tWorkerStatus*>(MapViewOfFile(w.mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0))
                       : nullptr;
        const std::string folder = o.folder + "\\work-" + reader + "-" + std::to_string(i);
        CreateDirectoryA(folder.c_str(), nullptr);
        if (!w.status || !StartWorker(w, reader, o, folder)) {
            error = "cannot start a worker for " + reader;
            return false;
        }
    }
    for (;;) {
        bool running = false;
        for (uint32_t i = 0; i < count; ++i) {
            tWorker& w = workers[i];
            if (w.finished)
                continue;
            running = true;
            // A zero timeout only asks whether the process has ended, so one slow worker does not
            // hold up the polling of the others.
            const bool ended = WaitForSingleObject(w.process, 0) == WAIT_OBJECT_0;
            bool hung = false;
            if (!ended) {
                const LONG64 current = w.status->current, done = w.status->done;
                const ULONGLONG now = GetTickCount64();
                // Either counter moving is a sign of life. The time limit therefore applies to a
                // single input, not to the slice.
                if (current != w.lastCurrent || done != w.lastDone) {
                    w.lastCurrent = current;
                    w.lastDone = done;
                    w.lastChange = now;
                } else {
                    // A worker that has not started reading within five minutes hangs too.
                    const ULONGLONG limit = w.status->ready ? ULONGLONG(o.hangSeconds) * 1000 : 300000;
                    if (now - w.lastChange > limit) {
                        TerminateProcess(w.process, 4);
                        // Termination is not immediate. Waiting lets the process end before its
                        // block is read and a successor starts in the same folder.
                        WaitForSingleObject(w.process, 10000);
                        hung = true;
                    }
                }
            }
            if (ended || hung) {
                const std::string folder = o.folder + "\\work-" + reader + "-" + std::to_string(i);
                // The order matters: CollectWorker reads the block and moves `from`, then
                // StartWorker clears the block and passes the new `from` on. A finished slice
                // stops at the first half.
                if (CollectWorker(w, f, reader, o.folder, hung) && !StartWorker(w, reader, o, folder)) {
                    error = "cannot restart a worker for " + reader;
                    return false;
                }
            }
        }
        if (!running)
            break;
        Sleep(100);
    }
    // Includes process starts, setup and up to 100 ms of polling delay, so short runs show a lower
    // rate than the reader itself reaches.
    f.seconds = double(GetTickCount64() - start) / 1000.0;
    for (tWorker& w : workers) {
        f.inputs += w.doneBefore;
        f.accepted += w.acceptedBefore;
        f.memoryWarmMb = std::max(f.memoryWarmMb, w.warmMb);
        f.memoryEndMb = std::max(f.memoryEndMb, w.endMb);
        f.growthMb = std::max(f.growthMb, w.growthMb);
        UnmapViewOfFile(w.status);
        CloseHandle(w.mapping);
    }
    return true;
}

} // namespace

// Stops at the first reader that is unknown or cannot be run; figures of the readers before it
// stay in `figures`. Faults found do not make it return false, they only show in the figures.
bool RunCampaign(const tCampaignOptions& options, std::vector<tReaderFigures>& figures, std::string& error)
{
    tCampaignOptions o = options;
    if (o.readers.empty())
        o.readers = FuzzReaderNames();
    // Workers and the files their inputs name use full paths, whatever the folder given.
    char full[MAX_PATH] = {};
    if (GetFullPathNameA(o.folder.c_str(), MAX_PATH, full, nullptr))
        o.folder = full;
    CreateDirectoryA(o.folder.c_str(), nullptr);
    for (const std::string& reader : o.readers) {
        if (!MakeFuzzReader(reader)) {
            error = "no reader named " + reader;
            return false;
        }
        tReaderFigures f;
        if (!RunReader(reader, o, f, error))
            return false;
        figures.push_back(f);
        // Formatting an empty list gives just the heading, so its length is the offset at which
        // this reader's row begins. Both temporary strings live until printf returns.
        printf("%s", FormatFigures({f}).c_str() + FormatFigures({}).size());
        fflush(stdout);
    }
    return true;
}

std::string FormatFigures(const std::vector<tReaderFigures>& figures)
{
    std::string out =
        "reader                   inputs    rate/s  accepted  crashes  hangs  memory MB (warm -> end, growth)\n";
    for (const tReaderFigures& f : figures) {
        char line[256];
        // Both ratios guard against a zero divisor. 12,000 inputs in 60 seconds with 9,000
        // accepted show as 200 per second and 75.0%.
        snprintf(line, sizeof(line), "%-22s %9llu %9.0f %8.1f%% %8llu %6llu  %.1f -> %.1f, %+.1f\n",
                 f.reader.c_str(), static_cast<unsigned long long>(f.inputs),
                 f.seconds > 0 ? double(f.inputs) / f.seconds : 0.0,
                 f.inputs ? 100.0 * double(f.accepted) / double(f.inputs) : 0.0,
                 static_cast<unsigned long long>(f.crashes), static_cast<unsigned long long>(f.hangs),
                 f.memoryWarmMb, f.memoryEndMb, f.growthMb);
        out += line;
    }
    return out;
}

// The worker side of RunReader. It returns 1 when it cannot start, before `current` leaves -1, so
// the parent gives the slice up; it returns 0 only after the whole slice and the teardown.
int RunWorker(const std::string& reader, uint64_t from, uint64_t to, uint64_t seed, const std::string& folder,
              const std::string& block)
{
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, block.c_str());
    g_status =
        mapping ? static_cast<tWorkerStatus*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
    if (!g_status)
        return 1;
    SetUnhandledExceptionFilter(WorkerCrashed);
    // A system error dialog would leave the worker waiting for a click, and the parent would then
    // count a hang instead of a crash.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetMessageBoxHandler(SilentBox);
    SetCampaignWorker(true);
    std::unique_ptr<CFuzzReader> r = MakeFuzzReader(reader);
    std::vector<tFuzzBytes> seeds;
    std::string error;
    if (!r || !r->Setup(folder, seeds, error) || seeds.empty()) {
        fprintf(stderr, "vxi_fuzz: %s cannot start: %s\n", reader.c_str(), error.c_str());
        return 1;
    }
    // The first worker of a reader runs its seeds first: a reader that refuses its own
    // seeds would only ever test its refusals, whatever the figures say.
    for (size_t n = 0; from == 0 && n < seeds.size(); ++n)
        if (!r->Run(seeds[n])) {
            fprintf(stderr, "vxi_fuzz: %s cannot start: it refuses its seed %zu: %s\n", reader.c_str(), n + 1,
                    r->Reason().c_str());
            return 1;
        }
    g_status->ready = 1;
    // Warm-up is a fiftieth of the slice but at least 200 inputs: a slice of 50,000 warms up for
    // 1,000, one of 5,000 for 200. A restarted worker works it out anew from what is left.
    const uint64_t warmAt = from + std::max<uint64_t>(200, (to - from) / 50);
    for (uint64_t i = from; i < to; ++i) {
        const tFuzzBytes input = MakeInput(seeds, *r, seed, reader, i);
        g_status->inputSize = LONG64(input.size());
        memcpy(g_status->input, input.data(), std::min(input.size(), kInputCapacity));
        // Set after the size and the bytes, so that the index the parent reads belongs to the
        // input already in the block, and before Run, so that a fault in there is put down to it.
        g_status->current = LONG64(i);
        const bool accepted = r->Run(input);
        g_status->accepted = g_status->accepted + (accepted ? 1 : 0);
        g_status->done = g_status->done + 1;
        // Samples at the end of warm-up, every 256 inputs and after the last one, which keeps the
        // memory query out of most rounds yet still gives a final reading.
        if (i + 1 == warmAt || ((i + 1 - from) % 256) == 0 || i + 1 == to) {
            const uint64_t bytes = PrivateBytes();
            g_status->memoryNow = LONG64(bytes);
            if (i + 1 >= warmAt && !g_status->memoryWarm)
                g_status->memoryWarm = LONG64(bytes);
        }
    }
    r->Teardown();
    return 0;
}

// Accepted and refused inputs both return 0, since refusing is a proper answer. A fault shows by
// the process ending in some other way, which is what ReplayFails looks for.
int ReplayInput(const std::string& reader, const std::string& inputPath, const std::string& folder)
{
    SetMessageBoxHandler(SilentBox);
    SetReplayingAlone(true);
    std::unique_ptr<CFuzzReader> r = MakeFuzzReader(reader);
    std::vector<tFuzzBytes> seeds;
    std::string error;
    tFuzzBytes input;
    CreateDirectoryA(folder.c_str(), nullptr);
    // Setup is needed to make the reader ready to run; the seeds it hands over are not used here.
    if (!r || !LoadBytes(inputPath, input) || !r->Setup(folder, seeds, error)) {
        fprintf(stderr, "vxi_fuzz: cannot replay %s on %s: %s\n", inputPath.c_str(), reader.c_str(),
                error.c_str());
        return 1;
    }
    const bool accepted = r->Run(input);
    r->Teardown();
    const std::string reason = accepted ? std::string() : r->Reason();
    printf("%s: %s%s%s\n", inputPath.c_str(), accepted ? "accepted" : "refused", reason.empty() ? "" : ": ",
           reason.c_str());
    return 0;
}

namespace {

// 0 when a replay of `input` runs cleanly, else non-zero (a crash or a hang).
bool ReplayFails(const std::string& reader, const tFuzzBytes& input, const std::string& folder,
                 uint32_t hangSeconds)
{
    // Each call overwrites the same candidate, so two reductions must not share a folder at the
    // same time.
    const std::string path = folder + "\\candidate.bin";
    SaveBytes(path, input.data(), input.size());
    std::string line(3 * MAX_PATH + 256, '\0');
    // Cuts the string down to the length actually printed, dropping the zero filling.
    line.resize(size_t(snprintf(&line[0], line.size(),
                                "\"%s\" replay --reader %s --input \"%s\" --folder \"%s\\replay\"",
                                SelfPath().c_str(), reader.c_str(), path.c_str(), folder.c_str())));
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    (void)sa;
    si.hStdOutput = si.hStdError = nul;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(nul);
        return false;
    }
    CloseHandle(pi.hThread);
    // Stays true when the wait runs out, so a hang counts as a failure. Only an exit in time with
    // code 0 clears it.
    bool fails = true;
    if (WaitForSingleObject(pi.hProcess, hangSeconds * 1000) == WAIT_OBJECT_0) {
        DWORD code = 1;
        GetExitCodeProcess(pi.hProcess, &code);
        fails = code != 0;
    } else {
        TerminateProcess(pi.hProcess, 4);
        WaitForSingleObject(pi.hProcess, 10000);
    }
    CloseHandle(pi.hProcess);
    CloseHandle(nul);
    return fails;
}

} // namespace

// Reduces a failing input while keeping one rule: `input` is replaced only by a candidate whose
// replay still failed. Whatever is written at the end therefore fails too, even when the replays
// run out early.
int MinimiseInput(const std::string& reader, const std::string& inputPath, const std::string& outPath,
                  const std::string& folder, uint32_t hangSeconds)
{
    tFuzzBytes input;
    CreateDirectoryA(folder.c_str(), nullptr);
    if (!LoadBytes(inputPath, input)) {
        fprintf(stderr, "vxi_fuzz: cannot read %s\n", inputPath.c_str());
        return 1;
    }
    if (!ReplayFails(reader, input, folder, hangSeconds)) {
        fprintf(stderr, "vxi_fuzz: %s does not fail on %s\n", inputPath.c_str(), reader.c_str());
        return 1;
    }
    int attempts = 0;
    // Each replay starts a process and may last the full hang limit, so this bounds the total
    // time. The first check above is not counted.
    const int kMostReplays = 400;
    auto stillFails = [&](const tFuzzBytes& candidate) {
        ++attempts;
        return ReplayFails(reader, candidate, folder, hangSeconds);
    };
    // First towards the nearest seed: bytes that differ from a seed of the same length
    // go back to the seed's, run by run, while the replay still fails. What is left is a
    // few changed bytes, which a regression test can state as a patch of that seed.
    std::unique_ptr<CFuzzReader> r = MakeFuzzReader(reader);
    std::vector<tFuzzBytes> seeds;
    std::string error;
    // Points into `seeds`, so that vector must not change from here on.
    const tFuzzBytes* nearest = nullptr;
    size_t nearestDiffs = SIZE_MAX;
    // Kept apart from the folder the replay processes use, because this reader is set up in the
    // present process while they run.
    const std::string seedFolder = folder + "\\seeds";
    CreateDirectoryA(seedFolder.c_str(), nullptr);
    if (r && r->Setup(seedFolder, seeds, error)) {
        for (const tFuzzBytes& seed : seeds) {
            if (seed.size() != input.size())
                continue;
            size_t diffs = 0;
            for (size_t i = 0; i < seed.size(); ++i)
                diffs += seed[i] != input[i];
            // The strict comparison keeps the earliest seed when two are equally near.
            if (diffs < nearestDiffs)
                nearest = &seed, nearestDiffs = diffs;
        }
    }
    if (nearest) {
        // Runs go 64, 32, 16 and so on down to 1; halving 1 gives 0, which ends the loop. Large
        // runs first put back many bytes with a single replay.
        for (size_t run = 64; run >= 1 && attempts < kMostReplays; run /= 2) {
            for (size_t at = 0; at < input.size() && attempts < kMostReplays; at += run) {
                const size_t end = std::min(input.size(), at + run);
                // A run that already matches the seed would give the same input again, so it is
                // skipped without spending a replay.
                if (std::equal(input.begin() + ptrdiff_t(at), input.begin() + ptrdiff_t(end),
                               nearest->begin() + ptrdiff_t(at)))
                    continue;
                tFuzzBytes reverted = input;
                std::copy(nearest->begin() + ptrdiff_t(at), nearest->begin() + ptrdiff_t(end),
                          reverted.begin() + ptrdiff_t(at));
                if (stillFails(reverted))
                    input.swap(reverted);
            }
        }
        // The seed number counts from 0. Each entry gives a decimal offset, the seed's byte and
        // the byte needed for the failure, so 128:00->FF means byte 128 changed from 00 to FF.
        printf("differs from seed %zu at:", size_t(nearest - seeds.data()));
        for (size_t i = 0; i < input.size(); ++i)
            if (input[i] != (*nearest)[i])
                printf(" %zu:%02X->%02X", i, (*nearest)[i], input[i]);
        printf("\n");
    } else {
        // Otherwise cut out ever smaller pieces while the replay still fails.
        for (size_t piece = std::max<size_t>(1, input.size() / 2); attempts < kMostReplays; piece /= 2) {
            // After a successful cut `at` stays put, because the bytes that followed have moved
            // into its place; only a failed cut moves on.
            for (size_t at = 0; at + piece <= input.size() && attempts < kMostReplays;) {
                tFuzzBytes shorter = input;
                shorter.erase(shorter.begin() + ptrdiff_t(at), shorter.begin() + ptrdiff_t(at + piece));
                if (stillFails(shorter))
                    input.swap(shorter);
                else
                    at += piece;
            }
            // Must stop here: halving 1 gives a piece of 0, which would cut nothing and never move
            // `at` forward. For ten bytes the pieces are 5, 2 and 1.
            if (piece == 1)
                break;
        }
    }
    if (!SaveBytes(outPath, input.data(), input.size()))
        return 1;
    printf("%s: %zu bytes after %d replays\n", outPath.c_str(), input.size(), attempts);
    return 0;
}
