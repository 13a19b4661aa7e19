#pragma once
// The command links of the editor's preview.

#include <string>

// Reads a preview link "...\COMMAND\<number>": true with `number` set when `url` holds the
// command key followed by a whole integer other than -1.
bool ParseEditorCommand(const std::string &command, const std::string &url, int &number);

// The address of the preview's link for `command` ("Edit", "Delete", ...) on question `id`, as
// the question stylesheet writes it: "tavlo-edit:\Edit\12".
std::string PreviewCommandLink(const std::string &command, int id);
