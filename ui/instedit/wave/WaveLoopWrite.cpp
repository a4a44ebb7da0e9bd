#include "ui/instedit/wave/WaveLoopWrite.h"

#include "ui/instedit/model/EditModel.h"

void WriteLoopParams(CEditModel* model, int start, int end, int frames)
{
    const auto oldStart = static_cast<long long>(model->GetParamValue(kParamLoopStart));
    const auto oldEnd = static_cast<long long>(model->GetParamValue(kParamLoopEnd));
    const long long oldLength = oldEnd > oldStart ? oldEnd - oldStart : 0;
    // The start with the old length would reach past the wave: shorten the loop first.
    if (start + oldLength > frames && oldStart < frames)
        model->SetParamValue(kParamLoopEnd, static_cast<double>(oldStart + 1));
    model->SetParamValue(kParamLoopStart, start);
    model->SetParamValue(kParamLoopEnd, end);
}
