// The open and save picture dialogs run Qt's real file dialog; a timer inside
// its loop types, picks and presses as the user does.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bmp_test_files.h"
#include "file_dialog_driver.h"
#include "picture_dialog.h"
#include "picture_preview.h"
#include "stalling_mount.h"

namespace {

using Kind = TPictureDialog::Kind;

const char* KindName(Kind kind) { return kind == Kind::Open ? "Open" : "Save"; }

}  // namespace

// Found by argument lookup in TPictureDialog's namespace.
void PrintTo(TPictureDialog::Kind kind, std::ostream* os) { *os << KindName(kind); }

namespace {

// The names the file list shows, sorted.
std::vector<std::string> Listed(QFileDialog* d) {
    QTreeView* view = FileView(d);
    std::vector<std::string> names;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
        names.push_back(model->index(row, 0, view->rootIndex()).data().toString().toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

// Waits for the listing, which Qt gathers in the background, to settle.
std::vector<std::string> ListedWhenLoaded(QFileDialog* d, const std::vector<std::string>& want) {
    (void)QTest::qWaitFor([&] { return Listed(d) == want; }, 5000);
    return Listed(d);
}

void Touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("not a picture");
}

void Picture(const QString& path, int width, int height, const char* format,
             QColor colour = Qt::red) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, format)) << path.toStdString();
}

const QStringList kFileTypes = {
    "Graphic (*.png;*.xpm;*.bmp;*.cur;*.ico;*.icns;*.jpeg;*.jpg;*.jpe;*.jfif;*.tif;*.tiff;*.gif;"
    "*.pbm;*.pgm;*.ppm)",
    "Portable Network Graphic (*.png)",
    "Pixmap (*.xpm)",
    "Bitmaps (*.bmp)",
    "Cursor (*.cur)",
    "Icon (*.ico)",
    "Mac OS X Icon (*.icns)",
    "Joint Picture Expert Group (*.jpeg;*.jpg;*.jpe;*.jfif)",
    "Tagged Image File Format (*.tif;*.tiff)",
    "Graphics Interchange Format (*.gif)",
    "Portable PixMap (*.pbm;*.pgm;*.ppm)",
    "All files (*.*)",
};

// Each test runs in a fresh folder, which is also the current one.
class InTempFolder : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        previous_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
    }
    void TearDown() override { QDir::setCurrent(previous_); }

    QString In(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    QString previous_;
};

class PerKind : public InTempFolder, public testing::WithParamInterface<Kind> {};

}  // namespace

