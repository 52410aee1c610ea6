#include "unit1.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <string>

#include "application.h"
#include "drawing_area.h"
#include "fixed_text_font.h"
#include "glyphs.h"
#include "width_box.h"

Tf* f = nullptr;

namespace {

// The drawing area fills the scroll box's client area: 800 x 654 less its
// 2-pixel border.
constexpr int kAreaWidth = 796;
constexpr int kAreaHeight = 650;

// A title of the document's (the file system's encoding, for a path).
QString titleText(const std::string& title) {
    return QFile::decodeName(QByteArray::fromStdString(title));
}

// The file's name as the file system takes it.
std::string fileSystemName(const QString& FileName) {
    const QByteArray name = QFile::encodeName(FileName);
    return {name.constData(), static_cast<std::size_t>(name.size())};
}

// The toolbar strip: a plain panel with a 3D edge line along its top.
class ToolbarStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(0, 0, width() - 1, 0);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(0, 1, width() - 1, 1);
    }
};

QFont labelFont() {
    // Liberation Sans Narrow has Arial Narrow's metrics: it stands in where
    // Arial Narrow is missing. Only the family there is named: a family
    // missing sends Qt looking through all of the system's fonts for one
    // like it. (The list of families is at hand: hasFamily would first run
    // fontconfig's substitution rules on the name.)
    const QString narrow = QStringLiteral("Arial Narrow");
    const bool hasNarrow = QFontDatabase::families().contains(narrow, Qt::CaseInsensitive);
    QFont font(hasNarrow ? narrow : QStringLiteral("Liberation Sans Narrow"));
    font.setPixelSize(19);
    font.setBold(true);
    return fixedTextFont(font);
}

}  // namespace

