#pragma once
// Planted: a panel kind reaching up into the tab bar.
#include "gui/tabs/MainTabBar.h"
