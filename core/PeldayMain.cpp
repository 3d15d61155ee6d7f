#include "OrvelApp.h"

// The one application object of Pelday.exe.
COrvelApp theApp;