TEST_P(PerKind, ShowsItsTitleAndTheTwelveFileTypesFirstSelected) {
    TPictureDialog dialog(nullptr, GetParam());
    EXPECT_EQ(dialog.Filter, kFileTypes);
    QString title;
    QStringList shown;
    int selected = -1;
    WhenShown<QFileDialog> driver([&](QFileDialog* d) {
        title = d->windowTitle();
        for (int i = 0; i < TypeBox(d)->count(); ++i) shown << TypeBox(d)->itemText(i);
        selected = TypeBox(d)->currentIndex();
        d->reject();
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(title, GetParam() == Kind::Open ? "Open existing file" : "Save file as");
    EXPECT_EQ(shown, kFileTypes);
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(dialog.FileName, "");
}

TEST_P(PerKind, EachFileTypeListsTheFilesOfItsMasks) {
    const std::vector<std::string> pictures = {
        "a.png", "b.xpm",  "c.bmp", "d.cur", "e.ico", "f.icns", "g.jpeg", "h.jpg",
        "i.jpe", "j.jfif", "k.tif", "l.tiff", "m.gif", "n.pbm", "o.pgm", "p.ppm"};
    for (const auto& name : pictures) Touch(In(QString::fromStdString(name)));
    for (const char* name : {"Q.BMP", "notes.txt", "noext", "png"}) Touch(In(name));
    QDir(dir_.path()).mkdir("sub.d");

    // Folders are always listed; names match their masks whatever the case.
    const std::vector<std::vector<std::string>> expected = {
        {"Q.BMP", "a.png",  "b.xpm", "c.bmp", "d.cur",  "e.ico", "f.icns", "g.jpeg", "h.jpg",
         "i.jpe", "j.jfif", "k.tif", "l.tiff", "m.gif", "n.pbm", "o.pgm", "p.ppm", "sub.d"},
        {"a.png", "sub.d"},
        {"b.xpm", "sub.d"},
        {"Q.BMP", "c.bmp", "sub.d"},
        {"d.cur", "sub.d"},
        {"e.ico", "sub.d"},
        {"f.icns", "sub.d"},
        {"g.jpeg", "h.jpg", "i.jpe", "j.jfif", "sub.d"},
        {"k.tif", "l.tiff", "sub.d"},
        {"m.gif", "sub.d"},
        {"n.pbm", "o.pgm", "p.ppm", "sub.d"},
        {"Q.BMP", "a.png",  "b.xpm",  "c.bmp", "d.cur", "e.ico", "f.icns", "g.jpeg",
         "h.jpg", "i.jpe",  "j.jfif", "k.tif", "l.tiff", "m.gif", "n.pbm", "noext",
         "notes.txt", "o.pgm", "p.ppm", "png", "sub.d"},
    };
    TPictureDialog dialog(nullptr, GetParam());
    WhenShown<QFileDialog> driver([&](QFileDialog* d) {
        for (std::size_t type = 0; type < expected.size(); ++type) {
            if (type > 0) NextType(d);
            ASSERT_EQ(TypeBox(d)->currentIndex(), static_cast<int>(type));
            EXPECT_EQ(ListedWhenLoaded(d, expected[type]), expected[type])
                << "file type " << TypeBox(d)->currentText().toStdString();
        }
        d->reject();
    });
    dialog.Execute();
}

// Every column of the file list (name, size, type, date) is shown whole, and
// the open dialog's preview takes no more than a quarter of the width.
TEST_P(PerKind, OpensWideEnoughForEveryColumn) {
    Touch(In("a-picture-with-a-rather-long-name.bmp"));
    TPictureDialog dialog(nullptr, GetParam());
    WhenShown<QFileDialog> driver([&](QFileDialog* d) {
        QHeaderView* header = FileView(d)->header();
        EXPECT_EQ(header->count(), 4);
        for (int section = 0; section < header->count(); ++section)
            EXPECT_LE(header->sectionViewportPosition(section) + header->sectionSize(section),
                      header->viewport()->width())
                << "column " << section << " is cut";
        if (auto* preview = d->findChild<PicturePreview*>()) {
            EXPECT_LE(preview->width() * 4, d->width());
        }
        d->reject();
    });
    dialog.Execute();
}

// A name is used as typed: no extension is added or changed, a missing file
// or folder is accepted, and an existing file is overwritten without a
// question.
struct TypedCase {
    const char* name;
    Kind kind;
    const char* typed;
    int typeChanges;  // file types stepped through after typing
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class TypedName : public testing::TestWithParam<TypedCase> {};

TEST_P(TypedName, IsConfirmedAsTyped) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Picture(dir.filePath("old.bmp"), 4, 4, "BMP");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());

    TPictureDialog dialog(nullptr, GetParam().kind);
    QString nameAfterTypes;
    WhenShown<QFileDialog> driver([&](QFileDialog* d) {
        Type(d, GetParam().typed);
        for (int i = 0; i < GetParam().typeChanges; ++i) NextType(d);
        nameAfterTypes = NameBox(d)->text();
        Confirm(d);
    });
    EXPECT_TRUE(dialog.Execute());
    QDir::setCurrent(previous);

    EXPECT_EQ(nameAfterTypes, GetParam().typed);
    EXPECT_EQ(dialog.FileName, dir.filePath(GetParam().typed));
}

INSTANTIATE_TEST_SUITE_P(
    Names, TypedName,
    testing::Values(TypedCase{"SaveWithoutExtension", Kind::Save, "picture", 3},
                    TypedCase{"SaveKeepsExtensionWhenTypeChanges", Kind::Save, "cat.bmp", 1},
                    TypedCase{"SaveKeepsExtensionThroughEveryType", Kind::Save, "cat.jpg", 11},
                    TypedCase{"SaveOverExistingFile", Kind::Save, "old.bmp", 0},
                    TypedCase{"SaveIntoMissingFolder", Kind::Save, "nofolder/cat.bmp", 0},
                    TypedCase{"OpenMissingFile", Kind::Open, "missing.bmp", 0},
                    TypedCase{"OpenMissingWithoutExtension", Kind::Open, "missing", 2},
                    TypedCase{"OpenExistingFile", Kind::Open, "old.bmp", 0}),
    [](const auto& p) { return std::string(p.param.name); });

// Enter in the name box confirms the path typed there, at once, whatever the
// file list selected or the name completion shows meanwhile: a full path
// into the folder the dialog shows (also through "." or ".."), into another
// folder, or a bare name. The path stays as typed. "{}" stands for the
// folder shown.
struct EnterCase {
    const char* name;
    Kind kind;
    const char* typed;
    const char* confirmed;
    // Typed as the dialog shows, before Qt has given the name box the focus,
    // as fast typing on X does.
    bool beforeFocus = false;
};

void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.name; }

