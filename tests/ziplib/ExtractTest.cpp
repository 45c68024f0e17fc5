/*
 * Runs the installer's extraction settings from ExtractFixture over fixture archives and compares
 * each output folder with its ".ref" reference tree. Password requests are answered through the
 * OnBadPassword callback, and skipped entries are seen through OnSkippingFile. Tests that need a
 * clean call count or no remembered password build their own TArcZip instead of reusing the
 * fixture's one. The recording prompts let a test check that no dialog was shown.
 */
#include "tests/ziplib/ExtractFixture.h"

namespace ziplib {
namespace {

using testing::ExpectSameTree;
using testing::FixturePath;

class ExtractTest : public testing::ExtractFixture {};

TEST_F(ExtractTest, ArchivesOfEveryProducerExtractLikeUnzip) {
    const struct {
        const char* archive;
        // Entries rebuilt from local headers have no attributes to keep.
        bool attributes;
    } cases[] = {
        {"infozip.zip", true},
        {"infozip-stored.zip", true},
        {"infozip-descriptor.zip", true},
        {"infozip-zip64.zip", true},
        {"infozip-encrypted.zip", true},
        {"7zz.zip", true},
        {"7zz-stored.zip", true},
        {"7zz-encrypted.zip", true},
        {"python.zip", true},
        {"python-descriptor.zip", true},
        {"split.zip", true},
        {"sfx-adjusted.exe", true},
        {"sfx-unadjusted.exe", false},
        {"cp936-names.zip", true},
        {"comment-signature.zip", true},
        {"comment-65535.zip", true},
        {"zip64-raw.zip", true},
        {"central-extra-length.zip", true},
        {"duplicate-offset.zip", true},
    };
    // Every password request gets "secret", so the encrypted fixtures extract completely in the
    // same loop as the plain ones.
    zip.OnBadPassword = [](TArcUnZip&, int, std::string& password) { password = "secret"; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        // Each archive extracts into its own subfolder named after it, so one case's files can
        // never satisfy another case's reference tree.
        const std::string out = temp / c.archive;
        const int extracted = ExtractLikeTheInstaller(FixturePath(c.archive), out);
        // UnZip's result equal to Count means every entry was extracted and none was skipped.
        EXPECT_EQ(extracted, zip.Count());
        EXPECT_GT(zip.Count(), 0);
        // The attributes flag decides whether ExpectSameTree also compares the read-only bit,
        // which is false only for the unadjusted self-extractor.
        ExpectSameTree(out, FixturePath(std::string(c.archive) + ".ref"), c.attributes);
    }
    // TAnsweringPrompts records every message, title and prompt, so an empty list means extraction
    // never reached a dialog for any archive.
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(ExtractTest, AnEncryptedEntryAsksForAPasswordOnceAndKeepsIt) {
    // zip -P checks the password against the DOS time (the entries have
    // data descriptors), 7-Zip against the CRC.
    for (const char* archive : {"infozip-encrypted.zip", "7zz-encrypted.zip"}) {
        SCOPED_TRACE(archive);
        // A fresh component starts with no remembered password, so the first encrypted entry must
        // ask and the counter starts at zero for each archive.
        TArcZip fresh;
        fresh.Prompts = &prompts;
        int asked = 0;
        fresh.OnBadPassword = [&asked](TArcUnZip&, int, std::string& password) {
            ++asked;
            password = "secret";
        };
        fresh.SetZipName(FixturePath(archive));
        fresh.SetDestDir(temp / archive);
        fresh.DoAll = true;
        fresh.RecreateDirs = true;
        const int extracted = fresh.UnZip();
        EXPECT_EQ(extracted, fresh.Count());
        // Exactly one request per archive, although encrypted entries follow each other, shows the
        // accepted password is reused for later entries.
        EXPECT_EQ(asked, 1);
        ExpectSameTree(temp / archive, FixturePath(std::string(archive) + ".ref"), true);
    }
}

TEST_F(ExtractTest, AWrongPasswordSkipsEveryEncryptedFile) {
    std::vector<std::string> skipped;
    zip.OnBadPassword = [](TArcUnZip&, int, std::string& password) { password = "wrong"; };
    zip.OnSkippingFile = [&skipped](TArcUnZip&, TSkipReason reason, const std::string& name, int, bool&) {
        EXPECT_EQ(reason, TSkipReason::srBadPassword);
        skipped.push_back(name);
    };
    const std::string out = temp / "wrong";
    const int extracted = ExtractLikeTheInstaller(FixturePath("7zz-encrypted.zip"), out);
    // Each entry is either extracted or reported as skipped, never both and never neither.
    EXPECT_EQ(extracted + static_cast<int>(skipped.size()), zip.Count());
    EXPECT_EQ(skipped.size(), 7u);
    // Only folders may remain, so no encrypted file is left half-written after its password fails.
    for (const auto& [name, item] : testing::ReadTree(out)) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(item.folder);
    }
}

// One entry enciphered with "secret" whose encryption header also passes the
// check byte under a wrong password, which deciphers the data to noise:
// check-byte-collision.zip is stored and passes under "wrong" (Info-ZIP unzip
// then reports a bad CRC); check-byte-collision-deflated.zip is deflated and
// passes under "", the password a component starts with (inflate refuses the
// noise). Neither passes under "other".
TEST_F(ExtractTest, APasswordThatPassesTheCheckByteButNotTheDataIsAskedForAgain) {
    const struct {
        const char* name;
        std::vector<std::string> answers;  // the last one is repeated
        int extracted;
        int asked;
    } cases[] = {
        {"the right password second", {"wrong", "secret"}, 1, 2},
        {"the same wrong password again", {"wrong", "wrong"}, 0, 2},
        {"another wrong password", {"wrong", "other"}, 0, 3},
    };
    for (const char* archive : {"check-byte-collision.zip", "check-byte-collision-deflated.zip"}) {
        for (const auto& c : cases) {
            const std::string name = std::string(archive) + ", " + c.name;
            SCOPED_TRACE(name);
            TArcZip fresh;
            fresh.Prompts = &prompts;
            size_t asked = 0;
            fresh.OnBadPassword = [&](TArcUnZip&, int, std::string& password) {
                // The answer index is clamped to the last answer: with {"wrong", "other"} the
                // calls get "wrong", "other", "other", and asked counts every call, including
                // those past the end of the list.
                password = c.answers[std::min(asked++, c.answers.size() - 1)];
            };
            std::vector<TSkipReason> skips;
            fresh.OnSkippingFile = [&skips](TArcUnZip&, TSkipReason reason, const std::string&, int, bool&) {
                skips.push_back(reason);
            };
            const std::string out = temp / name;
            fresh.SetZipName(FixturePath(archive));
            fresh.SetDestDir(out);
            fresh.DoAll = true;
            EXPECT_EQ(fresh.UnZip(), c.extracted);
            EXPECT_EQ(asked, static_cast<size_t>(c.asked));
            // On success no entry was skipped and the tree matches the reference without comparing
            // attributes; on failure exactly one bad-password skip is reported and secret.txt must
            // not exist.
            if (c.extracted == 1) {
                EXPECT_TRUE(skips.empty());
                ExpectSameTree(out, FixturePath(std::string(archive) + ".ref"), false);
            } else {
                EXPECT_EQ(skips, std::vector<TSkipReason>{TSkipReason::srBadPassword});
                EXPECT_FALSE(testing::Exists(out + "\\secret.txt"));
            }
        }
    }
}

TEST_F(ExtractTest, ExtractsCp936NamesWhateverTheSystemCodePage) {
    const std::string out = temp / "cp936";
    ExtractLikeTheInstaller(FixturePath("cp936-names.zip"), out);
    // "目录乗\文件嘰.txt": both characters end in the byte of "\".
    const std::string name = out + "\\\xC4\xBF\xC2\xBC\x81\x5C\\\xCE\xC4\xBC\xFE\x87\x5C.txt";
    // The path is given as raw code-page bytes, so the test passes only if the names were written
    // with those bytes, whatever code page the system uses.
    EXPECT_TRUE(testing::Exists(name));
    EXPECT_EQ(testing::ReadFileBytes(name), "\xE7\x9B\xAE\xE5\xBD\x95\xE4\xB9\x97/\xE6\x96\x87\xE4\xBB\xB6\xE5\x98\xB0.txt");
}

}  // namespace
}  // namespace ziplib
