/*
 * Gives every print command one shared printer, shows the print and page setup dialogs over it,
 * and turns its state into a message. Both dialogs edit the printer in place, so settings chosen
 * in one carry into the next print.
 */
#include "platform/qt/printing.h"

#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>

QPrinter &ProgramPrinter()
{
    // Created on the first call only; later calls return the same printer with whatever settings
    // were last chosen.
    static QPrinter *printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

bool AskForPrinter(QWidget *parent, QPrinter &printer)
{
    QPrintDialog dialog(&printer, parent);
    // Lets the dialog offer writing to a file besides the installed printers.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    return dialog.exec() == QDialog::Accepted;
}

bool AskForPageSetup(QWidget *parent, QPrinter &printer)
{
    QPageSetupDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

bool PrintsToPdfFile(const QPrinter &printer)
{
    return printer.outputFormat() == QPrinter::PdfFormat;
}

QString PrinterProblem(const QPrinter &printer)
{
    // A PDF file needs only a file name, so printer validity is checked only for real printers.
    if (PrintsToPdfFile(printer)) {
        if (printer.outputFileName().isEmpty())
            return "No file name was given for the PDF file.";
    } else if (!printer.isValid()) {
        return "The chosen printer is not available; there may be no printer set up on this computer. "
               "Choose \"Print to File (PDF)\" in the print dialog to keep the pages as a PDF file.";
    }
    // This state is set by printing, so it is checked for both kinds of output and matters after a
    // print.
    if (printer.printerState() == QPrinter::Error)
        return PrintsToPdfFile(printer) ? "The PDF file \"" + printer.outputFileName() + "\" could not be written."
                                        : "The printer \"" + printer.printerName() + "\" reported an error.";
    return {};
}
