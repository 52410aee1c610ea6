// What the drawing area shows, and which part of it a change repaints.
#include <QFrame>
#include <QPaintEvent>

#include "window_fixture.h"

namespace {

// Records the rectangles of the paint events a widget gets.
struct PaintRecorder : QObject {
    std::vector<QRect> rects;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }
};

}  // namespace

class DisplayTest : public WindowTest {
protected:
    // Runs the event loop until the area has painted.
    std::vector<QRect> paintsAfter(const std::function<void()>& change) {
        PaintRecorder recorder;
        w().pole->installEventFilter(&recorder);
        change();
        waitFor([&] { return !recorder.rects.empty(); });
        QCoreApplication::processEvents();
        w().pole->removeEventFilter(&recorder);
        return recorder.rects;
    }
};

TEST_F(DisplayTest, ShowsTheBackgroundUntilThePictureExistsThenThePicture) {
    EXPECT_TRUE(shown(w().pole) == blankArea());
    w().mz1Click(nullptr);
    EXPECT_TRUE(shown(w().pole) == filled(796, 650, 0x000000));
    w().itm1Click(nullptr);
    w().canvas().Pen.Color = 0x0000FF;
    w().canvas().MoveTo(10, 20);
    w().canvas().LineTo(300, 400);
    EXPECT_TRUE(shown(w().pole) == w().canvas().surface());
}

TEST_F(DisplayTest, StretchesAPictureOfAnotherSize) {
    Surface picture = filled(398, 325, 0x00FF00);
    picture.row(100)[50] = 0xFF000000u | RgbToPixel(0xFF0000);
    w().pole->fileCanvas().surface() = picture;
    w().pole->showChanges();
    // Twice the size each way: every picture pixel becomes a 2 x 2 block.
    Surface expected(796, 650);
    for (int y = 0; y < 650; ++y)
        for (int x = 0; x < 796; ++x) expected.row(y)[x] = picture.row(y / 2)[x / 2];
    EXPECT_TRUE(shown(w().pole) == expected);
}

TEST_F(DisplayTest, RepaintsOnlyWhatChanged) {
    w().itm1Click(nullptr);
    QCoreApplication::processEvents();
    auto rects = paintsAfter([&] {
        w().canvas().Rectangle(100, 200, 150, 230);
        w().pole->showChanges();
    });
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], QRect(100, 200, 50, 30));

    // A picture put in its place is shown whole; on a stretched picture
    // a change repaints its scaled rectangle (and a pixel to spare).
    rects = paintsAfter([&] {
        w().pole->fileCanvas().surface() = filled(398, 325, 0xFFFFFF);
        w().pole->showChanges();
    });
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], w().pole->rect());
    rects = paintsAfter([&] {
        w().canvas().Rectangle(100, 200, 150, 230);
        w().pole->showChanges();
    });
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_TRUE(rects[0].contains(QRect(200, 400, 100, 60)));
    EXPECT_TRUE(QRect(197, 397, 106, 66).contains(rects[0]));
}
