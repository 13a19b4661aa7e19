#pragma once
// Remembering where each window was: its bounds and whether it was maximized, kept under
// `key` + "\" + `section` of the settings store as "Top", "Left", "Width", "Height" (-200 when
// never stored) and "Maximized" ("1"/"0").

#include <string>

class QWidget;
class SettingsStore;

// Restores the placement; a window with nothing stored is centred on its screen in the normal
// state. A window of fixed size keeps its size and only takes the stored position.
void LoadFormPosition(QWidget &form, const std::string &section, const std::string &key, SettingsStore &store);

// Moves the window, and makes it smaller when it must, so that all of it lies on the available
// area of the screen it is on (the primary screen when it is on none).
void KeepOnScreen(QWidget &form);
// Stores the bounds when the window is in the normal state, and the maximized flag always.
void SaveFormPosition(const QWidget &form, const std::string &section, const std::string &key, SettingsStore &store);
