// The parameter interface every effect model offers: values read and written by small
// integer ids, ranges, an idle poll and the changed-parameter set it reports to.
#pragma once

#include <cstdint>

#include "fx/convolution/model/ParamDirtySet.h"

// One parameter value: a text field the model leaves alone, the value (a byte for
// switches, a signed word or a float) and a second float used by positions (y).
struct tFXValue
{
    uint16_t text[64] = {};
    union
    {
        uint8_t b;
        int32_t i;
        float f;
    } value = {};
    float y = 0.0f;

    static tFXValue Int(int32_t v)
    {
        tFXValue r;
        r.value.i = v;
        return r;
    }
    static tFXValue Byte(uint8_t v)
    {
        tFXValue r;
        r.value.b = v;
        return r;
    }
    static tFXValue Float(float v, float second = 0.0f)
    {
        tFXValue r;
        r.value.f = v;
        r.y = second;
        return r;
    }
};

// SetValue flags.
constexpr uint32_t kFxMark = 1;        // mark the id once the value is stored
constexpr uint32_t kFxStoreOnly = 2;   // store without telling the engine
constexpr uint32_t kFxNoPassBack = 4;  // a switch the master group set: not passed back
constexpr uint32_t kFxNoMasterSum = 8; // a family value the master group moved: no recomputing
constexpr uint32_t kFxNoUpdate = 16;   // the engine's level call without its update option

class CVexaFXData
{
public:
    explicit CVexaFXData(CParamDirtySet* dirty) : m_dirty(dirty) {}
    virtual ~CVexaFXData() = default;
    CVexaFXData(const CVexaFXData&) = delete;
    CVexaFXData& operator=(const CVexaFXData&) = delete;

    virtual void SetValue(int id, const tFXValue& value, uint32_t flags) = 0;
    virtual void GetValue(int id, tFXValue& value) const = 0;
    virtual void GetRange(int id, tFXValue& minimum, tFXValue& maximum) const = 0;
    virtual void Idle(uint32_t flags) = 0;
    virtual int GetParameterCount() const = 0;

    CParamDirtySet* DirtySet() const { return m_dirty; }

protected:
    void Mark(int id) const
    {
        if (m_dirty != nullptr)
            m_dirty->Mark(id);
    }

private:
    CParamDirtySet* m_dirty;
};

// Shorthands for reading a value record.
inline int32_t FxInt(const tFXValue& v)
{
    return v.value.i;
}
inline uint8_t FxByte(const tFXValue& v)
{
    return v.value.b;
}
