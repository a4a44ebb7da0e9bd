// Resource ids of the stand-alone program.
#pragma once

#define IDR_MAINFRAME 128 // menu, icon, accelerators and title
#define IDS_NO_PLUGIN 129
#define IDS_PLUGIN_NOT_FOUND 130
#define IDS_NOT_COMPATIBLE 131
#define IDS_FIRST_RUN 132
#define IDB_SPLASH 132
#define IDS_DEVICE_FAILED 133
#define IDS_NO_AUDIO_INTERFACE 134
#define ID_CONFIGURATION 32771
#define ID_APP_EXIT 57665 // the framework's exit command
