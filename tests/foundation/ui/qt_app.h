#pragma once
// One QApplication for a whole widget test program (the tests run on the offscreen platform).

#include <QApplication>

inline QApplication &TestApplication()
{
    static int argc = 1;
    static char name[] = "tavlo-test";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}
