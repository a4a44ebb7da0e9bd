/*
 * Removes the maker's keys from both hives, ignoring the results so that absent keys do not
 * matter.
 */
#include "tests/support/RegistryFixture.h"

#include <windows.h>

void DeleteKorvelKeys()
{
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Korvel");
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Korvel");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvel");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvel");
}
