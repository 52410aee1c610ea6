// The drawing area: it holds the picture and its canvas, shows the picture
// stretched to the area's own size, and reports the mouse to the window.
//
// Mouse delivery: every press over the area is a mouse-down (each press of
// a multiple click too). The left button captures: moves and the release
// arrive from anywhere, in area coordinates, until the left release. The
// other buttons do not: outside the area their moves and releases are not
// reported, and a release over the area of a button pressed elsewhere is a
// mouse-up without a mouse-down. A right release over the area reports the
// mouse-up and then opens the context menu at the pointer, as every context
// menu of the program opens (context_menu.h).
//
// A capture ends at the left release, and also when the area's context menu
// or a modal window takes the mouse (and with it the release), or when the
// window loses activation.
#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "canvas.h"

class QMenu;

class DrawingArea : public QWidget {
    Q_OBJECT
public:
    explicit DrawingArea(QWidget* parent);
    ~DrawingArea() override;

    bool hasPicture() const { return canvas_.has_value(); }
    // The picture's canvas; the first use makes the picture, black and of
    // the area's size.
    TCanvas& canvas();
    // The canvas for saving: without a picture it makes an empty (0 x 0)
    // one.
    TCanvas& fileCanvas();
    // Open's step on the picture (made empty, 0 x 0, when there is none
    // yet): empties it, then puts in its place what `read` makes of the
    // memory its pixels were in (a callable MemoryBlock -> Surface). When
    // `read` throws, the picture stays empty. The next showChanges() shows
    // it as a new picture: in full, with its own size and form, so that a
    // picture with alpha shows over the background and never over the one
    // before.
    template <class Read>
    void replacePicture(Read&& read) {
        Surface& picture = fileCanvas().surface();
        replaced_ = true;
        picture = read(picture.takeMemory());
    }

    void setPopupMenu(QMenu* menu) { popupMenu_ = menu; }
    // Repaints what the canvas operations changed since the last call, or
    // everything when the picture was replaced.
    void showChanges();

    // Calls showChanges() when it goes out of scope, also when a handler
    // ends with an exception.
    class ChangesShown {
    public:
        explicit ChangesShown(DrawingArea& area) : area_(area) {}
        ~ChangesShown() { area_.showChanges(); }
        ChangesShown(const ChangesShown&) = delete;
        ChangesShown& operator=(const ChangesShown&) = delete;

    private:
        DrawingArea& area_;
    };

signals:
    // The area pixel the pointer is on (device_pixels.h), at any display
    // scale.
    void mouseDown(int x, int y);
    void mouseMove(int x, int y);
    void mouseUp(int x, int y);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TCanvas& makePicture(int width, int height);
    void showWhole();
    bool shownOneToOne() const;
    bool over(QPoint areaPos) const { return rect().contains(areaPos); }
    // The mouse handlers, for the events that `receiver` gets: the area
    // itself, or another control of the window whose event is the area's.
    void press(QMouseEvent* event, const QWidget* receiver);
    void move(QMouseEvent* event, const QWidget* receiver);
    void release(QMouseEvent* event, const QWidget* receiver);
    // The mouse-up of a release that `receiver` got, then the context menu.
    void reportRelease(QMouseEvent* event, const QWidget* receiver, QPoint areaPos);
    // Ends the capture and forgets a left press elsewhere: some other window
    // or menu has the mouse now.
    void mouseTakenAway();

    std::optional<TCanvas> canvas_;
    // The picture was replaced since the last showChanges().
    bool replaced_ = false;
    // The device pixels of the rectangle being painted, when they are
    // sampled, and the picture column and row each of their columns and
    // rows shows.
    std::vector<std::uint32_t> sampled_;
    std::vector<std::uint32_t> columns_;
    std::vector<std::uint32_t> rows_;
    QMenu* popupMenu_ = nullptr;
    bool capturing_ = false;
    // The capture began with a press that Qt gave to another control of the
    // window (eventFilter), which now gets its moves and its release.
    bool captureTaken_ = false;
    // A left press began on another control of the window and may still be
    // held: that control keeps its moves and its release.
    bool leftPressedElsewhere_ = false;
};
