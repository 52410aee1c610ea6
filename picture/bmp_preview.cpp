// Previews of BMP files: the header and row rules of an open, read where the
// bytes lie.
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "bmp.h"
#include "bmp_source.h"

struct BmpPreview::State {
    explicit State(int opened) : fd(opened), file(opened), input(file) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { ::close(fd); }

    int fd;
    // Glue until the file layer gives the reader its source of an open file.
    FdSource file;
    BmpInput input;
    std::optional<BmpHeader> header;  // none for a file of 0 bytes
};

BmpPreview::BmpPreview(const std::string& path) {
    struct stat st {};
    const int fd = OpenForReading(path, st, Readable::FilesOnly);
    try {
        state_ = std::make_unique<State>(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (state_->input.view(0, 1, 1).empty()) return;
    state_->header.emplace(state_->input);
    state_->header->checkLength(*state_->file.length());
}

BmpPreview::BmpPreview(BmpPreview&&) noexcept = default;
BmpPreview::~BmpPreview() = default;

int BmpPreview::width() const { return state_->header ? state_->header->width() : 0; }
int BmpPreview::height() const { return state_->header ? state_->header->height() : 0; }

Surface BmpPreview::sample(int sampleWidth, int sampleHeight, std::stop_token stop) {
    if (width() == 0) return Surface();
    return SampleBmp(state_->input, *state_->header, sampleWidth, sampleHeight, std::move(stop));
}
