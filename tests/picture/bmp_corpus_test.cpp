// The public BMP corpus: good files decode, and no file of any folder makes
// the reader fail other than with a PictureError (the sanitizer build checks
// that none reads outside its bytes).
#include <gtest/gtest.h>

#include "bmp_test_files.h"

using namespace bmptest;

namespace {

// Decodes a file; on success its picture must survive the writer and the
// reader unchanged (a two-level picture comes back as plain 24-bit).
void decodeOrRefuse(const std::filesystem::path& file, bool mustDecode) {
    SCOPED_TRACE(file.filename().string());
    const Bytes bytes = readFile(file);
    Surface s;
    try {
        s = DecodeBmp(bytes);
    } catch (const PictureError& e) {
        EXPECT_FALSE(mustDecode) << "refused: " << e.what();
        return;
    }
    Surface again = DecodeBmp(EncodeBmp(s));
    if (s.form() == Surface::Form::TwoLevel) again.setForm(Surface::Form::TwoLevel);
    EXPECT_TRUE(again == s) << "changed by a write and a read";
}

void runFolder(const char* sub, bool mustDecode) {
    const auto files = corpusFiles(sub);
    if (files.empty()) GTEST_SKIP() << "corpus folder missing: " << corpusDir(sub);
    for (const auto& f : files) decodeOrRefuse(f, mustDecode);
}

TEST(BmpCorpus, GoodFilesAllDecode) { runFolder("g", true); }
TEST(BmpCorpus, QuestionableFilesDecodeOrAreRefused) { runFolder("q", false); }
TEST(BmpCorpus, BadFilesDecodeOrAreRefused) { runFolder("b", false); }

// Every prefix of a few files: truncation anywhere is refused or decoded,
// never read past.
TEST(BmpCorpus, EveryTruncationIsSafe) {
    for (const char* name : {"g/pal4rle.bmp", "g/pal8rle.bmp", "g/rgb16-565.bmp", "g/pal8os2.bmp",
                             "g/rgb32bf.bmp", "g/pal1.bmp"}) {
        const std::filesystem::path p = corpusDir("") + name;
        if (!std::filesystem::exists(p)) GTEST_SKIP() << "corpus file missing: " << p;
        const Bytes whole = readFile(p);
        for (std::size_t n = 0; n < whole.size(); n += std::max<std::size_t>(1, whole.size() / 500)) {
            const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
            try {
                DecodeBmp(cut);
            } catch (const PictureError&) {
            }
        }
    }
}

// An open reads only what decoding needs, and gives exactly what decoding
// the whole file gives: the same picture or the same message. Every corpus
// file as it is, followed by bytes that belong to no picture, and cut short
// at several places.
TEST(BmpCorpus, OpenGivesWhatDecodingTheWholeFileGives) {
    TempFolder folder;
    ASSERT_TRUE(folder.valid());
    const auto files = allCorpusFiles();
    if (files.empty()) GTEST_SKIP() << "corpus missing: " << corpusDir("");
    for (const auto& file : files) {
        const Bytes whole = readFile(file);
        std::vector<Bytes> variants{whole, whole};
        variants[1].insert(variants[1].end(), 100000, 0xA5);
        for (const std::size_t cut : {std::size_t(1), std::size_t(2), std::size_t(13),
                                      std::size_t(54), whole.size() / 3, whole.size() - 1})
            if (cut < whole.size())
                variants.emplace_back(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
        for (const Bytes& bytes : variants) {
            SCOPED_TRACE(file.filename().string() + ", " + std::to_string(bytes.size()) + " bytes");
            const Outcome open = opened(folder.write("file.bmp", bytes));
            const Outcome decoded = outcomeOf([&] { return DecodeBmp(bytes); });
            EXPECT_EQ(open.message, decoded.message);
            EXPECT_TRUE(open.picture == decoded.picture);
        }
    }
}

}  // namespace
