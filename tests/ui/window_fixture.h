// A fresh main window for each test, shown on the offscreen platform, and
// helpers to drive modal dialogs and menus from a timer.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QPaintEvent>
#include <QTimer>
#include <QtTest>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "application.h"
#include "drawing_area.h"
#include "unit1.h"

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedEnd_ = endProgramHandler;
        endProgramHandler = [this] { ++programEnds; };
        window = std::make_unique<Tf>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        endProgramHandler = savedEnd_;
    }

    Tf& w() { return *window; }

    // Puts `picture` in the place of the document's picture as an Open does:
    // the one before (made empty, 0 x 0, when there is none) goes, and the
    // whole of the new one counts as changed.
    void putPicture(Surface picture) {
        Surface& current = w().document.filePicture();
        current = std::move(picture);
        current.markAllChanged();
    }

    // The pixel at (x, y) as 0x00BBGGRR.
    static std::uint32_t pixel(const Surface& s, int x, int y) { return PixelToRgb(s.row(y)[x]) ; }

    // Surface with every pixel of the area (0x00BBGGRR each).
    static Surface filled(int width, int height, std::uint32_t bgr) {
        return Surface(width, height, 0xFF000000u | RgbToPixel(bgr));
    }

    // What the drawing area shows without a picture: its background alone.
    Surface blankArea() {
        const QColor background = w().mainpole->palette().color(QPalette::Base);
        return filled(796, 650,
                      qRgb(background.blue(), background.green(), background.red()) & 0xFFFFFF);
    }

    std::unique_ptr<Tf> window;
    int programEnds = 0;

private:
    std::function<void()> savedEnd_;
};

// The widget as it is painted now, as 0xFFRRGGBB words per pixel.
inline Surface shown(QWidget* area) {
    const QImage image = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Surface s(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(s.row(y), image.constScanLine(y), static_cast<std::size_t>(image.width()) * 4);
    return s;
}

// Runs `action` once on the first modal widget (or popup menu, with
// `popup`) to appear, from the event loop that shows it. The returned flag
// turns true once the action has run.
inline std::shared_ptr<bool> whenShown(std::function<void(QWidget*)> action, bool popup = false) {
    auto done = std::make_shared<bool>(false);
    auto* timer = new QTimer;
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget* shown = popup ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
        if (!shown && elapsed->elapsed() < 5000) return;
        timer->stop();
        timer->deleteLater();
        if (shown) {
            action(shown);
            *done = true;
        }
    });
    timer->start(5);
    return done;
}

// Runs the event loop until `condition` holds (true) or 5 s have passed.
inline bool waitFor(const std::function<bool()>& condition) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > 5000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Records the rectangles of the paint events a widget gets.
struct PaintRecorder : QObject {
    std::vector<QRect> rects;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }
};

// Sends one mouse click with `button` at `pos` of `widget`.
inline void click(QWidget* widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(widget, button, {}, pos);
    QTest::mouseRelease(widget, button, {}, pos);
}
