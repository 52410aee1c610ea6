// Previews of BMP files: the header and row rules of an open, read where the
// bytes lie.
#include <optional>

#include "bmp.h"
#include "bmp_source.h"
#include "file_error.h"
#include "input_file.h"

struct BmpPreview::State {
    explicit State(files::InputFile opened) : input(std::move(opened)), file(input) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    files::InputFile input;
    FileSource file;
    std::optional<BmpHeader> header;  // none for a file of 0 bytes
};

BmpPreview::BmpPreview(const std::string& path) {
    try {
        state_ = std::make_unique<State>(files::InputFile(path, files::Readable::FilesOnly));
    } catch (const files::FileError& e) {
        throw PictureError(e.what());
    }
    if (state_->file.read(0, 1).empty()) return;
    state_->header.emplace(state_->file);
    state_->header->checkLength(state_->file.size());
}

BmpPreview::BmpPreview(BmpPreview&&) noexcept = default;
BmpPreview::~BmpPreview() = default;

int BmpPreview::width() const { return state_->header ? state_->header->width() : 0; }
int BmpPreview::height() const { return state_->header ? state_->header->height() : 0; }

Surface BmpPreview::sample(int sampleWidth, int sampleHeight, std::stop_token stop) {
    if (width() == 0) return Surface();
    return SampleBmp(state_->file, *state_->header, sampleWidth, sampleHeight, std::move(stop));
}
