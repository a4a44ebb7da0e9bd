// The instrument library behind the shell, found once per host process: its path is
// the "image" value of the instrument's registry key (named after this file's base
// name), and its product information names the group, the plug-in types and the
// maker. The library stays loaded until the host closes the plug-in file.
#pragma once

#include <windows.h>

#include <cstdint>

constexpr int kNameVariantsLen = 128;
constexpr const char kInstrumentsKey[] = "SOFTWARE\\Korvel\\Instruments\\";
constexpr const char kMultiOutputSuffix[] = " - Multi";

// Runs once per process; later calls only answer whether the library is loaded.
bool LoadInstrumentProductInfo();
// The loaded instrument library; null when it was not found or did not load.
HMODULE GetInstrumentLibrary();
// Name variants ("\n"-separated, longest first) and the codes of the product block.
const char* GetPlainTypeNames();
const char* GetMultiOutputTypeNames();
const char* GetGroupNames();
const char* GetManufacturerNames();
uint32_t GetManufacturerId();
uint32_t GetProductId();
// Frees the library and the plug-in registrations; the next load runs afresh.
void ReleaseInstrumentLibrary();

// destination: up to three names separated by "\n": name + suffix, the name cut at its
// first ',', '.' or '!' with its blanks removed, and that without vowels, as far as
// capacity (terminating zero included) allows. name is cut in place.
void BuildPlugInNameVariants(char* destination, char* name, int capacity, const char* suffix);
