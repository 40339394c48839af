// Scratchblocks text encodings: the bytes of a text file or a pasted text
// turned into the UTF-8 the parser reads, whatever encoding they carry. A
// UTF-8 mark is skipped; UTF-16 and UTF-32 are decoded by their marks; a NUL
// byte is dropped and an ill-formed sequence becomes U+FFFD, each named with
// its line; a text that is mostly not UTF-8 is read as Latin-1 (Windows-1252)
// whole, with one warning that says so.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zt_scratchblocks_internal.h"
#include "zt_utf8.h"

namespace {

constexpr uint32_t REPLACEMENT = 0xFFFD;

enum class encoding { utf8, utf16le, utf16be, utf32le, utf32be };

struct mark {
    std::string_view bytes;
    encoding kind;
    const char* name;
};

// Longest first: the UTF-32 LE mark begins with the UTF-16 LE one.
constexpr mark MARKS[] = {
    {std::string_view("\xFF\xFE\x00\x00", 4), encoding::utf32le, "UTF-32 LE"},
    {std::string_view("\x00\x00\xFE\xFF", 4), encoding::utf32be, "UTF-32 BE"},
    {std::string_view("\xEF\xBB\xBF", 3), encoding::utf8, "UTF-8"},
    {std::string_view("\xFF\xFE", 2), encoding::utf16le, "UTF-16 LE"},
    {std::string_view("\xFE\xFF", 2), encoding::utf16be, "UTF-16 BE"},
};

// Windows-1252 for the bytes 0x80..0x9F, which Latin-1 leaves to control
// characters; the five it does not define keep their Latin-1 meaning.
constexpr uint16_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// What one line held that its text does not keep, named when the line ends.
class line_faults {
public:
    explicit line_faults(std::vector<zt_scratchblocks_problem>* problems) : problems_(problems) {}

    void nul() { nuls_++; }
    // `what` names the unit and says what it became, "%s" standing for its value.
    void bad(uint32_t unit, const char* what) {
        if (bad_count_++ == 0) {
            first_bad_ = unit;
            what_ = what;
        }
    }
    // Closes the line `line` (1-based).
    void end_line(int line) {
        if (nuls_ > 0) {
            std::string text = nuls_ == 1 ? "byte nulo ignorado" : std::to_string(nuls_) + " bytes nulos ignorados";
            problems_->push_back({line, text});
        }
        if (bad_count_ > 0) {
            char value[16];
            zt_utf8_format(value, sizeof value, "0x%0*X", first_bad_ > 0xFFFF ? 8 : first_bad_ > 0xFF ? 4 : 2,
                           first_bad_);
            std::string message = what_;
            message.replace(message.find("%s"), 2, value);
            if (bad_count_ > 1) message += " (e mais " + std::to_string(bad_count_ - 1) + " na linha)";
            problems_->push_back({line, message});
        }
        nuls_ = 0;
        bad_count_ = 0;
    }

private:
    std::vector<zt_scratchblocks_problem>* problems_;
    int nuls_ = 0;
    int bad_count_ = 0;
    uint32_t first_bad_ = 0;
    const char* what_ = "";
};

// Appends a code point read from UTF-16 or UTF-32, naming what the text cannot hold.
void put_code_point(std::string* out, uint32_t cp, line_faults& faults, int* line, const char* what, uint32_t unit) {
    if (cp == 0) {
        faults.nul();
        return;
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        faults.bad(unit, what);
        cp = REPLACEMENT;
    }
    char bytes[4];
    out->append(bytes, static_cast<size_t>(zt_utf8_put(bytes, cp) - bytes));
    if (cp == '\n') faults.end_line((*line)++);
}

void decode_wide(std::string_view bytes, encoding kind, std::string* out, std::vector<zt_scratchblocks_problem>* problems) {
    line_faults faults(problems);
    int line = 1;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    const bool wide32 = kind == encoding::utf32le || kind == encoding::utf32be;
    const bool little = kind == encoding::utf16le || kind == encoding::utf32le;
    const size_t unit_size = wide32 ? 4 : 2;
    auto unit_at = [&](size_t at) -> uint32_t {
        uint32_t value = 0;
        for (size_t k = 0; k < unit_size; k++) {
            uint32_t byte = p[at + (little ? unit_size - 1 - k : k)];
            value = value << 8 | byte;
        }
        return value;
    };
    out->reserve(n / unit_size + n / (unit_size * 4));
    size_t at = 0;
    for (; at + unit_size <= n; at += unit_size) {
        uint32_t unit = unit_at(at);
        if (wide32) {
            put_code_point(out, unit, faults, &line, "valor UTF-32 inválido (%s) trocado por U+FFFD", unit);
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 2 * unit_size <= n) {
            uint32_t low = unit_at(at + unit_size);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                at += unit_size;
                put_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), faults, &line, "%s", unit);
                continue;
            }
        }
        put_code_point(out, unit, faults, &line, "unidade UTF-16 sem par (%s) trocada por U+FFFD", unit);
    }
    faults.end_line(line);
    if (at < n) {
        problems->push_back({line, "o texto acaba no meio de um caractere (" + std::to_string(n - at) +
                                       " byte(s) a mais, ignorados)"});
    }
}