Tf::Tf(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      document(kAreaWidth, kAreaHeight),
      ColorDialog(this, clDefault),
      ColorDialog1(this, clBlack),
      OpenPictureDialog1(this, TPictureDialog::Kind::Open),
      SavePictureDialog1(this, TPictureDialog::Kind::Save) {
    f = this;
    setObjectName(QStringLiteral("f"));
    shownTitle_ = document.title();
    setWindowTitle(titleText(shownTitle_));

    // The client area below the menu bar is 800 x 680 and fixed.
    auto* client = new QWidget(this);
    client->setFixedSize(800, 680);
    setCentralWidget(client);
    buildToolbar(client);
    buildDrawingArea(client);
    buildMainMenu();
    buildPopupMenu();
    nameControls();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    layout()->activate();
    bindEvents();
    // At start no control has the keyboard focus: the window itself holds
    // it and does nothing with keys. The width box takes it when clicked or
    // tabbed to, and keeps it while the user draws, as the other controls
    // never take it.
    setFocus();

    FormCreate(this);
}

Tf::~Tf() {
    // The drawing area shows the document, which goes before the window's
    // children do.
    delete pole;
    if (f == this) f = nullptr;
}

void Tf::buildToolbar(QWidget* client) {
    TB = new ToolbarStrip(client);
    TB->setGeometry(0, 0, 800, 26);

    const auto button = [this](glyphs::Painter glyph, const QString& caption, QRect geometry) {
        auto* b = new GroupButton(toolGroup_, glyph, caption, TB);
        b->setGeometry(geometry);
        return b;
    };
    btn_pen = button(glyphs::pencil, {}, {1, 2, 31, 22});
    btn_ved = button(glyphs::bucket, {}, {32, 2, 32, 22});
    btn_last = button(glyphs::eraser, {}, {64, 2, 32, 22});
    btn_line = button(glyphs::line, {}, {96, 2, 32, 22});
    btn_rec = button(glyphs::rectangle, {}, {128, 2, 31, 22});
    btn_elipse = button(glyphs::ellipse, {}, {159, 2, 33, 22});

    ed = new WidthBox(TB);
    ed->setGeometry(192, 2, 85, 23);

    btn_color = button(glyphs::spectrum, QStringLiteral("Перо"), {277, 2, 67, 22});
    btn_zal = button(glyphs::spectrum, QStringLiteral("Заливка"), {344, 2, 80, 22});

    lbl = new QLabel(QStringLiteral("Создайте файл, перед началом работы."), TB);
    lbl->setGeometry(424, 2, 318, 23);
    lbl->setFont(labelFont());
    QPalette palette = lbl->palette();
    palette.setColor(QPalette::WindowText, QColor(128, 0, 0));
    lbl->setPalette(palette);
    // Presses on the label are the toolbar's, as on its empty end: the label
    // hides when the tools unlock, and a control that hides takes the rest
    // of its press (the moves and the release) with it.
    lbl->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Tf::buildDrawingArea(QWidget* client) {
    mainpole = new QFrame(client);
    mainpole->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);  // 2 pixels, sunken
    mainpole->setGeometry(0, 26, 800, 654);
    // The background is the desktop's window colour, as in a text box.
    QPalette palette = mainpole->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    mainpole->setPalette(palette);
    mainpole->setAutoFillBackground(true);

    pole = new DrawingArea(mainpole, document);
    pole->setGeometry(mainpole->contentsRect());  // 796 x 650
    Q_ASSERT(pole->width() == kAreaWidth && pole->height() == kAreaHeight);
}

void Tf::buildMainMenu() {
    main = new QMenuBar(this);
    main->setNativeMenuBar(false);
    main->setFont(fixedTextFont(main->font()));
    setMenuBar(main);
    it1 = main->addMenu(QStringLiteral("Файл"));
    itm1 = it1->addAction(QStringLiteral("создать"));
    itm2 = it1->addAction(QStringLiteral("открыть"));
    itm3 = it1->addAction(QStringLiteral("сохранить"));
    itm4 = it1->addAction(QStringLiteral("выход"));
    it2 = main->addMenu(QStringLiteral("Правка"));
    itm21 = it2->addAction(QStringLiteral("очистить"));
}

void Tf::buildPopupMenu() {
    PopupMenu1 = new QMenu(this);
    mi2 = PopupMenu1->addAction(QStringLiteral("Цвет пера"));
    mi1 = PopupMenu1->addAction(QStringLiteral("Цвет заливки"));
    mi3 = PopupMenu1->addMenu(QStringLiteral("Стиль заливки"));
    mz1 = mi3->addAction(QStringLiteral("Сплошной"));
    mz2 = mi3->addAction(QStringLiteral("Сетка"));
    mz3 = mi3->addAction(QStringLiteral("Вертикальные линии"));
    mz4 = mi3->addAction(QStringLiteral("Горизонталные линии"));
    pole->setPopupMenu(PopupMenu1);
}

// Names and descriptions for assistive technology (screen readers), for the
// controls that show a glyph and no text of their own; the colour buttons
// are named by their captions, which they paint themselves. Nothing on
// screen changes: no tooltips, no shortcuts.
void Tf::nameControls() {
    const struct {
        QWidget* control;
        const char* name;
        const char* description;
    } texts[] = {
        {btn_pen, "Карандаш", "Рисует линию вслед за указателем цветом пера"},
        {btn_ved, "Ведро", "Заливает область под указателем цветом заливки"},
        {btn_last, "Ластик", "Рисует линию толщиной 4 цветом, взятым под указателем"},
        {btn_line, "Линия", "Рисует прямую линию цветом пера"},
        {btn_rec, "Прямоугольник", "Рисует прямоугольник: контур цветом пера, внутри заливка"},
        {btn_elipse, "Эллипс", "Рисует эллипс: контур цветом пера, внутри заливка"},
        {ed, "Толщина линии", "Толщина пера в пикселях, от 1 до 20"},
        {btn_color, "Перо", "Выбор цвета пера"},
        {btn_zal, "Заливка", "Выбор цвета заливки"},
        {pole, "Рисунок", "Рисуйте мышью выбранным инструментом; правая кнопка открывает меню"},
    };
    for (const auto& t : texts) {
        t.control->setAccessibleName(QString::fromUtf8(t.name));
        t.control->setAccessibleDescription(QString::fromUtf8(t.description));
    }
}

void Tf::bindEvents() {
    // The handlers read only X and Y.
    connect(pole, &DrawingArea::mouseDown, this,
            [this](int X, int Y) { poleMouseDown(pole, Qt::NoButton, {}, X, Y); });
    connect(pole, &DrawingArea::mouseMove, this,
            [this](int X, int Y) { poleMouseMove(pole, {}, X, Y); });
    connect(pole, &DrawingArea::mouseUp, this,
            [this](int X, int Y) { poleMouseUp(pole, Qt::NoButton, {}, X, Y); });
    connect(btn_color, &GroupButton::clicked, this, [this] { btn_colorClick(btn_color); });
    connect(btn_zal, &GroupButton::clicked, this, [this] { btn_zalClick(btn_zal); });

    const auto bind = [this](QAction* item, void (Tf::*handler)(QObject*)) {
        connect(item, &QAction::triggered, this, [this, item, handler] { (this->*handler)(item); });
    };
    bind(itm1, &Tf::itm1Click);
    bind(itm2, &Tf::itm2Click);
    bind(itm3, &Tf::itm3Click);
    bind(itm4, &Tf::itm4Click);
    bind(itm21, &Tf::itm21Click);
    bind(mi2, &Tf::mi2Click);
    bind(mi1, &Tf::mi1Click);
    bind(mz1, &Tf::mz1Click);
    bind(mz2, &Tf::mz2Click);
    bind(mz3, &Tf::mz3Click);
    bind(mz4, &Tf::mz4Click);
}

std::array<GroupButton*, 8> Tf::lockableButtons() const {
    return {btn_pen, btn_ved, btn_last, btn_line, btn_rec, btn_elipse, btn_color, btn_zal};
}

void Tf::setLockableEnabled(bool enabled) {
    for (GroupButton* button : lockableButtons()) button->setEnabled(enabled);
}

// ---- ToolControls

bool Tf::toolDown(Tool tool) const {
    switch (tool) {
        case Tool::Pencil: return btn_pen->isDown();
        case Tool::Bucket: return btn_ved->isDown();
        case Tool::EraserGlyph: return btn_last->isDown();
        case Tool::Line: return btn_line->isDown();
        case Tool::Rectangle: return btn_rec->isDown();
        case Tool::Ellipse: return btn_elipse->isDown();
    }
    return false;
}

int Tf::widthValue() { return ed->value(); }

void Tf::setWidthValue(int value) { ed->setValue(value); }

// ---- Showing the document

class Tf::DocumentShown {
public:
    explicit DocumentShown(Tf& window) : window_(window) {}
    ~DocumentShown() { window_.showDocument(); }
    DocumentShown(const DocumentShown&) = delete;
    DocumentShown& operator=(const DocumentShown&) = delete;

private:
    Tf& window_;
};

// Each only when it changed. The tools are never locked again once
// unlocked: unlocking hides the hint, locking leaves it as it is.
void Tf::showDocument() {
    pole->showChanges();
    if (document.title() != shownTitle_) {
        shownTitle_ = document.title();
        setWindowTitle(titleText(shownTitle_));
    }
    if (document.toolsLocked() != shownLocked_) {
        shownLocked_ = document.toolsLocked();
        setLockableEnabled(!shownLocked_);
        if (!shownLocked_) lbl->hide();
    }
}

// ---- The tool lock

void Tf::FormCreate(QObject*) {
    DocumentShown shown(*this);
    document.lockTools();
}

// ---- The drawing area's mouse

void Tf::poleMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    DocumentShown shown(*this);
    document.mouseDown(*this, X, Y);
}

