// The document: the picture the user edits, its canvas, the state a stroke
// carries from one mouse event to the next, and the tool lock, with every
// step that changes them (the tool lock's set-up, New, Clear, Open, Save
// and the mouse tool steps) and the window title each step asks for. The
// window runs a step in each of its handlers and then shows what the step
// left: the picture's changes, the title and the lock.
//
// The tool lock: from its set-up the tools are locked (FLAG 1). A picture
// opened or saved arms it (FLAG 0), and the next mouse move over the
// drawing area lifts it; New lifts it at once. Nothing locks the tools
// again, and nothing but the set-up makes FLAG 1. A step that fails leaves
// the title and FLAG as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "canvas.h"
#include "drawing_state.h"
#include "surface.h"
#include "tools.h"

class Document : public DrawingState, private PictureCanvas {
public:
    // The window's titles: at start, after New, and after a file was opened
    // or saved (the file's path, then this).
    static constexpr const char* kTitle = "Графический редактор";
    static constexpr const char* kNewFileTitle = "Новый файл - Графический редактор";
    static constexpr const char* kFileTitleSuffix = " - Графический редактор";

    // The size of the drawing area: a picture made by a use of the canvas
    // has it, and New and Clear paint from 5 pixels outside it.
    Document(int areaWidth, int areaHeight);

    // 1 from the lock's set-up until a picture has been opened or saved,
    // then 0. (R, X0, Y0, X2, Y2 and C: DrawingState.)
    std::int32_t FLAG = 0;

    // ---- The picture

    // From the first use of the canvas, or the first Open or Save, on.
    bool hasPicture() const { return canvas_.has_value(); }
    // The picture, while there is one.
    const Surface& picture() const { return canvas_->surface(); }
    // The picture's canvas. The first use makes the picture, black and of
    // the area's size.
    TCanvas& canvas() override;
    // The picture as Open and Save reach it: without one, they first make
    // the empty picture (0 x 0), which stays whatever follows.
    Surface& filePicture();
    // What the steps changed since the last call (Surface::takeChanged);
    // empty while there is no picture. An opened picture is changed whole.
    PixelRect takeChanged();

    // ---- What the window shows besides the picture

    // The window title, in the file system's encoding of names.
    const std::string& title() const { return title_; }
    // The eight tool buttons are disabled and the hint is shown.
    bool toolsLocked() const { return toolsLocked_; }

    // ---- The steps

    // The lock's set-up, at the window's creation: FLAG := 1, tools locked.
    void lockTools();
    // Brush white, the white-out rectangle, the title "Новый файл - ...",
    // pen black, tools unlocked. The picture keeps its size.
    void New();
    // Pen width 1, brush white, the white-out rectangle. Nothing else.
    void Clear();
    // Reads the file (LoadFromFile, picture/bmp.h) into the picture, then
    // names it in the title and sets FLAG to 0. Its two failures throw
    // before the title and FLAG change: a file that cannot be opened leaves
    // the picture as it was; one that is refused leaves it empty (0 x 0).
    // A file of 0 bytes is an empty picture and no failure.
    void Open(const std::string& path);
    // Writes the picture (SaveToFile, picture/bmp.h), then names the file
    // in the title and sets FLAG to 0. A failure throws before either.
    void Save(const std::string& path);
    // The mouse over the drawing area, in its pixels: the tool steps of
    // tools.h on this document's picture and stroke state. A move first
    // takes the unlock step: while FLAG is 0 it unlocks the tools.
    void mouseDown(ToolControls& controls, std::int32_t X, std::int32_t Y);
    void mouseMove(ToolControls& controls, std::int32_t X, std::int32_t Y);
    void mouseUp(ToolControls& controls, std::int32_t X, std::int32_t Y);

private:
    TCanvas& makePicture(int width, int height);
    void drawWhiteOut();
    void nameFile(const std::string& path);

    int areaWidth_, areaHeight_;
    std::optional<TCanvas> canvas_;
    std::string title_ = kTitle;
    bool toolsLocked_ = false;
};
