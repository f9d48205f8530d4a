// Small pieces of reading a preset's text, shared by its readers.
#pragma once

#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

// The words of a line before any '#'.
inline std::vector<std::string> Tokens(const std::string& line) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::vector<std::string> tokens;
    for (std::string word; words >> word;) tokens.push_back(word);
    return tokens;
}

// A whole token as a number, a leading '+' allowed.
template <typename Number>
bool ParseWhole(std::string text, Number& value) {
    if (!text.empty() && text[0] == '+') text.erase(0, 1);
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end;
}

inline std::string WithoutSpaces(const std::string& item) {
    std::string joined;
    for (const auto& token : Tokens(item)) {
        if (!joined.empty()) joined += ' ';
        joined += token;
    }
    return joined;
}

inline std::string ShortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

inline bool StartsWithWord(const std::string& line, const char* word) {
    std::size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && strncasecmp(line.c_str() + first, word, std::strlen(word)) == 0;
}

inline bool SameWord(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// 'text', built in place: GCC 12 warns wrongly on "'" + std::string.
inline std::string Quoted(const std::string& text) {
    std::string quoted(1, '\'');
    quoted += text;
    quoted += '\'';
    return quoted;
}
