// Format conversions of a wave through the sample codec: each step converts a temporary
// copy of the wave's data into a new file, which becomes the wave's source.
#include "instfile/InstrWave.h"

#include <cstring>

#include "instfile/SampleCodecFile.h"

// Answers 1 after a conversion, 5 when no temporary copy can be made, 6 for an unknown step name
// or type. A wave that already owns its source is not copied again, so chained steps each work on
// the previous step's output.
int CInstrWave::RunCodec(const char* name, bool extra, int type)
{
    if (!name)
        return 6;
    if (!MakeTempCopy())
        return 5;
    const std::string source = m_sourcePath;
    const char* flag = extra ? "1" : "0";
    CSampleCodecFile codec;
    codec.SetProgress(m_codecProgress);
    int answer;
    const char* suffix;
    if (!strcmp(name, "W2416")) {
        answer = codec.Convert24To16(source.c_str(), flag);
        suffix = "!.wav";
    } else if (!strcmp(name, "DXLW16")) {
        answer = codec.DecodeAccelerated16(source.c_str());
        suffix = ".wav";
    } else if (!strcmp(name, "WDXL16")) {
        answer = codec.EncodeAccelerated16(source.c_str());
        suffix = ".dxl";
    } else if (!strcmp(name, "DXLW24")) {
        answer = codec.DecodeAccelerated24(source.c_str());
        suffix = ".wav";
    } else if (!strcmp(name, "WDXL24")) {
        const char* digit = type == 24 ? "3" : type == 20 ? "1" : type == 18 ? "2" : nullptr;
        if (!digit)
            return 6;
        answer = codec.EncodeAccelerated24(source.c_str(), digit, flag);
        suffix = ".dxl";
    } else if (!strcmp(name, "W1624")) {
        answer = codec.Convert16To24(source.c_str());
        suffix = "!.wav";
    } else {
        return 6;
    }
    // Codec errors 1 to 13 are passed on unchanged; a value outside that range, such as -1 or 20,
    // becomes 9.
    if (answer != 0)
        return answer >= 1 && answer <= 13 ? answer : 9;
    // The codec is given no output path, so its name is rebuilt here and must match: "a.dxl" gives
    // "a.wav", while "a.wav" cut to 16 bits gives "a!.wav", distinct from its input.
    const size_t dot = source.find_last_of('.');
    SetSourcePath((dot == std::string::npos ? source : source.substr(0, dot)) + suffix, true);
    return 1;
}

// Operation 0 asks for plain 24-bit, 1 to 3 for accelerated 24-bit, 4 for plain 16-bit and 5 for
// accelerated 16-bit. The answer is 0 when nothing needs doing and 1 after a conversion; higher
// values are refusals or errors. The flag at changed is only ever set to true here, so the caller
// must clear it first.
int CInstrWave::ConvertFormat(int operation, bool mono, int choice, bool extra, bool* changed)
{
    bool refreshed = false;
    RefreshFromSource(&refreshed);
    if (refreshed && changed)
        *changed = true;
    const uint16_t channelsBefore = m_format.channels;
    const int kind = GetCodecKind();
    const bool toAccelerated = operation == 5 || (operation >= 1 && operation <= 3);
    int answer = 1;
    // Each codec step ends the conversion when it answers more than 1.
    auto step = [&](const char* name, int type = 0) {
        answer = RunCodec(name, extra, type);
        return answer <= 1;
    };
    auto monoStep = [&]() {
        if (!mono || m_format.channels != 2)
            return true;
        // Only a failure touches the shared answer, so a successful mix leaves the result of the
        // step before it.
        const int made = MakeMonoCopy(choice);
        if (made > 1)
            answer = made;
        return made <= 1;
    };
    const bool monoApplies = mono && m_format.channels == 2;
    if (kind == kCodecKindOther || operation < 0 || operation > 5) {
        answer = 6;
    } else if (toAccelerated && !m_loops.empty()) {
        answer = 2;
    } else if (operation == 4 || operation == 5) {
        // To 16-bit: down from 24 bits, or out of the accelerated form first.
        bool go = true;
        if (kind == kCodecKind24)
            go = step("W2416");
        else if (kind == kCodecKind24Accelerated)
            go = step("DXLW24") && step("W2416");
        else if (kind == kCodecKind16Accelerated && operation == 4)
            go = step("DXLW16");
        else if (kind == kCodecKind16Accelerated)
            go = monoApplies ? step("DXLW16") : (answer = 0, false);
        else if (operation == 4 && !monoApplies)
            go = (answer = 0, false);
        // The mix comes between decoding and encoding because MakeMonoCopy refuses accelerated
        // data. Accelerated 16-bit stereo asked for operation 5 with mono thus runs DXLW16, the
        // mix, then WDXL16.
        if (go && monoStep()) {
            answer = 1;
            if (operation == 5)
                step("WDXL16");
        }
    } else if (kind == kCodecKind16 || kind == kCodecKind16Accelerated) {
        answer = 7;
    } else if (operation == 0) {
        bool go = true;
        if (kind == kCodecKind24Accelerated)
            go = step("DXLW24");
        else if (!monoApplies)
            go = (answer = 0, false);
        if (go && monoStep())
            answer = 1;
    } else {
        bool go = true;
        if (kind == kCodecKind24Accelerated)
            go = monoApplies ? step("DXLW24") : (answer = 0, false);
        if (go && monoStep())
            step("WDXL24", operation == 1 ? 24 : operation == 2 ? 20 : 18);
    }
    // RunCodec updates the source path but no format fields; this refresh reads them from the new
    // file when its write time differs from the stored one.
    bool after = false;
    RefreshFromSource(&after);
    if (changed && (after || m_format.channels != channelsBefore))
        *changed = true;
    return answer;
}
