/*
 * Generates the program's entry point, which creates and runs RtcmApp.
 */
#include "gui/app.h"

wxIMPLEMENT_APP(RtcmApp);
