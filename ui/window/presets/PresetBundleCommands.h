// The preset organiser's Export and Import buttons: the file dialogs, the import options
// and the messages around the preset bundle reader and writer. The user presets change
// only through the content manager.
#pragma once

#include <string>

class CContentManager;
class CWnd;

class CPresetBundleCommands
{
public:
    CPresetBundleCommands(CContentManager& manager, CWnd* owner) : m_manager(manager), m_owner(owner) {}

    // Asks for a file and writes every user preset into it.
    void ExportBundle();
    // Asks for a file and imports it (ImportFile); true when the user presets changed,
    // so that the caller rebuilds what it shows of them.
    bool ImportBundle();

    // The export into `path`; the user is told when it fails. True when written.
    bool ExportFile(const char* path);
    // The import of `path`: the bundle is read and checked whole, the user chooses how
    // to import it, and is told what was refused and why.
    bool ImportFile(const char* path);

private:
    CContentManager& m_manager;
    CWnd* m_owner;
};
