// Templates and control ids of the performance file dialog's panes and companions.
#pragma once

// Templates.
constexpr unsigned kIddPerfOpenPane = 239;
constexpr unsigned kIddPerfSavePane = 247;
constexpr unsigned kIddCustomPerf = 246;
constexpr unsigned kIddLoadingWarnings = 253;
constexpr unsigned kIddPerfConflict = 255;

// The standard controls of the explorer dialog the panes work with.
constexpr int kIdcStdPlaceholder = 1119;
constexpr int kIdcStdFolderLabel = 1091;
constexpr int kIdcStdFileType = 1136;
constexpr int kIdcStdFolderCombo = 1137;
constexpr int kIdcStdFileNameEdit = 1152;
constexpr int kIdcStdFileNameCombo = 1148;

// The panes.
constexpr int kIdcSaveAsDefault = 8059;
constexpr int kIdcSaveEntire = 8065;
constexpr int kIdcSaveCustomized = 8066;
constexpr int kIdcCustomize = 8073;
constexpr int kIdcRecent = 8083;
constexpr int kIdcRecentLabel = 8084;
constexpr int kIdcProjectManagement = 8125;
constexpr int kIdcFileText = 8126;
constexpr int kIdcVersionText = 8127;
constexpr int kIdcModifiedText = 8128;
constexpr int kIdcComponentsText = 8129;
constexpr int kIdcInstrumentList = 8132;

// The custom performance settings.
constexpr int kIdcIncludeInstruments = 8074;
constexpr int kIdcResetSampler = 8075;
constexpr int kIdcPreservePorts = 8076;
constexpr int kIdcMixerState = 8077;
constexpr int kIdcInterfaceSettings = 8078;
constexpr int kIdcControllerValues = 8080;
constexpr int kIdcDefault = 8082;
constexpr int kIdcWindowPositions = 8063;
constexpr int kIdcColourSchemes = 8081;
constexpr int kIdcLoaderWindows = 8083;
constexpr int kIdcMidiMixerWindows = 8084;
constexpr int kIdcDigitalMixer = 8085;
constexpr int kIdcVirtualKeyboard = 8086;

// The conflict and loading-warnings dialogs.
constexpr int kIdcDontShowAgain = 8129;
constexpr int kIdcWarningsFile = 8121;
constexpr int kIdcWarningsList = 8124;
constexpr int kIdcWarningsDetails = 8130;
constexpr int kIdcViewLog = 8131;
