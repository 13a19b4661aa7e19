#pragma once
// The bus activation file that lets clients start the program: "net.talquist.tavlo.service" in
// $XDG_DATA_HOME/dbus-1/services. "-regserver" writes it, "-unregserver" removes it, and every
// normal start rewrites it so it follows the program when it moves.

#include <string>

#include "foundation/exceptions.h"

// The activation file could not be written or removed.
class EActivationFileError : public Exception {
public:
    using Exception::Exception;
};

// Full path of the activation file under dataHome ($XDG_DATA_HOME when empty).
std::string ActivationFilePath(const std::string &dataHome = std::string());

// The file's text for the program at programPath; the bus starts it in automation mode.
std::string ActivationFileText(const std::string &programPath);

// Writes the file (atomically, creating its folders); throws EActivationFileError.
void RegisterAutomationServer(const std::string &programPath, const std::string &dataHome = std::string());
// Removes the file; a missing file is fine. Throws EActivationFileError.
void UnregisterAutomationServer(const std::string &dataHome = std::string());
