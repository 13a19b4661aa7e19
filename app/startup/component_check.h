#pragma once
// The start's check that the parts the windows need are installed: the browser engine's helper
// process, in which every preview, report and answers view runs (without it the engine ends the
// whole program the first time one opens).

#include <string>

// Where the browser engine looks for its helper process: QTWEBENGINEPROCESS_PATH when set, else
// the first of Qt's program folder and this program's folder that holds it (Qt's when neither).
std::string BrowserHelperPath();

// Raises Exception with the text the start shows before it ends when `helperPath` is missing
// ("Could not find ...") or cannot be run ("Could not load ...").
void CheckDhtmlEditor(const std::string &helperPath);
