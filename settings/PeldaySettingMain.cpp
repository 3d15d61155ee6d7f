#include "OrvelSettingApp.h"

// The one application object of PeldaySetting.exe.
COrvelSettingApp theApp;
