#pragma once
// What a screen reader finds at the top of the program: its windows, without the hidden ones
// the browser views make for themselves.

// Makes the program's accessible root list its top-level windows less the offscreen windows
// that each browser view renders into. Such a window is never shown, yet Qt lists it as a frame
// named "Offscreen" beside the real windows; the view itself still carries its page. Call once,
// before the application object is first asked for its accessible interface (at the latest
// before the accessibility bridge starts).
void HideOffscreenWindowsFromScreenReaders();
