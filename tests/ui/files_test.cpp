// Open and Save through their real file dialogs, which a timer answers by
// typing a path and confirming, as the user does; errors reach the real
// error display.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <optional>
#include <vector>

#include "bmp.h"
#include "file_dialog_driver.h"
#include "row_names.h"
#include "test_pictures.h"
#include "window_fixture.h"

namespace {

using Handler = void (Tf::*)(QObject*);

const QString kUntitled = QStringLiteral("Графический редактор");
const QString kNewFile = QStringLiteral("Новый файл - Графический редактор");

QString titleFor(const QString& path) { return path + QStringLiteral(" - Графический редактор"); }

QString errorBoxText(const QString& message) {
    return message + QStringLiteral("\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
                                    "Press Cancel to kill the program.");
}

// Bytes of the type the writer returns, so that files compare directly.
BmpBytes fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

void writeFile(const QString& path, const BmpBytes& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

using testpictures::patterned;

}  // namespace

class FilesTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(dir_.isValid());
    }

    QString in(const QString& name) const { return dir_.filePath(name); }

    // Runs the handler; its dialog gets `name` typed and confirmed, or is
    // cancelled without one. An error it raises fails the test.
    void use(Handler handler, const std::optional<QString>& name) {
        WhenShown<QFileDialog> dialog(answer(name));
        (w().*handler)(nullptr);
    }

    // Runs the handler from the event loop, where its error goes to the
    // error display; returns the error box's text, answered with OK.
    QString useFailing(Handler handler, const QString& name) {
        WhenShown<QFileDialog> dialog(answer(name));
        QString text;
        WhenShown<QMessageBox> box([&](QMessageBox* b) {
            text = b->text();
            for (QAbstractButton* button : b->buttons())
                if (button->text() == "&OK") button->click();
        });
        bool ended = false;
        QTimer::singleShot(0, [&, handler] {
            struct Ended {
                bool& flag;
                ~Ended() { flag = true; }
            } ended_{ended};
            (w().*handler)(nullptr);
        });
        EXPECT_TRUE(waitFor([&] { return ended && !QApplication::activeModalWidget(); }));
        return text;
    }

    // What the dialog showed when it opened: its folder and name box.
    std::pair<QString, QString> opening(Handler handler) {
        std::pair<QString, QString> seen;
        WhenShown<QFileDialog> dialog([&](QFileDialog* d) {
            seen = {d->directory().absolutePath(), NameBox(d)->text()};
            d->reject();
        });
        (w().*handler)(nullptr);
        return seen;
    }

    bool locked() {
        bool disabled = true, enabled = true;
        for (GroupButton* b : w().lockableButtons()) {
            disabled = disabled && !b->isEnabled();
            enabled = enabled && b->isEnabled();
        }
        const bool hint = w().lbl->isVisibleTo(w().TB);
        EXPECT_TRUE((disabled && hint) || (enabled && !hint)) << "half locked";
        return disabled && hint;
    }

    const Surface& picture() { return w().document.filePicture(); }

    QTemporaryDir dir_;

private:
    static std::function<void(QFileDialog*)> answer(const std::optional<QString>& name) {
        return [name](QFileDialog* d) {
            if (!name) return d->reject();
            Type(d, *name);
            Confirm(d);
        };
    }
};

TEST_F(FilesTest, CancelledDialogsChangeNothingAndMakeNoPicture) {
    for (Handler handler : {&Tf::itm2Click, &Tf::itm3Click}) {
        use(handler, std::nullopt);
        EXPECT_EQ(w().windowTitle(), kUntitled);
        EXPECT_EQ(w().document.FLAG, 1);
        EXPECT_FALSE(w().document.hasPicture());
    }
    // The first canvas use still makes the picture black at the area's size.
    EXPECT_TRUE(w().document.canvas().surface() == filled(796, 650, 0x000000));
}

// The name is used as typed, whatever its extension; an existing file is
// replaced without a question.
TEST_F(FilesTest, SaveWritesTheBmpUnderTheNameAsTyped) {
    QImage png(4, 4, QImage::Format_RGB32);
    png.fill(Qt::red);
    ASSERT_TRUE(png.save(in("cat.png"), "PNG"));
    w().itm1Click(nullptr);
    w().document.canvas().Pen.Color = 0x0000FF;
    w().document.canvas().MoveTo(10, 20);
    w().document.canvas().LineTo(300, 400);
    const Surface before = picture();
    const BmpBytes bmp = EncodeBmp(before);
    ASSERT_EQ(bmp.size(), 54u + 650u * 2388u);

    for (const QString name : {"picture", "cat.png", "кот.bmp"}) {
        SCOPED_TRACE(name.toStdString());
        w().document.FLAG = 1;
        use(&Tf::itm3Click, in(name));
        EXPECT_TRUE(fileBytes(in(name)) == bmp);
        EXPECT_EQ(w().windowTitle(), titleFor(in(name)));
        EXPECT_EQ(w().document.FLAG, 0);
        EXPECT_TRUE(picture() == before);
    }
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"cat.png", "picture", "кот.bmp"}));
}

