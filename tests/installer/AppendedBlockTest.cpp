/*
 * Checks LocateAppendedBlock. It takes a file's size and the length value read from the file's
 * end, and yields where the block appended before that value starts and how long it is, or nothing
 * when the length cannot fit.
 */
#include "installer/AppendedBlock.h"

#include <gtest/gtest.h>

namespace installer {
namespace {

TEST(AppendedBlockTest, FindsTheDocumentOnlyWhenTheLengthFitsTheFile) {
    const struct {
        const char* name;
        uint64_t fileSize;
        uint32_t trailer;
        bool found;
        uint64_t offset;
        uint64_t size;
    } cases[] = {
        {"length 0", 5000, 0, false, 0, 0},
        {"length below 4", 5000, 3, false, 0, 0},
        {"length larger than the file", 5000, 5001, false, 0, 0},
        {"file shorter than the length field", 3, 3, false, 0, 0},
        {"length field alone", 5000, 4, true, 4996, 0},
        {"1933-byte document", 100000, 1937, true, 100000 - 1937, 1933},
        {"the whole file", 1937, 1937, true, 0, 1933},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The length counts its own 4-byte field. A length of 1937 in a 100000-byte file gives a
        // 1933-byte block at offset 98063, and a length of 4 gives an empty block right before the
        // field.
        const auto block = LocateAppendedBlock(c.fileSize, c.trailer);
        ASSERT_EQ(block.has_value(), c.found);
        if (block) {
            EXPECT_EQ(block->offset, c.offset);
            EXPECT_EQ(block->size, c.size);
        }
    }
}

}  // namespace
}  // namespace installer
