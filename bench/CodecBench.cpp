// codec-bench <work folder>
//
// Builds the same 64 MiB table of exam questions twice, plain and encrypted,
// then times cold full-table scans of both, alternating (a fresh connection
// each time, so the page cache starts empty), and the page transform alone.
// Prints codec_scan_ratio (encrypted / plain) and codec_mb_per_s last.
#include "database/PageTransform.h"
#include "database/SQLite3.h"
#include "framework/CodePage.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The same characters key the encrypted database through sqlite3_key and the page-transform timing
// through DeriveDatabaseKey; both pass sizeof minus one, so the terminating zero is never part of
// the key.
constexpr char kPassword[] = "qwmtvbhrd1987_plgnx";
// 64 << 20 is 67,108,864 bytes: Build stops growing a table once its page count times 4096 reaches
// this, and TransformRate pushes this many bytes through the transform.
constexpr int64_t kDatabaseBytes = 64ll << 20;
// Each round scans plain then encrypted, so a slow spell on the machine tends to hit both lists.
constexpr int kScanRounds = 7;

double Seconds() {
    // The static initializer reads the counter frequency once, on the first call; later calls only
    // read the counter.
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / frequency;
}

class Database {
public:
    // Opening throws on failure, but the key's result is not checked; the key is set before any
    // statement runs on the connection.
    Database(const std::string& path, bool encrypted) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
        if (encrypted) sqlite3_key(db_, kPassword, sizeof(kPassword) - 1);
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void Exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
    }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) Fail(sql);
        return statement;
    }
    // Returns the first column of the first row; a statement that yields no row throws through
    // Fail.
    int64_t Integer(const char* sql) {
        sqlite3_stmt* statement = Prepare(sql);
        if (sqlite3_step(statement) != SQLITE_ROW) Fail(sql);
        const int64_t value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }
    // Carries the SQL text and the connection's last SQLite message; marked noreturn so callers
    // can go on as if every call succeeded.
    [[noreturn]] void Fail(const char* sql) { throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db_)); }

private:
    sqlite3* db_ = nullptr;
};

// Deterministic text of Chinese and Latin words, like the product's questions.
class TextMaker {
public:
    std::string Words(int count) {
        static const char* const words[] = {"考试", "题目", "答案", "解析", "选项", "知识点", "the", "exam",
                                            "answer", "chapter", "2024", "A.", "B.", "C.", "D.", "正确"};
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += words[Next() % 16];
            text += ' ';
        }
        return text;
    }
    // A linear congruential step; shifting the state right by 8 drops its low bits, which repeat
    // with short periods under a power-of-two modulus.
    uint32_t Next() { return state_ = state_ * 1103515245u + 12345u, state_ >> 8; }

private:
    // Every TextMaker starts from this seed, so the plain and encrypted builds insert identical
    // rows, which Run checks through the scanned byte totals.
    uint32_t state_ = 2024;
};

