#pragma once
// The program's own account and settings dialogs behind the main window's dialog interface.

#include <memory>

#include "app/mainwindow/window_factory.h"

class QWidget;
class SettingsStore;
class TdmMain;

// Dialogs shown over `parent`, with the settings store for their placement and the add-in
// state, and the data module their transfers may be stopped through (may be null).
std::unique_ptr<TMainDialogs> CreateProgramDialogs(QWidget &parent, SettingsStore &store, TdmMain *dataModule);
