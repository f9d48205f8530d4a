#include "Resources.h"

#include <cctype>
#include <cstdlib>

namespace {

struct TToken {
    enum Kind { Word, String, Comma, Bar, End } kind = End;
    std::string text;
    int line = 0;
};

std::vector<TToken> Tokenize(const std::string& s, std::string& error) {
    std::vector<TToken> tokens;
    int line = 1;
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\n') { ++line; ++i; continue; }
        if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
        if (s.compare(i, 2, "//") == 0) { while (i < s.size() && s[i] != '\n') ++i; continue; }
        if (s.compare(i, 2, "/*") == 0) {
            std::size_t close = s.find("*/", i + 2);
            for (std::size_t k = i; k < std::min(close, s.size()); ++k) line += s[k] == '\n';
            i = close == std::string::npos ? s.size() : close + 2;
            continue;
        }
        if (c == ',') { tokens.push_back({TToken::Comma, ",", line}); ++i; continue; }
        if (c == '|') { tokens.push_back({TToken::Bar, "|", line}); ++i; continue; }
        if (c == '"') {
            std::string text;
            ++i;
            // A doubled quote stands for one quote, as in resource scripts.
            while (i < s.size() && (s[i] != '"' || (i + 1 < s.size() && s[i + 1] == '"'))) {
                if (s[i] == '\n') break;
                if (s[i] == '"') ++i;
                text += s[i++];
            }
            if (i >= s.size() || s[i] != '"') {
                error = "line " + std::to_string(line) + ": unterminated string";
                return {};
            }
            ++i;
            tokens.push_back({TToken::String, text, line});
            continue;
        }
        std::size_t start = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != ',' && s[i] != '|' &&
               s[i] != '"')
            ++i;
        tokens.push_back({TToken::Word, s.substr(start, i - start), line});
    }
    tokens.push_back({TToken::End, "", line});
    return tokens;
}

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
            std::string name = Peek().text;
            if (!ExpectWord(name)) return std::nullopt;
            std::string type = Peek().text;
            if (!ExpectWord(type)) return std::nullopt;
            bool ok = false;
            if (type == "MENU") ok = ParseMenu(script.menus[name].items);
            else if (type == "DIALOG") ok = ParseDialog(script.dialogs[name]);
            else if (type == "ICON") ok = ExpectString(script.icons[name]);
            else ok = Fail("unknown resource type " + type);
            if (!ok) return std::nullopt;
        }
        return script;
    }

private:
    const TToken& Peek() const { return tokens_[pos_]; }
    const TToken& Next() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
    bool Fail(const std::string& what) {
        error_ = "line " + std::to_string(Peek().line) + ": " + what;
        return false;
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
    bool ExpectString(std::string& out) {
        if (Peek().kind != TToken::String) return Fail("string expected");
        out = Next().text;
        return true;
    }
    bool SkipComma() {
        if (Peek().kind != TToken::Comma) return Fail("',' expected");
        Next();
        return true;
    }
    bool ExpectNumber(int& out) {
        const std::string& text = Peek().text;
        char* end = nullptr;
        long value = std::strtol(text.c_str(), &end, 0);
        if (Peek().kind != TToken::Word || text.empty() || *end != '\0') return Fail("number expected");
        Next();
        out = int(value);
        return true;
    }
    bool ExpectNumbers(std::initializer_list<int*> outs) {
        bool first = true;
        for (int* out : outs) {
            if (!first && !SkipComma()) return false;
            if (!ExpectNumber(*out)) return false;
            first = false;
        }
        return true;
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
                int number = 0;
                if (!ExpectNumber(number)) return false;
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

    bool ParseDialog(TDialogTemplate& dialog) {
        if (!ExpectNumbers({&dialog.x, &dialog.y, &dialog.width, &dialog.height})) return false;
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
        return ExpectString(c.text) && SkipComma() &&
               ExpectNumbers({&c.id, &c.x, &c.y, &c.width, &c.height}) && OptionalStyle(c.style);
    }
    // Statements without: SCROLLBAR id, x, y, w, h [, style]
    bool ParsePlainControl(TControlTemplate& c) {
        return ExpectNumbers({&c.id, &c.x, &c.y, &c.width, &c.height}) && OptionalStyle(c.style);
    }
    // CONTROL "t", id, "class", style, x, y, w, h
    bool ParseGenericControl(TControlTemplate& c) {
        std::string windowClass;
        int line = Peek().line;
        if (!ExpectString(c.text) || !SkipComma() || !ExpectNumber(c.id) || !SkipComma() ||
            !ExpectString(windowClass) || !SkipComma() || !ExpectStyle(c.style) || !SkipComma() ||
            !ExpectNumbers({&c.x, &c.y, &c.width, &c.height}))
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
            error_ = "line " + std::to_string(line) + ": unknown control class " + windowClass;
            return false;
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

    std::vector<TToken> tokens_;
    std::size_t pos_ = 0;
    std::string& error_;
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

std::optional<TResourceScript> ParseResourceScript(const std::string& text, std::string& error) {
    std::vector<TToken> tokens = Tokenize(text, error);
    if (tokens.empty()) return std::nullopt;
    return TParser(std::move(tokens), error).Parse();
}
