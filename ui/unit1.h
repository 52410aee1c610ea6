// Unit1: the main window Tf, its controls, and the handlers bound to them.
#pragma once

#include <QMainWindow>
#include <array>
#include <string>

#include "color_dialog.h"
#include "document.h"
#include "group_button.h"
#include "picture_dialog.h"
#include "tools.h"

class DrawingArea;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class WidthBox;

class Tf : public QMainWindow, public ToolControls {
    Q_OBJECT
public:
    explicit Tf(QWidget* parent = nullptr);
    ~Tf() override;

    // The picture, the stroke state and the tool lock, with the steps that
    // the handlers run on them. The window shows what each step leaves.
    Document document;

    // The controls, named as in the window's layout.
    QWidget* TB;
    GroupButton* btn_pen;
    GroupButton* btn_ved;
    GroupButton* btn_last;
    GroupButton* btn_line;
    GroupButton* btn_rec;
    GroupButton* btn_elipse;
    WidthBox* ed;
    GroupButton* btn_color;
    GroupButton* btn_zal;
    QLabel* lbl;
    QFrame* mainpole;
    DrawingArea* pole;

    QMenuBar* main;
    QMenu* it1;
    QAction* itm1;
    QAction* itm2;
    QAction* itm3;
    QAction* itm4;
    QMenu* it2;
    QAction* itm21;

    QMenu* PopupMenu1;
    QAction* mi2;
    QAction* mi1;
    QMenu* mi3;
    QAction* mz1;
    QAction* mz2;
    QAction* mz3;
    QAction* mz4;

    TColorDialog ColorDialog;   // the pen colour
    TColorDialog ColorDialog1;  // the fill colour
    TPictureDialog OpenPictureDialog1;
    TPictureDialog SavePictureDialog1;

    // The handlers. None of them looks at the sender.
    void FormCreate(QObject* Sender);
    void poleMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                       int X, int Y);
    void poleMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void poleMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                     int X, int Y);
    void itm1Click(QObject* Sender);   // New
    void itm2Click(QObject* Sender);   // Open
    void itm3Click(QObject* Sender);   // Save
    void itm4Click(QObject* Sender);   // Exit
    void itm21Click(QObject* Sender);  // Clear
    void btn_colorClick(QObject* Sender);
    void btn_zalClick(QObject* Sender);
    void mi1Click(QObject* Sender);
    void mi2Click(QObject* Sender);
    void mz1Click(QObject* Sender);
    void mz2Click(QObject* Sender);
    void mz3Click(QObject* Sender);
    void mz4Click(QObject* Sender);

    // What Open and Save do once their dialog has given a file name: the
    // document's Open or Save of the file (document.h). An error propagates
    // and leaves the title and FLAG as they were.
    void openPictureFile(const QString& FileName);
    void savePictureFile(const QString& FileName);

    // The eight buttons that the tool lock disables, in their fixed order.
    std::array<GroupButton*, 8> lockableButtons() const;

    // ToolControls: what the tool steps read and write.
    bool toolDown(Tool tool) const override;
    int widthValue() override;
    void setWidthValue(int value) override;
    TColor penDialogColor() const override { return ColorDialog.Color; }
    TColor fillDialogColor() const override { return ColorDialog1.Color; }

    // Shows what the document's last steps left: the picture's changes, the
    // title and the tool lock.
    void showDocument();

private:
    void buildToolbar(QWidget* client);
    void buildDrawingArea(QWidget* client);
    void buildMainMenu();
    void buildPopupMenu();
    void nameControls();
    void bindEvents();
    void setLockableEnabled(bool enabled);
    void runPenColour();
    void runFillColour();
    void setBrushStyle(TBrushStyle style);

    // Calls showDocument() when a handler ends, also with an exception.
    class DocumentShown;

    ButtonGroup toolGroup_;
    // The title and the lock as the window shows them.
    std::string shownTitle_;
    bool shownLocked_ = false;
};

// The one main window.
extern Tf* f;
