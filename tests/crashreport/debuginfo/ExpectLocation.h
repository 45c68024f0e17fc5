/*
 * Shared checker for the scanner lookup tests. ExpectLocation accepts any scanner with a
 * GetLocation(offset, info) method and compares every field of the TRVLocationInfo it fills
 * against one ExpectedLocation row. A row marked not found checks only the return value.
 */
#pragma once

#include "crashreport/debuginfo/EDebugLocation.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace crashreport {

// One row of a lookup table: the code offset and what a scanner must find.
struct ExpectedLocation {
    uint32_t offset;
    bool found;
    const char* unit;
    const char* procedure;
    uint32_t line;
    const char* source;
    // Lines and bytes from the procedure start, and bytes from the matched line's address.
    uint32_t linesFromProcedureStart;
    uint32_t offsetFromProcedure;
    uint32_t offsetFromLine;
};

template <typename Scanner>
void ExpectLocation(const Scanner& scanner, const ExpectedLocation& e) {
    // Adds the row's offset in hex to every failure in this call, so the failing row of a table is
    // identifiable.
    SCOPED_TRACE(testing::Message() << "offset " << std::hex << e.offset);
    TRVLocationInfo info;
    // ASSERT ends only this helper on a wrong found flag. The caller's loop goes on with the next
    // row.
    ASSERT_EQ(scanner.GetLocation(e.offset, info), e.found);
    if (!e.found) return;
    EXPECT_EQ(info.UnitName, e.unit);
    EXPECT_EQ(info.ProcedureName, e.procedure);
    EXPECT_EQ(info.LineNumber, e.line);
    EXPECT_EQ(info.SourceName, e.source);
    EXPECT_EQ(info.LineNumberOffsetFromProcedureStart, e.linesFromProcedureStart);
    EXPECT_EQ(info.OffsetFromProcStart, e.offsetFromProcedure);
    EXPECT_EQ(info.OffsetFromLineNumber, e.offsetFromLine);
}

}  // namespace crashreport
