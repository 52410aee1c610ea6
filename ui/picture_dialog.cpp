#include "picture_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>

#include "picture_preview.h"

namespace {

// The picture formats offered, in the order the file types list them.
constexpr struct {
    const char* description;
    const char* extensions;
} kFormats[] = {
    {"Portable Network Graphic", "png"},
    {"Pixmap", "xpm"},
    {"Bitmaps", "bmp"},
    {"Cursor", "cur"},
    {"Icon", "ico"},
    {"Mac OS X Icon", "icns"},
    {"Joint Picture Expert Group", "jpeg;jpg;jpe;jfif"},
    {"Tagged Image File Format", "tif;tiff"},
    {"Graphics Interchange Format", "gif"},
    {"Portable PixMap", "pbm;pgm;ppm"},
};

// "Graphic (all masks)", one type per format "Description (masks)", then
// "All files (*.*)".
QStringList pictureFileTypes() {
    QStringList types;
    QStringList allMasks;
    for (const auto& format : kFormats) {
        QStringList masks;
        for (const QString& ext : QString::fromLatin1(format.extensions).split(u';'))
            masks << QStringLiteral("*.") + ext;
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

}  // namespace

TPictureDialog::TPictureDialog(QWidget* owner, Kind kind)
    : Title(kind == Kind::Open ? QStringLiteral("Open existing file")
                               : QStringLiteral("Save file as")),
      Filter(pictureFileTypes()),
      owner_(owner),
      kind_(kind) {}

bool TPictureDialog::Execute() {
    QWidget* parent = QApplication::activeWindow() ? QApplication::activeWindow() : owner_;
    QFileDialog dialog(parent, Title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(kind_ == Kind::Open ? QFileDialog::AcceptOpen
                                             : QFileDialog::AcceptSave);
    // AnyFile lets the open dialog accept a name that does not exist.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QString());
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setNameFilters(Filter);

    // Qt reads the masks of a file type as separated by spaces, so
    // "*.png;*.xpm" would match nothing, and in a save dialog it renames the
    // typed file to the new type's extension. The dialog's own handling of
    // the type list is replaced: a type only sets the masks of the listing.
    auto* model = dialog.findChild<QFileSystemModel*>(QStringLiteral("qt_filesystem_model"));
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (model && types) {
        QObject::disconnect(types, SIGNAL(activated(int)), &dialog,
                            SLOT(_q_useNameFilter(int)));
        const auto useType = [this, model](int index) {
            model->setNameFilters(masksOf(Filter.value(index)));
        };
        QObject::connect(types, &QComboBox::activated, &dialog, useType);
        useType(types->currentIndex());
    }

    if (kind_ == Kind::Open) {
        auto* preview = new PicturePreview(&dialog);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
        QObject::connect(&dialog, &QFileDialog::currentChanged, preview,
                         &PicturePreview::showFile);
    }

    // The first run starts in the current folder rather than the one Qt
    // remembers across dialogs, so the two dialogs never lead to each other.
    if (FileName.isEmpty())
        dialog.setDirectory(QDir::currentPath());
    else
        dialog.selectFile(QFileInfo(FileName).absoluteFilePath());

    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return false;
    FileName = files.first();
    return true;
}
