#pragma once
// Where the questionnaire model takes the current time and the program version stamp from.
// Both are process-wide and replaceable, so a test can pin them and compare whole documents.

#include <functional>
#include <string>

#include "foundation/date_stamps.h"

// Returns the program version stamp ("<program file name>_<FileVersion>").
using ProgramVersionSource = std::function<std::string()>;

// Current local date and time for the model (the foundation's clock, unless replaced here).
TDateTime ModelNow();
// Replaces the model's clock; an empty function restores the foundation's clock. Returns the
// previous source.
ClockSource SetModelClock(ClockSource Source);

// The stamp written into documents as current_version and creation_version. Never throws:
// any failure gives "Version not available".
std::string ProgramVersionStamp();
// Replaces the version source; an empty function restores the one that reads the running
// program. Returns the previous source.
ProgramVersionSource SetProgramVersionSource(ProgramVersionSource Source);

// Pins both sources for the lifetime of the object and restores the previous ones afterwards.
class ScopedModelSources {
public:
    ScopedModelSources(TDateTime FixedNow, std::string FixedVersion);
    ~ScopedModelSources();
    ScopedModelSources(const ScopedModelSources &) = delete;
    ScopedModelSources &operator=(const ScopedModelSources &) = delete;

private:
    ClockSource m_previousClock;
    ProgramVersionSource m_previousVersion;
};
