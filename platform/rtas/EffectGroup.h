// The plug-in group of a plug-in file and its effect types. The group names the
// plug-ins the file offers and their maker; each type names one plug-in, its stem
// layout and the factory that makes its processes. One group exists per loaded file;
// the plug-in's NewPlugIn makes it, and the library releases it when the host closes
// the file (through DestroyPlugInGroup, which the plug-in supplies).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtas/PlugInTypes.h"
#include "platform/rtas/PlugInView.h"

class CEffectProcess;
typedef CEffectProcess* (*PlugInProcessFactory)();

class CEffectType
{
public:
    // (type id, product id, the type's category and its version).
    CEffectType(OSType typeId, OSType productId, int32_t category, int32_t version);
    virtual ~CEffectType() = default;

    void DefineTypeNames(const char* names) { m_names = names ? names : ""; }
    void DefineStemFormats(int32_t inputFormat, int32_t outputFormat);
    // A further setting of the type (such as the number of outputs it may offer).
    void AddTypeSetting(int32_t setting) { m_settings.push_back(setting); }
    void DefineProcessFactory(PlugInProcessFactory factory) { m_factory = factory; }

    OSType GetTypeId() const { return m_typeId; }
    OSType GetProductId() const { return m_productId; }
    int32_t GetCategory() const { return m_category; }
    int32_t GetVersion() const { return m_version; }
    const std::string& GetNames() const { return m_names; }
    int32_t GetInputFormat() const { return m_inputFormat; }
    int32_t GetOutputFormat() const { return m_outputFormat; }
    const std::vector<int32_t>& GetSettings() const { return m_settings; }
    // A new process of this type, not yet initialised; null without a factory.
    CEffectProcess* CreateProcess() const { return m_factory ? m_factory() : nullptr; }

private:
    OSType m_typeId;
    OSType m_productId;
    int32_t m_category;
    int32_t m_version;
    std::string m_names;
    int32_t m_inputFormat = 0;
    int32_t m_outputFormat = 0;
    std::vector<int32_t> m_settings;
    PlugInProcessFactory m_factory = nullptr;
};

// A type whose processes render through the host's real-time audio path.
class CEffectTypeRTAS : public CEffectType
{
public:
    using CEffectType::CEffectType;
};

class CEffectGroup
{
public:
    CEffectGroup();
    virtual ~CEffectGroup();
    CEffectGroup(const CEffectGroup&) = delete;
    CEffectGroup& operator=(const CEffectGroup&) = delete;

    void AddRef() { ++m_refs; }
    // Deletes the group with its last reference.
    void Release();

    void DefineGroupName(const char* names) { m_groupNames = names ? names : ""; }
    void DefineManufacturerName(const char* names, OSType manufacturerId);
    // The group's set-up value, handed to the host with its description.
    void DefineSetupValue(int32_t value) { m_setupValue = value; }
    // Types are owned by the group.
    void AddEffectType(CEffectType* type) { m_types.emplace_back(type); }

    // The group's first operation: makes the types (CreateEffectTypes) and anything
    // else it needs. An error is returned or thrown as CPlugInException.
    virtual ComponentResult Initialize();
    virtual void CreateEffectTypes() {}

    const std::string& GetGroupNames() const { return m_groupNames; }
    const std::string& GetManufacturerNames() const { return m_manufacturerNames; }
    OSType GetManufacturerId() const { return m_manufacturerId; }
    int32_t GetSetupValue() const { return m_setupValue; }
    int32_t GetNumTypes() const { return int32_t(m_types.size()); }
    CEffectType* GetType(int32_t index) const;

    // View factories by name, for the "!Name" texts of no-resource views. They stay
    // registered for the plug-in file until FreePlugInRegistrations.
    void RegisterViewFactory(const char* name, PlugInViewFactory factory);
    PlugInViewFactory FindViewFactory(const char* name) const;

    // The group of the loaded plug-in file, or null.
    static CEffectGroup* GetActiveGroup();

private:
    long m_refs = 1;
    std::string m_groupNames;
    std::string m_manufacturerNames;
    OSType m_manufacturerId = 0;
    int32_t m_setupValue = 0;
    std::vector<std::unique_ptr<CEffectType>> m_types;
};

// A group whose plug-ins take MIDI input.
class CEffectGroupMIDI : public CEffectGroup
{
public:
    using CEffectGroup::CEffectGroup;
};

// The library's lock over the group and its registrations (main-thread calls only).
class CPlugInLock
{
public:
    CPlugInLock();
    ~CPlugInLock();
    CPlugInLock(const CPlugInLock&) = delete;
    CPlugInLock& operator=(const CPlugInLock&) = delete;
};

// Supplied by the plug-in: releases the group NewPlugIn made and forgets it.
void DestroyPlugInGroup();
// Frees what the library registered for the plug-in file (its view factories).
void FreePlugInRegistrations();
// Routines run once when the host closes the plug-in file (WinPlugInClose), after the
// group is gone, last registered first.
void AddPlugInExitRoutine(void (*routine)());
void RunPlugInExitRoutines();
