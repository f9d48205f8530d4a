#include "CurvePresets.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

bool Refuse(std::string& why, std::string text) {
    why = std::move(text);
    return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':'; }
bool IsNameChar(char c) { return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.'; }

// "<name>" or "</name>", built so that GCC 12 raises no false -Wrestrict warning.
std::string Shown(const std::string& name, bool closing = false) {
    std::string shown = closing ? "</" : "<";
    shown += name;
    shown += '>';
    return shown;
}

struct TXmlTag {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    bool closing = false;      // </name>
    bool selfClosing = false;  // <name/>
    int line = 0;
};

std::string Utf8Of(unsigned long code) {
    std::string text;
    if (code < 0x80) {
        text += char(code);
    } else if (code < 0x800) {
        text += char(0xC0 | (code >> 6));
        text += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += char(0xE0 | (code >> 12));
        text += char(0x80 | ((code >> 6) & 0x3F));
        text += char(0x80 | (code & 0x3F));
    } else {
        text += char(0xF0 | (code >> 18));
        text += char(0x80 | ((code >> 12) & 0x3F));
        text += char(0x80 | ((code >> 6) & 0x3F));
        text += char(0x80 | (code & 0x3F));
    }
    return text;
}

// "amp" -> "&", "#233" and "#xE9" -> "é"; false for anything else.
bool DecodeEntity(const std::string& entity, std::string& text) {
    static const std::pair<const char*, const char*> kNamed[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
    for (auto [name, value] : kNamed)
        if (entity == name) {
            text += value;
            return true;
        }
    if (entity.size() < 2 || entity[0] != '#') return false;
    bool hex = entity[1] == 'x';
    const char* first = entity.data() + (hex ? 2 : 1);
    const char* last = entity.data() + entity.size();
    unsigned long code = 0;
    auto [stop, error] = std::from_chars(first, last, code, hex ? 16 : 10);
    if (first == last || error != std::errc() || stop != last || code == 0 || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
        return false;
    text += Utf8Of(code);
    return true;
}

// The tags of an XML text, one at a time; declarations, comments and blanks
// between tags are passed over, other text is refused.
class TXmlReader {
public:
    explicit TXmlReader(const std::string& text) : text_(text) {}

    int Line() const { return line_; }

    // False at the end (why empty) or on what it does not understand.
    bool Next(TXmlTag& tag, std::string& why) {
        while (true) {
            SkipBlanks();
            if (at_ >= text_.size()) return false;
            if (text_[at_] != '<') return Fail(why, "text outside a tag is not read here");
            if (Skipped("<?", "?>", why) || Skipped("<!--", "-->", why)) continue;
            if (!why.empty()) return false;
            if (text_.compare(at_, 2, "<!") == 0) return Fail(why, "a document type is not read here");
            return ReadTag(tag, why);
        }
    }

private:
    bool Fail(std::string& why, std::string text) {
        why = std::move(text);
        return false;
    }

    void Step(std::size_t count) {
        for (std::size_t i = 0; i < count && at_ < text_.size(); ++i)
            if (text_[at_++] == '\n') ++line_;
    }

    void SkipBlanks() {
        while (at_ < text_.size() && IsBlank(text_[at_])) Step(1);
    }

    // Passes over open...close; true when it did, why set when close is missing.
    bool Skipped(const char* open, const char* close, std::string& why) {
        if (text_.compare(at_, std::char_traits<char>::length(open), open) != 0) return false;
        std::size_t end = text_.find(close, at_);
        if (end == std::string::npos) {
            why = std::string("'") + open + "' is not closed by '" + close + "'";
            return false;
        }
        Step(end + std::char_traits<char>::length(close) - at_);
        return true;
    }

    std::string Name() {
        std::size_t first = at_;
        if (at_ < text_.size() && IsNameStart(text_[at_]))
            while (at_ < text_.size() && IsNameChar(text_[at_])) ++at_;
        return text_.substr(first, at_ - first);
    }

    bool ReadValue(std::string& value, std::string& why) {
        char quote = at_ < text_.size() ? text_[at_] : '\0';
        if (quote != '"' && quote != '\'') return Fail(why, "an attribute's value must stand in quotes");
        Step(1);
        while (at_ < text_.size() && text_[at_] != quote) {
            char c = text_[at_];
            if (c == '<') return Fail(why, "'<' in an attribute's value");
            if (c != '&') {
                value += c;
                Step(1);
                continue;
            }
            std::size_t end = at_ + 1;
            while (end < text_.size() && (IsNameChar(text_[end]) || text_[end] == '#')) ++end;
            std::string entity = text_.substr(at_ + 1, end - at_ - 1);
            if (end >= text_.size() || text_[end] != ';' || !DecodeEntity(entity, value))
                return Fail(why, "'&" + entity + "' does not name a character (an & stands as &amp;)");
            Step(end + 1 - at_);
        }
        if (at_ >= text_.size()) return Fail(why, "an attribute's value is not closed");
        Step(1);
        return true;
    }

    bool ReadTag(TXmlTag& tag, std::string& why) {
        tag = TXmlTag{};
        tag.line = line_;
        Step(1);
        tag.closing = at_ < text_.size() && text_[at_] == '/';
        if (tag.closing) Step(1);
        tag.name = Name();
        if (tag.name.empty()) return Fail(why, "'<' does not begin a tag");
        while (true) {
            std::size_t before = at_;
            SkipBlanks();
            if (at_ >= text_.size()) return Fail(why, Shown(tag.name) + " is not closed by '>'");
            if (text_.compare(at_, 2, "/>") == 0 && !tag.closing) {
                tag.selfClosing = true;
                Step(2);
                return true;
            }
            if (text_[at_] == '>') {
                Step(1);
                return true;
            }
            std::string name = at_ > before && !tag.closing ? Name() : "";
            if (name.empty()) return Fail(why, Shown(tag.name, tag.closing) + " is not understood");
            SkipBlanks();
            if (at_ >= text_.size() || text_[at_] != '=') return Fail(why, "attribute " + name + " has no value");
            Step(1);
            SkipBlanks();
            std::string value;
            if (!ReadValue(value, why)) return false;
            tag.attributes.emplace_back(name, value);
        }
    }

    const std::string& text_;
    std::size_t at_ = 0;
    int line_ = 1;
};

struct TPointAt {
    TCurvePoint point;
    int line;
};

struct TNamedCurve {
    std::string name;
    int line = 0;
    std::vector<TPointAt> points;
};

bool ParseNumber(std::string text, double& value) {
    if (!text.empty() && text[0] == '+') text.erase(0, 1);
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end && std::isfinite(value);
}

bool ReadPoint(const TXmlTag& tag, TPointAt& point, std::string& why) {
    bool hasFrequency = false, hasGain = false;
    for (const auto& [name, value] : tag.attributes) {
        if (name == "f") {
            hasFrequency = true;
            if (!ParseNumber(value, point.point.frequency) || !(point.point.frequency > 0))
                return Refuse(why, "f=\"" + value + "\" is not a frequency in Hz");
        } else if (name == "d") {
            hasGain = true;
            if (!ParseNumber(value, point.point.gain)) return Refuse(why, "d=\"" + value + "\" is not a gain in dB");
        } else {
            return Refuse(why, "<point> has no attribute " + name + " (only f and d)");
        }
    }
    if (!hasFrequency || !hasGain) return Refuse(why, std::string("<point> has no ") + (hasFrequency ? "d" : "f"));
    point.line = tag.line;
    return true;
}

// Where a tag may stand: the root, its curves, their points.
class TCurveFileReader {
public:
    bool Read(const TXmlTag& tag, std::string& why) {
        if (done_) return Refuse(why, Shown(tag.name) + " after the end of <equalizationeffect>");
        if (tag.closing) return Close(tag, why);
        if (depth_ == 0 && tag.name == "equalizationeffect") return Open(tag, why);
        if (depth_ == 1 && tag.name == "curve") return OpenCurve(tag, why);
        if (depth_ == 2 && tag.name == "point") return OpenPoint(tag, why);
        if (depth_ == 0) return Refuse(why, Shown(tag.name) + " is not an Audacity curve file's <equalizationeffect>");
        return Refuse(why, Shown(tag.name) + " is not read inside " + Shown(Innermost()));
    }

    // Why the text ended too soon, "" when it did not.
    std::string Unfinished() const {
        if (done_) return "";
        if (depth_ == 0) return "no <equalizationeffect> element";
        return "the file ends inside " + Shown(Innermost());
    }

    std::vector<TNamedCurve> curves;

private:
    std::string Innermost() const {
        static const char* const kNames[] = {"", "equalizationeffect", "curve", "point"};
        return kNames[depth_];
    }

    bool Open(const TXmlTag& tag, std::string&) {
        // Its attributes (a version) say nothing a band needs.
        depth_ = tag.selfClosing ? 0 : 1;
        done_ = tag.selfClosing;
        return true;
    }

    bool OpenCurve(const TXmlTag& tag, std::string& why) {
        TNamedCurve curve;
        curve.line = tag.line;
        for (const auto& [name, value] : tag.attributes) {
            if (name != "name") return Refuse(why, "<curve> has no attribute " + name + " (only name)");
            curve.name = value;
        }
        curves.push_back(std::move(curve));
        if (!tag.selfClosing) depth_ = 2;
        return true;
    }

    bool OpenPoint(const TXmlTag& tag, std::string& why) {
        TPointAt point{};
        if (!ReadPoint(tag, point, why)) return false;
        curves.back().points.push_back(point);
        if (!tag.selfClosing) depth_ = 3;
        return true;
    }

    bool Close(const TXmlTag& tag, std::string& why) {
        if (depth_ == 0 || tag.name != Innermost())
            return Refuse(why, Shown(tag.name, true) + " closes no open " + Shown(tag.name));
        --depth_;
        done_ = depth_ == 0;
        return true;
    }

    int depth_ = 0;  // 1 in the root, 2 in a curve, 3 in a point
    bool done_ = false;
};

std::string QuotedNames(const std::vector<TNamedCurve>& curves) {
    std::string names;
    for (const auto& curve : curves) names += (names.empty() ? "'" : ", '") + curve.name + "'";
    return names;
}

std::string Hertz(double frequency) {
    char text[32];
    std::snprintf(text, sizeof text, "%g Hz", frequency);
    return text;
}

const TNamedCurve* ChosenCurve(const std::vector<TNamedCurve>& curves, const std::string& curveName,
                               std::string& why) {
    if (curves.empty()) why = "the file holds no <curve>";
    else if (curveName.empty() && curves.size() > 1)
        why = "the file holds " + std::to_string(curves.size()) + " curves (" + QuotedNames(curves) +
              "): pick one with --preset-curve NAME";
    if (!why.empty()) return nullptr;
    if (curveName.empty()) return &curves.front();
    auto named = std::ranges::find(curves, curveName, &TNamedCurve::name);
    if (named != curves.end()) return &*named;
    why = "no curve is named '" + curveName + "' (the file holds " + QuotedNames(curves) + ")";
    return nullptr;
}

// The points by rising frequency, as Audacity orders them; two at one
// frequency would leave a centre between two gains.
bool SortedCurve(const TNamedCurve& named, const std::string& source, std::vector<TCurvePoint>& curve,
                 std::string& reason) {
    if (named.points.empty()) {
        reason = source + ":" + std::to_string(named.line) + ": curve '" + named.name + "' has no <point>";
        return false;
    }
    std::vector<TPointAt> points = named.points;
    std::ranges::stable_sort(points, {}, [](const TPointAt& p) { return p.point.frequency; });
    for (std::size_t i = 1; i < points.size(); ++i)
        if (points[i].point.frequency == points[i - 1].point.frequency) {
            auto [first, second] = std::minmax(points[i - 1].line, points[i].line);
            reason = source + ":" + std::to_string(second) + ": a second point at " +
                     Hertz(points[i].point.frequency) + " (the first is on line " + std::to_string(first) + ")";
            return false;
        }
    for (const auto& p : points) curve.push_back(p.point);
    return true;
}

}  // namespace

double CurveGain(const std::vector<TCurvePoint>& curve, double frequency) {
    if (frequency <= curve.front().frequency) return curve.front().gain;
    if (frequency >= curve.back().frequency) return curve.back().gain;
    std::size_t above = 1;
    while (curve[above].frequency < frequency) ++above;
    const TCurvePoint& a = curve[above - 1];
    const TCurvePoint& b = curve[above];
    double t = (std::log10(frequency) - std::log10(a.frequency)) / (std::log10(b.frequency) - std::log10(a.frequency));
    return a.gain + t * (b.gain - a.gain);
}

TBandLevels CurveLevels(const std::vector<TCurvePoint>& curve) {
    TBandLevels levels{};
    for (int band = 0; band < kBandCount; ++band)
        levels[band] = GainToLevel(std::clamp(CurveGain(curve, kBandCentres[band]), -kMaxGain, kMaxGain));
    return levels;
}

bool IsAudacityCurveText(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && text[first] == '<';
}

bool ParseAudacityCurves(const std::string& text, const std::string& source, const std::string& curveName,
                         std::vector<TCurvePoint>& curve, std::string& reason) {
    TXmlReader xml(text);
    TCurveFileReader file;
    std::string why;
    for (TXmlTag tag; xml.Next(tag, why);)
        if (!file.Read(tag, why)) {
            reason = source + ":" + std::to_string(tag.line) + ": " + why;
            return false;
        }
    if (why.empty()) why = file.Unfinished();
    if (!why.empty()) {
        reason = source + ":" + std::to_string(xml.Line()) + ": " + why;
        return false;
    }
    const TNamedCurve* named = ChosenCurve(file.curves, curveName, why);
    if (!named) {
        reason = source + ": " + why;
        return false;
    }
    std::vector<TCurvePoint> sorted;
    if (!SortedCurve(*named, source, sorted, reason)) return false;
    curve = std::move(sorted);
    return true;
}
