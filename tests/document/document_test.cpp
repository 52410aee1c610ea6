// The document's rules, with files in a folder of the test's own: the tool
// lock, FLAG and the title that each step asks for, from each state of the
// lock; what an Open (opened, an empty file, refused, cannot be opened) and
// a Save leave of the picture, its canvas and the stroke state; New and
// Clear on the area's rectangle; the tool steps on the document's picture.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <set>
#include <string>

#include "bmp_test_files.h"
#include "document.h"
#include "messages.h"
#include "row_names.h"
#include "user_folder_test.h"

using bmptest::Bytes;
using bmptest::pictureSurface;
using testsupport::kNoError;
using testsupport::messageOf;

// Failure messages name what they compare.
void PrintTo(const DrawingState& s, std::ostream* os) {
    *os << "R " << s.R << ", X0 " << s.X0 << ", Y0 " << s.Y0 << ", X2 " << s.X2 << ", Y2 " << s.Y2
        << ", C 0x" << std::hex << s.C << std::dec;
}
void PrintTo(const PixelRect& r, std::ostream* os) {
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

// A small drawing area, so that the pictures here are small too.
constexpr int kAreaWidth = 20;
constexpr int kAreaHeight = 10;

std::uint32_t pixelOf(TColor c) { return 0xFF000000u | RgbToPixel(ColorToRGB(c)); }

// The window's controls as the tool steps read them: the tools down, the
// width box and the two dialog colours.
class Controls final : public ToolControls {
public:
    std::set<Tool> down;
    int width = 1;
    bool toolDown(Tool tool) const override { return down.count(tool) > 0; }
    int widthValue() override { return width; }
    void setWidthValue(int value) override { width = value; }
    TColor penDialogColor() const override { return 0x0000FF; }
    TColor fillDialogColor() const override { return 0x00FF00; }
};

enum class Lock { Locked, Armed, Unlocked };

const char* nameOf(Lock lock) {
    switch (lock) {
        case Lock::Locked: return "Locked";
        case Lock::Armed: return "Armed";
        case Lock::Unlocked: return "Unlocked";
    }
    return "?";
}

// The stroke state of a document.
const DrawingState& strokeOf(const Document& d) { return d; }

// The three states of the tool lock, as the document shows them.
Lock lockOf(const Document& d) {
    if (!d.toolsLocked()) return Lock::Unlocked;
    return d.FLAG == 1 ? Lock::Locked : Lock::Armed;
}

// The files the steps name, in the test's folder.
constexpr const char* kPicture = "picture.bmp";       // a 3 x 2 BMP
constexpr const char* kEmpty = "empty.bmp";           // 0 bytes
constexpr const char* kPng = "cat.png";               // not a BMP
constexpr const char* kMissing = "нет/кот.bmp";       // in a folder that does not exist
constexpr const char* kSaved = "saved.bmp";           // made by a Save
constexpr const char* kArming = "arming.bmp";         // the Save that arms the lock

const Surface kFilePicture = pictureSurface(3, 2);

template <class Base = testing::Test>
class InDocumentFolder : public InUserFolder<Base> {
protected:
    InDocumentFolder() : InUserFolder<Base>("document") {}
    void SetUp() override {
        InUserFolder<Base>::SetUp();
        write(kPicture, EncodeBmp(kFilePicture));
        write(kEmpty, {});
        write(kPng, Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13});
    }
    std::string path(const std::string& name) const { return (this->dir_ / name).string(); }
    void write(const std::string& name, const Bytes& bytes) const {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Bytes bytesOf(const std::string& name) const { return bmptest::readFile(path(name)); }

    Document document{kAreaWidth, kAreaHeight};
    Controls controls;
};

using DocumentFiles = InDocumentFolder<>;

// ---- The tool lock, FLAG and the title across every step

enum class Step {
    New,
    Clear,
    OpenPicture,
    OpenEmptyFile,
    OpenRefused,     // a PNG: "Wrong image format"
    OpenUnopenable,  // no such file
    Save,
    SaveRefused,     // into a folder that does not exist
    MoveOverArea,    // no button held, no tool down
    Stroke,          // press, move and release with the pencil
};

// The title after the step.
enum class Title {
    Kept,      // as before the step
    NewFile,   // "Новый файл - Графический редактор"
    StepFile,  // the step's file, then " - Графический редактор"
};

struct LockCase {
    const char* name;
    Lock from;
    Step step;
    Lock to;
    int flag;
    Title title;
    const char* message;  // what the step throws; {path} is its file
};
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class DocumentLock : public InDocumentFolder<testing::TestWithParam<LockCase>> {
protected:
    // The lock's set-up, then what brings the lock to `state`.
    void reach(Lock state) {
        document.lockTools();
        if (state == Lock::Armed) document.Save(path(kArming));
        if (state == Lock::Unlocked) document.New();
    }
    // The step's file, if it names one.
    std::string fileOf(Step step) const {
        switch (step) {
            case Step::OpenPicture: return path(kPicture);
            case Step::OpenEmptyFile: return path(kEmpty);
            case Step::OpenRefused: return path(kPng);
            case Step::OpenUnopenable:
            case Step::SaveRefused: return path(kMissing);
            case Step::Save: return path(kSaved);
            default: return "";
        }
    }
    void take(Step step) {
        switch (step) {
            case Step::New: return document.New();
            case Step::Clear: return document.Clear();
            case Step::OpenPicture:
            case Step::OpenEmptyFile:
            case Step::OpenRefused:
            case Step::OpenUnopenable: return document.Open(fileOf(step));
            case Step::Save:
            case Step::SaveRefused: return document.Save(fileOf(step));
            case Step::MoveOverArea: return document.mouseMove(controls, 5, 5);
            case Step::Stroke:
                controls.down = {Tool::Pencil};
                document.mouseDown(controls, 2, 2);
                document.mouseMove(controls, 6, 2);
                return document.mouseUp(controls, 6, 2);
        }
    }
};

TEST_P(DocumentLock, StepMovesTheLockAndAsksForItsTitle) {
    const LockCase& c = GetParam();
    reach(c.from);
    ASSERT_EQ(lockOf(document), c.from);
    const std::string before = document.title();
    const std::string file = fileOf(c.step);
    EXPECT_EQ(messageOf([&] { take(c.step); }),
              testsupport::replaceAll(c.message, "{path}", file));
    EXPECT_EQ(lockOf(document), c.to) << nameOf(lockOf(document));
    EXPECT_EQ(document.FLAG, c.flag);
    switch (c.title) {
        case Title::Kept: EXPECT_EQ(document.title(), before); break;
        case Title::NewFile: EXPECT_EQ(document.title(), "Новый файл - Графический редактор"); break;
        case Title::StepFile: EXPECT_EQ(document.title(), file + " - Графический редактор"); break;
    }
}

constexpr const char* kRefused = "Wrong image format";
constexpr const char* kUnopenable = "Unable to open file \"{path}\"";
constexpr const char* kUncreatable = "Unable to create file \"{path}\"";

INSTANTIATE_TEST_SUITE_P(Table, DocumentLock, testing::Values(
    LockCase{"locked: new", Lock::Locked, Step::New, Lock::Unlocked, 1, Title::NewFile, kNoError},
    LockCase{"locked: clear", Lock::Locked, Step::Clear, Lock::Locked, 1, Title::Kept, kNoError},
    LockCase{"locked: open", Lock::Locked, Step::OpenPicture, Lock::Armed, 0, Title::StepFile, kNoError},
    LockCase{"locked: open of an empty file", Lock::Locked, Step::OpenEmptyFile, Lock::Armed, 0,
             Title::StepFile, kNoError},
    LockCase{"locked: open refused", Lock::Locked, Step::OpenRefused, Lock::Locked, 1, Title::Kept,
             kRefused},
    LockCase{"locked: open unopenable", Lock::Locked, Step::OpenUnopenable, Lock::Locked, 1,
             Title::Kept, kUnopenable},
    LockCase{"locked: save", Lock::Locked, Step::Save, Lock::Armed, 0, Title::StepFile, kNoError},
    LockCase{"locked: save refused", Lock::Locked, Step::SaveRefused, Lock::Locked, 1, Title::Kept,
             kUncreatable},
    LockCase{"locked: move", Lock::Locked, Step::MoveOverArea, Lock::Locked, 1, Title::Kept, kNoError},
    LockCase{"locked: stroke", Lock::Locked, Step::Stroke, Lock::Locked, 1, Title::Kept, kNoError},
    LockCase{"armed: new", Lock::Armed, Step::New, Lock::Unlocked, 0, Title::NewFile, kNoError},
    LockCase{"armed: clear", Lock::Armed, Step::Clear, Lock::Armed, 0, Title::Kept, kNoError},
    LockCase{"armed: open", Lock::Armed, Step::OpenPicture, Lock::Armed, 0, Title::StepFile, kNoError},
    LockCase{"armed: open refused", Lock::Armed, Step::OpenRefused, Lock::Armed, 0, Title::Kept,
             kRefused},
    LockCase{"armed: open unopenable", Lock::Armed, Step::OpenUnopenable, Lock::Armed, 0,
             Title::Kept, kUnopenable},
    LockCase{"armed: save", Lock::Armed, Step::Save, Lock::Armed, 0, Title::StepFile, kNoError},
    LockCase{"armed: save refused", Lock::Armed, Step::SaveRefused, Lock::Armed, 0, Title::Kept,
             kUncreatable},
    LockCase{"armed: move", Lock::Armed, Step::MoveOverArea, Lock::Unlocked, 0, Title::Kept, kNoError},
    // The press and the release take no unlock step; the move between them does.
    LockCase{"armed: stroke", Lock::Armed, Step::Stroke, Lock::Unlocked, 0, Title::Kept, kNoError},
    LockCase{"unlocked: new", Lock::Unlocked, Step::New, Lock::Unlocked, 1, Title::NewFile, kNoError},
    LockCase{"unlocked: clear", Lock::Unlocked, Step::Clear, Lock::Unlocked, 1, Title::Kept, kNoError},
    LockCase{"unlocked: open", Lock::Unlocked, Step::OpenPicture, Lock::Unlocked, 0,
             Title::StepFile, kNoError},
    LockCase{"unlocked: open refused", Lock::Unlocked, Step::OpenRefused, Lock::Unlocked, 1,
             Title::Kept, kRefused},
    LockCase{"unlocked: open unopenable", Lock::Unlocked, Step::OpenUnopenable, Lock::Unlocked, 1,
             Title::Kept, kUnopenable},
    LockCase{"unlocked: save", Lock::Unlocked, Step::Save, Lock::Unlocked, 0, Title::StepFile,
             kNoError},
    LockCase{"unlocked: move", Lock::Unlocked, Step::MoveOverArea, Lock::Unlocked, 1, Title::Kept,
             kNoError}),
    testsupport::RowName());

// Only a press and a release (no move): the tools stay locked.
TEST_F(DocumentFiles, APressAndAReleaseAloneDoNotLiftAnArmedLock) {
    document.lockTools();
    document.Save(path(kArming));
    controls.down = {Tool::Pencil};
    document.mouseDown(controls, 3, 3);
    document.mouseUp(controls, 3, 3);
    EXPECT_EQ(lockOf(document), Lock::Armed);
}

// At start: FLAG 0, the tools not locked (the window's creation locks them),
// the window's own title, no picture.
TEST(DocumentStart, HoldsTheStartValues) {
    const Document document(kAreaWidth, kAreaHeight);
    EXPECT_EQ(document.FLAG, 0);
    EXPECT_FALSE(document.toolsLocked());
    EXPECT_EQ(document.title(), "Графический редактор");
    EXPECT_FALSE(document.hasPicture());
    EXPECT_EQ(strokeOf(document), DrawingState{});
}

// ---- What an Open leaves of the picture, the canvas and the stroke state

enum class Before { NoPicture, Picture };
enum class After { FilePicture, Empty, AsBefore };

struct OpenCase {
    const char* name;
    const char* file;
    Before before;
    After after;
    const char* message;
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class DocumentOpen : public InDocumentFolder<testing::TestWithParam<OpenCase>> {};

TEST_P(DocumentOpen, LeavesThePictureAsItsOutcomeSays) {
    const OpenCase& c = GetParam();
    // A picture of the document's own, with a pen, a brush, a pen position
    // and a stroke state that no Open changes.
    const Surface own = pictureSurface(7, 5);
    const DrawingState stroke{true, 1, 2, 3, 4, 0x00123456};
    static_cast<DrawingState&>(document) = stroke;
    if (c.before == Before::Picture) {
        document.filePicture() = own;
        TCanvas& canvas = document.canvas();
        canvas.Pen = {0x00ABCDEF, 7, pmNotXor};
        canvas.Brush = {0x00FEDCBA, bsCross};
        canvas.MoveTo(11, 12);
        (void)document.takeChanged();
    }

    const std::string file = path(c.file);
    EXPECT_EQ(messageOf([&] { document.Open(file); }),
              testsupport::replaceAll(c.message, "{path}", file));

    ASSERT_TRUE(document.hasPicture());
    const Surface& picture = document.picture();
    switch (c.after) {
        case After::FilePicture: EXPECT_TRUE(picture == kFilePicture); break;
        case After::Empty: EXPECT_TRUE(picture == Surface()); break;
        case After::AsBefore:
            EXPECT_TRUE(picture == (c.before == Before::Picture ? own : Surface()));
            break;
    }
    // An opened picture is changed whole, so the area shows all of it even
    // in the buffer and of the size and form of the one before.
    EXPECT_EQ(document.takeChanged(), c.after == After::FilePicture
                                          ? (PixelRect{0, 0, 3, 2})
                                          : PixelRect{});
    if (c.before == Before::Picture) {
        const TCanvas& canvas = document.canvas();
        EXPECT_EQ(canvas.Pen.Color, 0x00ABCDEF);
        EXPECT_EQ(canvas.Pen.Width, 7);
        EXPECT_EQ(canvas.Pen.Mode, pmNotXor);
        EXPECT_EQ(canvas.Brush.Color, 0x00FEDCBA);
        EXPECT_EQ(canvas.Brush.Style, bsCross);
        EXPECT_EQ(canvas.PenPos, (TPoint{11, 12}));
    }
    EXPECT_EQ(strokeOf(document), stroke);
}

INSTANTIATE_TEST_SUITE_P(Table, DocumentOpen, testing::Values(
    OpenCase{"opened over a picture", kPicture, Before::Picture, After::FilePicture, kNoError},
    OpenCase{"opened without a picture", kPicture, Before::NoPicture, After::FilePicture, kNoError},
    OpenCase{"empty file over a picture", kEmpty, Before::Picture, After::Empty, kNoError},
    OpenCase{"refused over a picture", kPng, Before::Picture, After::Empty, kRefused},
    OpenCase{"refused without a picture", kPng, Before::NoPicture, After::Empty, kRefused},
    OpenCase{"unopenable over a picture", kMissing, Before::Picture, After::AsBefore, kUnopenable},
    // The empty picture that the Open made stays.
    OpenCase{"unopenable without a picture", kMissing, Before::NoPicture, After::AsBefore,
             kUnopenable}),
    testsupport::RowName());

// ---- Save

// Without a picture a Save writes the empty one, which stays: the canvas
// then makes no black picture.
TEST_F(DocumentFiles, SaveWithoutAPictureWritesAndKeepsTheEmptyOne) {
    document.Save(path(kSaved));
    EXPECT_TRUE(bytesOf(kSaved) == EncodeBmp(Surface()));
    EXPECT_EQ(bytesOf(kSaved).size(), 54u);
    document.New();
    EXPECT_TRUE(document.picture() == Surface());
}

TEST_F(DocumentFiles, SaveWritesThePictureAndChangesNothingOfIt) {
    document.New();
    controls.down = {Tool::Pencil};
    document.mouseDown(controls, 2, 3);
    document.mouseMove(controls, 15, 8);
    document.mouseUp(controls, 15, 8);
    const Surface drawn = document.picture();
    const DrawingState stroke = strokeOf(document);
    const TPoint penPos = document.canvas().PenPos;

    document.Save(path(kSaved));
    EXPECT_TRUE(bytesOf(kSaved) == EncodeBmp(drawn));
    EXPECT_TRUE(document.picture() == drawn);
    EXPECT_EQ(document.canvas().PenPos, penPos);
    EXPECT_EQ(strokeOf(document), stroke);
}

// ---- The picture's coming into being, New and Clear

TEST(DocumentPicture, TheFirstUseOfTheCanvasMakesItBlackAtTheAreasSize) {
    Document document(kAreaWidth, kAreaHeight);
    EXPECT_EQ(document.takeChanged(), PixelRect{});
    (void)document.canvas();
    ASSERT_TRUE(document.hasPicture());
    EXPECT_TRUE(document.picture() == Surface(kAreaWidth, kAreaHeight, 0xFF000000u));
}

// A mouse-down and a release with no tool down touch no canvas, so no
// picture comes into being; a move takes the unlock step only.
TEST(DocumentPicture, StepsWithoutAToolMakeNoPicture) {
    Document document(kAreaWidth, kAreaHeight);
    Controls controls;
    document.mouseDown(controls, 3, 4);
    EXPECT_TRUE(document.R);
    document.mouseMove(controls, 5, 6);
    document.mouseUp(controls, 5, 6);
    EXPECT_FALSE(document.R);
    EXPECT_FALSE(document.hasPicture());
}

// The white-out rectangle runs from (-5, -5) to the area's size plus 5,
// whatever the picture's size: on a picture larger than the area, columns
// 0 to 24 and rows 0 to 14 are painted, with the width-1 outline on column
// 24 and row 14 in the pen's colour; the rest keeps its pixels.
TEST(DocumentPicture, NewAndClearPaintTheAreasRectangleAndKeepThePictureSize) {
    for (const bool isNew : {true, false}) {
        SCOPED_TRACE(isNew ? "New" : "Clear");
        Document document(kAreaWidth, kAreaHeight);
        document.filePicture() = Surface(40, 30, pixelOf(0x0000FF));
        TCanvas& canvas = document.canvas();
        canvas.Pen.Color = 0x00FF00;
        canvas.Pen.Width = isNew ? 1 : 9;  // Clear narrows the pen first
        canvas.Brush.Color = 0x0000FF;
        isNew ? document.New() : document.Clear();

        Surface expected(40, 30, pixelOf(0x0000FF));
        for (int y = 0; y <= 14; ++y)
            for (int x = 0; x <= 24; ++x)
                expected.row(y)[x] = pixelOf(x == 24 || y == 14 ? 0x00FF00 : 0xFFFFFF);
        EXPECT_TRUE(document.picture() == expected);
        EXPECT_EQ(canvas.Brush.Color, clWhite);
        EXPECT_EQ(canvas.Pen.Color, isNew ? clBlack : 0x00FF00);
        EXPECT_EQ(canvas.Pen.Width, 1);
    }
}

// New keeps the pen's width and mode; Clear keeps its colour and mode.
TEST(DocumentPicture, NewAndClearSetOnlyTheirOwnFields) {
    Document document(kAreaWidth, kAreaHeight);
    TCanvas& canvas = document.canvas();
    canvas.Pen = {0x00FF00, 3, pmNotXor};
    canvas.Brush = {0x123456, bsVertical};
    document.New();
    EXPECT_EQ(canvas.Pen.Width, 3);
    EXPECT_EQ(canvas.Pen.Mode, pmNotXor);
    EXPECT_EQ(canvas.Brush.Style, bsVertical);
    canvas.Pen.Color = 0x00FF00;
    document.Clear();
    EXPECT_EQ(canvas.Pen.Color, 0x00FF00);
    EXPECT_EQ(canvas.Pen.Mode, pmNotXor);
    EXPECT_EQ(canvas.Brush.Style, bsVertical);
    EXPECT_EQ(canvas.Pen.Width, 1);
}

// ---- The tool steps run on the document

// A pencil stroke draws on the document's picture, in the pen dialog's
// colour; its anchor and the press state are the document's.
TEST(DocumentTools, AStrokeDrawsOnThePictureAndKeepsItsStateInTheDocument) {
    Document document(kAreaWidth, kAreaHeight);
    document.New();
    (void)document.takeChanged();
    Controls controls;
    controls.down = {Tool::Pencil};
    document.mouseDown(controls, 2, 3);
    EXPECT_TRUE(document.R);
    EXPECT_EQ(document.X0, 2);
    EXPECT_EQ(document.Y0, 3);
    document.mouseMove(controls, 8, 3);
    document.mouseUp(controls, 8, 3);
    EXPECT_FALSE(document.R);

    Surface expected(kAreaWidth, kAreaHeight, pixelOf(clWhite));
    for (int x = 2; x < 8; ++x) expected.row(3)[x] = pixelOf(0x0000FF);
    EXPECT_TRUE(document.picture() == expected);
    EXPECT_EQ(document.takeChanged(), (PixelRect{2, 3, 8, 4}));
}

// The fill bucket keeps the colour it read in C; the rectangle tool keeps
// the preview's corner in X2, Y2.
TEST(DocumentTools, TheStepsKeepCAndTheCornerInTheDocument) {
    Document document(kAreaWidth, kAreaHeight);
    document.New();
    Controls controls;
    controls.down = {Tool::Rectangle};
    document.mouseDown(controls, 1, 1);
    document.mouseMove(controls, 6, 4);
    EXPECT_EQ(document.X2, 6);
    EXPECT_EQ(document.Y2, 4);
    document.mouseUp(controls, 6, 4);
    controls.down = {Tool::Bucket};
    document.mouseUp(controls, 3, 2);
    EXPECT_EQ(document.C, 0x00FF00);  // the rectangle's interior, the fill dialog's colour
}

}  // namespace
