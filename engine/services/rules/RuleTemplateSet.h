// Rule templates: saved copies of all MIDI rules of one target (instrument, stack or
// MIDI port) with a name and a description, kept in collection files ("<name>.col") in
// the templates folder under the installation folder. The set reads every collection,
// lists templates and collections, checks whether a template fits a target, applies it,
// saves new templates, changes and removes them. A collection is always rewritten
// whole through a temporary file, so that a failure leaves it as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/rules/RuleTemplateFile.h"

class CRXRule;

constexpr size_t kTemplateMessageBytes = 256;

class CRuleTemplateSet
{
public:
    CRuleTemplateSet();
    ~CRuleTemplateSet();
    CRuleTemplateSet(const CRuleTemplateSet&) = delete;
    CRuleTemplateSet& operator=(const CRuleTemplateSet&) = delete;

    // Reads every collection of the templates folder again (creating the folder when
    // missing). Without an installation folder the set stays empty.
    bool Reload();
    void Clear();

    int GetTemplateCount() const { return int(m_templates.size()); }
    const tRuleTemplateHeader* GetTemplate(int index) const;
    int GetCollectionCount() const { return int(m_collections.size()); }
    const char* GetCollection(int index) const;
    int GetDefaultCollection() const { return m_default; }
    // The texts the template dialogs show, by index; null at or beyond the list's end.
    // Every text is terminated inside its field (names and descriptions come from files).
    const char* GetCollectionName(int index) const { return GetCollection(index); }
    const char* GetTemplateName(int index) const;
    const char* GetTemplateCollection(int index) const;
    const char* GetTemplateDescription(int index) const;
    const char* GetFolder() const { return m_folder; }

    // The index of the collection (appended when new); with `fileName` (MAX_PATH bytes)
    // its file name. -1 for a null name or one that may not name a file.
    int FindOrAddCollection(const char* name, char* fileName);
    // Whether the template fits the rule's target; when not, the reason goes into
    // `message` (kTemplateMessageBytes, may be null).
    bool CheckTemplate(int index, CRXRule* rule, char* message);
    // Applies the template to the rule's target, or tells the user why not. Always 1.
    int ApplyTemplate(int index, CRXRule* rule, uint32_t channelValue);
    // Saves the rules of the rule's target as a new template: its index, or -1.
    int StoreTemplate(const char* collection, const char* name, const char* description, CRXRule* rule,
                      uint32_t channelValue);
    // A new name, and when given a new collection and description. False when nothing
    // changed.
    bool ChangeTemplate(int index, const char* name, const char* collection, const char* description);
    // Removes the template from its collection (deleting a collection left empty) and
    // reads the set again. False when nothing changed.
    bool RemoveTemplate(int index);

private:
    int WriteTemplate(const char* collection, const char* name, const char* description, CRXRule* rule,
                      uint32_t channelValue);
    // Rewrites the record's collection with `replacement` in place of the record's entry
    // (or without it when null); the collection must read whole first.
    bool RewriteCollection(const tRuleTemplateHeader& record, const tTemplateEntry* replacement);
    std::string CollectionPath(const char* collection) const;
    bool IsCollectionRead(const std::string& path, std::vector<tTemplateEntry>& entries) const;

    std::vector<std::unique_ptr<tRuleTemplateHeader>> m_templates;
    std::vector<std::unique_ptr<std::string>> m_collections;
    char m_folder[260];
    int m_default = -1;
};
