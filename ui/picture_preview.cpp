#include "picture_preview.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The reader for a file is chosen by its extension alone; content that does
// not match it is not previewed.
QByteArray readerFormat(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    static const struct {
        const char* extension;
        const char* format;
    } kReaders[] = {
        {"png", "png"},   {"xpm", "xpm"},   {"bmp", "bmp"},   {"cur", "cur"},
        {"ico", "ico"},   {"icns", "icns"}, {"jpeg", "jpeg"}, {"jpg", "jpeg"},
        {"jpe", "jpeg"},  {"jfif", "jpeg"}, {"tif", "tiff"},  {"tiff", "tiff"},
        {"gif", "gif"},   {"pbm", "pbm"},   {"pgm", "pgm"},   {"ppm", "ppm"},
    };
    for (const auto& r : kReaders)
        if (ext == QLatin1String(r.extension)) return r.format;
    return {};
}

}  // namespace

// The panel's inside, where the picture is painted.
class PicturePreview::Area : public QWidget {
public:
    explicit Area(const PicturePreview* owner) : owner_(owner) {
        setObjectName(QStringLiteral("previewArea"));
        setMinimumSize(180, 180);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QImage& picture = owner_->picture();
        if (picture.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(placeIn(picture.size(), rect()), picture);
    }

private:
    const PicturePreview* owner_;
};

PicturePreview::PicturePreview(QWidget* parent)
    : QGroupBox(QStringLiteral("None"), parent), area_(new Area(this)) {
    setObjectName(QStringLiteral("picturePreview"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(area_);
}

void PicturePreview::showFile(const QString& path) {
    picture_ = QImage();
    const QByteArray format = readerFormat(path);
    if (!format.isEmpty() && QFileInfo(path).isFile()) {
        QImageReader reader(path, format);
        reader.setAutoDetectImageFormat(false);
        picture_ = reader.read();
    }
    setTitle(picture_.isNull()
                 ? QStringLiteral("None")
                 : QStringLiteral("(%1x%2)").arg(picture_.width()).arg(picture_.height()));
    area_->update();
}

QRect PicturePreview::placeIn(QSize picture, const QRect& area) {
    if (picture.isEmpty()) return {};
    if (picture.width() > area.width() || picture.height() > area.height())
        picture = picture.scaled(area.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return QRect(area.x() + (area.width() - picture.width()) / 2,
                 area.y() + (area.height() - picture.height()) / 2, picture.width(),
                 picture.height());
}
