// Measures what hostile input costs the crash reporter under Wine:
//   html_cost_ratio_blanks    the form scanner looking for an input on an
//                             800 KB page whose one tag holds a run of blanks,
//                             over the same look on an ordinary page of that
//                             size (a tracker's list of entries)
//   html_cost_ratio_entities  the same with a tag that holds 800 KB of
//                             character references without their ";"
//   inflate_bomb_reject_ms    reading a module's RVDATA whose options block
//                             declares 2 GB (a few megabytes of zlib stream)
// Goals: 3, 3 and 100 ms. Each figure is the best of its rounds; the pages are
// scanned side by side in one run.
//
// usage: hostile-bench [--html-only] [--rounds N]
#include "crashreport/callstack/ERVData.h"
#include "crashreport/send/EHTMLScanner.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t kPageSize = 800 * 1024;
constexpr uint64_t kBombSize = 2ull << 30;
// Every page ends in the input the scanner is asked for.
constexpr char kTarget[] = "page_number";

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

template <typename Work>
double BestMilliseconds(int rounds, Work work) {
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        work();
        QueryPerformanceCounter(&end);
        best = std::min(best, Milliseconds(start, end));
    }
    return best;
}

// Rows of a tracker's list of entries, each with a check box, a link and a
// summary, as long as `size`; the target input closes the form.
std::string OrdinaryPage() {
    std::string page =
        "<html><head><title>View Issues</title></head><body>\n"
        "<form name=\"bug_action\" method=\"post\" action=\"bug_actiongroup_page.php\">\n<table class=\"width100\">\n";
    const std::string end = "</table><input type=\"hidden\" name=\"page_number\" value=\"7\" /></form></body></html>";
    for (int id = 1; page.size() + end.size() < kPageSize; ++id) {
        char row[512];
        snprintf(row, sizeof(row),
                 "<tr bgcolor=\"#d2f5b0\" valign=\"top\"><td><input type=\"checkbox\" name=\"bug_arr[]\" "
                 "value=\"%d\" /></td><td><a href=\"view.php?id=%d\">%07d</a></td><td class=\"center\">crash</td>"
                 "<td class=\"left\">[v1.0 - %d]: EAccessViolation in setup.exe &amp; ziplib (%04X)</td></tr>\n",
                 id, id, id, id % 40 + 1, id * 7919 % 65536);
        page += row;
    }
    page += end;
    page.resize(std::max(page.size(), kPageSize), ' ');
    return page;
}

// One input tag whose text between its name and its value is `filler`,
// repeated to the page's size.
std::string OneTagPage(const std::string& head, const std::string& filler, const std::string& tail) {
    std::string page = head;
    while (page.size() + filler.size() + tail.size() <= kPageSize) page += filler;
    page.append(kPageSize - page.size() - tail.size(), ' ');
    return page + tail;
}

double ScanMilliseconds(const std::string& page, int rounds) {
    std::string value;
    return BestMilliseconds(rounds, [&] {
        if (!crashreport::GetHTMLInputValue(page, kTarget, value)) std::printf("the input was not found\n");
    });
}

// A zlib stream of `count` zero bytes, made without holding them.
std::string CompressedZeros(uint64_t count) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 15, 8, Z_RLE);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    std::string buffer(1 << 16, '\0');
    for (int result = Z_OK; result != Z_STREAM_END;) {
        const uInt piece = static_cast<uInt>(std::min<uint64_t>(count, zeros.size()));
        count -= piece;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = piece;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = static_cast<uInt>(buffer.size());
            result = deflate(&stream, count == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, 0, buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

void PutU32(std::string& out, uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }

// A resource of the current form, with no symbols, whose options block is
// the 2 GB bomb.
std::string BombResource() {
    std::string resource;
    PutU32(resource, crashreport::kRVDataMagic);
    const uint16_t version = 6012;
    resource.append(reinterpret_cast<const char*>(&version), 2);
    resource.append(8, '\0');  // build time
    resource.append(2, '\0');  // flag bytes
    PutU32(resource, 0);       // no symbol directory
    const std::string options = CompressedZeros(kBombSize);
    PutU32(resource, static_cast<uint32_t>(options.size()));
    resource += options;
    resource += "CHCK";
    return resource;
}

}  // namespace

int main(int argc, char** argv) {
    bool htmlOnly = false;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--html-only") == 0) htmlOnly = true;
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    }

    const std::string ordinary = OrdinaryPage();
    const std::string blanks = OneTagPage("<input name=\"page_number\"", " ", " value=\"7\">");
    const std::string entities =
        OneTagPage("<input name=\"page_number\" value=\"", "&amp&lt&#233 ", ";\">");
    // The ordinary page takes milliseconds: more rounds steady its figure.
    const double ordinaryMs = ScanMilliseconds(ordinary, rounds * 4);
    const double blanksMs = ScanMilliseconds(blanks, rounds);
    const double entitiesMs = ScanMilliseconds(entities, rounds);
    std::printf("html_ordinary_page_ms: %.2f\n", ordinaryMs);
    std::printf("html_cost_ratio_blanks: %.2f\n", blanksMs / ordinaryMs);
    std::printf("html_cost_ratio_entities: %.2f\n", entitiesMs / ordinaryMs);
    if (htmlOnly) return 0;

    const std::string bomb = BombResource();
    const double rejectMs = BestMilliseconds(rounds, [&] {
        if (crashreport::ReadRVDataResource(std::as_bytes(std::span(bomb)), false)) {
            std::printf("the bomb was read as data\n");
        }
    });
    std::printf("inflate_bomb_compressed_bytes: %zu\n", bomb.size());
    std::printf("inflate_bomb_reject_ms: %.2f\n", rejectMs);
    return 0;
}
