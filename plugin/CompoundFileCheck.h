// The structure of a compound file checked before the platform's structured-storage
// library opens it. That library trusts the file's sector tables: a chain that loops
// back on itself or runs past the end of the file makes it walk forever and grow without
// bound, and the host hangs with it. The check reads the header, the table of allocation
// sectors, the allocation table, the directory, the mini allocation table and the chain
// of every stream the directory names, each bounded by the size of the file, and refuses
// a cycle, a sector past the end, a table cut short or a stream longer than its chain,
// with a reason a user can read. It only reads: the file is never changed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class CCompoundFileCheck
{
public:
    // False when the file at `path` is not a whole compound file; Reason() then says what
    // is wrong with it ("its directory chain loops back on itself"). A file that cannot be
    // opened passes: there is nothing in it to walk.
    bool Run(LPCSTR path);
    const std::string& Reason() const { return m_reason; }
    // Whether the file at `path` begins as every compound file does: false for a file of
    // another kind altogether, or one that cannot be read.
    static bool HasSignature(LPCSTR path);

private:
    bool Check();
    bool ReadSector(uint32_t sector, uint8_t* out, const char* what);
    bool LoadAllocationTable();
    // Follows a chain from `start` through `table` over `count` valid sectors; the sectors
    // in order go to `chain`. An empty chain (starting at the end mark) is allowed only
    // when `mayBeEmpty`.
    bool Walk(uint32_t start, const std::vector<uint32_t>& table, uint32_t count, const char* what,
              bool mayBeEmpty, std::vector<uint32_t>& chain);
    bool ReadChain(const std::vector<uint32_t>& chain, const char* what, std::vector<uint8_t>& bytes);
    bool CheckDirectoryTree(const std::vector<uint8_t>& directory);
    bool Refuse(const std::string& reason);

    HANDLE m_file = INVALID_HANDLE_VALUE;
    uint64_t m_fileSize = 0;
    uint32_t m_sectorSize = 0;
    uint32_t m_sectorCount = 0; // sectors that start inside the file
    bool m_largeSizes = false;  // stream sizes are 64-bit (4096-byte sectors)
    uint8_t m_header[512] = {};
    std::vector<uint32_t> m_fat;       // the allocation table
    std::vector<uint32_t> m_miniFat;   // the mini allocation table
    uint32_t m_miniSectorCount = 0;    // mini sectors inside the mini stream
    std::vector<uint32_t> m_walkMarks; // per sector: the walk that last passed it
    uint32_t m_walk = 0;
    std::string m_reason;
};