// Counts the well-formed sequences of two or more bytes, the ill-formed ones
// and the NUL bytes of UTF-8 text.
struct utf8_census {
    size_t wide = 0;
    size_t bad = 0;
    size_t nuls = 0;
    bool cut = false;  // the text ends inside a character (a file cut short)
};

utf8_census count_utf8(std::string_view bytes) {
    utf8_census census;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    while (p < end) {
        if (*p < 0x80) {
            census.nuls += *p == 0 ? 1 : 0;
            p++;
            continue;
        }
        size_t skip = 1;
        size_t length = zt_utf8_char_length(p, end, &skip);
        if (length == 0) {
            // A character cut by the end of the text says nothing of the encoding.
            if (p + skip == end && zt_utf8_lead_length(*p) > skip) {
                census.cut = true;
            } else {
                census.bad++;
            }
            p += skip;
        } else {
            census.wide++;
            p += length;
        }
    }
    return census;
}

void decode_utf8(std::string_view bytes, std::string* out, std::vector<zt_scratchblocks_problem>* problems) {
    line_faults faults(problems);
    int line = 1;
    out->reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            if (c == 0) {
                faults.nul();
            } else {
                out->push_back(static_cast<char>(c));
                if (c == '\n') faults.end_line(line++);
            }
            p++;
            continue;
        }
        size_t skip = 1;
        size_t length = zt_utf8_char_length(p, end, &skip);
        if (length == 0) {
            faults.bad(c, "byte inválido em UTF-8 (%s) trocado por U+FFFD");
            out->append("\xEF\xBF\xBD");
            p += skip;
        } else {
            out->append(reinterpret_cast<const char*>(p), length);
            p += length;
        }
    }
    faults.end_line(line);
}

void decode_latin1(std::string_view bytes, std::string* out, std::vector<zt_scratchblocks_problem>* problems) {
    line_faults faults(problems);
    int line = 1;
    out->reserve(bytes.size() + bytes.size() / 8);
    for (char byte : bytes) {
        auto c = static_cast<unsigned char>(byte);
        if (c == 0) {
            faults.nul();
            continue;
        }
        uint32_t cp = c >= 0x80 && c < 0xA0 ? CP1252_HIGH[c - 0x80] : c;
        char utf8[4];
        out->append(utf8, static_cast<size_t>(zt_utf8_put(utf8, cp) - utf8));
        if (c == '\n') faults.end_line(line++);
    }
    faults.end_line(line);
}

}  // namespace

bool zt_scratchblocks_decode(std::string_view bytes, std::string* out, std::vector<zt_scratchblocks_problem>* problems) {
    out->clear();
    for (const mark& m : MARKS) {
        if (!bytes.starts_with(m.bytes)) continue;
        std::string_view body = bytes.substr(m.bytes.size());
        if (m.kind == encoding::utf8) {
            utf8_census census = count_utf8(body);
            if (census.bad == 0 && census.nuls == 0 && !census.cut) {
                out->assign(body);
            } else {
                decode_utf8(body, out, problems);
            }
        } else {
            decode_wide(body, m.kind, out, problems);
        }
        return true;
    }
    utf8_census census = count_utf8(bytes);
    if (census.bad == 0 && census.nuls == 0 && !census.cut) return false;
    if (census.bad > census.wide) {
        // Mostly not UTF-8: every byte is a character of its own, none is lost.
        problems->push_back({0, "o texto não está em UTF-8: lido como Latin-1 (Windows-1252)"});
        decode_latin1(bytes, out, problems);
    } else {
        decode_utf8(bytes, out, problems);
    }
    return true;
}
