#pragma once
// The program's own application object for a whole test program (offscreen platform), so the
// tests run under the same error handling as the program. It is never destroyed: with the
// browser engine linked in, tearing it down from a static destructor crashes.

#include "app/startup/tavlo_application.h"

inline TTavloApplication &TavloTestApp()
{
    static int argc = 1;
    static char name[] = "tavlo-test";
    static char *argv[] = {name, nullptr};
    static TTavloApplication *app = new TTavloApplication(argc, argv);
    return *app;
}
