/*
 * Carries the host's effect operations to two kinds of instance. The library kind forwards them to
 * a CQFXInterface object; the VST kind turns them into dispatcher opcodes or calls through the
 * AEffect's function pointers. Close comes last, since it clears the object pointer that the other
 * operations use without a test. The VST kind saves either one opaque chunk or a row of floats,
 * chosen by the flags given at construction, so saving and restoring agree on the form.
 */
#include "engine/services/fxhost/FxInstance.h"

#include <cstring>

#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/fxhost/FxPluginModule.h"

// ---------------------------------------------------------------------------------
// Effect library objects

CLibraryFxInstance::CLibraryFxInstance(CFxPluginModule* module, CQFXInterface* object, uint32_t stateSize,
                                       PFN_QFX_RELEASE_INTERFACE release,
                                       PFN_QFX_RELEASE_INTERFACE_EX releaseEx, uint32_t index)
    : m_module(module), m_object(object), m_stateSize(stateSize), m_release(release), m_releaseEx(releaseEx),
      m_index(index)
{}

void CLibraryFxInstance::Start(CEffectsPlugin*, CLXInstrument* instrument, void* effectRecord)
{
    m_object->AttachInstrument(instrument, effectRecord);
}

void CLibraryFxInstance::Close()
{
    if (m_releaseEx)
        m_releaseEx(m_object, m_index);
    else if (m_release)
        m_release(m_object);
    m_object = nullptr;
}

void CLibraryFxInstance::Orphaned()
{
    m_object->Reserved();
}

int CLibraryFxInstance::OpenEditor(HWND parent)
{
    if (!m_object->OpenEditor(parent))
        return 0;
    // The programs the effect offers from its older settings become program files the
    // first time its editor opens.
    m_module->ExportFactoryPrograms(this);
    return 1;
}

void CLibraryFxInstance::CloseEditor()
{
    m_object->CloseEditor();
}

void CLibraryFxInstance::EditorIdle()
{
    m_object->EditorIdle();
}

VstIntPtr CLibraryFxInstance::Dispatch(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt)
{
    // Opcodes with bit 31 set are the library's own and pass unchanged; other
    // plug-in opcodes the library does not know are not sent.
    const int32_t libraryOpcode = QfxTranslateHostOpcode(opcode);
    // The sign test is the bit 31 test: 0x80000005 is negative as int32_t, so it is sent whatever
    // the translation gave.
    if (opcode >= 0 && libraryOpcode == -1)
        return 0;
    // The value is cut to 32 bits here, so a pointer has to travel in ptr.
    return m_object->Dispatch(libraryOpcode, index, int32_t(value), ptr, opt);
}

int32_t CLibraryFxInstance::GetParameterCount()
{
    return m_object->GetParameterCount();
}

float CLibraryFxInstance::GetParameter(int32_t index)
{
    return m_object->GetParameter(index);
}

void CLibraryFxInstance::SetParameter(int32_t index, float value)
{
    m_object->SetParameter(index, value);
}

uint8_t* CLibraryFxInstance::GetState(uint8_t* destination, uint32_t capacity)
{
    // The room is tested before the library writes, because SaveState is told only the state size:
    // 100 bytes of state with a capacity of 64 answer null.
    if (m_stateSize > capacity)
        return nullptr;
    return m_object->SaveState(destination, m_stateSize);
}

const uint8_t* CLibraryFxInstance::SetState(const uint8_t* source, uint32_t size, int)
{
    return m_object->RestoreState(source, size);
}

// ---------------------------------------------------------------------------------
// VST 2 effects

namespace {
// More channels than this from a plug-in are taken as a damaged answer.
constexpr VstInt32 kMaxVstChannels = 64;
} // namespace

CVstFxInstance::CVstFxInstance(CFxPluginModule* module, AEffect* vst, int32_t vstFlags)
    : m_module(module), m_vst(vst), m_vstFlags(vstFlags)
{}

bool CVstFxInstance::IsUsable() const
{
    // The plug-in's own answers about the instance it made, checked before anything
    // uses them.
    const AEffect* vst = m_vst;
    // getParameter and setParameter are not required here, which is why the methods below test
    // them before each call.
    return vst->dispatcher && vst->processReplacing && (vst->flags & effFlagsCanReplacing) &&
           vst->numInputs >= 0 && vst->numInputs <= kMaxVstChannels && vst->numOutputs >= 0 &&
           vst->numOutputs <= kMaxVstChannels && vst->numParams >= 0;
}

