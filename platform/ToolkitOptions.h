// FLTK reads its options from a preferences file the first time it needs
// one, and writes that file back under $HOME/.fltk. The program keeps no
// settings file: the options are read once, at start, with a home where
// nothing can be created.
#pragma once

#include <FL/Fl.H>

#include <cstdlib>
#include <optional>
#include <string>

inline void ReadToolkitOptionsWithoutSettingsFile() {
    std::optional<std::string> home;
    if (const char* value = std::getenv("HOME")) home = value;
    setenv("HOME", "/dev/null", 1);
    Fl::option(Fl::OPTION_VISIBLE_FOCUS);
    if (home) setenv("HOME", home->c_str(), 1);
    else unsetenv("HOME");
}