class EnterOnTypedPath : public InTempFolder, public testing::WithParamInterface<EnterCase> {};

TEST_P(EnterOnTypedPath, ConfirmsTheNamedFile) {
    Picture(In("old.bmp"), 4, 4, "BMP");
    Picture(In("older.bmp"), 4, 4, "BMP");
    QDir(dir_.path()).mkdir("sub");
    Picture(In("sub/other.bmp"), 4, 4, "BMP");
    const QString typed = QString(GetParam().typed).replace("{}", dir_.path());

    TPictureDialog dialog(nullptr, GetParam().kind);
    WhenShown<QFileDialog> driver([&](QFileDialog* d) {
        if (GetParam().beforeFocus) {
            QTest::keyClicks(NameBox(d), typed);
        } else {
            Type(d, typed);
        }
        PressEnter(d);
        EXPECT_TRUE(QTest::qWaitFor([d] { return !d->isVisible(); }, 2000))
            << "Enter left the dialog open";
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, QString(GetParam().confirmed).replace("{}", dir_.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, EnterOnTypedPath,
    testing::Values(
        EnterCase{"OpenFullPathInTheFolderShown", Kind::Open, "{}/old.bmp", "{}/old.bmp"},
        EnterCase{"OpenFullPathTypedBeforeTheFocus", Kind::Open, "{}/old.bmp", "{}/old.bmp",
                  true},
        EnterCase{"OpenFullPathInAnotherFolderTypedBeforeTheFocus", Kind::Open,
                  "{}/sub/other.bmp", "{}/sub/other.bmp", true},
        EnterCase{"OpenFullPathThroughDotDotTypedBeforeTheFocus", Kind::Open,
                  "{}/sub/../old.bmp", "{}/sub/../old.bmp", true},
        EnterCase{"OpenFullPathThroughDot", Kind::Open, "{}/./old.bmp", "{}/./old.bmp"},
        EnterCase{"OpenFullPathThroughDotDot", Kind::Open, "{}/sub/../old.bmp",
                  "{}/sub/../old.bmp"},
        EnterCase{"OpenFullPathInAnotherFolder", Kind::Open, "{}/sub/other.bmp",
                  "{}/sub/other.bmp"},
        EnterCase{"OpenBareName", Kind::Open, "old.bmp", "{}/old.bmp"},
        EnterCase{"SaveFullPathInTheFolderShown", Kind::Save, "{}/new.bmp", "{}/new.bmp"},
        EnterCase{"SaveFullPathThroughDot", Kind::Save, "{}/./new.bmp", "{}/./new.bmp"},
        EnterCase{"SaveOverFullPathThroughDotDot", Kind::Save, "{}/sub/../old.bmp",
                  "{}/sub/../old.bmp"}),
    [](const auto& p) { return std::string(p.param.name); });

// What a dialog shows when it opens: its folder, name and file type.
struct Opening {
    QString folder;
    QString name;
    int type = -1;
};

Opening OpenAndAnswer(TPictureDialog& dialog, const QString& typed, bool confirm) {
    Opening seen;
    WhenShown<QFileDialog> driver([&](QFileDialog* d) {
        seen = {d->directory().absolutePath(), NameBox(d)->text(), TypeBox(d)->currentIndex()};
        if (!confirm) return d->reject();
        Type(d, typed);
        Confirm(d);
    });
    EXPECT_EQ(dialog.Execute(), confirm);
    return seen;
}

TEST_F(InTempFolder, EachDialogReopensAtTheFileLastConfirmedInIt) {
    QDir(dir_.path()).mkdir("opened");
    QDir(dir_.path()).mkdir("saved");
    Picture(In("opened/x.bmp"), 3, 3, "BMP");
    TPictureDialog open(nullptr, Kind::Open);
    TPictureDialog save(nullptr, Kind::Save);

    Opening first = OpenAndAnswer(open, In("opened/x.bmp"), true);
    EXPECT_EQ(first.folder, dir_.path());
    EXPECT_EQ(first.name, "");
    EXPECT_EQ(open.FileName, In("opened/x.bmp"));

    // The save dialog knows nothing of the file opened.
    first = OpenAndAnswer(save, In("saved/y.bmp"), true);
    EXPECT_EQ(first.folder, dir_.path());
    EXPECT_EQ(first.name, "");
    EXPECT_EQ(save.FileName, In("saved/y.bmp"));

    for (int run = 0; run < 2; ++run) {  // a cancelled run forgets nothing
        const Opening reopened = OpenAndAnswer(open, {}, false);
        EXPECT_EQ(reopened.folder, In("opened"));
        EXPECT_EQ(reopened.name, "x.bmp");
        EXPECT_EQ(reopened.type, 0);
        EXPECT_EQ(open.FileName, In("opened/x.bmp"));

        const Opening resaved = OpenAndAnswer(save, {}, false);
        EXPECT_EQ(resaved.folder, In("saved"));
        EXPECT_EQ(resaved.name, "y.bmp");
        EXPECT_EQ(save.FileName, In("saved/y.bmp"));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PerKind, testing::Values(Kind::Open, Kind::Save),
                         [](const auto& p) { return KindName(p.param); });

namespace {

// Clicks the file in the dialog's list, once the listing holds it.
void Select(QFileDialog* d, const QString& path) {
    auto* model = d->findChild<QFileSystemModel*>("qt_filesystem_model");
    QTreeView* view = FileView(d);
    QModelIndex index;
    (void)QTest::qWaitFor(
        [&] {
            index = model->index(path);
            return index.isValid() && !view->visualRect(index).isEmpty();
        },
        5000);
    ASSERT_TRUE(index.isValid()) << path.toStdString();
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

// The red pixels the preview painted: how many, and the rectangle around them.
struct Red {
    QRect box;
    int count = 0;
    bool FillsBox() const { return count > 0 && count == box.width() * box.height(); }
};

Red RedPixels(QWidget* area) {
    const QImage shot = area->grab().toImage();
    Red red;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 50 && c.blue() < 50) {
                red.box |= QRect(x, y, 1, 1);
                ++red.count;
            }
        }
    return red;
}

}  // namespace

TEST(PicturePreviewTest, OpenDialogPreviewsTheSelectedPicture) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Picture(dir.filePath("small.bmp"), 30, 20, "BMP");
    Picture(dir.filePath("small.png"), 7, 5, "PNG");
    Picture(dir.filePath("photo.jpg"), 12, 8, "JPEG");
    Picture(dir.filePath("scan.tif"), 9, 6, "TIFF");
    Picture(dir.filePath("large.png"), 1600, 400, "PNG");
    Picture(dir.filePath("bmp-inside.png"), 5, 5, "BMP");
    Touch(dir.filePath("broken.gif"));
    Touch(dir.filePath("notes.txt"));
    QDir(dir.path()).mkdir("folder.png");

    const struct {
        const char* file;
        const char* caption;
    } cases[] = {
        {"small.bmp", "(30x20)"},  {"notes.txt", "None"},     {"small.png", "(7x5)"},
        {"photo.jpg", "(12x8)"},   {"broken.gif", "None"},    {"scan.tif", "(9x6)"},
        {"bmp-inside.png", "None"}, {"folder.png", "None"},   {"large.png", "(1600x400)"},
    };

    TPictureDialog dialog(nullptr, Kind::Open);
    dialog.FileName = dir.filePath("none-yet");  // so that it opens in the folder
    WhenShown<QFileDialog> driver([&](QFileDialog* d) {
        for (int i = 0; i < 11; ++i) NextType(d);  // down to "All files (*.*)"
        ASSERT_EQ(TypeBox(d)->currentIndex(), 11);
        auto* preview = d->findChild<PicturePreview*>();
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->title(), "None");
        EXPECT_TRUE(preview->isVisible());
        EXPECT_GT(preview->geometry().left(),
                  d->findChild<QSplitter*>("splitter")->geometry().right())
            << "the preview stands beside the file list";

        auto* area = preview->findChild<QWidget*>("previewArea");
        ASSERT_NE(area, nullptr);
        const QPoint middle = area->rect().center();
        for (const auto& c : cases) {
            const std::string file = c.file;
            Select(d, dir.filePath(c.file));
            // The file is read in the background.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->decoding(); }, 5000)) << file;
            EXPECT_EQ(preview->title(), c.caption) << file;
            const Red red = RedPixels(area);
            if (QString(c.caption) == "None") {
                EXPECT_TRUE(preview->picture().isNull()) << file;
                EXPECT_EQ(red.count, 0) << file << ": the panel is emptied";
                continue;
            }
            ASSERT_TRUE(red.FillsBox()) << file;
            if (file == "small.bmp") {  // at its own size, centred
                EXPECT_EQ(red.box.size(), QSize(30, 20));
                EXPECT_LE(std::abs(red.box.center().x() - middle.x()), 1);
                EXPECT_LE(std::abs(red.box.center().y() - middle.y()), 1);
            }
            if (file == "large.png") {  // scaled down to the panel, still 4:1, centred
                const QRect& box = red.box;
                EXPECT_TRUE(box.width() == area->width() || box.height() == area->height())
                    << box.width() << "x" << box.height() << " in " << area->width() << "x"
                    << area->height();
                EXPECT_LE(std::abs(box.width() - 4 * box.height()), 4)
                    << box.width() << "x" << box.height();
                EXPECT_LE(std::abs(box.center().x() - middle.x()), 1);
                EXPECT_LE(std::abs(box.center().y() - middle.y()), 1);
            }
        }
        d->reject();
    });
    EXPECT_FALSE(dialog.Execute());
}

// Typing a file's name makes the list highlight it without making it the
// current file; the preview shows it as when it is clicked.
TEST(PicturePreviewTest, ATypedNameThatTheListHighlightsIsPreviewed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Picture(dir.filePath("typed.bmp"), 40, 10, "BMP");
    Picture(dir.filePath("other.png"), 7, 5, "PNG");
    Picture(dir.filePath("tall.bmp"), 3, 90, "BMP");
    const struct {
        const char* typed;
        const char* caption;
    } cases[] = {{"typed.bmp", "(40x10)"}, {"other.png", "(7x5)"}, {"tall.bmp", "(3x90)"}};

    TPictureDialog dialog(nullptr, Kind::Open);
    dialog.FileName = dir.filePath("none-yet");
    WhenShown<QFileDialog> driver([&](QFileDialog* d) {
        auto* preview = d->findChild<PicturePreview*>();
        ASSERT_NE(preview, nullptr);
        ASSERT_EQ(ListedWhenLoaded(d, {"other.png", "tall.bmp", "typed.bmp"}),
                  (std::vector<std::string>{"other.png", "tall.bmp", "typed.bmp"}));
        for (const auto& c : cases) {
            Type(d, c.typed);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return preview->title() == c.caption && !preview->decoding(); }, 5000))
                << c.typed << ": " << preview->title().toStdString();
            EXPECT_FALSE(preview->picture().isNull()) << c.typed;
        }
        d->reject();
    });
    EXPECT_FALSE(dialog.Execute());
}

