// Tavrelle, the windowed program.
#include "EqualizerApp.h"

int WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int cmdShow) {
    TEqualizerApp app("Tavrelle", instance, prevInstance, cmdLine, cmdShow);
    return app.Run();
}
