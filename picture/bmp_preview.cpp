// Previews of BMP files: the header and row rules of an open, read through
// the reader's own buffer from the file module's source of the file.
#include <optional>

#include "bmp.h"
#include "bmp_source.h"
#include "input_file.h"

struct BmpPreview::State {
    explicit State(const std::string& path) : file(path, files::Readable::FilesOnly), input(file) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    files::InputFile file;
    BmpInput input;
    std::optional<BmpHeader> header;  // none for a file of 0 bytes
};

BmpPreview::BmpPreview(const std::string& path) {
    state_ = std::make_unique<State>(path);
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
