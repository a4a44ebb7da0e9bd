// The instance context that the editor entry layer and the editor window work on: the
// engine client of one plug-in instance, the editor window while it is open, and the
// plug-in object that owns both. The plug-in object is its own context (it derives from
// this class), so one pointer reaches everything an editor needs.
#pragma once

class CXSEngine;
class CPluginEditorWnd;
class VexaPlugin;

class CXSInstance
{
public:
    CXSInstance() : m_pEngine(nullptr), m_pEditorWnd(nullptr), m_pOwner(nullptr) {}
    virtual ~CXSInstance() {}

    CXSEngine* m_pEngine;           // the instance's engine client, null before start-up
    CPluginEditorWnd* m_pEditorWnd; // null while the editor is closed
    VexaPlugin* m_pOwner;           // the plug-in object this context belongs to

private:
    CXSInstance(const CXSInstance&) = delete;
    CXSInstance& operator=(const CXSInstance&) = delete;
};
