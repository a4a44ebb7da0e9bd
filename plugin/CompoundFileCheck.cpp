#include "plugin/CompoundFileCheck.h"

#include <algorithm>
#include <cstring>

namespace {

// Sector numbers with a meaning of their own; every number up to kMaxSector is a sector.
constexpr uint32_t kMaxSector = 0xFFFFFFFAu;
constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kNoEntry = 0xFFFFFFFFu; // no sibling or child in the directory tree

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t kHeaderTableEntries = 109; // allocation sectors named in the header
constexpr uint32_t kDirectoryEntrySize = 128;
constexpr uint32_t kMiniSectorShift = 6;
constexpr uint32_t kMiniCutoff = 4096;

enum : uint8_t
{
    kEntryStorage = 1,
    kEntryStream = 2,
    kEntryRoot = 5,
};

uint16_t Word(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t Dword(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

uint64_t Qword(const uint8_t* p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

} // namespace

bool CCompoundFileCheck::Run(LPCSTR path)
{
    m_reason.clear();
    m_fat.clear();
    m_miniFat.clear();
    m_walkMarks.clear();
    m_walk = 0;
    m_file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file that cannot be opened has nothing to check: the library's open fails on it
    // the same way, without walking anything.
    if (m_file == INVALID_HANDLE_VALUE)
        return true;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(m_file, &size) != FALSE;
    if (!ok) {
        Refuse("its size cannot be read");
    } else {
        m_fileSize = uint64_t(size.QuadPart);
        ok = Check();
    }
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    return ok;
}

bool CCompoundFileCheck::HasSignature(LPCSTR path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    uint8_t head[sizeof(kSignature)] = {};
    DWORD done = 0;
    const bool read = ReadFile(file, head, sizeof(head), &done, nullptr) != FALSE && done == sizeof(head);
    CloseHandle(file);
    return read && memcmp(head, kSignature, sizeof(kSignature)) == 0;
}

bool CCompoundFileCheck::Refuse(const std::string& reason)
{
    m_reason = reason;
    return false;
}

bool CCompoundFileCheck::ReadSector(uint32_t sector, uint8_t* out, const char* what)
{
    // Sector n follows the header, which takes one sector's room.
    const uint64_t offset = (uint64_t(sector) + 1) * m_sectorSize;
    if (sector >= m_sectorCount || offset + m_sectorSize > m_fileSize)
        return Refuse(std::string("its ") + what + " is cut short by the end of the file");
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(offset);
    DWORD done = 0;
    if (!SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN) ||
        !ReadFile(m_file, out, m_sectorSize, &done, nullptr) || done != m_sectorSize)
        return Refuse(std::string("its ") + what + " cannot be read");
    return true;
}

bool CCompoundFileCheck::Walk(uint32_t start, const std::vector<uint32_t>& table, uint32_t count,
                              const char* what, bool mayBeEmpty, std::vector<uint32_t>& chain)
{
    chain.clear();
    if (start == kEndOfChain) {
        if (mayBeEmpty)
            return true;
        return Refuse(std::string("its ") + what + " is empty");
    }
    // A sector met twice in one walk is a cycle. Marks carry the walk's number, so one
    // array serves every walk without clearing.
    if (m_walkMarks.size() < count)
        m_walkMarks.resize(count, 0);
    const uint32_t walk = ++m_walk;
    const uint32_t usable = uint32_t(std::min<size_t>(count, table.size()));
    uint32_t sector = start;
    while (sector != kEndOfChain) {
        if (sector > kMaxSector)
            return Refuse(std::string("its ") + what + " runs into a sector that belongs to no chain");
        if (sector >= usable)
            return Refuse(std::string("its ") + what + " points past the end of the file");
        if (m_walkMarks[sector] == walk)
            return Refuse(std::string("its ") + what + " loops back on itself");
        m_walkMarks[sector] = walk;
        chain.push_back(sector);
        sector = table[sector];
    }
    return true;
}

bool CCompoundFileCheck::ReadChain(const std::vector<uint32_t>& chain, const char* what,
                                   std::vector<uint8_t>& bytes)
{
    bytes.resize(size_t(chain.size()) * m_sectorSize);
    for (size_t i = 0; i < chain.size(); ++i)
        if (!ReadSector(chain[i], bytes.data() + i * m_sectorSize, what))
            return false;
    return true;
}

bool CCompoundFileCheck::LoadAllocationTable()
{
    const uint32_t perSector = m_sectorSize / 4;
    const uint32_t tableSectors = Dword(m_header + 44);
    const uint32_t extraSectors = Dword(m_header + 72);
    if (tableSectors > m_sectorCount)
        return Refuse("its allocation table is said to be longer than the file");
    if (extraSectors > m_sectorCount)
        return Refuse("its list of allocation sectors is said to be longer than the file");

    // Where the allocation table lies: the first sectors are named in the header, the
    // rest in a chain of list sectors, each ending with the number of the next.
    std::vector<uint32_t> where;
    for (uint32_t i = 0; i < kHeaderTableEntries && where.size() < tableSectors; ++i)
        where.push_back(Dword(m_header + 76 + 4 * i));
    std::vector<uint8_t> sector(m_sectorSize);
    m_walkMarks.assign(m_sectorCount, 0);
    const uint32_t walk = ++m_walk;
    uint32_t next = Dword(m_header + 68);
    for (uint32_t n = 0; n < extraSectors && where.size() < tableSectors; ++n) {
        if (next >= m_sectorCount)
            return Refuse("its list of allocation sectors points past the end of the file");
        if (m_walkMarks[next] == walk)
            return Refuse("its list of allocation sectors loops back on itself");
        m_walkMarks[next] = walk;
        if (!ReadSector(next, sector.data(), "list of allocation sectors"))
            return false;
        for (uint32_t i = 0; i + 1 < perSector && where.size() < tableSectors; ++i)
            where.push_back(Dword(sector.data() + 4 * i));
        next = Dword(sector.data() + 4 * (perSector - 1));
    }
    if (where.size() < tableSectors)
        return Refuse("its list of allocation sectors is cut short");

    m_fat.assign(size_t(tableSectors) * perSector, 0);
    for (uint32_t i = 0; i < tableSectors; ++i) {
        if (where[i] >= m_sectorCount)
            return Refuse("a sector of its allocation table lies past the end of the file");
        if (!ReadSector(where[i], sector.data(), "allocation table"))
            return false;
        memcpy(m_fat.data() + size_t(i) * perSector, sector.data(), m_sectorSize);
    }
    return true;
}

bool CCompoundFileCheck::Check()
{
    if (m_fileSize < sizeof(m_header))
        return Refuse("it is too short to be a compound file");
    LARGE_INTEGER start{};
    DWORD done = 0;
    if (!SetFilePointerEx(m_file, start, nullptr, FILE_BEGIN) ||
        !ReadFile(m_file, m_header, sizeof(m_header), &done, nullptr) || done != sizeof(m_header))
        return Refuse("its header cannot be read");
    if (memcmp(m_header, kSignature, sizeof(kSignature)) != 0 || Word(m_header + 28) != 0xFFFE)
        return Refuse("it is not a compound file");
    const uint16_t version = Word(m_header + 26), shift = Word(m_header + 30);
    if (!((version == 3 && shift == 9) || (version == 4 && shift == 12)) ||
        Word(m_header + 32) != kMiniSectorShift || Dword(m_header + 56) != kMiniCutoff)
        return Refuse("its header gives sector sizes the format does not have");
    m_sectorSize = 1u << shift;
    m_largeSizes = version == 4;
    if (m_fileSize < m_sectorSize)
        return Refuse("it is too short to be a compound file");
    // Sectors that start inside the file; a sector number is 32 bits.
    const uint64_t sectors = (m_fileSize - m_sectorSize + m_sectorSize - 1) / m_sectorSize;
    m_sectorCount = uint32_t(std::min<uint64_t>(sectors, uint64_t(kMaxSector) + 1));

    if (!LoadAllocationTable())
        return false;

    std::vector<uint32_t> chain;
    std::vector<uint8_t> directory;
    if (!Walk(Dword(m_header + 48), m_fat, m_sectorCount, "directory chain", false, chain) ||
        !ReadChain(chain, "directory", directory))
        return false;

    // The root entry holds the mini stream, the home of every short stream.
    const uint8_t* root = directory.data();
    if (root[66] != kEntryRoot)
        return Refuse("its directory does not begin with the root entry");
    const uint64_t miniStreamSize = m_largeSizes ? Qword(root + 120) : Dword(root + 120);
    if (!Walk(Dword(root + 116), m_fat, m_sectorCount, "mini stream chain", true, chain))
        return false;
    if (miniStreamSize > uint64_t(chain.size()) * m_sectorSize)
        return Refuse("its mini stream is longer than its chain");
    m_miniSectorCount = uint32_t(std::min<uint64_t>(miniStreamSize >> kMiniSectorShift, kMaxSector));

    std::vector<uint8_t> miniTable;
    if (!Walk(Dword(m_header + 60), m_fat, m_sectorCount, "mini allocation table chain", true, chain) ||
        !ReadChain(chain, "mini allocation table", miniTable))
        return false;
    m_miniFat.resize(miniTable.size() / 4);
    if (!miniTable.empty())
        memcpy(m_miniFat.data(), miniTable.data(), miniTable.size());

    return CheckDirectoryTree(directory);
}

bool CCompoundFileCheck::CheckDirectoryTree(const std::vector<uint8_t>& directory)
{
    const uint32_t entries = uint32_t(directory.size() / kDirectoryEntrySize);
    std::vector<uint8_t> seen(entries, 0);
    std::vector<uint32_t> pending{Dword(directory.data() + 76)}; // the root's child
    seen[0] = 1;
    std::vector<uint32_t> chain;
    while (!pending.empty()) {
        const uint32_t index = pending.back();
        pending.pop_back();
        if (index == kNoEntry)
            continue;
        if (index >= entries)
            return Refuse("its directory names an entry that does not exist");
        if (seen[index])
            return Refuse("its directory tree loops back on itself");
        seen[index] = 1;
        const uint8_t* entry = directory.data() + size_t(index) * kDirectoryEntrySize;
        const uint8_t type = entry[66];
        if (type != kEntryStorage && type != kEntryStream)
            return Refuse("its directory tree holds an entry that is neither a storage nor a stream");
        // The library follows the child link of every entry, a stream's too (where it
        // should be empty): a link back up the tree would have it walk forever.
        pending.push_back(Dword(entry + 68)); // left sibling
        pending.push_back(Dword(entry + 72)); // right sibling
        pending.push_back(Dword(entry + 76)); // child
        if (type == kEntryStorage)
            continue;
        // An empty stream owns no sector, whatever its first sector says.
        const uint64_t size = m_largeSizes ? Qword(entry + 120) : Dword(entry + 120);
        if (size == 0)
            continue;
        const uint32_t first = Dword(entry + 116);
        const bool mini = size < kMiniCutoff;
        if (mini ? !Walk(first, m_miniFat, m_miniSectorCount, "chain of a short stream", true, chain)
                 : !Walk(first, m_fat, m_sectorCount, "chain of a stream", true, chain))
            return false;
        const uint64_t room = uint64_t(chain.size()) << (mini ? kMiniSectorShift : 0);
        if (size > (mini ? room : room * m_sectorSize))
            return Refuse("a stream in it is longer than its chain");
    }
    return true;
}