void Build(const std::string& path, bool encrypted) {
    DeleteFileW(framework::Utf8ToWide(path).c_str());  // a leftover from an earlier run is rebuilt
    Database db(path, encrypted);
    // BEGIN leaves one transaction open for every insert, committed once at the end of Build.
    db.Exec("CREATE TABLE questions(id INTEGER PRIMARY KEY, subject INTEGER, chapter INTEGER, question TEXT,"
            " options TEXT, answer TEXT, explanation TEXT); BEGIN;");
    sqlite3_stmt* insert = db.Prepare("INSERT INTO questions VALUES (?, ?, ?, ?, ?, ?, ?)");
    TextMaker maker;
    for (int64_t id = 1;; ++id) {
        // The page count is queried only every 4096 rows, so the table can pass 64 MiB by up to
        // 4095 rows; multiplying by 4096 assumes that page size.
        if (id % 4096 == 0 && db.Integer("PRAGMA page_count") * 4096 >= kDatabaseBytes) break;
        const std::string question = maker.Words(20 + maker.Next() % 30);
        const std::string options = maker.Words(16);
        const std::string explanation = maker.Words(30 + maker.Next() % 60);
        sqlite3_bind_int64(insert, 1, id);
        sqlite3_bind_int(insert, 2, static_cast<int>(maker.Next() % 40));
        sqlite3_bind_int(insert, 3, static_cast<int>(maker.Next() % 300));
        sqlite3_bind_text(insert, 4, question.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, options.c_str(), -1, SQLITE_TRANSIENT);
        // Adding k to the literal points k characters into it, and length 1 binds just that
        // letter: k = 2 binds "C".
        sqlite3_bind_text(insert, 6, "ABCD" + maker.Next() % 4, 1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 7, explanation.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE) db.Fail("INSERT");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    db.Exec("COMMIT");
}

// One cold full-table scan: seconds, and the bytes read as a check.
double Scan(const std::string& path, bool encrypted, int64_t& bytes) {
    // The clock starts before opening, so opening and keying the connection count toward the scan
    // time.
    const double start = Seconds();
    Database db(path, encrypted);
    // Summing the three text columns reads every row, and the total shows both databases hold the
    // same text.
    bytes = db.Integer("SELECT sum(length(question) + length(options) + length(explanation)) FROM questions");
    return Seconds() - start;
}

// The fastest of the rounds: the one least disturbed by other work on the machine.
double Fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// MB/s of the page transform over 64 MiB of 4096-byte pages.
template <typename Transform>
double TransformRate(Transform transform) {
    constexpr size_t kPage = 4096;
    // 67,108,864 / 4096 gives 16,384 pages.
    constexpr uint32_t kPages = kDatabaseBytes / kPage;
    std::vector<uint8_t> page(kPage, 0x5a), out(kPage);
    const double start = Seconds();
    // Page numbers run from 1 upward while the same buffers are reused, so the rate is the
    // transform's cost with the data already in cache.
    for (uint32_t n = 1; n <= kPages; ++n) transform(n, page, out);
    // Divides 64 MiB by the elapsed seconds: 0.5 s gives 128 MB/s.
    return kDatabaseBytes / (1024.0 * 1024.0) / (Seconds() - start);
}

void Run(const std::string& folder) {
    const std::string plainPath = folder + "\\plain.db";
    const std::string encryptedPath = folder + "\\encrypted.db";
    double start = Seconds();
    Build(plainPath, false);
    const double plainBuild = Seconds() - start;
    start = Seconds();
    Build(encryptedPath, true);
    const double encryptedBuild = Seconds() - start;
    std::printf("build_plain_s: %.2f\nbuild_encrypted_s: %.2f\n", plainBuild, encryptedBuild);

    std::vector<double> plain, encrypted;
    for (int round = 0; round < kScanRounds; ++round) {
        int64_t plainBytes = 0, encryptedBytes = 0;
        plain.push_back(Scan(plainPath, false, plainBytes));
        encrypted.push_back(Scan(encryptedPath, true, encryptedBytes));
        if (plainBytes != encryptedBytes) throw std::runtime_error("the two databases differ");
    }
    std::printf("scan_plain_ms: %.1f\nscan_encrypted_ms: %.1f\n", Fastest(plain) * 1000, Fastest(encrypted) * 1000);

    const database::DatabaseKey key = database::DeriveDatabaseKey(
        std::span(reinterpret_cast<const uint8_t*>(kPassword), sizeof(kPassword) - 1));
    const double encryptRate = TransformRate([&](uint32_t n, std::vector<uint8_t>& page, std::vector<uint8_t>& out) {
        database::EncryptPage(key, n, page, out);
    });
    // DecryptPage works in place on page, so the output buffer is left unused here.
    const double decryptRate = TransformRate([&](uint32_t n, std::vector<uint8_t>& page, std::vector<uint8_t>&) {
        database::DecryptPage(key, n, page);
    });
    std::printf("codec_encrypt_mb_per_s: %.1f\ncodec_decrypt_mb_per_s: %.1f\n", encryptRate, decryptRate);
    std::printf("codec_scan_ratio: %.2f\n", Fastest(encrypted) / Fastest(plain));
    // The slower of the two directions is the figure reported as the codec's rate.
    std::printf("codec_mb_per_s: %.1f\n", std::min(encryptRate, decryptRate));
}

}  // namespace

// The folder comes in as UTF-16 and is converted to UTF-8; exit code 2 means wrong usage, 1 any
// thrown error.
int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: codec-bench <work folder>\n", stderr);
        return 2;
    }
    try {
        Run(framework::WideToUtf8(argv[1]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "codec-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
