/*
 * Reads the command line into a start mode and reports the arguments it ignores. It also counts
 * the automation objects that clients hold and decides what happens when the last one is released.
 * ObjectCreated and ObjectReleased keep the count. On the last release, the installed rule decides
 * whether the shutdown handler runs. ConfirmTerminate consults the same count before an unprompted
 * exit.
 */
#include "app/automation/com_server.h"

#include "platform/qt/message_boxes.h"

#include <algorithm>
#include <cctype>

const char *const kConfirmTerminateText =
    "Other programs are still using tavlo. Closing it now may make them fail.\r\n\r\n"
    "Do you want to close tavlo anyway?";

namespace {

std::string SwitchName(const std::string &arg)
{
    // Only "/" or "-" followed by at least one character is a switch. "/Embedding" gives
    // "EMBEDDING", while "-" alone or "notes.txt" gives an empty name.
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-'))
        return {};
    std::string name = arg.substr(1);
    // The unsigned char parameter keeps toupper away from negative values, which it does not
    // accept.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return name;
}

}  // namespace

namespace {

bool IsStartSwitch(const std::string &arg)
{
    const std::string name = SwitchName(arg);
    return name == "REGSERVER" || name == "UNREGSERVER" || name == "AUTOMATION" || name == "EMBEDDING";
}

}  // namespace

std::vector<std::string> IgnoredArguments(const std::vector<std::string> &args)
{
    std::vector<std::string> ignored;
    // Unknown switches such as "-x" are kept here along with plain arguments, since only the four
    // start switches are filtered out.
    for (const std::string &arg : args)
        if (!IsStartSwitch(arg))
            ignored.push_back(arg);
    return ignored;
}

std::string IgnoredArgumentsText(const std::vector<std::string> &ignored)
{
    std::string text;
    for (const std::string &arg : ignored)
        text += "tavlo: ignoring \"" + arg + "\": tavlo opens no files given on its command line.\n";
    // The closing hint is added only when at least one argument was ignored, so an empty list
    // gives empty text.
    if (!text.empty())
        text += "tavlo takes only the switches -regserver, -unregserver, -automation and -embedding "
                "(also with \"/\", in any letter case); open questionnaires from its main window.\n";
    return text;
}

TStartMode FindStartMode(const std::vector<std::string> &args)
{
    TStartMode mode = smStandalone;
    // Register and unregister return at their first occurrence, while automation is only
    // remembered. So "-automation -regserver" gives smRegServer, and with both register switches
    // the earlier one wins.
    for (const std::string &arg : args) {
        const std::string name = SwitchName(arg);
        if (name == "REGSERVER")
            return smRegServer;
        if (name == "UNREGSERVER")
            return smUnregServer;
        if (name == "AUTOMATION" || name == "EMBEDDING")
            mode = smAutomation;
    }
    return mode;
}

TComServer::TComServer(TStartMode startMode) : m_startMode(startMode) {}

void TComServer::ObjectCreated()
{
    ++m_objectCount;
}

void TComServer::ObjectReleased()
{
    // A release with nothing counted is ignored, so the count never goes below zero.
    if (m_objectCount == 0)
        return;
    if (--m_objectCount > 0)
        return;
    // By default the program ends only when the bus started it. The last-release rule may change
    // the answer, and the shutdown handler runs only if the final answer is true.
    bool shutdown = m_startMode == smAutomation;
    if (m_onLastRelease)
        m_onLastRelease(shutdown);
    if (shutdown && m_onShutdown)
        m_onShutdown();
}

bool TComServer::ConfirmTerminate() const
{
    // With no objects held, the program ends without asking.
    if (m_objectCount == 0)
        return true;
    return AskYesNo(kConfirmTerminateText, false, "tavlo");
}