// The document takes the unlock step first.
void Tf::poleMouseMove(QObject*, Qt::KeyboardModifiers, int X, int Y) {
    DocumentShown shown(*this);
    document.mouseMove(*this, X, Y);
}

void Tf::poleMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    DocumentShown shown(*this);
    document.mouseUp(*this, X, Y);
}

// ---- New, Clear, Exit

void Tf::itm1Click(QObject*) {
    DocumentShown shown(*this);
    document.New();
}

void Tf::itm21Click(QObject*) {
    DocumentShown shown(*this);
    document.Clear();
}

void Tf::itm4Click(QObject*) { endProgram(); }

// ---- Open and Save

void Tf::itm2Click(QObject*) {
    if (!OpenPictureDialog1.Execute()) return;
    if (OpenPictureDialog1.FileName.isEmpty()) return;
    openPictureFile(OpenPictureDialog1.FileName);
}

void Tf::itm3Click(QObject*) {
    if (!SavePictureDialog1.Execute()) return;
    if (SavePictureDialog1.FileName.isEmpty()) return;
    savePictureFile(SavePictureDialog1.FileName);
}

void Tf::openPictureFile(const QString& FileName) {
    DocumentShown shown(*this);
    document.Open(fileSystemName(FileName));
}

void Tf::savePictureFile(const QString& FileName) {
    DocumentShown shown(*this);
    document.Save(fileSystemName(FileName));
}

// ---- Colours and fill styles

// The dialog's colour goes to the canvas whether the user confirmed or not.
void Tf::runPenColour() {
    ColorDialog.Execute();
    DocumentShown shown(*this);
    document.canvas().Pen.Color = ColorDialog.Color;
}

void Tf::runFillColour() {
    ColorDialog1.Execute();
    DocumentShown shown(*this);
    document.canvas().Brush.Color = ColorDialog1.Color;
}

void Tf::setBrushStyle(TBrushStyle style) {
    DocumentShown shown(*this);
    document.canvas().Brush.Style = style;
}

void Tf::btn_colorClick(QObject*) { runPenColour(); }
void Tf::mi2Click(QObject*) { runPenColour(); }
void Tf::btn_zalClick(QObject*) { runFillColour(); }
void Tf::mi1Click(QObject*) { runFillColour(); }
void Tf::mz1Click(QObject*) { setBrushStyle(bsSolid); }
void Tf::mz2Click(QObject*) { setBrushStyle(bsCross); }
void Tf::mz3Click(QObject*) { setBrushStyle(bsVertical); }
void Tf::mz4Click(QObject*) { setBrushStyle(bsHorizontal); }
