// Allocation workloads for the leak-checking memory manager, built three
// times (the run time's allocators alone, the manager switched off, the
// manager checking):
//   alloc-bench-<variant>.exe          blocks of many sizes kept in a window
//                                      of live blocks and replaced at random,
//                                      strings and growing vectors (all new)
//   alloc-bench-<variant>.exe mixed    about as many C heap blocks as new
//                                      ones: an in-memory SQLite database
//                                      filled, queried and dropped, zlib
//                                      compressing and inflating, beside C++
//                                      containers of strings
// Prints the workload's best time in milliseconds of several runs in the one
// process, so that a run the scheduler cut into on a loaded machine does not
// count.
#include <sqlite3.h>
#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kOperations = 1000000;
constexpr size_t kWindow = 4096;

uint32_t Next(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

size_t Workload() {
    uint32_t random = 2463534242u;
    std::vector<char*> live(kWindow, nullptr);
    size_t touched = 0;
    for (int i = 0; i < kOperations; ++i) {
        const uint32_t r = Next(random);
        char*& slot = live[r % kWindow];
        delete[] slot;
        // Mostly small blocks, now and then a large one.
        const size_t size = (r >> 12) % 16 == 0 ? 1024 + (r >> 16) % 8192 : 8 + (r >> 16) % 120;
        slot = new char[size];
        slot[0] = static_cast<char>(i);
        touched += slot[0];
        if (i % 64 == 0) {
            std::vector<std::string> words;
            for (int w = 0; w < 16; ++w) words.emplace_back(24 + w, 'a');
            touched += words.size();
        }
    }
    for (char* block : live) delete[] block;
    return touched;
}

constexpr int kMixedRounds = 60;
constexpr int kRows = 400;
// As many new blocks as the database and compression rounds make C heap
// blocks (counted once with counting allocators: about 2800 each).
constexpr int kContainerRows = 1120;

// SQLite's own allocations: a database in memory, filled row by row,
// queried and closed.
size_t DatabaseRound(uint32_t& random) {
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 0;
    sqlite3_exec(db, "CREATE TABLE words(id INTEGER PRIMARY KEY, word TEXT, weight REAL)", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO words(word, weight) VALUES(?, ?)", -1, &insert, nullptr);
    char word[64];
    for (int row = 0; row < kRows; ++row) {
        const uint32_t r = Next(random);
        const int length = std::snprintf(word, sizeof word, "word-%08x-%u", static_cast<unsigned>(r),
                                         static_cast<unsigned>(r % 977));
        sqlite3_bind_text(insert, 1, word, length, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 2, (r % 1000) / 7.0);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    size_t found = 0;
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT word, weight FROM words WHERE word LIKE '%7%' ORDER BY weight", -1, &query,
                       nullptr);
    while (sqlite3_step(query) == SQLITE_ROW) found += static_cast<size_t>(sqlite3_column_bytes(query, 0));
    sqlite3_finalize(query);
    sqlite3_close(db);
    return found;
}

// zlib's: a buffer compressed and inflated again, with the streams' state
// and windows allocated and freed each time.
size_t CompressionRound(uint32_t& random) {
    std::vector<Bytef> plain(32768);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<Bytef>("leak checker "[i % 13] + (Next(random) & 3));
    uLongf packedSize = compressBound(static_cast<uLong>(plain.size()));
    std::vector<Bytef> packed(packedSize);
    compress2(packed.data(), &packedSize, plain.data(), static_cast<uLong>(plain.size()), 6);
    std::vector<Bytef> unpacked(plain.size());
    uLongf unpackedSize = static_cast<uLongf>(unpacked.size());
    uncompress(unpacked.data(), &unpackedSize, packed.data(), packedSize);
    return packedSize + unpackedSize;
}

// The C++ side: about as many blocks as the two above make together.
size_t ContainerRound(uint32_t& random) {
    std::map<uint32_t, std::string> index;
    std::vector<std::string> words;
    for (int row = 0; row < kContainerRows; ++row) {
        const uint32_t r = Next(random);
        index.emplace(r, std::string(24 + r % 40, 'x'));
        if (row % 2 == 0) words.push_back(std::to_string(r) + " and a tail long enough for the heap");
    }
    return index.size() + words.size();
}

size_t MixedWorkload() {
    uint32_t random = 88172645u;
    size_t touched = 0;
    for (int round = 0; round < kMixedRounds; ++round) {
        touched += DatabaseRound(random);
        touched += CompressionRound(random);
        touched += ContainerRound(random);
    }
    return touched;
}

constexpr int kRuns = 5;

}  // namespace

int main(int argc, char** argv) {
    const bool mixed = argc > 1 && std::strcmp(argv[1], "mixed") == 0;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    double best = 0;
    size_t touched = 0;
    for (int run = 0; run < kRuns; ++run) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        touched += mixed ? MixedWorkload() : Workload();
        QueryPerformanceCounter(&end);
        const double ms = 1000.0 * (end.QuadPart - start.QuadPart) / frequency.QuadPart;
        if (run == 0 || ms < best) best = ms;
    }
    std::printf("%.1f %u\n", best, static_cast<unsigned>(touched % 10));
    return 0;
}
