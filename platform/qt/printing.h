#pragma once
// Printing for the program's windows: one printer whose settings last from the Printer Setup to
// the print that follows, the print dialog every print goes through (it offers a PDF file as
// well as the printers), and plain words when the chosen printer cannot print.

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

// The printer all print commands share.
QPrinter &ProgramPrinter();

// Shows the print dialog over `printer`; false when the user cancelled.
bool AskForPrinter(QWidget *parent, QPrinter &printer);
// The page setup dialog over `printer` (paper, orientation, margins); false when cancelled.
bool AskForPageSetup(QWidget *parent, QPrinter &printer);

// Asks for a printer as a window does; tests answer it without a dialog.
using PrinterPrompt = std::function<bool(QWidget *parent, QPrinter &printer)>;

// Why `printer` cannot print, before printing (no printer installed, no PDF file name) or after
// it (the printer reported an error); empty when there is nothing to say.
QString PrinterProblem(const QPrinter &printer);

// True when the printer writes a PDF file rather than going to a printer.
bool PrintsToPdfFile(const QPrinter &printer);
