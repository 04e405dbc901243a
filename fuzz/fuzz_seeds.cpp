// Writes the seed corpora: the cases hostile input is most likely to get wrong.
//
//   fuzz_seeds <folder>     makes <folder>/utf8 and <folder>/line_writer

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "LineInput.h"

namespace {

using PenholdFuzz::InputWriter;

// 2026-03-03 01:05:02.045 UTC and 1601-01-01 00:00:00.000, as file times.
constexpr uint64_t kMarch2026 = 134194251020450000ull;
constexpr uint64_t kYear1601 = 0;
// 16:00 UTC on 31 December 2026: the local date rolls over into 2027.
constexpr uint64_t kNewYear2027 = 134118432000000000ull + 364ull * 864000000000ull;

// Truncates any earlier seed of the same name. The result is false when opening or writing fails,
// and main folds each result into ok.
bool Save(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

// Lays the units out as bare little-endian 16-bit pairs with no header, which is the form the
// UTF-8 fuzzer reads: two bytes per unit.
std::string AsBytes(const std::u16string& units) {
    InputWriter writer;
    writer.Units(units);
    return writer.Bytes();
}

std::u16string Repeat(char16_t unit, size_t count) { return std::u16string(count, unit); }

// Every kind of unit in turn: ASCII, two- and three-byte ones, pairs and lone halves.
std::u16string Mixed(size_t count) {
    // Twelve units, taken in turn by index. For example, a count of 512 ends partway through a
    // round (512 = 42 × 12 + 8), and any count of twelve or more holds every kind.
    static const char16_t kUnits[] = {u'a',   u'%',   0x00E9, 0x07FF, 0x0800, 0x20AC,
                                      0xD83D, 0xDE00, 0xDC00, 0xFFFF, u'\r',  u'\n'};
    std::u16string text;
    for (size_t i = 0; i < count; ++i) {
        text.push_back(kUnits[i % (sizeof(kUnits) / sizeof(kUnits[0]))]);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const std::string utf8 = root + "/utf8";
    const std::string lines = root + "/line_writer";
    const std::string decode = root + "/utf8_decode";
    // mkdir's result is not checked, so an existing folder is reused. A folder that cannot be made
    // shows up later as a failed Save.
    mkdir(root.c_str(), 0755);
    mkdir(utf8.c_str(), 0755);
    mkdir(decode.c_str(), 0755);
    mkdir(lines.c_str(), 0755);

    // Built once as 1 << 20 = 1048576 units and used both as a UTF-8 seed and as a line-writer
    // message. Its byte form is 2 MiB, and the count still fits the u24 length field.
    const std::u16string mebi = Mixed(1 << 20);
    bool ok = true;
    ok &= Save(utf8, "empty", "");
    ok &= Save(utf8, "percent", AsBytes(u"%s%n%%"));
    ok &= Save(utf8, "crlf", AsBytes(u"a\r\nb\r\n"));
    ok &= Save(utf8, "lone-high", AsBytes(std::u16string(1, char16_t(0xD83D))));
    ok &= Save(utf8, "lone-low", AsBytes(std::u16string(1, char16_t(0xDC00))));
    ok &= Save(utf8, "reversed-pair", AsBytes(u"\xDE00\xD83D"));
    ok &= Save(utf8, "pair", AsBytes(u"\xD83D\xDE00"));
    // The explicit length 5 keeps the NUL inside; built from the literal alone, the string would
    // stop at it.
    ok &= Save(utf8, "nul-inside", AsBytes(std::u16string(u"ab\0cd", 5)));
    ok &= Save(utf8, "boundaries", AsBytes(u"\x007F\x0080\x07FF\x0800\xFFFF"));
    ok &= Save(utf8, "512-units", AsBytes(Mixed(512)));
    ok &= Save(utf8, "1-mebi-units", AsBytes(mebi));

    // UTF-8 bytes: each length at its edges, and the ways a sequence goes wrong.
    ok &= Save(decode, "empty", "");
    ok &= Save(decode, "edges",
               "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80"
               "\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
    ok &= Save(decode, "overlong", "\xC0\xAF\xC1\xBF\xE0\x9F\xBF\xF0\x8F\xBF\xBF");
    ok &= Save(decode, "surrogates", "\xED\xA0\x80\xED\xBF\xBF\xED\xA0\x80\xED\xB0\x80");
    ok &= Save(decode, "beyond", "\xF4\x90\x80\x80\xF5\x80\xF8\x88\x80\x80\x80\xFF\xFE");
    ok &= Save(decode, "cut-short", "\xE2\x82x\xF0\x9F\x98\xC3");
    ok &= Save(decode, "stray-continuations",
               "\x80\xBF"
               "a\x80\x80\x80\x80");
    ok &= Save(decode, "nul", std::string("a\0\xC3\0\xA9", 5));
    ok &= Save(decode, "ends-in-a-lead", "abc\xF0");

    // Writes a plain-write call, so only the null and threshold calls below spell out their op.
    const auto call = [](InputWriter& writer, int32_t level, const std::u16string& message) {
        writer.Call(PenholdFuzz::kWrite, level, message);
    };
    {
        InputWriter w;
        // The fuzzer reads 0x80000000 as INT32_MIN, the lowest threshold, so every call in the
        // seeds that use it is accepted.
        w.Header(kMarch2026, 0x80000000u, u"");
        call(w, 20000, u"");
        ok &= Save(lines, "empty-type-and-message", w.Bytes());
    }
    {
        InputWriter w;
        w.Header(kMarch2026, 0x80000000u, u"100%");
        call(w, 30000, u"%s%n%d%%");
        ok &= Save(lines, "percent", w.Bytes());
    }
    {
        InputWriter w;
        w.Header(kMarch2026, 0x80000000u, u"a\r\nb");
        call(w, 40000, u"line one\r\nline two\r\n");
        // The fuzzer passes nullptr for this op and expects nothing after the " - " on that line.
        w.Call(PenholdFuzz::kWriteNull, 50000, u"");
        ok &= Save(lines, "crlf-and-null", w.Bytes());
    }
    {
        InputWriter w;
        w.Header(kMarch2026, 0x80000000u, std::u16string(1, char16_t(0xDC00)));
        call(w, 5000, u"\xD83D");
        call(w, 10000, u"\xDE00\xD83D");
        ok &= Save(lines, "lone-surrogates", w.Bytes());
    }
    // One unit either side of 512. Both are under kMaxTypeUnits (1024), so the fuzzer reads each
    // name whole.
    for (const size_t units : {511, 512}) {
        InputWriter w;
        w.Header(kMarch2026, 0x80000000u, Repeat(u'n', units));
        call(w, 20000, u"named");
        ok &= Save(lines, std::to_string(units) + "-unit-name", w.Bytes());
    }
    {
        InputWriter w;
        w.Header(kMarch2026, 0x80000000u, u"Big");
        call(w, 20000, mebi);
        ok &= Save(lines, "1-mebi-message", w.Bytes());
    }
    {
        // Thresholds at the edges: equal passes, one below drops, 0xFFFFFFFF is -1.
        InputWriter w;
        // Traced through the fuzzer: "equal" (20000) is written and "below" (19999) dropped. After
        // the threshold becomes -1, "minus one" passes and "minus two" drops. After INT32_MIN,
        // both remaining calls pass, and 25000 gets no tag.
        w.Header(kNewYear2027, 20000, u"Levels");
        call(w, 20000, u"equal");
        call(w, 19999, u"below");
        // A threshold call still carries a message length; the empty text keeps it at zero units,
        // which the fuzzer reads and ignores.
        w.Call(PenholdFuzz::kSetThreshold, -1, u"");
        call(w, -1, u"minus one");
        call(w, -2, u"minus two");
        w.Call(PenholdFuzz::kSetThreshold, INT32_MIN, u"");
        call(w, INT32_MIN, u"lowest");
        call(w, 25000, u"untagged");
        ok &= Save(lines, "thresholds", w.Bytes());
    }
    {
        InputWriter w;
        w.Header(kYear1601, 0x80000000u, u"Epoch");
        call(w, 20000, u"first day");
        ok &= Save(lines, "epoch", w.Bytes());
    }
    // One failed Save is enough to make ok false, but every other seed has still been written by
    // this point.
    if (!ok) {
        std::fprintf(stderr, "could not write the seeds under %s\n", root.c_str());
        return 1;
    }
    return 0;
}
