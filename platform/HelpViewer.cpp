// tavrelle-help: the help system, a program of its own, so that a help
// window stays open after the program that opened it has ended.
// Usage: tavrelle-help FILE
#include <FL/Fl.H>
#include <FL/Fl_Help_Dialog.H>

#include "ToolkitOptions.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    ReadToolkitOptionsWithoutSettingsFile();
    Fl_Help_Dialog viewer;
    viewer.load(argv[1]);
    viewer.topline(0);
    viewer.show();
    return Fl::run();
}
