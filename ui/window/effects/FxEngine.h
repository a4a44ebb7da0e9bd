// What the effects window, its strips and their slot panels read and change of the
// mixer, as one small interface: the windows are written against it, the editor gives
// them the adapter over its engine client (FxEngineAdapter.h), and the tests give them a
// fake mixer with parameter blocks of their own.
//
// Strips, effects and effect modules appear as opaque items: the adapter hands out the
// mixer's effect-insert strips, its inserted effects and the plug-in manager's modules.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/effects/QfxFrame.h"

struct tFxStripItem;  // never defined: an effect-insert strip of the mixer
struct tFxEffectItem; // never defined: an inserted effect
struct tFxModuleItem; // never defined: a module that makes effects

class IFxEngine
{
public:
    // False without an engine or without a mixer: the windows then only keep what they show.
    virtual bool HasMixer() = 0;

    // ---- Effect-insert strips ------------------------------------------------------
    // The mixer's effect-insert strips (a bus is the pair 2k, 2k + 1).
    virtual int GetInsertStripCount() = 0;
    // Null out of range or without a mixer.
    virtual tFxStripItem* GetInsertStrip(int index) = 0;
    // Whether the strip holds an effect or plays an instrument's effect chain.
    virtual bool IsStripActive(tFxStripItem* strip) = 0;
    // The effects inserted in the strip's own slots, and the effect of a slot (null
    // when empty).
    virtual int CountEffects(tFxStripItem* strip) = 0;
    virtual tFxEffectItem* GetEffect(tFxStripItem* strip, int slot) = 0;
    // The effects loaded instruments place on the strip, in the strip's order (an effect
    // may be listed more than once).
    virtual std::vector<tFxEffectItem*> GetInstrumentEffects(tFxStripItem* strip) = 0;
    // Inserts an effect of the module into the slot; null when none was made.
    virtual tFxEffectItem* InsertEffect(tFxStripItem* strip, tFxModuleItem* module, int slot) = 0;
    virtual bool RemoveEffect(tFxStripItem* strip, int slot) = 0;
    // The output pair the strip plays to (0 reads "Out 1,2").
    virtual int GetOutputRouting(tFxStripItem* strip) = 0;
    virtual void SetOutputRouting(tFxStripItem* strip, int pair) = 0;

    // ---- Modules and effects -------------------------------------------------------
    // The modules of the effect libraries (list kind 0), in the manager's order.
    virtual std::vector<tFxModuleItem*> GetLibraryModules() = 0;
    virtual uint32_t GetModuleTypeId(tFxModuleItem* module) = 0;
    virtual std::string GetModuleName(tFxModuleItem* module) = 0;
    // The folders the modules were looked for in (none without an installation folder).
    virtual std::vector<std::string> GetEffectFolders() = 0;
    virtual uint32_t GetTypeId(tFxEffectItem* effect) = 0;
    virtual std::string GetEffectName(tFxEffectItem* effect) = 0;
    // The effect's parameter block in engine memory, which its processing reads while
    // it renders; null for none.
    virtual uint8_t* GetParamBlock(tFxEffectItem* effect) = 0;
    virtual bool IsBypassed(tFxEffectItem* effect) = 0;
    virtual void SetBypass(tFxEffectItem* effect, bool bypass) = 0;
    // Returns once the render has gone past every change made so far (bounded: at most
    // one render tick).
    virtual void WaitForRender() = 0;

    // ---- Host outputs --------------------------------------------------------------
    virtual int GetOutputCount() = 0;
    // The host's name of the output pair starting at `firstChannel`.
    virtual std::string GetOutputPairName(int firstChannel) = 0;

protected:
    ~IFxEngine() = default;
};

// The editor window as the effects window sees it.
class IFxHost
{
public:
    // The window UWM_OUTPUTS_CHANGED goes to (the instrument rack), or null.
    virtual HWND GetRackWnd() = 0;
    // Shows the effect's own editor (the convolution panel's "Edit").
    virtual void ShowEffectEditor(tFxEffectItem* effect) = 0;

protected:
    ~IFxHost() = default;
};
