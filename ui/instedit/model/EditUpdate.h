// What changed, as the edit page tells its views (CPluginEditorEditPage::BroadcastUpdate)
// and the editor window tells the edit page: one code per kind of change, with an
// argument where the code says so.
#pragma once

enum EEditUpdate : int
{
    kUpdateInstrument = 2,  // another instrument is edited
    kUpdateSelection = 3,   // another region or dimension region is chosen
    kUpdateDimension = 5,   // the dimensions editor chose another zone
    kUpdateModel = 8,       // the edit model's histories changed
    kUpdateLoop = 9,        // a loop was edited elsewhere
    kUpdateParamValue = 10, // a parameter changed; argument: the wave view's graph
};
