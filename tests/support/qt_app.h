#pragma once
// One QApplication for a whole widget test program (the tests run on the offscreen platform).
// It is never destroyed: with the browser engine linked in, tearing the application down from a
// static destructor crashes, after every test has already passed.

#include <QApplication>

inline QApplication &TestApplication()
{
    static int argc = 1;
    static char name[] = "tavlo-test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}
