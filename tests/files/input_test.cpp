// Reading a file for a file format's reader: what an open refuses, and
// streams (a pipe, a terminal) that stall, fail and are asked for bytes
// again. The stalls are real, in forked children with deadlines.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_child.h"
#include "user_folder_test.h"
#include "file_error.h"
#include "input_file.h"

using namespace faults;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

constexpr milliseconds kStall{300};

std::string text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Reads `n` bytes at `offset`: the bytes, or the error.
std::string read(files::InputFile& file, std::uint64_t offset, std::size_t n) {
    std::vector<std::uint8_t> into(n);
    const std::string message = messageOf([&] { into.resize(file.readAt(offset, into)); });
    if (message != "(no error)") return message;
    std::string quoted(1, '"');
    quoted += text(into);
    return quoted += '"';
}

class Input : public InUserFolder<> {
protected:
    Input() : InUserFolder("input") {}
};

}  // namespace

// Whatever would make an open wait, or is no file, is refused at once; a
// preview takes regular files only.
TEST_F(Input, OpensWithoutWaitingAndRefusesWhatItDoesNotRead) {
    const std::string fifo = (dir_ / "pipe.bmp").string(), socket = (dir_ / "socket.bmp").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const struct {
        std::string path;
        files::Readable what;
        const char* message;
    } cases[] = {
        {fifo, files::Readable::FilesAndDevices, "Unable to open file"},
        {socket, files::Readable::FilesAndDevices, "Unable to open file"},
        {dir_.string(), files::Readable::FilesAndDevices, "Unable to open file"},
        {(dir_ / "missing").string(), files::Readable::FilesAndDevices, "Unable to open file"},
        {"/dev/null", files::Readable::FilesOnly, "Unable to open file"},
        {"/dev/null", files::Readable::FilesAndDevices, "(no error)"},
    };
    for (const auto& c : cases) {
        const std::string result = inChild(Who::User, {}, [&] {
            return messageOf([&] { files::InputFile file(c.path, c.what); });
        }, std::chrono::seconds(10));
        const std::string expected = c.message == std::string("(no error)")
                                         ? c.message
                                         : std::string(c.message) + " \"" + c.path + "\"";
        EXPECT_EQ(result, expected) << c.path;
    }
    ::close(listening);
}

// A stream is read in order and never further than asked: the pipe still
// holds what was not asked for. Bytes already read (in its first 4 KiB) can
// be asked again, and once the writer is gone its length is known.
TEST_F(Input, AStreamIsReadNoFurtherThanAskedAndItsBytesCanBeAskedAgain) {
    const std::string result = inChild(Who::Self, {}, [] {
        int p[2];
        if (::pipe(p) != 0) return std::string("(no pipe)");
        const std::string sent = "BM0123456789abcdefghij";
        if (::write(p[1], sent.data(), sent.size()) != ssize_t(sent.size())) return std::string("(no write)");
        const int peek = ::dup(p[0]);
        files::InputFile file{files::Descriptor(p[0]), kStall};
        std::string out = read(file, 0, 2);
        int left = 0;
        ::ioctl(peek, FIONREAD, &left);
        out += " left " + std::to_string(left);
        out += (file.length() ? " length known" : " length unknown");
        out += "; " + read(file, 0, 4) + " " + read(file, 8, 4);
        ::ioctl(peek, FIONREAD, &left);
        out += " left " + std::to_string(left);
        ::close(p[1]);
        out += "; " + read(file, 20, 10);
        out += " length " + std::to_string(file.length().value_or(0));
        return out;
    }, std::chrono::seconds(10));
    EXPECT_EQ(result, "\"BM\" left 20 length unknown; \"BM01\" \"6789\" left 10; \"ij\" length 22");
}

// A stream keeps its first 4 KiB and no other byte: those can be asked for
// again, a read past them takes the stream on (the bytes before it read and
// dropped, none after it), and one that reaches back to a byte beyond them
// that the stream has passed fails, as does every read after it.
TEST_F(Input, AStreamKeepsOnlyItsFirst4KiB) {
    std::string sent(8192, ' ');
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = char('A' + i * 7 % 26);
    const std::string result = inChild(Who::Self, {}, [&] {
        int p[2];
        if (::pipe(p) != 0) return std::string("(no pipe)");
        if (::write(p[1], sent.data(), sent.size()) != ssize_t(sent.size())) return std::string("(no write)");
        ::close(p[1]);
        const int peek = ::dup(p[0]);
        files::InputFile file{files::Descriptor(p[0]), kStall};
        // In this order: each read a statement of its own.
        std::string out = read(file, 4090, 10);
        out += ' ';
        out += read(file, 6000, 4);
        int left = 0;
        ::ioctl(peek, FIONREAD, &left);
        out += " left " + std::to_string(left) + ";";
        for (const auto& [offset, n] : {std::pair{0, 4}, {4000, 96}, {6004, 2}, {4000, 100}, {0, 4}}) {
            out += ' ';
            out += read(file, std::uint64_t(offset), std::size_t(n));
        }
        return out;
    }, std::chrono::seconds(10));
    const auto at = [&](std::size_t offset, std::size_t n) { return '"' + sent.substr(offset, n) + '"'; };
    EXPECT_EQ(result, at(4090, 10) + " " + at(6000, 4) + " left 2188; " + at(0, 4) + " " +
                          at(4000, 96) + " " + at(6004, 2) + " Stream read error Stream read error");
}

// A writer that stalls after a few bytes: the read fails within the stall
// limit, and so does every later read, also of the bytes it had received,
// since the stream cannot give again what it lost.
TEST_F(Input, AStreamThatStallsFailsAndStaysFailed) {
    const std::string result = inChild(Who::Self, {}, [] {
        int p[2];
        if (::pipe(p) != 0) return std::string("(no pipe)");
        if (::write(p[1], "BM\0\0\0", 5) != 5) return std::string("(no write)");
        files::InputFile file{files::Descriptor(p[0]), kStall};
        const auto start = std::chrono::steady_clock::now();
        std::string out = read(file, 0, 16);
        const auto waited = std::chrono::steady_clock::now() - start;
        out += waited >= kStall && waited < 10 * kStall ? " within the limit" : " after the wrong time";
        out += "; then " + read(file, 0, 16) + "; then " + read(file, 0, 2);
        ::close(p[1]);
        return out;
    }, std::chrono::seconds(10));
    EXPECT_EQ(result,
              "Stream read error within the limit; then Stream read error; then Stream read error");
}

// A terminal that nobody types on (a pseudo-terminal whose other end has
// written a few bytes and stalls) is a character device that an open
// reads: it fails within the stall limit instead of waiting for typing.
TEST_F(Input, ATerminalNobodyTypesOnFailsInsteadOfWaiting) {
    const std::string result = inChild(Who::Self, {}, [] {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return std::string("(no terminal)");
        const std::string terminal = ::ptsname(master);
        files::InputFile file(terminal, files::Readable::FilesAndDevices, kStall);
        if (::write(master, "BM\n", 3) != 3) return std::string("(no write)");
        std::string out = read(file, 0, 64);
        ::close(master);
        return out;
    }, std::chrono::seconds(10));
    if (result == "(no terminal)") GTEST_SKIP() << "no pseudo-terminal here";
    EXPECT_EQ(result, "Stream read error");
}
