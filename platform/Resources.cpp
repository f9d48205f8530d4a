#include "Resources.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "Windows.h"

namespace {

struct TToken {
    enum Kind { Word, String, Comma, Bar, End } kind = End;
    std::string text;
    int line = 0;
    // Empty for the script itself; else the included file's name.
    std::string file;
};

std::string Where(const std::string& file, int line) {
    return (file.empty() ? "" : file + " ") + "line " + std::to_string(line);
}

struct TInteger {
    bool isNumber = false;
    bool inRange = false;
    long long value = 0;
};

// A number as C writes it (decimal, 0x hex or 0 octal, with a sign);
// inRange is false past the range of long long.
TInteger ParseInteger(const std::string& text) {
    if (text.empty()) return {};
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text.c_str(), &end, 0);
    if (*end != '\0') return {};
    return {true, errno != ERANGE, value};
}

bool IsName(const std::string& text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// The names every script knows: the layer's own ids.
const std::map<std::string, std::string>& LayerNames() {
    static const std::map<std::string, std::string> names = {
        {"IDOK", std::to_string(IDOK)},         {"IDCANCEL", std::to_string(IDCANCEL)},
        {"SD_FILEOPEN", std::to_string(SD_FILEOPEN)}, {"SD_FILESAVE", std::to_string(SD_FILESAVE)},
        {"ID_FNAME", std::to_string(ID_FNAME)}, {"ID_FPATH", std::to_string(ID_FPATH)},
        {"ID_FLIST", std::to_string(ID_FLIST)}, {"ID_DLIST", std::to_string(ID_DLIST)},
    };
    return names;
}

// Reads a script and the files it includes into one token list, replacing
// each defined name by its value as a C preprocessor does.
class TPreprocessor {
public:
    TPreprocessor(const TScriptContext& context, std::string& error) : context_(context), error_(error) {
        for (const auto& [name, value] : LayerNames()) defines_[name] = {value, "the layer"};
        for (const auto& [name, value] : context.predefined) defines_[name] = {value, "the program"};
    }

    bool Read(const std::string& s, const std::string& file, int depth, std::vector<TToken>& tokens) {
        int line = 1;
        bool lineStart = true;
        std::size_t i = 0;
        while (i < s.size()) {
            char c = s[i];
            if (c == '\n') { ++line; ++i; lineStart = true; continue; }
            if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
            if (s.compare(i, 2, "//") == 0) { while (i < s.size() && s[i] != '\n') ++i; continue; }
            if (s.compare(i, 2, "/*") == 0) {
                std::size_t close = s.find("*/", i + 2);
                if (close == std::string::npos) return Fail(file, line, "unterminated comment");
                for (std::size_t k = i; k < close; ++k) line += s[k] == '\n';
                i = close + 2;
                continue;
            }
            if (c == '#' && lineStart) {
                std::size_t eol = std::min(s.find('\n', i), s.size());
                if (!Directive(s.substr(i, eol - i), file, line, depth, tokens)) return false;
                i = eol;
                continue;
            }
            lineStart = false;
            if (c == ',') { tokens.push_back({TToken::Comma, ",", line, file}); ++i; continue; }
            if (c == '|') { tokens.push_back({TToken::Bar, "|", line, file}); ++i; continue; }
            if (c == '"') {
                std::string text;
                if (!ReadString(s, i, text)) return Fail(file, line, "unterminated string");
                tokens.push_back({TToken::String, text, line, file});
                continue;
            }
            std::size_t start = i;
            while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != ',' && s[i] != '|' &&
                   s[i] != '"')
                ++i;
            tokens.push_back(Substituted({TToken::Word, s.substr(start, i - start), line, file}));
        }
        if (depth == 0) tokens.push_back({TToken::End, "", line, file});
        return true;
    }

private:
    struct TDefinition {
        std::string value;
        std::string where;
    };

    bool Fail(const std::string& file, int line, const std::string& what) {
        error_ = Where(file, line) + ": " + what;
        return false;
    }

    // From the opening quote at i to past the closing one. A doubled quote
    // stands for one quote, as in resource scripts.
    static bool ReadString(const std::string& s, std::size_t& i, std::string& text) {
        ++i;
        while (i < s.size() && (s[i] != '"' || (i + 1 < s.size() && s[i + 1] == '"'))) {
            if (s[i] == '\n') break;
            if (s[i] == '"') ++i;
            text += s[i++];
        }
        if (i >= s.size() || s[i] != '"') return false;
        ++i;
        return true;
    }

    TToken Substituted(TToken token) const {
        auto defined = defines_.find(token.text);
        if (defined == defines_.end()) return token;
        const std::string& value = defined->second.value;
        if (!value.empty() && value[0] == '"') {
            std::size_t i = 0;
            token.kind = TToken::String;
            token.text.clear();
            ReadString(value, i, token.text);
        } else {
            token.text = value;
        }
        return token;
    }

    // One line from its '#': #include "file", #define NAME value or
    // #pragma once.
    bool Directive(std::string text, const std::string& file, int line, int depth, std::vector<TToken>& tokens) {
        if (std::size_t comment = text.find("//"); comment != std::string::npos) text.erase(comment);
        std::size_t at = 1;
        auto word = [&] {
            while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
            std::size_t start = at;
            if (at < text.size() && text[at] == '"') {
                std::size_t close = text.rfind('"');
                at = close > start ? close + 1 : text.size();
            } else {
                while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
            }
            return text.substr(start, at - start);
        };
        std::string directive = word();
        if (directive == "include") return Include(word(), file, line, depth, tokens);
        if (directive == "define") {
            std::string name = word();
            std::string value = word();
            if (!word().empty()) return Fail(file, line, "one value expected after #define " + name);
            return Define(name, value, file, line);
        }
        if (directive == "pragma" && word() == "once" && word().empty()) return true;
        return Fail(file, line, "unknown directive #" + directive);
    }

    bool Include(const std::string& quoted, const std::string& file, int line, int depth,
                 std::vector<TToken>& tokens) {
        if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
            return Fail(file, line, "#include \"file\" expected");
        std::string name = quoted.substr(1, quoted.size() - 2);
        if (depth >= kMaxIncludeDepth) return Fail(file, line, "#include nested too deeply: " + name);
        std::optional<std::string> text = context_.readInclude ? context_.readInclude(name) : std::nullopt;
        if (!text) return Fail(file, line, "cannot read " + name);
        return Read(*text, name, depth + 1, tokens);
    }

    bool Define(const std::string& name, std::string value, const std::string& file, int line) {
        if (!IsName(name)) return Fail(file, line, "name expected after #define");
        bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
        if (!quoted) {
            value = Substituted({TToken::Word, value, line, file}).text;
            TInteger number = ParseInteger(value);
            if (!number.isNumber) return Fail(file, line, "number expected after #define " + name);
            if (!number.inRange) return Fail(file, line, value + " is out of range");
        }
        std::string where = Where(file, line);
        auto [defined, added] = defines_.try_emplace(name, TDefinition{value, where});
        if (!added && !SameValue(defined->second.value, value))
            return Fail(file, line,
                        name + " defined again as " + value + " (" + defined->second.value + " at " +
                            defined->second.where + ")");
        return true;
    }

    // Numbers by their value, so that 0x10 is 16; texts as written.
    static bool SameValue(const std::string& a, const std::string& b) {
        TInteger x = ParseInteger(a), y = ParseInteger(b);
        return x.isNumber && y.isNumber ? x.value == y.value : a == b;
    }

    static constexpr int kMaxIncludeDepth = 8;
    const TScriptContext& context_;
    std::string& error_;
    std::map<std::string, TDefinition> defines_;
};

