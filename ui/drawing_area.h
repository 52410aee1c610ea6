// The drawing area: it shows the document's picture stretched to the area's
// own size, repaints what the document's steps changed, and reports the
// mouse to the window in area pixels.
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

#include "document.h"

class QMenu;

class DrawingArea : public QWidget {
    Q_OBJECT
public:
    // The area shows `document`'s picture, which must outlive it.
    DrawingArea(QWidget* parent, Document& document);
    ~DrawingArea() override;

    void setPopupMenu(QMenu* menu) { popupMenu_ = menu; }
    // Repaints what the document's steps changed since the last call, or
    // everything when the picture came into being or took another size or
    // form. The window calls it as each of its handlers ends.
    void showChanges();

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

    Document& document_;
    // The size and form of the picture as last shown whole; none before
    // the picture exists.
    struct ShownPicture {
        int width, height;
        Surface::Form form;
        bool operator==(const ShownPicture&) const = default;
    };
    std::optional<ShownPicture> shown_;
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
