// The installation's file table: every file an installation puts on the machine, with
// where it lives. The helper acts only on files in the Windows system folder (and its
// "drivers" subfolder) that do not stay installed; the installer handles the rest.
#pragma once

#include <cstddef>
#include <cstdint>

enum EInstallFileKind : uint32_t
{
    kFileProgram = 0,       // the program's own executables and libraries
    kFileEffect = 1,        // effect libraries
    kFileConverter = 3,     // converters
    kFileDriver = 4,        // driver files of the installation folder
    kFileSystemFolder = 6,  // in the Windows system folder
    kFileSystemDrivers = 9, // in the system folder's "drivers" subfolder
    kFileLog = 11,          // log files
};

// The row's file stays installed when the product is removed (shared runtimes).
constexpr uint8_t kFileKeep = 0x40;

#pragma pack(push, 1)
struct tInstallFileRow
{
    uint32_t dwKind; // EInstallFileKind
    char szName[28]; // file name, zero-terminated
    uint8_t bFlags;  // kFileKeep
    uint8_t reserved[7];
};
#pragma pack(pop)
static_assert(sizeof(tInstallFileRow) == 40, "rows of 40 bytes");
static_assert(offsetof(tInstallFileRow, szName) == 4);
static_assert(offsetof(tInstallFileRow, bFlags) == 32);

constexpr size_t kInstallFileRows = 36;
extern const tInstallFileRow g_installFiles[kInstallFileRows];