void CVstFxInstance::Start(CEffectsPlugin* effect, CLXInstrument*, void*)
{
    m_vst->user = m_module;
    VstDispatch(m_vst, effOpen);
    VstDispatch(m_vst, effSetProgram, 0, 0);
    CFxPluginManager* manager = m_module->GetManager();
    // Sample rate and block size are given while the plug-in is still switched off, as VST 2
    // expects; effMainsChanged with 1 comes last because processing may begin from then on.
    effect->SetSampleRate(manager->GetSampleRate());
    effect->SetBlockSize(manager->GetBlockSize(-1));
    VstDispatch(m_vst, effMainsChanged, 0, 1);
}

void CVstFxInstance::Close()
{
    // Undoes Start in reverse: processing is switched off before effClose, after which the
    // plug-in's record may no longer be touched.
    VstDispatch(m_vst, effMainsChanged, 0, 0);
    VstDispatch(m_vst, effClose);
    m_vst = nullptr;
}

int CVstFxInstance::OpenEditor(HWND parent)
{
    return VstDispatch(m_vst, effEditOpen, 0, 0, parent) ? 1 : 0;
}

void CVstFxInstance::CloseEditor()
{
    VstDispatch(m_vst, effEditClose);
}

void CVstFxInstance::EditorIdle()
{
    VstDispatch(m_vst, effEditIdle);
}

VstIntPtr CVstFxInstance::Dispatch(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt)
{
    return VstDispatch(m_vst, opcode, index, value, ptr, opt);
}

int32_t CVstFxInstance::GetParameterCount()
{
    return m_vst->numParams;
}

float CVstFxInstance::GetParameter(int32_t index)
{
    return m_vst->getParameter ? m_vst->getParameter(m_vst, index) : 0.0f;
}

void CVstFxInstance::SetParameter(int32_t index, float value)
{
    if (m_vst->setParameter)
        m_vst->setParameter(m_vst, index, value);
}

int CVstFxInstance::ProgramsAreChunks() const
{
    return (m_vstFlags & effFlagsProgramChunks) ? 1 : 0;
}

uint32_t CVstFxInstance::GetChunkSize()
{
    if (ProgramsAreChunks()) {
        void* chunk = nullptr;
        // Index 1 asks for the current program alone, not the whole bank. The plug-in owns the
        // memory that chunk points to, so it is not freed here.
        VstIntPtr size = VstDispatch(m_vst, effGetChunk, 1, 0, &chunk);
        return size > 0 && chunk ? uint32_t(size) : 0;
    }
    return m_vst->numParams > 0 ? uint32_t(m_vst->numParams) * 4 : 0;
}

uint8_t* CVstFxInstance::GetState(uint8_t* destination, uint32_t capacity)
{
    if (ProgramsAreChunks()) {
        void* chunk = nullptr;
        VstIntPtr size = VstDispatch(m_vst, effGetChunk, 1, 0, &chunk);
        // Nothing to save is not a failure: the unmoved destination means 0 bytes written, while
        // null means too little room.
        if (size <= 0 || !chunk)
            return destination;
        // The plug-in builds its chunk anew at each request, so the size may differ from an
        // earlier GetChunkSize and is tested again.
        if (uint64_t(size) > capacity)
            return nullptr;
        memcpy(destination, chunk, size_t(size));
        return destination + size;
    }
    uint32_t count = m_vst->numParams > 0 ? uint32_t(m_vst->numParams) : 0;
    // Multiplied in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and pass the
    // test.
    if (uint64_t(count) * 4 > capacity)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        float v = m_vst->getParameter ? m_vst->getParameter(m_vst, int32_t(i)) : 0.0f;
        memcpy(destination + i * 4, &v, 4);
    }
    return destination + count * 4;
}

const uint8_t* CVstFxInstance::SetState(const uint8_t* source, uint32_t size, int isPreset)
{
    if (ProgramsAreChunks())
        VstDispatch(m_vst, effSetChunk, isPreset, VstIntPtr(size), const_cast<uint8_t*>(source));
    else if (m_vst->setParameter)
        for (uint32_t i = 0; i < size / 4 && int32_t(i) < m_vst->numParams; ++i) {
            float v;
            memcpy(&v, source + i * 4, 4);
            m_vst->setParameter(m_vst, int32_t(i), v);
        }
    // The end is that of the whole block even when fewer values were used: 48 bytes for 10
    // parameters set 10 and still answer source + 48, so a caller reading on lands after the
    // block.
    return source + size;
}
