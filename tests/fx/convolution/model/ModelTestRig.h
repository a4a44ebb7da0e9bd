// A parameter model bound to the fake engine and file layer, with helpers to read values
// and take the changed ids out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fx/convolution/model/VPulseUIData.h"
#include "tests/fx/convolution/model/ModelFakes.h"

// A model's value of an id as a word or a byte.
inline int ModelInt(const CVPulseUIData& model, int id)
{
    tFXValue v;
    model.GetValue(id, v);
    return FxInt(v);
}
inline int ModelByte(const CVPulseUIData& model, int id)
{
    tFXValue v;
    model.GetValue(id, v);
    return FxByte(v);
}

// Every id the model marked, in increasing order; the set is empty afterwards.
inline std::vector<int> DrainMarks(CVPulseUIData& model)
{
    std::vector<int> ids;
    model.Dirty().Rewind(0);
    for (int id = model.Dirty().Next(); id >= 0; id = model.Dirty().Next())
        ids.push_back(id);
    return ids;
}

struct tModelRig
{
    tModelRig() { engine.files = &files; }
    // A new model, reset with the flags and the engine log cleared.
    CVPulseUIData& Make(uint32_t resetFlags = 1)
    {
        model = std::make_unique<CVPulseUIData>(&engine);
        model->Reset(resetFlags);
        engine.log.clear();
        return *model;
    }
    int Int(int id) const { return ModelInt(*model, id); }
    int Byte(int id) const { return ModelByte(*model, id); }
    void Set(int id, int value, uint32_t flags = kFxMark)
    {
        model->SetValue(id, tFXValue::Int(value), flags);
    }
    void SetByte(int id, int value, uint32_t flags = kFxMark)
    {
        model->SetValue(id, tFXValue::Byte(uint8_t(value)), flags);
    }
    std::vector<int> Drain() { return DrainMarks(*model); }
    bool Logged(const std::string& line) const
    {
        for (const std::string& l : engine.log) {
            if (l == line)
                return true;
        }
        return false;
    }

    CFakeModelFiles files;
    CFakeModelEngine engine;
    std::unique_ptr<CVPulseUIData> model;
};

inline int GroupId(int kind, int parameter)
{
    return MicGroupBaseId(kind) + parameter;
}
