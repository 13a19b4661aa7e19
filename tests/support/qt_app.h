#pragma once
// One application object for a whole widget test program (the tests run on the offscreen
// platform): a plain QApplication, or the program's own (TestApplication<TTavloApplication>())
// where the tests need its error handling. It is never destroyed: with the browser engine linked
// in, tearing the application down from a static destructor crashes, after every test has
// already passed.

#include <QApplication>

template <class Application = QApplication>
Application &TestApplication()
{
    static int argc = 1;
    static char name[] = "tavlo-test";
    static char *argv[] = {name, nullptr};
    static Application *app = new Application(argc, argv);
    return *app;
}
