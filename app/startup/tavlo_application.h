#pragma once
// The program's application object. An error that escapes an event handler is shown in the
// error box and the message loop keeps running; every window draws its focus frame from the
// start, and a menu that opens without a name (a narrow bar's overflow) gets one.

#include <QApplication>

class TTavloApplication : public QApplication {
    Q_OBJECT

public:
    TTavloApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

// Shows an error that escaped a handler ("Error" box); unknown errors get a general text.
void HandleUncaughtException(std::exception_ptr error);
