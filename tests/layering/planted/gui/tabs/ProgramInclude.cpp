// Planted: the tab bar reaching up into the program that owns it; the canvases are fine.
#include "gui/canvas/PageFlags.h"
#include "app/main/TestScript.h"
