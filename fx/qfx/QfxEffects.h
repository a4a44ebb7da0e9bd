// The four built-in stereo effects as the effect host sees them. Their sound comes from
// the engine's own effect table; an object here describes its effect, moves the
// effect's saved state in and out of the engine block and re-links the controller
// assignments of its parameter records.
#pragma once

#include <cstdint>

#include "engine/core/effects/QfxFrame.h"
#include "engine/services/fxhost/QfxInterface.h"

// What tells the four effects apart.
struct tQfxEffectInfo
{
    uint32_t number; // 1 to 4
    uint32_t typeId; // the engine's effect type
    const char* name;
    uint32_t engineStateSize;
    uint32_t stateSize; // the saved state: the first bytes of the engine block
    int32_t editorHeight;
    uint32_t infoValue;
    uint32_t recordOffset; // first parameter record inside the saved state
    uint32_t recordCount;
    const char* settingsFile;
};

constexpr uint32_t kQfxEffectCount = 4;
constexpr uint32_t kQfxRecordSize = sizeof(tEffectParam);
constexpr uint32_t kQfxMaxStateSize = kTapSavedBytes; // the largest saved part
// Parameter record bytes: value, flags (bit 7 assigned, bits 0-5 port), channel,
// controller, then the engine's link to the next record of the same controller.
constexpr uint8_t kQfxRecordAssigned = 0x80;

const tQfxEffectInfo& QfxEffectInfo(uint32_t index); // index 0 to 3

class CQFXEffect : public CQFXInterface
{
public:
    HWND OpenEditor(HWND parent) override { return nullptr; }
    void CloseEditor() override {}
    int32_t ShowEditor(int32_t show) override { return 0; }
    void EditorIdle() override {}
    int32_t GetDescriptor(FXDescriptor* descriptor) override;
    void AttachInstrument(void* instrument, void* effectEntry) override { m_instrument = instrument; }
    void Reserved() override {}
    uint32_t GetInfoValue() override { return m_info.infoValue; }
    int32_t GetParameterCount() override { return 0; }
    float GetParameter(int32_t index) override { return 0.0f; }
    void SetParameter(int32_t index, float value) override {}
    int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* buffer, float option) override;
    // Both take exactly the saved state's size; any other length is refused (null) and
    // nothing is read or written. A saved state carries no engine links; a restored one
    // the engine would refuse (a patch, value or assignment it has not) is refused too.
    uint8_t* SaveState(uint8_t* destination, uint32_t length) override;
    const uint8_t* RestoreState(const uint8_t* source, uint32_t length) override;
    uint32_t CallHost(void* context, uint32_t code, uint32_t a, uint32_t b) override;

    void* GetInstrument() const { return m_instrument; }
    const tQfxEffectInfo& GetInfo() const { return m_info; }

    // Objects are made and freed only through the library's exports.
    static CQFXEffect* Create(uint32_t index, void* host, QFXHostCallback callback);
    static void Destroy(CQFXEffect* effect);

protected:
    CQFXEffect(const tQfxEffectInfo& info, void* host, QFXHostCallback callback);
    ~CQFXEffect() = default;

private:
    int DeleteSettingsFile() const;

    void* m_host;
    QFXHostCallback m_callback;
    void* m_instrument;
    const tQfxEffectInfo& m_info;
};

class CQFX1Interface final : public CQFXEffect
{
public:
    CQFX1Interface(void* host, QFXHostCallback callback) : CQFXEffect(QfxEffectInfo(0), host, callback) {}
};
class CQFX2Interface final : public CQFXEffect
{
public:
    CQFX2Interface(void* host, QFXHostCallback callback) : CQFXEffect(QfxEffectInfo(1), host, callback) {}
};
class CQFX3Interface final : public CQFXEffect
{
public:
    CQFX3Interface(void* host, QFXHostCallback callback) : CQFXEffect(QfxEffectInfo(2), host, callback) {}
};
class CQFX4Interface final : public CQFXEffect
{
public:
    CQFX4Interface(void* host, QFXHostCallback callback) : CQFXEffect(QfxEffectInfo(3), host, callback) {}
};
