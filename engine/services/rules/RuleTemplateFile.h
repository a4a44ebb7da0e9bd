// Collection files of rule templates: a plain run of entries, each a 404-byte header
// followed by the template's data (the rule block of the target it was saved from).
// Reading checks every size against the file; writing goes to a temporary file of its
// own and replaces the collection only once the new one is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kRuleTemplateVersion = 0x30000;
constexpr size_t kTemplateNameBytes = 64;
constexpr size_t kTemplateDescriptionBytes = 256;

#pragma pack(push, 1)
struct tRuleTemplateHeader
{
    uint32_t dwVersion;
    char szName[kTemplateNameBytes];
    uint32_t dwTargetFlags; // 0x8 instruments, 0x10 stacks, 0x20 MIDI channels
    uint32_t dwRuleCount;
    uint32_t dwFileOffset; // of this entry; recomputed when read
    uint32_t dwDataSize;
    char szCollection[kTemplateNameBytes]; // replaced when read by the file's own name
    char szDescription[kTemplateDescriptionBytes];
};
#pragma pack(pop)
static_assert(sizeof(tRuleTemplateHeader) == 404);
static_assert(offsetof(tRuleTemplateHeader, szName) == 4);
static_assert(offsetof(tRuleTemplateHeader, dwTargetFlags) == 68);
static_assert(offsetof(tRuleTemplateHeader, dwRuleCount) == 72);
static_assert(offsetof(tRuleTemplateHeader, dwFileOffset) == 76);
static_assert(offsetof(tRuleTemplateHeader, dwDataSize) == 80);
static_assert(offsetof(tRuleTemplateHeader, szCollection) == 84);
static_assert(offsetof(tRuleTemplateHeader, szDescription) == 148);

// One entry of a collection as read: its header as the file holds it, where it starts,
// and, when asked for, its data.
struct tTemplateEntry
{
    tRuleTemplateHeader header;
    uint32_t dwAt;
    std::vector<uint8_t> data;
    uint32_t End() const { return dwAt + uint32_t(sizeof(header)) + header.dwDataSize; }
};

namespace RuleTemplateFile {

// A name that may become (part of) a file name in the templates folder: shorter than
// `field` bytes, without "..", and a name Windows keeps as written (IsExactFileName).
bool IsSafeName(const char* name, size_t field);

// Reads the entries of a collection file in order: a short header ends the reading, and
// so does an entry whose data runs past the end of the file. With `withData` each
// entry's data is read too. False when the file cannot be opened or read; `whole`
// (may be null) tells whether the entries took up the whole file.
bool ReadEntries(const std::string& path, bool withData, std::vector<tTemplateEntry>& out, bool* whole);

// Reads the entry that starts at `offset`; false when there is none that fits the file.
bool ReadEntry(const std::string& path, uint32_t offset, tTemplateEntry& out);

// Writes the entries (headers as they are, then their data) to a new temporary file in
// `folder` and moves it over `path`. With no entries the collection file is deleted.
// False, with `path` untouched and no temporary left, when anything fails.
bool WriteEntries(const std::string& folder, const std::string& path,
                  const std::vector<tTemplateEntry>& entries);

} // namespace RuleTemplateFile
