// What the instrument-file readers learn about a file besides its content: whether its
// layout is exactly the one our writer produces for format 2 and for format 3 (a quick
// save in place is only safe for such a file), and whether the file is damaged.
//
// The chunk helpers below never trust a size from the file: a chunk that claims to run
// past the chunk around it, or a RIFF form that claims more bytes than the file has,
// marks the file damaged and is not entered.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <cstdint>
#include <string>

#include "instfile/InstrFormat.h"
#include "instfile/InstrFormatChecks.h"

class CRiffFile;

class CReadLayout
{
public:
    explicit CReadLayout(uint32_t version = kVersionCurrent) : m_version(version) {}

    uint32_t Version() const { return m_version; }
    void SetVersion(uint32_t version) { m_version = version; }
    // Records of the current format (8-byte pool cues, ...) from version 3 on.
    bool IsCurrentFormat() const { return IsCurrentFormatVersion(m_version); }

    bool IsV2Regular() const { return m_v2Regular; }
    bool IsV3Regular() const { return m_v3Regular; }
    void Irregular() { m_v2Regular = m_v3Regular = false; }
    void NotV2() { m_v2Regular = false; }
    void NotV3() { m_v3Regular = false; }

    bool IsDamaged() const { return m_damaged; }
    void Damaged() { m_damaged = true; }

private:
    uint32_t m_version;
    bool m_v2Regular = true;
    bool m_v3Regular = true;
    bool m_damaged = false;
};

// Result of EnterNextChunk.
enum
{
    kChunkDamaged = -1, // the next chunk runs past the one around it
    kChunkEnd = 0,      // no more chunks on this level
    kChunkEntered = 1,
};

// Enters the next chunk of the current level (see CRiffFile::NextChunk) after checking
// that it lies inside the current chunk. A damaged chunk is not entered and marks the
// layout damaged.
int EnterNextChunk(CRiffFile& file, CReadLayout& layout, FOURCC* id, BOOL* isList, uint32_t* size);

// Position of the current chunk's data (for a list: of its type) and the position just
// past its data.
uint32_t CurrentDataPos(const CRiffFile& file);
uint32_t CurrentDataEnd(const CRiffFile& file);

// True when the form the file was opened at lies inside the file.
bool FormFitsFile(CRiffFile& file);

// Folder part of a path (with its trailing separator) followed by the name; false when
// the result does not fit a path.
bool MakePathInFolderOf(std::string& out, const std::string& path, const char* name);