TEST_F(FilesTest, SaveBeforeNewWritesAnEmptyPictureThatStaysEmpty) {
    use(&Tf::itm3Click, in("empty.bmp"));
    const BmpBytes bytes = fileBytes(in("empty.bmp"));
    ASSERT_EQ(bytes.size(), 54u);
    EXPECT_TRUE(bytes == EncodeBmp(Surface()));
    EXPECT_EQ(w().windowTitle(), titleFor(in("empty.bmp")));
    EXPECT_EQ(w().document.FLAG, 0);
    EXPECT_EQ(picture().pixelCount(), 0u);

    w().itm1Click(nullptr);
    EXPECT_EQ(w().windowTitle(), kNewFile);
    EXPECT_EQ(picture().pixelCount(), 0u);
    EXPECT_TRUE(shown(w().pole) == blankArea());
}

TEST_F(FilesTest, OpenOfAPngIsRefusedAndLeavesAnEmptyPicture) {
    QImage png(30, 20, QImage::Format_RGB32);
    png.fill(Qt::green);
    ASSERT_TRUE(png.save(in("cat.png"), "PNG"));
    w().itm1Click(nullptr);

    EXPECT_EQ(useFailing(&Tf::itm2Click, in("cat.png")), errorBoxText("Wrong image format."));
    EXPECT_EQ(programEnds, 0);
    EXPECT_EQ(w().windowTitle(), kNewFile);
    EXPECT_EQ(w().document.FLAG, 1);
    EXPECT_EQ(picture().width(), 0);
    EXPECT_EQ(picture().height(), 0);
    EXPECT_TRUE(shown(w().pole) == blankArea());

    use(&Tf::itm3Click, in("after.bmp"));
    EXPECT_EQ(fileBytes(in("after.bmp")).size(), 54u);
}

// Failures show their message, path included as typed, and leave the title,
// FLAG and the picture as they were.
struct FailureCase {
    const char* name;
    Handler handler;
    const char* path;     // in the test's folder, unless absolute
    const char* message;  // {path} stands for the path as typed
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FilesFailure : public FilesTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FilesFailure, GoesToTheErrorBoxAndChangesNothingElse) {
    const FailureCase& c = GetParam();
    const QString path = QString(c.path).startsWith('/') ? QString(c.path) : in(c.path);
    if (path == "/dev/full" && !QFile::exists(path)) GTEST_SKIP() << "no /dev/full here";
    w().itm1Click(nullptr);
    const Surface before = picture();
    EXPECT_EQ(useFailing(c.handler, path), errorBoxText(QString(c.message).replace("{path}", path)));
    EXPECT_EQ(w().windowTitle(), kNewFile);
    EXPECT_EQ(w().document.FLAG, 1);
    EXPECT_TRUE(picture() == before);
    EXPECT_EQ(programEnds, 0);
}
INSTANTIATE_TEST_SUITE_P(Table, FilesFailure, testing::Values(
    FailureCase{"OpenMissing", &Tf::itm2Click, "нет/кот.bmp", "Unable to open file \"{path}\"."},
    FailureCase{"SaveIntoMissingFolder", &Tf::itm3Click, "нет/кот.bmp",
                "Unable to create file \"{path}\"."},
    FailureCase{"SaveToAFullDevice", &Tf::itm3Click, "/dev/full", "Stream write error."}),
    testsupport::RowName());

// Without a picture, a failed open leaves the empty one it made.
TEST_F(FilesTest, AFailedOpenWithoutAPictureLeavesTheEmptyOneItMade) {
    useFailing(&Tf::itm2Click, in("missing.bmp"));
    EXPECT_TRUE(w().document.hasPicture());
    EXPECT_EQ(picture().pixelCount(), 0u);
    EXPECT_EQ(w().windowTitle(), kUntitled);
}

TEST_F(FilesTest, OpenOfAnEmptyFileSucceedsWithAnEmptyPicture) {
    writeFile(in("empty.bmp"), {});
    w().itm1Click(nullptr);
    use(&Tf::itm2Click, in("empty.bmp"));
    EXPECT_EQ(w().windowTitle(), titleFor(in("empty.bmp")));
    EXPECT_EQ(w().document.FLAG, 0);
    EXPECT_EQ(picture().pixelCount(), 0u);
    EXPECT_TRUE(shown(w().pole) == blankArea());
}

