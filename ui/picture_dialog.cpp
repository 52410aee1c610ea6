#include "picture_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLineEdit>
#include <QTreeView>

#include <memory>

#include "picture_formats.h"
#include "picture_preview.h"

namespace {

// "Graphic (all masks)", one type per format "Description (masks)", then
// "All files (*.*)".
QStringList pictureFileTypes() {
    QStringList types;
    QStringList allMasks;
    for (const PictureFormat& format : kPictureFormats) {
        QStringList masks;
        for (const PictureFormat::Extension& ext : format.extensions)
            if (ext.name) masks << QStringLiteral("*.") + QLatin1String(ext.name);
        allMasks << masks.join(u';');
        types << QStringLiteral("%1 (%2)").arg(QLatin1String(format.description),
                                               masks.join(u';'));
    }
    types.prepend(QStringLiteral("Graphic (%1)").arg(allMasks.join(u';')));
    types << QStringLiteral("All files (*.*)");
    return types;
}

// The masks a file type lists by: those inside its last parentheses,
// separated by ';'. "*.*" means every file, with an extension or without.
QStringList masksOf(const QString& type) {
    const qsizetype open = type.lastIndexOf(u'(');
    const qsizetype close = type.lastIndexOf(u')');
    if (open < 0 || close < open) return {QStringLiteral("*")};
    QStringList masks = type.mid(open + 1, close - open - 1).split(u';', Qt::SkipEmptyParts);
    for (QString& mask : masks)
        if (mask == QLatin1String("*.*")) mask = QStringLiteral("*");
    return masks;
}

// Qt reads the masks of a file type as separated by spaces, so it would take
// "Graphic (*.png;*.xpm)" for the one mask "*.png;*.xpm" and list nothing.
// And when the type changes, a save dialog puts the extension of the new
// type's first mask on the typed name ("cat.bmp" becomes "cat.png"), where
// the type must change nothing but the listing.
//
// So each type goes to Qt as its text followed by a second list of its masks
// in Qt's own form, which Qt lists by; HideNameFilterDetails shows each type
// without that last list, so as its text. The list starts with "/", a mask
// no file name can match, whose empty extension leaves the typed name alone.
// The dialog tests fail if either stops holding (the listing of each type,
// the texts shown, a typed name kept through type changes).
void showFileTypes(QFileDialog& dialog, const QStringList& types) {
    QStringList qtTypes;
    for (const QString& type : types)
        qtTypes << QStringLiteral("%1 (/ %2)").arg(type, masksOf(type).join(u' '));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(qtTypes);
}

// The preview goes beside the file list, in the last column of the dialog's
// grid. QFileDialog offers no place for a panel of our own; its layout has
// been that grid in every Qt 6 release so far (checked with Qt 6.4). Should
// it change, the dialog still works without a preview, and says why.
void addPreview(QFileDialog& dialog) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid) {
        qWarning("The open dialog shows no preview: Qt %s lays out its file dialog "
                 "differently from Qt 6.4.",
                 qVersion());
        return;
    }
    auto* preview = new PicturePreview(&dialog);
    preview->setFixedWidth(210);
    grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    // A file is previewed once however many ways it was selected.
    auto shown = std::make_shared<QString>();
    const auto show = [preview, shown](const QString& path) {
        if (path == *shown) return;
        *shown = path;
        preview->showFile(path);
    };
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, show);
    // While a name is typed, Qt's list highlights the file it names without
    // making it the current one (and may leave the file highlighted before
    // selected too): the preview follows a newly highlighted file as well.
    // The list is the dialog's tree view in every Qt 6 release so far.
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, preview,
                         [show](const QItemSelection& selected) {
                             QModelIndexList rows;
                             for (const QModelIndex& index : selected.indexes())
                                 if (index.column() == 0) rows << index;
                             if (rows.size() == 1)
                                 show(rows.first().data(QFileSystemModel::FilePathRole).toString());
                         });
    }
}

