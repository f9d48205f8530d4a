// Tavrelle, the windowed program.
#include "EqualizerApp.h"
#include "StandardDescriptors.h"

int WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int cmdShow) {
    // Before the first file or display connection: none may take the
    // number of a closed standard stream.
    if (!OpenClosedStandardDescriptors()) return 1;
    TEqualizerApp app("Tavrelle", instance, prevInstance, cmdLine, cmdShow);
    return app.Run();
}
