// vxi_fuzz: the mutation campaign over every reader of outside input.
//   vxi_fuzz run [--readers a,b] [--inputs N] [--workers W] [--seed S] [--hang-seconds T] --folder F
//   vxi_fuzz replay --reader R --input FILE [--folder F]
//   vxi_fuzz minimise --reader R --input FILE --out FILE [--folder F]
// `run` prints per reader: inputs, rate, accepted share, crashes, hangs, memory; its exit
// code is 1 when any crash or hang was found. Faults are saved in the folder.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/fuzz/FuzzCampaign.h"

namespace {

// The `worker` mode and its --from, --to and --block options are accepted by main but not listed
// here.
const char kUsage[] =
    "usage: vxi_fuzz run [--readers a,b] [--inputs N] [--workers W] [--seed S] [--hang-seconds T] --folder F\n"
    "       vxi_fuzz replay --reader R --input FILE [--folder F]\n"
    "       vxi_fuzz minimise --reader R --input FILE --out FILE [--folder F]\n";

// The process id keeps the folders of two runs at the same time apart. GetTempPathA ends its
// result with a backslash, so the leaf can follow directly.
std::string TempFolder(const char* leaf)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + leaf + "-" + std::to_string(GetCurrentProcessId());
}

} // namespace

// Exit codes: 0 for a campaign without faults, 1 for one with faults, 2 for a wrong command line
// or a campaign that could not run. The other modes pass on the result of the function they call.
int main(int argc, char** argv)
{
    if (argc < 2) {
        fputs(kUsage, stderr);
        return 2;
    }
    const std::string mode = argv[1];
    tCampaignOptions o;
    std::string reader, input, out, block;
    uint64_t from = 0, to = 0;
    // Options come as key and value pairs after the mode word, hence the start at 2 and the step
    // of 2.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--readers") {
            // "a,,b" gives a and b: the empty name between the commas is skipped. The bound is <=
            // because a list ending in a comma leaves `at` equal to the size, where substr still
            // returns an empty string instead of throwing.
            for (size_t at = 0; at <= value.size();) {
                const size_t comma = value.find(',', at);
                const std::string name =
                    value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                // "all" adds no name, so on its own it leaves the list as empty as when the option
                // is not given.
                if (!name.empty() && name != "all")
                    o.readers.push_back(name);
                if (comma == std::string::npos)
                    break;
                at = comma + 1;
            }
        } else if (key == "--inputs") {
            o.inputs = strtoull(value.c_str(), nullptr, 10);
        } else if (key == "--workers") {
            o.workers = uint32_t(strtoul(value.c_str(), nullptr, 10));
        } else if (key == "--seed") {
            o.seed = strtoull(value.c_str(), nullptr, 10);
        } else if (key == "--hang-seconds") {
            o.hangSeconds = uint32_t(strtoul(value.c_str(), nullptr, 10));
        } else if (key == "--folder") {
            o.folder = value;
        } else if (key == "--reader") {
            reader = value;
        } else if (key == "--input") {
            input = value;
        } else if (key == "--out") {
            out = value;
        } else if (key == "--from") {
            from = strtoull(value.c_str(), nullptr, 10);
        } else if (key == "--to") {
            to = strtoull(value.c_str(), nullptr, 10);
        } else if (key == "--block") {
            block = value;
        } else {
            fprintf(stderr, "vxi_fuzz: unknown option %s\n%s", key.c_str(), kUsage);
            return 2;
        }
    }
    // Worker mode leaves before the defaults and checks below, which concern the other modes only.
    if (mode == "worker")
        return RunWorker(reader, from, to, o.seed, o.folder, block);
    // A zero, which is also what strtoul returns for text without a number, becomes 1 worker or 20
    // seconds; the other value is kept.
    if (o.workers == 0 || o.hangSeconds == 0)
        o.workers = o.workers ? o.workers : 1, o.hangSeconds = o.hangSeconds ? o.hangSeconds : 20;
    // Without its reader or input the mode falls through to the usage text below. The same holds
    // for minimise, which also needs an output path.
    if (mode == "replay" && !reader.empty() && !input.empty())
        return ReplayInput(reader, input, o.folder.empty() ? TempFolder("vxi-replay") : o.folder);
    if (mode == "minimise" && !reader.empty() && !input.empty() && !out.empty())
        return MinimiseInput(reader, input, out, o.folder.empty() ? TempFolder("vxi-minimise") : o.folder,
                             o.hangSeconds);
    if (mode != "run" || o.folder.empty()) {
        fputs(kUsage, stderr);
        return 2;
    }
    std::vector<tReaderFigures> figures;
    std::string error;
    printf("%s", FormatFigures({}).c_str());
    // A redirected stdout is buffered, so without the flush this text could show up only after the
    // campaign's work.
    fflush(stdout);
    if (!RunCampaign(o, figures, error)) {
        fprintf(stderr, "vxi_fuzz: %s\n", error.c_str());
        return 2;
    }
    uint64_t faults = 0;
    for (const tReaderFigures& f : figures)
        faults += f.crashes + f.hangs;
    // The sum is reduced to 0 or 1: returned as it is, two faults would look like the error code
    // 2.
    return faults ? 1 : 0;
}