// A picture on a mount that stopped answering (here one the test serves and
// holds every read of, linked into the folder): while its preview waits for
// the read the dialog previews other files, up to four such reads; with
// four held it previews nothing more. And it closes at once, the reads
// still held.
TEST(PicturePreviewTest, TheDialogClosesWhileAPreviewReadIsHeld) {
    const bmptest::Bytes header = bmptest::TestBmp{.width = 4000, .height = 3000}.bytes();
    stalling::Mount mount({{"silent.bmp", {header.begin(), header.end()},
                            54 + std::uint64_t(12000) * 3000, 0}});
    if (!mount.valid()) GTEST_SKIP() << mount.why();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Picture(dir.filePath("small.bmp"), 30, 20, "BMP");
    ASSERT_TRUE(QFile::link(QString::fromStdString(mount.path("silent.bmp")),
                            dir.filePath("silent.bmp")));

    bool closed = false;
    {
        // Nothing lets the reads go before the dialog has closed but the
        // mount's hold limit: a thread that waits for one returns after it,
        // and the test fails.
        TPictureDialog dialog(nullptr, Kind::Open);
        dialog.FileName = dir.filePath("none-yet");
        WhenShown<QFileDialog> driver([&](QFileDialog* d) {
            auto* preview = d->findChild<PicturePreview*>();
            ASSERT_NE(preview, nullptr);
            for (int held = 1; held <= 4; ++held) {
                Select(d, dir.filePath("silent.bmp"));
                ASSERT_TRUE(mount.waitForHeld(held)) << "the preview reads the file";
                EXPECT_TRUE(preview->decoding());
                if (held == 1) {
                    EXPECT_EQ(preview->title(), "None");
                }

                Select(d, dir.filePath("small.bmp"));
                if (held < 4) {
                    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->decoding(); }, 5000));
                    EXPECT_EQ(preview->title(), "(30x20)");
                    EXPECT_FALSE(preview->picture().isNull());
                } else {  // its job waits for one of the four
                    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->title() == "None"; }, 5000));
                    EXPECT_TRUE(preview->picture().isNull());
                    EXPECT_TRUE(preview->decoding());
                }
            }
            d->reject();
        });
        EXPECT_FALSE(dialog.Execute());
        closed = !mount.released();
        EXPECT_EQ(mount.held(), 4);
    }
    EXPECT_TRUE(closed) << "the dialog waited for the reads to close";
    mount.release();
    EXPECT_TRUE(mount.waitForClosed(4)) << "each job closes its file";
    QTest::qWait(100);  // what the jobs might still have queued
}

TEST(PicturePreviewTest, SaveDialogHasNoPreview) {
    TPictureDialog dialog(nullptr, Kind::Save);
    bool hasPreview = true;
    WhenShown<QFileDialog> driver([&](QFileDialog* d) {
        hasPreview = d->findChild<PicturePreview*>() != nullptr;
        d->reject();
    });
    dialog.Execute();
    EXPECT_FALSE(hasPreview);
}

// A file picked in the list after a path was typed is the one confirmed,
// also when it has the name of the file typed.
TEST_F(InTempFolder, APickInTheListAfterTypingIsWhatEnterConfirms) {
    QDir(dir_.path()).mkdir("sub");
    Picture(In("same.bmp"), 4, 4, "BMP");
    Picture(In("sub/same.bmp"), 4, 4, "BMP");
    TPictureDialog dialog(nullptr, Kind::Open);
    WhenShown<QFileDialog> driver([&](QFileDialog* d) {
        Type(d, In("sub/same.bmp"));
        Select(d, In("same.bmp"));
        PressEnter(d);
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, In("same.bmp"));
}
