// The application's style hands out the menu bar's extension icons unread,
// and they are the base style's icons when used: the same sizes and pixels at
// display scales 1 and 2, and the same extension button drawn on a menu bar
// too narrow for its menus. Every other icon is the base style's as it is.
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

#include "lazy_icons_style.h"

namespace {

QImage argb(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// The style the application would have without ours.
std::unique_ptr<QStyle> plainStyle() {
    return std::unique_ptr<QStyle>(QStyleFactory::create(QApplication::style()->name()));
}

// The pixels of a menu bar `width` wide with more menus than fit, in `style`.
QImage narrowMenuBar(QStyle* style, int width) {
    QMenuBar bar;
    bar.setStyle(style);
    bar.setNativeMenuBar(false);
    for (const char* title : {"Файл", "Правка", "Вид", "Справка", "Окно", "Ещё"})
        bar.addMenu(QString::fromUtf8(title));
    bar.resize(width, bar.sizeHint().height());
    bar.show();
    QApplication::processEvents();
    return bar.grab().toImage();
}

class LazyIconsStyleTest : public ::testing::TestWithParam<QStyle::StandardPixmap> {};

TEST_P(LazyIconsStyleTest, TheIconIsTheBaseStylesOnce) {
    LazyIconsStyle lazy;
    const std::unique_ptr<QStyle> plain = plainStyle();
    const QIcon given = lazy.standardIcon(GetParam(), nullptr, nullptr);
    const QIcon base = plain->standardIcon(GetParam(), nullptr, nullptr);
    ASSERT_FALSE(base.isNull());
    EXPECT_FALSE(given.isNull());
    EXPECT_EQ(given.availableSizes(), base.availableSizes());
    for (const int extent : {8, 12, 16, 24, 32})
        for (const qreal scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::to_string(extent) + " at " + std::to_string(scale));
            const QSize size(extent, extent);
            EXPECT_EQ(given.actualSize(size), base.actualSize(size));
            const QPixmap a = given.pixmap(size, scale), b = base.pixmap(size, scale);
            EXPECT_EQ(a.size(), b.size());
            EXPECT_EQ(a.devicePixelRatio(), b.devicePixelRatio());
            EXPECT_TRUE(argb(a) == argb(b));
            EXPECT_TRUE(argb(given.pixmap(size, scale, QIcon::Disabled)) ==
                        argb(base.pixmap(size, scale, QIcon::Disabled)));
        }
    // Painted as the base's, into a rectangle of another shape than the
    // icon's, at both scales; a copy of the icon too.
    for (const qreal scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const auto paint = [scale](const QIcon& icon) {
            QPixmap pixmap(QSize(40, 30) * scale);
            pixmap.setDevicePixelRatio(scale);
            pixmap.fill(Qt::white);
            QPainter p(&pixmap);
            icon.paint(&p, QRect(3, 2, 30, 24));
            p.end();
            return argb(pixmap);
        };
        EXPECT_TRUE(paint(QIcon(given)) == paint(base));
    }
}

INSTANTIATE_TEST_SUITE_P(ExtensionButtons, LazyIconsStyleTest,
                         ::testing::Values(QStyle::SP_ToolBarHorizontalExtensionButton,
                                           QStyle::SP_ToolBarVerticalExtensionButton));

TEST(LazyIconsStyle, ANarrowMenuBarShowsTheSameExtensionButton) {
    auto* lazy = new LazyIconsStyle;  // the menu bar does not own it
    const std::unique_ptr<QStyle> keep(lazy);
    const std::unique_ptr<QStyle> plain = plainStyle();
    const QImage withLazy = narrowMenuBar(lazy, 90);
    EXPECT_FALSE(withLazy.isNull());
    EXPECT_TRUE(withLazy == narrowMenuBar(plain.get(), 90));
}

TEST(LazyIconsStyle, OtherIconsAreTheBaseStyles) {
    LazyIconsStyle lazy;
    const std::unique_ptr<QStyle> plain = plainStyle();
    for (const QStyle::StandardPixmap which :
         {QStyle::SP_MessageBoxCritical, QStyle::SP_DirIcon, QStyle::SP_FileIcon,
          QStyle::SP_ArrowBack}) {
        SCOPED_TRACE(which);
        EXPECT_TRUE(argb(lazy.standardIcon(which, nullptr, nullptr).pixmap(32)) ==
                    argb(plain->standardIcon(which).pixmap(32)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