// Qt's file dialog confirms, on Enter or Open/Save, the rows its file list
// selected while the name was typed, not the name itself. A full path
// through "." or "..", or one typed right after the dialog shows (while Qt
// does not yet count the name box as focused), leaves folders of the path
// selected: Enter then moves to one of them ("/" even) and the dialog stays
// open, and a later Enter may confirm a file of that name in the wrong
// folder. This dialog confirms the path typed in the name box, or the file
// a pick in the list put there: a folder is entered, anything else is the
// file named, its path kept as typed. A name with quotes or a leading "~"
// is left to Qt.
class PictureFileDialog : public QFileDialog {
public:
    PictureFileDialog(QWidget* parent, const QString& title) : QFileDialog(parent, title) {
        setOption(QFileDialog::DontUseNativeDialog);
        // The dialog's one line edit is its name box (checked with Qt 6.4).
        const QList<QLineEdit*> edits = findChildren<QLineEdit*>();
        if (edits.size() == 1) {
            nameBox_ = edits.first();
            connect(nameBox_, &QLineEdit::textEdited, this, [this](const QString& text) {
                typed_ = text;
            });
            connect(this, &QFileDialog::currentChanged, this, [this] { typed_.clear(); });
        } else {
            qWarning("Qt %s: the file dialog has %d line edits, not one; Enter on a typed "
                     "path is left to Qt.",
                     qVersion(), static_cast<int>(edits.size()));
        }
    }

    // The full path confirmed; empty until then.
    QString confirmed() const { return confirmed_; }

    void accept() override {
        QString typed = nameBox_ ? nameBox_->text() : QString();
        // Typing while Qt does not yet count the name box as focused (right
        // after the dialog shows), Qt puts the name of the file its list
        // selected in place of the path typed. That path counts, unless a
        // file was picked in the list since.
        if (!typed_.isEmpty() && typed_ != typed && typed_.endsWith(u'/' + typed))
            typed = typed_;
        if (typed.isEmpty() || typed.contains(u'"') || typed.startsWith(u'~')) {
            QFileDialog::accept();
            if (result() == QDialog::Accepted) confirmed_ = selectedFiles().value(0);
            return;
        }
        const QString path = directory().absoluteFilePath(typed);
        if (QFileInfo(path).isDir()) {
            setDirectory(path);
            nameBox_->clear();
            return;
        }
        confirmed_ = path;
        QDialog::accept();
    }

private:
    QLineEdit* nameBox_ = nullptr;
    QString typed_;  // the name box's text as last typed, until a pick in the list
    QString confirmed_;
};

}  // namespace

TPictureDialog::TPictureDialog(QWidget* owner, Kind kind)
    : Title(kind == Kind::Open ? QStringLiteral("Open existing file")
                               : QStringLiteral("Save file as")),
      Filter(pictureFileTypes()),
      owner_(owner),
      kind_(kind) {}

bool TPictureDialog::Execute() {
    QWidget* parent = QApplication::activeWindow() ? QApplication::activeWindow() : owner_;
    PictureFileDialog dialog(parent, Title);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(kind_ == Kind::Open ? QFileDialog::AcceptOpen
                                             : QFileDialog::AcceptSave);
    // AnyFile lets the open dialog accept a name that does not exist.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QString());
    dialog.setViewMode(QFileDialog::Detail);
    showFileTypes(dialog, Filter);
    if (kind_ == Kind::Open) addPreview(dialog);
    // Wide enough for every column of the file list, the preview beside it.
    dialog.resize(kind_ == Kind::Open ? QSize(960, 480) : QSize(760, 480));

    // The first run starts in the current folder rather than the one Qt
    // remembers across dialogs, so the two dialogs never lead to each other.
    if (FileName.isEmpty())
        dialog.setDirectory(QDir::currentPath());
    else
        dialog.selectFile(QFileInfo(FileName).absoluteFilePath());

    if (dialog.exec() != QDialog::Accepted || dialog.confirmed().isEmpty()) return false;
    FileName = dialog.confirmed();
    return true;
}