const std::map<std::string, std::uint32_t>& StyleNames() {
    static const std::map<std::string, std::uint32_t> names = {
        {"WS_TABSTOP", WS_TABSTOP},       {"WS_GROUP", WS_GROUP},       {"WS_SYSMENU", WS_SYSMENU},
        {"WS_VSCROLL", WS_VSCROLL},       {"WS_DLGFRAME", WS_DLGFRAME}, {"WS_BORDER", WS_BORDER},
        {"WS_CAPTION", WS_CAPTION},       {"WS_VISIBLE", WS_VISIBLE},   {"WS_CHILD", WS_CHILD},
        {"WS_POPUP", WS_POPUP},           {"DS_MODALFRAME", DS_MODALFRAME}, {"SS_LEFT", SS_LEFT},
        {"SS_CENTER", SS_CENTER},         {"SS_RIGHT", SS_RIGHT},       {"SS_ICON", SS_ICON},
        {"SS_BLACKFRAME", SS_BLACKFRAME}, {"SBS_HORZ", SBS_HORZ},       {"SBS_VERT", SBS_VERT},
        {"BS_PUSHBUTTON", BS_PUSHBUTTON}, {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
        {"ES_AUTOHSCROLL", ES_AUTOHSCROLL}, {"LBS_NOTIFY", LBS_NOTIFY}, {"LBS_SORT", LBS_SORT},
    };
    return names;
}

class TParser {
public:
    TParser(std::vector<TToken> tokens, std::string& error) : tokens_(std::move(tokens)), error_(error) {}

    std::optional<TResourceScript> Parse() {
        TResourceScript script;
        while (Peek().kind != TToken::End) {
            const TToken start = Peek();
            std::string name;
            if (!ExpectWord(name)) return std::nullopt;
            std::string type = Peek().text;
            if (!ExpectWord(type)) return std::nullopt;
            bool ok = false;
            if (type != "MENU" && type != "DIALOG" && type != "ICON") ok = Fail("unknown resource type " + type);
            else if (!FirstOfItsName(start, type, name)) ok = false;
            else if (type == "MENU") ok = ParseMenu(script.menus[name].items);
            else if (type == "DIALOG") ok = ParseDialog(script.dialogs[name], start.line);
            else ok = ExpectString(script.icons[name]);
            if (!ok) return std::nullopt;
        }
        return script;
    }

private:
    const TToken& Peek() const { return tokens_[pos_]; }
    const TToken& Next() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
    bool Fail(const std::string& what) { return FailAt(Peek(), what); }
    bool FailAt(const TToken& token, const std::string& what) {
        error_ = Where(token.file, token.line) + ": " + what;
        return false;
    }
    // A second resource of a kind and name would hide the first.
    bool FirstOfItsName(const TToken& start, const std::string& type, const std::string& name) {
        auto [first, added] = firstSeen_.try_emplace(type + " " + name, Where(start.file, start.line));
        return added || FailAt(start, "a second " + type + " named " + name + " (the first at " + first->second + ")");
    }
    bool IsWord(const char* word) const { return Peek().kind == TToken::Word && Peek().text == word; }
    bool ExpectWord(std::string& out) {
        if (Peek().kind != TToken::Word) return Fail("name expected");
        out = Next().text;
        return true;
    }
    bool ExpectKeyword(const char* word) {
        if (!IsWord(word)) return Fail(std::string(word) + " expected");
        Next();
        return true;
    }
    // Adjacent strings join into one, as in C.
    bool ExpectString(std::string& out) {
        if (Peek().kind != TToken::String) return Fail("string expected");
        out = Next().text;
        while (Peek().kind == TToken::String) out += Next().text;
        return true;
    }
    bool SkipComma() {
        if (Peek().kind != TToken::Comma) return Fail("',' expected");
        Next();
        return true;
    }
    bool ExpectNumber(long long& out, long long low, long long high) {
        const std::string& text = Peek().text;
        TInteger number = ParseInteger(text);
        if (Peek().kind != TToken::Word || !number.isNumber) return Fail("number expected");
        if (!number.inRange || number.value < low || number.value > high)
            return Fail(text + " is out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")");
        Next();
        out = number.value;
        return true;
    }
    bool ExpectNumber(int& out, int low = std::numeric_limits<int>::min(), int high = std::numeric_limits<int>::max()) {
        long long value = 0;
        if (!ExpectNumber(value, low, high)) return false;
        out = int(value);
        return true;
    }
    bool ExpectNumbers(std::initializer_list<int*> outs, int low, int high) {
        bool first = true;
        for (int* out : outs) {
            if (!first && !SkipComma()) return false;
            if (!ExpectNumber(*out, low, high)) return false;
            first = false;
        }
        return true;
    }
    // A place and size in dialog units, as a template stores them: 16 bits,
    // sizes not negative.
    bool ExpectRectangle(int& x, int& y, int& width, int& height) {
        return ExpectNumbers({&x, &y}, kMinUnits, kMaxUnits) && SkipComma() &&
               ExpectNumbers({&width, &height}, 0, kMaxUnits);
    }
    // An id, then a rectangle.
    bool ExpectIdAndRectangle(TControlTemplate& c) {
        return ExpectNumber(c.id) && SkipComma() && ExpectRectangle(c.x, c.y, c.width, c.height);
    }
    // Flags joined by '|', each a name or a number; NOT clears the next one.
    bool ExpectStyle(std::uint32_t& style) {
        do {
            if (Peek().kind == TToken::Bar) Next();
            bool negate = IsWord("NOT");
            if (negate) Next();
            std::uint32_t bits = 0;
            auto named = StyleNames().find(Peek().text);
            if (named != StyleNames().end()) {
                bits = named->second;
                Next();
            } else {
                long long number = 0;
                if (!ExpectNumber(number, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::uint32_t>::max()))
                    return false;
                bits = std::uint32_t(number);
            }
            style = negate ? style & ~bits : style | bits;
        } while (Peek().kind == TToken::Bar);
        return true;
    }
    bool OptionalStyle(std::uint32_t& style) {
        if (Peek().kind != TToken::Comma) return true;
        Next();
        return ExpectStyle(style);
    }

    bool ParseMenu(std::vector<TMenuItemTemplate>& items) {
        if (!ExpectKeyword("BEGIN")) return false;
        while (!IsWord("END")) {
            TMenuItemTemplate item;
            if (IsWord("MENUITEM")) {
                Next();
                if (!ExpectString(item.text) || !SkipComma() || !ExpectNumber(item.id)) return false;
            } else if (IsWord("POPUP")) {
                Next();
                if (!ExpectString(item.text)) return false;
                if (Peek().kind == TToken::Comma) {
                    Next();
                    if (!ExpectKeyword("HELP")) return false;
                    item.rightAligned = true;
                }
                if (!ParseMenu(item.popup)) return false;
                if (item.popup.empty()) return Fail("empty POPUP");
            } else {
                return Fail("MENUITEM, POPUP or END expected");
            }
            items.push_back(std::move(item));
        }
        Next();
        return true;
    }

    bool ParseDialog(TDialogTemplate& dialog, int line) {
        dialog.line = line;
        if (!ExpectRectangle(dialog.x, dialog.y, dialog.width, dialog.height)) return false;
        while (!IsWord("BEGIN")) {
            if (IsWord("STYLE")) {
                Next();
                if (!ExpectStyle(dialog.style)) return false;
            } else if (IsWord("CAPTION")) {
                Next();
                if (!ExpectString(dialog.caption)) return false;
            } else if (IsWord("FONT")) {
                Next();
                int size = 0;
                std::string face;
                if (!ExpectNumber(size) || !SkipComma() || !ExpectString(face)) return false;
            } else {
                return Fail("STYLE, CAPTION, FONT or BEGIN expected");
            }
        }
        Next();
        while (!IsWord("END")) {
            TControlTemplate control;
            if (!ParseControl(control)) return false;
            dialog.controls.push_back(std::move(control));
        }
        Next();
        return true;
    }

    // Statements with a text: LTEXT "t", id, x, y, w, h [, style]
    bool ParseTextControl(TControlTemplate& c) {
        return ExpectString(c.text) && SkipComma() && ExpectIdAndRectangle(c) && OptionalStyle(c.style);
    }
    // Statements without: SCROLLBAR id, x, y, w, h [, style]
    bool ParsePlainControl(TControlTemplate& c) {
        return ExpectIdAndRectangle(c) && OptionalStyle(c.style);
    }
    // CONTROL "t", id, "class", style, x, y, w, h
    bool ParseGenericControl(TControlTemplate& c) {
        std::string windowClass;
        const TToken start = Peek();
        if (!ExpectString(c.text) || !SkipComma() || !ExpectNumber(c.id) || !SkipComma() ||
            !ExpectString(windowClass) || !SkipComma() || !ExpectStyle(c.style) || !SkipComma() ||
            !ExpectRectangle(c.x, c.y, c.width, c.height))
            return false;
        for (char& ch : windowClass) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        std::uint32_t low = c.style & 0x0F;
        if (windowClass == "static") {
            if (low == SS_BLACKFRAME) c.kind = TControlKind::BlackFrame;
            else if (low == SS_ICON) c.kind = TControlKind::Icon;
            else if (low == SS_CENTER) c.kind = TControlKind::CenteredText;
            else if (low == SS_RIGHT) c.kind = TControlKind::RightText;
            else c.kind = TControlKind::LeftText;
        } else if (windowClass == "button") {
            c.kind = low == BS_DEFPUSHBUTTON ? TControlKind::DefaultPushButton : TControlKind::PushButton;
        } else if (windowClass == "scrollbar") {
            c.kind = (c.style & SBS_VERT) ? TControlKind::VerticalScrollBar : TControlKind::HorizontalScrollBar;
        } else if (windowClass == "edit") {
            c.kind = TControlKind::Edit;
        } else if (windowClass == "listbox") {
            c.kind = TControlKind::ListBox;
        } else {
            return FailAt(start, "unknown control class " + windowClass);
        }
        return true;
    }

    bool ParseControl(TControlTemplate& c) {
        static const std::map<std::string, TControlKind> textKinds = {
            {"LTEXT", TControlKind::LeftText},     {"CTEXT", TControlKind::CenteredText},
            {"RTEXT", TControlKind::RightText},    {"PUSHBUTTON", TControlKind::PushButton},
            {"DEFPUSHBUTTON", TControlKind::DefaultPushButton}, {"ICON", TControlKind::Icon},
        };
        static const std::map<std::string, TControlKind> plainKinds = {
            {"SCROLLBAR", TControlKind::HorizontalScrollBar},
            {"EDITTEXT", TControlKind::Edit},
            {"LISTBOX", TControlKind::ListBox},
        };
        std::string keyword = Peek().text;
        if (Peek().kind != TToken::Word) return Fail("control statement expected");
        if (keyword == "CONTROL") {
            Next();
            return ParseGenericControl(c);
        }
        if (auto k = textKinds.find(keyword); k != textKinds.end()) {
            Next();
            c.kind = k->second;
            return ParseTextControl(c);
        }
        if (auto k = plainKinds.find(keyword); k != plainKinds.end()) {
            Next();
            c.kind = k->second;
            if (!ParsePlainControl(c)) return false;
            if (c.kind == TControlKind::HorizontalScrollBar && (c.style & SBS_VERT))
                c.kind = TControlKind::VerticalScrollBar;
            return true;
        }
        return Fail("unknown control statement " + keyword);
    }

    static constexpr int kMinUnits = std::numeric_limits<std::int16_t>::min();
    static constexpr int kMaxUnits = std::numeric_limits<std::int16_t>::max();
    std::vector<TToken> tokens_;
    std::size_t pos_ = 0;
    std::string& error_;
    // Kind and name to where the resource was first seen.
    std::map<std::string, std::string> firstSeen_;
};

}  // namespace

const TDialogTemplate* TResourceScript::FindDialog(const std::string& name) const {
    auto found = dialogs.find(name);
    return found == dialogs.end() ? nullptr : &found->second;
}

const TMenuTemplate* TResourceScript::FindMenu(const std::string& name) const {
    auto found = menus.find(name);
    return found == menus.end() ? nullptr : &found->second;
}

std::optional<TResourceScript> ParseResourceScript(const std::string& text, std::string& error,
                                                   const TScriptContext& context) {
    std::vector<TToken> tokens;
    if (!TPreprocessor(context, error).Read(text, "", 0, tokens)) return std::nullopt;
    return TParser(std::move(tokens), error).Parse();
}
