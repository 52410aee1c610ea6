#include "document.h"

#include "bmp.h"

Document::Document(int areaWidth, int areaHeight)
    : areaWidth_(areaWidth), areaHeight_(areaHeight) {}

TCanvas& Document::makePicture(int width, int height) {
    canvas_.emplace(Surface(width, height, 0xFF000000u));
    return *canvas_;
}

TCanvas& Document::canvas() { return canvas_ ? *canvas_ : makePicture(areaWidth_, areaHeight_); }

Surface& Document::filePicture() { return (canvas_ ? *canvas_ : makePicture(0, 0)).surface(); }

PixelRect Document::takeChanged() { return canvas_ ? canvas_->surface().takeChanged() : PixelRect{}; }

// ---- The tool lock, New, Clear

void Document::lockTools() {
    FLAG = 1;
    toolsLocked_ = true;
}

// Paints the picture with the current brush and pen from 5 pixels outside
// the area on every side; the picture keeps its size.
void Document::drawWhiteOut() {
    canvas().Rectangle(-5, -5, areaWidth_ + 5, areaHeight_ + 5);
}

void Document::New() {
    canvas().Brush.Color = clWhite;
    drawWhiteOut();
    title_ = kNewFileTitle;
    canvas().Pen.Color = clBlack;
    toolsLocked_ = false;
}

void Document::Clear() {
    canvas().Pen.Width = 1;
    canvas().Brush.Color = clWhite;
    drawWhiteOut();
}

// ---- Open and Save

void Document::nameFile(const std::string& path) {
    title_ = path + kFileTitleSuffix;
    FLAG = 0;
}

void Document::Open(const std::string& path) {
    Surface& picture = filePicture();
    // Cannot be opened: throws here, the picture as it was. Refused: throws
    // here, the picture empty.
    LoadFromFile(picture, path);
    picture.markAllChanged();
    nameFile(path);
}

void Document::Save(const std::string& path) {
    SaveToFile(filePicture(), path);
    nameFile(path);
}

// ---- The mouse

void Document::mouseDown(ToolControls& controls, std::int32_t X, std::int32_t Y) {
    toolsMouseDown(controls, *this, *this, X, Y);
}

void Document::mouseMove(ToolControls& controls, std::int32_t X, std::int32_t Y) {
    // The unlock step: once a picture has been opened or saved, the first
    // move over the area lifts the tool lock.
    if (FLAG == 0) toolsLocked_ = false;
    toolsMouseMove(controls, *this, *this, X, Y);
}

void Document::mouseUp(ToolControls& controls, std::int32_t X, std::int32_t Y) {
    toolsMouseUp(controls, *this, *this, X, Y);
}
