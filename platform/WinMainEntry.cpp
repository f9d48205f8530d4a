// The process entry: reads the command line and answers --help, --version
// and bad usage without a display, checks that there is one, opens the
// program's module (the resource script named after the executable) and
// hands over to WinMain with the file name made absolute.
#include <FL/Fl.H>
#include <X11/Xlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Module.h"
#include "ToolkitOptions.h"

int WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int cmdShow);

namespace {

void PrintHelp() {
    std::fputs(
        "Usage: tavrelle [FILE]\n"
        "Tavrelle, a nine-band graphic equalizer for PCM WAVE files: the windowed\n"
        "program, for an X display. FILE, if given, is the In-File name to start with;\n"
        "a FILE that begins with - comes after --, as in tavrelle -- -take.wav.\n"
        "The command-line tool is tavrelle-cli (tavrelle-cli --help).\n"
        "Help: the Help menu of the program, and man tavrelle.\n",
        stdout);
}

// Bad usage, --help and --version: the exit status; -1 for a start.
int AnswerWithoutDisplay(const TCommandLine& line) {
    if (!line.error.empty()) {
        std::fprintf(stderr, "tavrelle: %s; see tavrelle --help\n", line.error.c_str());
        return 2;
    }
    if (line.start == TStart::Program) return -1;
    if (line.start == TStart::Help) PrintHelp();
    else std::fputs("tavrelle " TAVRELLE_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// Checked before FLTK opens the display, which it reports missing in words
// of its own. The probe is closed: the program's own connection opens only
// once closed standard streams are taken care of (WinMain).
bool DisplayAnswers() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    TCommandLine line = ReadCommandLine(argc, argv);
    if (int status = AnswerWithoutDisplay(line); status >= 0) return status;
    if (!DisplayAnswers()) {
        std::fputs("tavrelle needs an X display; the command-line tool is tavrelle-cli\n", stderr);
        return 1;
    }
    ReadToolkitOptionsWithoutSettingsFile();
    std::error_code ec;
    std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
    if (program.empty()) program = std::filesystem::path(argv[0]).filename().string();
    // Needs the display before the first box can show.
    Fl::args(1, argv);
    std::string error;
    HINSTANCE module = OpenModule(program + ".rc", error);
    if (!module) {
        MessageBox(nullptr, ("The program's resources cannot be used: " + error).c_str(), program.c_str(),
                   MB_ICONEXCLAMATION);
        return 1;
    }
    std::string cmdLine = AbsoluteName(line.fileName);
    int status = WinMain(module, nullptr, cmdLine.data(), SW_SHOWNORMAL);
    delete module;
    return status;
}
