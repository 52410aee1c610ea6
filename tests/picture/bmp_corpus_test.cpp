// The public BMP corpus: good files decode, and no file of any folder makes
// the reader fail other than with a ShownError (the sanitizer build checks
// that none reads outside its bytes). Every file, whole, with a tail and cut
// short, gives the recorded picture or message through every way the reader
// takes its bytes.
#include <gtest/gtest.h>

#include <map>

#include "bmp_corpus_expected.h"
#include "bmp_source.h"
#include "bmp_sources.h"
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
    } catch (const ShownError& e) {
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
            } catch (const ShownError&) {
            }
        }
    }
}

// The FNV-1a hash of a picture's width, height, form and pixel words, each
// as its 4 little-endian bytes (as the recorded outcomes were hashed).
std::uint64_t outcomeHash(const Surface& s) {
    std::uint64_t h = 14695981039346656037ull;
    const auto mix = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 255;
            h *= 1099511628211ull;
        }
    };
    mix(std::uint32_t(s.width()));
    mix(std::uint32_t(s.height()));
    mix(std::uint32_t(int(s.form())));
    for (std::size_t k = 0; k < s.pixelCount(); ++k) mix(s.bits()[k]);
    return h;
}

// The ways the reader takes a file's bytes, each of which must give the
// recorded outcome: the bytes where they lie; a source read through the
// reader's buffer, of its usual size and of the smallest, and of 7 bytes (so
// that every field, colour table, row and run-length code crosses a refill,
// at every phase); a stream, whose length is unknown (read only forward,
// as a pipe is, through the usual buffer); uncompressed rows in bands of a
// row each, taken by three threads, each through a buffer of its own of the
// usual size or of 7 bytes; and an open of the file.
const char* const kWays[] = {"in memory", "buffered", "buffer of 4", "buffer of 7",
                             "stream, buffer of 7", "stream", "bands", "bands, buffer of 7", "open"};

Outcome readThrough(const std::string& way, const Bytes& bytes, const TempFolder& folder) {
    if (way == "open") return opened(folder.write("file.bmp", bytes));
    return outcomeOf([&] {
        if (way == "in memory") return DecodeBmp(std::span<const std::uint8_t>(bytes));
        MemorySource memory(bytes);
        // With the reader's usual buffer a stream is read in order.
        StreamSource stream(bytes, way == std::string("stream") ? StreamSource::Order::Forward
                                                                : StreamSource::Order::Any);
        files::ByteSource& source = way.rfind("stream", 0) == 0 ? static_cast<files::ByteSource&>(stream)
                                                               : memory;
        const std::size_t buffer = way.find("buffer of 4") != std::string::npos   ? 4
                                   : way.find("buffer of 7") != std::string::npos ? 7
                                                                                  : BmpInput::kBufferBytes;
        if (way.rfind("bands", 0) == 0) {
            BmpInput input(source);
            return DecodeBmp(input, {}, RowBands{.threads = 3, .bufferBytes = buffer, .bandPictureBytes = 1});
        }
        BmpInput input(source, buffer);
        return DecodeBmp(input, {}, RowBands{.threads = 1});
    });
}

TEST(BmpCorpus, EveryWayOfReadingGivesTheRecordedOutcome) {
    TempFolder folder;
    ASSERT_TRUE(folder.valid());
    if (allCorpusFiles().empty()) GTEST_SKIP() << "corpus missing: " << corpusDir("");
    std::map<std::string, Bytes> files;
    for (const RecordedOutcome& r : kRecordedOutcomes) {
        Bytes& whole = files[r.file];
        if (whole.empty()) whole = readFile(corpusDir("") + r.file);
        Bytes bytes = whole;
        if (r.variant == kWithTail)
            bytes.insert(bytes.end(), kTailBytes, kTailByte);
        else if (r.variant >= 0)
            bytes.resize(std::size_t(r.variant));
        for (const char* way : kWays) {
            SCOPED_TRACE(std::string(r.file) + ", " + std::to_string(bytes.size()) + " bytes, " + way);
            const Outcome o = readThrough(way, bytes, folder);
            EXPECT_EQ(o.message, r.outcome.message);
            if (o.message.empty()) {
                EXPECT_EQ(outcomeHash(o.picture), r.outcome.hash);
            }
        }
    }
}

// The table holds every corpus file.
TEST(BmpCorpus, EveryFileHasRecordedOutcomes) {
    const auto all = allCorpusFiles();
    if (all.empty()) GTEST_SKIP() << "corpus missing: " << corpusDir("");
    for (const auto& file : all) {
        const std::string name = file.parent_path().filename().string() + "/" + file.filename().string();
        EXPECT_TRUE(std::any_of(std::begin(kRecordedOutcomes), std::end(kRecordedOutcomes),
                                [&](const RecordedOutcome& r) { return name == r.file; }))
            << name;
    }
}

}  // namespace