// A picture of half the area's size is shown stretched, and strokes land on
// its own pixels, unscaled.
TEST_F(FilesTest, OpenedPictureOfAnotherSizeIsStretchedAndDrawnOnUnscaled) {
    const Surface file = patterned(398, 325);
    writeFile(in("half.bmp"), EncodeBmp(file));
    use(&Tf::itm2Click, in("half.bmp"));
    ASSERT_TRUE(picture() == file);
    EXPECT_EQ(w().windowTitle(), titleFor(in("half.bmp")));
    const auto stretched = [](const Surface& p) {
        Surface s(796, 650);
        for (int y = 0; y < 650; ++y)
            for (int x = 0; x < 796; ++x) s.row(y)[x] = p.row(y / 2)[x / 2];
        return s;
    };
    EXPECT_TRUE(shown(w().pole) == stretched(file));

    QTest::mouseMove(w().pole, {5, 5});  // lifts the tool lock
    click(w().btn_pen, {10, 10});
    ASSERT_TRUE(w().btn_pen->isDown());
    QTest::mousePress(w().pole, Qt::LeftButton, {}, {10, 10});
    QTest::mouseMove(w().pole, {60, 10});
    QTest::mouseRelease(w().pole, Qt::LeftButton, {}, {60, 10});
    Surface expected = file;
    for (int x = 10; x < 60; ++x) expected.row(10)[x] = 0xFF000000u;
    EXPECT_TRUE(picture() == expected);
    EXPECT_TRUE(shown(w().pole) == stretched(expected));
}

TEST_F(FilesTest, ToolsStayLockedUntilTheNextMoveOverTheArea) {
    writeFile(in("small.bmp"), EncodeBmp(patterned(20, 10)));
    int moves = 0;
    for (Handler handler : {&Tf::itm3Click, &Tf::itm2Click}) {
        SCOPED_TRACE(handler == &Tf::itm2Click ? "Open" : "Save");
        TearDown();
        SetUp();
        use(handler, in("small.bmp"));
        ASSERT_EQ(w().document.FLAG, 0);
        EXPECT_TRUE(locked());
        QCoreApplication::processEvents();
        EXPECT_TRUE(locked());
        // Qt drops a move to where the pointer already is.
        QTest::mouseMove(w().pole, {100 + ++moves, 100});
        EXPECT_FALSE(locked());
    }
}

// Each dialog opens the next time in the folder of the file last confirmed
// in it, with its name filled in; the two remember separately.
TEST_F(FilesTest, EachDialogReopensAtItsOwnLastFile) {
    ASSERT_TRUE(QDir(dir_.path()).mkpath("opened"));
    ASSERT_TRUE(QDir(dir_.path()).mkpath("saved"));
    writeFile(in("opened/x.bmp"), EncodeBmp(patterned(8, 8)));
    use(&Tf::itm3Click, in("saved/y.bmp"));
    EXPECT_EQ(opening(&Tf::itm2Click).second, "");
    use(&Tf::itm2Click, in("opened/x.bmp"));
    EXPECT_EQ(opening(&Tf::itm2Click), std::make_pair(in("opened"), QString("x.bmp")));
    EXPECT_EQ(opening(&Tf::itm3Click), std::make_pair(in("saved"), QString("y.bmp")));
    EXPECT_EQ(w().windowTitle(), titleFor(in("opened/x.bmp")));
}

// Enter on a full path typed into the folder the dialog shows opens that file
// (in Save, names it) at the first press, through "." and ".." too; the
// title names the path as typed.
TEST_F(FilesTest, EnterOnATypedFullPathOpensOrSavesThatFile) {
    ASSERT_TRUE(QDir(dir_.path()).mkpath("sub"));
    writeFile(in("first.bmp"), EncodeBmp(patterned(6, 5)));
    writeFile(in("second.bmp"), EncodeBmp(patterned(3, 2)));
    use(&Tf::itm2Click, in("first.bmp"));  // the open dialog now shows dir_
    const auto typeAndEnter = [](const QString& path) {
        return [path](QFileDialog* d) {
            Type(d, path);
            PressEnter(d);
        };
    };
    {
        WhenShown<QFileDialog> dialog(typeAndEnter(in("sub/../second.bmp")));
        w().itm2Click(nullptr);
    }
    EXPECT_TRUE(picture() == patterned(3, 2));
    EXPECT_EQ(w().windowTitle(), titleFor(in("sub/../second.bmp")));
    {
        WhenShown<QFileDialog> dialog(typeAndEnter(in("./saved.bmp")));
        w().itm3Click(nullptr);
    }
    EXPECT_TRUE(fileBytes(in("saved.bmp")) == EncodeBmp(patterned(3, 2)));
    EXPECT_EQ(w().windowTitle(), titleFor(in("./saved.bmp")));
}
