#pragma once
// The log-in prompt of downloads: a server or proxy that wants a user name and password gets
// them from the user, in a modal dialog.

#include <string>

#include "engine/service/data_module.h"

class QWidget;

// Asks for the user name and password the server (or, with Proxy, the proxy server) named by
// Where wants. User is the box's starting text; false, with nothing changed, when the user
// cancelled.
bool AskForLogin(QWidget *parent, bool proxy, const std::string &where, std::string &user, std::string &password);

// The data module's log-in prompt: AskForLogin over the active window.
TCredentialPrompt LoginPrompt();
