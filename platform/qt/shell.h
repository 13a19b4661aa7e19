#pragma once
// Handing addresses and files to the desktop. Only web and mail addresses (http, https, mailto)
// and the program's own documents are ever opened, so text from a questionnaire, the web service
// or a feed can never make the desktop run something.

#include <string>

#include <QUrl>

// The URL the desktop may open for `target` (an address, a file URL or an absolute path), or an
// empty URL when it is refused. Own documents are existing .htm, .html or .txt files in the
// program's folder, its shared data folder or the user's tavlo data folder.
QUrl ShellTargetUrl(const std::string &target);

// Opens the target with the desktop's default application; refused targets are ignored. When no
// program could be started to show it, an error box says so and gives its path or address.
void OpenWithShell(const std::string &target);
// Opens the address in the default web browser, as OpenWithShell does.
void OpenURLInBrowser(const std::string &address);
// The delivered help page `topic` ("Introduction.htm" when empty): from the "help" folder beside
// the program, else from the installed prefix's "share/tavlo/help". Empty when it is not there.
std::string HelpPagePath(const std::string &topic);
// Opens the help page `topic` ("Introduction.htm" when empty) from the help folder beside the
// program (see HelpPagePath); shows the error box "Unable to load the help system" when the page is
// not there, and that text followed by the page's path when no program could be started to show it.
void ShowHelp(const std::string &topic);
