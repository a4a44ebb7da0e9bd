/*
 * Keeps a list of rule templates in memory in step with the collection files behind it. Reload
 * lists headers and collection names, while the template data stays on disk until it is needed and
 * is then found through a header's collection and dwFileOffset. Saving, changing and removing read
 * a whole collection, alter its entries and hand them to RuleTemplateFile::WriteEntries; the
 * headers in memory follow only after that. Indexes and header pointers hold until the next Clear
 * or Reload, and a successful change and each removal reload.
 */
#include "engine/services/rules/RuleTemplateSet.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/rules/RXRule.h"
#include "engine/services/rules/RuleTypes.h"
#include "utils/MemoryReader.h"
#include "utils/MessageBox.h"
#include "utils/Settings.h"

namespace {

constexpr char kSystemError[] = "System error. Please contact technical support.";
constexpr char kNotCompatible[] = "This template is not compatible with this version of the software.";
constexpr char kNewerVersion[] = "This template was created with a new version of the software.";
constexpr char kAlreadyExists[] = "This template already exists. Continue with modifying existing template?";
constexpr uint32_t kHeaderChannelWords = 4; // words 3 to 6 of a rule block's header

void SetMessage(char* message, const char* text)
{
    if (message)
        snprintf(message, kTemplateMessageBytes, "%s", text);
}

// Clears the whole field first, so the bytes behind the text reach a collection file as zeros.
// Text is cut to size - 1 characters, 63 in a 64-byte field, and null gives an empty field. The
// text must not lie inside the field, as the clearing would wipe it.
void CopyField(char* field, size_t size, const char* text)
{
    memset(field, 0, size);
    if (text)
        snprintf(field, size, "%s", text);
}

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

CRuleTemplateSet::CRuleTemplateSet()
{
    m_folder[0] = '\0';
    Reload();
}

CRuleTemplateSet::~CRuleTemplateSet()
{
    Clear();
}

void CRuleTemplateSet::Clear()
{
    m_templates.clear();
    m_collections.clear();
    m_default = -1;
}

// Each header is its own allocation, so a pointer stays good while WriteTemplate appends to the
// list, but not after Clear or Reload.
const tRuleTemplateHeader* CRuleTemplateSet::GetTemplate(int index) const
{
    return (index >= 0 && index < GetTemplateCount()) ? m_templates[size_t(index)].get() : nullptr;
}

const char* CRuleTemplateSet::GetCollection(int index) const
{
    return (index >= 0 && index < GetCollectionCount()) ? m_collections[size_t(index)]->c_str() : nullptr;
}

const char* CRuleTemplateSet::GetTemplateName(int index) const
{
    const tRuleTemplateHeader* t = GetTemplate(index);
    return t ? t->szName : nullptr;
}

const char* CRuleTemplateSet::GetTemplateCollection(int index) const
{
    const tRuleTemplateHeader* t = GetTemplate(index);
    return t ? t->szCollection : nullptr;
}

const char* CRuleTemplateSet::GetTemplateDescription(int index) const
{
    const tRuleTemplateHeader* t = GetTemplate(index);
    return t ? t->szDescription : nullptr;
}

bool CRuleTemplateSet::Reload()
{
    Clear();
    m_folder[0] = '\0';
    char install[260] = "";
    DWORD size = sizeof(install);
    if (!ReadSetting(SettingId::InstallDirectory19, install, &size) || !install[0])
        return true;
    // snprintf returns the length the full text needs, so 260 or more means a cut path, which is
    // not used. The added part has 11 characters, so an installation path of up to 248 fits with
    // the terminator.
    if (snprintf(m_folder, sizeof(m_folder), "%s\\templates\\", install) >= int(sizeof(m_folder))) {
        m_folder[0] = '\0';
        return true;
    }
    CreateDirectoryA(m_folder, nullptr);

    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((std::string(m_folder) + "*.col").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            // The collection is the file's name up to its first dot, as the field holds it.
            char collection[kTemplateNameBytes] = {};
            const char* dot = strchr(found.cFileName, '.');
            const size_t n = dot ? size_t(dot - found.cFileName) : strlen(found.cFileName);
            memcpy(collection, found.cFileName, n < sizeof(collection) - 1 ? n : sizeof(collection) - 1);
            std::vector<tTemplateEntry> entries;
            // The result is not tested: entries in front of one that does not fit are still
            // listed. Rewriting asks for more, as IsCollectionRead wants the whole file.
            RuleTemplateFile::ReadEntries(std::string(m_folder) + found.cFileName, false, entries, nullptr);
            for (tTemplateEntry& e : entries) {
                // The texts of a file need not end inside their fields.
                e.header.dwFileOffset = e.dwAt;
                e.header.szName[sizeof(e.header.szName) - 1] = '\0';
                e.header.szDescription[sizeof(e.header.szDescription) - 1] = '\0';
                CopyField(e.header.szCollection, sizeof(e.header.szCollection), collection);
                m_templates.push_back(std::make_unique<tRuleTemplateHeader>(e.header));
            }
            FindOrAddCollection(collection, nullptr);
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    // Done last, so a default collection is offered even without a file, and one found in the
    // folder keeps its index.
    m_default = FindOrAddCollection("default", nullptr);
    return true;
}

// Adding touches only the list in memory; the file appears once entries are written to it. An
// index holds until Clear.
int CRuleTemplateSet::FindOrAddCollection(const char* name, char* fileName)
{
    if (!name || !RuleTemplateFile::IsSafeName(name, kTemplateNameBytes))
        return -1;
    int index = -1;
    for (size_t i = 0; i < m_collections.size() && index < 0; ++i)
        if (*m_collections[i] == name)
            index = int(i);
    if (index < 0) {
        m_collections.push_back(std::make_unique<std::string>(name));
        index = int(m_collections.size()) - 1;
    }
    if (fileName)
        snprintf(fileName, MAX_PATH, "%s.col", name);
    return index;
}

std::string CRuleTemplateSet::CollectionPath(const char* collection) const
{
    return std::string(m_folder) + collection + ".col";
}

// Each path that returns false also fills the message, which ApplyTemplate relies on, as it shows
// its buffer without presetting it.
bool CRuleTemplateSet::CheckTemplate(int index, CRXRule* rule, char* message)
{
    const tRuleTemplateHeader* t = GetTemplate(index);
    if (!rule || !t) {
        SetMessage(message, kSystemError);
        return false;
    }
    if (t->dwVersion > kRuleTemplateVersion) {
        SetMessage(message, kNotCompatible);
        return false;
    }
    // The rule's instrument decides which target bit counts; a rule without one stands for MIDI
    // channels. Flags of 0x18 fit instruments and stacks, but channels are refused because 0x20 is
    // missing.
    if (CLXInstrument* instrument = rule->GetInstrument()) {
        if (instrument->GetType() == kInstrTypeStack && !(t->dwTargetFlags & kRuleForStacks)) {
            SetMessage(message, "This template contains rules that are not compatible with stacks.");
            return false;
        }
        if (instrument->GetType() == kInstrTypeNormal && !(t->dwTargetFlags & kRuleForInstruments)) {
            SetMessage(message, "This template contains rules that are not compatible with instruments.");
            return false;
        }
        return true;
    }
    if (!(t->dwTargetFlags & kRuleForChannels)) {
        SetMessage(message, "This template contains rules that are not compatible with MIDI channels.");
        return false;
    }
    return true;
}

int CRuleTemplateSet::ApplyTemplate(int index, CRXRule* rule, uint32_t channelValue)
{
    char message[kTemplateMessageBytes];
    if (!CheckTemplate(index, rule, message)) {
        ShowMessageBox(message, "Warning", MB_OK);
        return 1;
    }
    const tRuleTemplateHeader* t = GetTemplate(index);
    tTemplateEntry entry;
    if (!RuleTemplateFile::ReadEntry(CollectionPath(t->szCollection), t->dwFileOffset, entry)) {
        ShowMessageBox(kSystemError, "Warning", MB_OK);
        return 1;
    }
    // The header in the file is tested again, as the file may have changed since the list was
    // read.
    if (entry.header.dwVersion > kRuleTemplateVersion) {
        ShowMessageBox(kNewerVersion, "Warning!", MB_OK);
        return 1;
    }
    // The channel value names the channels that take a key table, on every port.
    uint16_t masks[8];
    // The low 16 bits go into all eight masks, so 0x0005 gives 0x0005 eight times. A value of 0
    // passes no masks at all.
    for (uint16_t& m : masks)
        m = uint16_t(channelValue);
    rule->RestoreRules(entry.data.data(), uint32_t(entry.data.size()), channelValue ? masks : nullptr);
    return 1;
}

int CRuleTemplateSet::StoreTemplate(const char* collection, const char* name, const char* description,
                                    CRXRule* rule, uint32_t channelValue)
{
    return WriteTemplate(collection, name, description, rule, channelValue);
}

// A missing file counts as read and empty, which lets the first template of a new collection be
// saved. An existing file must be used up by its entries, because a rewrite puts out only what was
// read and would drop the rest.
bool CRuleTemplateSet::IsCollectionRead(const std::string& path, std::vector<tTemplateEntry>& entries) const
{
    entries.clear();
    if (!FileExists(path))
        return true;
    bool whole = false;
    return RuleTemplateFile::ReadEntries(path, true, entries, &whole) && whole;
}

int CRuleTemplateSet::WriteTemplate(const char* collection, const char* name, const char* description,
                                    CRXRule* rule, uint32_t channelValue)
{
    if (!m_folder[0] || !rule || !RuleTemplateFile::IsSafeName(name, kTemplateNameBytes) ||
        FindOrAddCollection(collection, nullptr) < 0)
        return -1;

    // The target's rule block, its header carrying the channel value once per rule.
    tTemplateEntry entry = {};
    const uint32_t count = rule->GetRuleCount();
    entry.data.resize(rule->GetRuleStateSize());
    CMemoryReader cursor;
    cursor.Init(entry.data.data(), uint32_t(entry.data.size()));
    rule->SaveRules(&cursor);
    entry.data.resize(cursor.Consumed());
    // The slot of rule i is the four bytes at 12 + 4 * i, so two rules fill bytes 12 to 19. Rules
    // after the fourth get no slot, and the size test keeps the copy inside a short block.
    for (uint32_t i = 0; i < count && i < kHeaderChannelWords && 16 + 4 * i <= entry.data.size(); ++i)
        memcpy(entry.data.data() + 12 + 4 * i, &channelValue, 4);

    tRuleTemplateHeader& h = entry.header;
    h.dwVersion = kRuleTemplateVersion;
    CopyField(h.szName, sizeof(h.szName), name);
    CopyField(h.szCollection, sizeof(h.szCollection), collection);
    CopyField(h.szDescription, sizeof(h.szDescription), description);
    h.dwTargetFlags = rule->GetTargetFlags();
    h.dwRuleCount = count;
    h.dwDataSize = uint32_t(entry.data.size());

    for (const auto& t : m_templates) {
        if (strcmp(t->szName, h.szName) != 0 || strcmp(t->szCollection, h.szCollection) != 0)
            continue;
        if (ShowMessageBox(kAlreadyExists, "Information", MB_YESNO) == IDYES) {
            // The new entry takes the old one's place in the file, so the offset carries over. The
            // header in memory is exchanged only once the file is written.
            h.dwFileOffset = t->dwFileOffset;
            if (RewriteCollection(*t, &entry))
                *t = h;
        }
        return -1;
    }

    // Appended: the entry starts where the collection ends.
    const std::string path = CollectionPath(collection);
    std::vector<tTemplateEntry> entries;
    if (!IsCollectionRead(path, entries))
        return -1;
    // An entry at 504 with 200 bytes of data ends at 504 + 404 + 200 = 1108, where the new one
    // starts. The offset must be set before the push below, which stores a copy.
    h.dwFileOffset = entries.empty() ? 0 : entries.back().End();
    entry.dwAt = h.dwFileOffset;
    entries.push_back(entry);
    if (!RuleTemplateFile::WriteEntries(m_folder, path, entries))
        return -1;
    m_templates.push_back(std::make_unique<tRuleTemplateHeader>(h));
    return GetTemplateCount() - 1;
}

// Finds the entry by where it starts in the file, not by its name or the offset stored in its
// header.
bool CRuleTemplateSet::RewriteCollection(const tRuleTemplateHeader& record, const tTemplateEntry* replacement)
{
    // Only a collection read whole is rewritten (or deleted when nothing is left); the
    // other entries go out as the file holds them, stored offsets included.
    const std::string path = CollectionPath(record.szCollection);
    std::vector<tTemplateEntry> entries;
    // IsCollectionRead accepts a missing file, but here an entry must exist to be replaced, so
    // that case is refused first.
    if (!FileExists(path) || !IsCollectionRead(path, entries))
        return false;
    std::vector<tTemplateEntry> kept;
    bool found = false;
    for (tTemplateEntry& e : entries) {
        if (e.dwAt == record.dwFileOffset && !found) {
            found = true;
            if (replacement)
                kept.push_back(*replacement);
            continue;
        }
        kept.push_back(std::move(e));
    }
    return found && RuleTemplateFile::WriteEntries(m_folder, path, kept);
}

bool CRuleTemplateSet::RemoveTemplate(int index)
{
    const tRuleTemplateHeader* t = GetTemplate(index);
    if (!t)
        return false;
    // Must come before Reload, which frees the header t points to. The reload follows a failure
    // too, so the list shows what the files hold.
    const bool removed = RewriteCollection(*t, nullptr);
    Reload();
    return removed;
}

bool CRuleTemplateSet::ChangeTemplate(int index, const char* name, const char* collection,
                                      const char* description)
{
    const tRuleTemplateHeader* t = GetTemplate(index);
    if (!t || !m_folder[0] || !RuleTemplateFile::IsSafeName(name, kTemplateNameBytes) ||
        (collection && !RuleTemplateFile::IsSafeName(collection, kTemplateNameBytes)))
        return false;
    tTemplateEntry entry;
    if (!RuleTemplateFile::ReadEntry(CollectionPath(t->szCollection), t->dwFileOffset, entry))
        return false;
    if (entry.header.dwVersion > kRuleTemplateVersion) {
        ShowMessageBox(kNewerVersion, "Warning!", MB_OK);
        return false;
    }
    tRuleTemplateHeader& h = entry.header;
    CopyField(h.szName, sizeof(h.szName), name);
    CopyField(h.szCollection, sizeof(h.szCollection), collection ? collection : t->szCollection);
    if (description)
        CopyField(h.szDescription, sizeof(h.szDescription), description);

    // The changed template goes to the end of its (new) collection; the whole new
    // collection is written before the old entry goes.
    const tRuleTemplateHeader old = *t;
    const std::string target = CollectionPath(h.szCollection);
    const bool same = strcmp(h.szCollection, old.szCollection) == 0;
    std::vector<tTemplateEntry> entries;
    if (!IsCollectionRead(target, entries))
        return false;
    if (same) {
        // Within one collection the old entry goes and the changed one comes in the same write.
        // Moving entries out does not shorten the source list, so equal sizes mean that nothing
        // was dropped.
        std::vector<tTemplateEntry> kept;
        for (tTemplateEntry& e : entries)
            if (e.dwAt != old.dwFileOffset)
                kept.push_back(std::move(e));
        if (kept.size() == entries.size())
            return false; // the entry is no longer where the set read it
        entries.swap(kept);
    }
    // Where the entry will start once the collection is written.
    uint32_t end = 0;
    // Summed from the sizes, because dwAt is out of date for entries behind the one taken out.
    // With data of 100, 50 and 200 bytes the entries start at 0, 504 and 958; without the middle
    // one the end is 504 + 604 = 1108, while End() of the last still says 1562.
    for (const tTemplateEntry& e : entries)
        end += uint32_t(sizeof(e.header)) + e.header.dwDataSize;
    h.dwFileOffset = end;
    entries.push_back(entry);
    if (!RuleTemplateFile::WriteEntries(m_folder, target, entries))
        return false;
    if (!same)
        RewriteCollection(old, nullptr);
    // Offsets may have shifted, so everything is read anew; t is not valid after this.
    Reload();
    return true;
}
