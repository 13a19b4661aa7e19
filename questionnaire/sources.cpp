/*
 * Keeps two process-wide, replaceable sources: a clock and a program version stamp. Each is a
 * std::function held in a function-local static. ModelNow and ProgramVersionStamp call the stored
 * function when one is set, and otherwise fall back to Now() or to reading the running program's
 * file. The Set functions swap in a new function and hand back the old one. ScopedModelSources
 * pins both on construction and puts the earlier ones back in its destructor, so nested scopes
 * unwind in reverse order.
 */
#include "questionnaire/sources.h"

#include <utility>

#include "foundation/sys_utils.h"

namespace {

ClockSource &clockSlot()
{
    // A function-local static is built on first call, so the slot exists whenever a caller reaches
    // it, whatever the order of static initialisation across files.
    static ClockSource source;
    return source;
}

ProgramVersionSource &versionSlot()
{
    static ProgramVersionSource source;
    return source;
}

// File name of the running program (no folder) + "_" + its FileVersion.
std::string readRunningProgramVersion()
{
    // An empty path gives the fixed fallback text without asking for version information.
    const std::string path = GetModuleFileNameClean();
    if (path.empty())
        return "Version not available";
    TZqVersionInfoRec info;
    GetFileVersionInfoRec(path, info);
    // Only '/' is searched, so the name is everything after the last forward slash, or the whole
    // path when there is none.
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name + "_" + info.FileVersion;
}

} // namespace

TDateTime ModelNow()
{
    const ClockSource &source = clockSlot();
    return source ? source() : Now();
}

ClockSource SetModelClock(ClockSource Source)
{
    return std::exchange(clockSlot(), std::move(Source));
}

std::string ProgramVersionStamp()
{
    try {
        const ProgramVersionSource &source = versionSlot();
        return source ? source() : readRunningProgramVersion();
    } catch (...) {
        return "Version not available";
    }
}

ProgramVersionSource SetProgramVersionSource(ProgramVersionSource Source)
{
    return std::exchange(versionSlot(), std::move(Source));
}

ScopedModelSources::ScopedModelSources(TDateTime FixedNow, std::string FixedVersion)
    : m_previousClock(SetModelClock([FixedNow] { return FixedNow; })),
      m_previousVersion(SetProgramVersionSource(
          [Version = std::move(FixedVersion)] { return Version; }))
{
}

ScopedModelSources::~ScopedModelSources()
{
    SetModelClock(std::move(m_previousClock));
    SetProgramVersionSource(std::move(m_previousVersion));
}
