#include "picture_preview.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QVBoxLayout>

#include <new>

#include "bmp.h"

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

// A copy of the surface's pixels, which keep their own layout.
QImage imageOf(const Surface& s) {
    const QImage::Format format =
        s.form() == Surface::Form::Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    return QImage(reinterpret_cast<const uchar*>(s.bits()), s.width(), s.height(),
                  static_cast<qsizetype>(s.strideBytes()), format)
        .copy();
}

}  // namespace

// The panel's inside, where the picture is painted.
class PicturePreview::Area : public QWidget {
public:
    explicit Area(PicturePreview* owner) : owner_(owner) {
        setObjectName(QStringLiteral("previewArea"));
        setMinimumSize(180, 180);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QImage& picture = owner_->picture();
        if (picture.isNull() || !owner_->size_) return;
        QPainter painter(this);
        // A BMP sample has the size of the place it is drawn at, in device
        // pixels, and is drawn pixel for pixel; other pictures are scaled.
        if (!owner_->bmp_) painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(placeIn(*owner_->size_, rect()), picture);
    }
    void resizeEvent(QResizeEvent*) override {
        if (owner_->bmp_) owner_->sampleBmp();
    }

private:
    PicturePreview* owner_;
};

PicturePreview::PicturePreview(QWidget* parent)
    : QGroupBox(QStringLiteral("None"), parent), area_(new Area(this)) {
    setObjectName(QStringLiteral("picturePreview"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(area_);
    // One decoding at a time: a superseded one stops at its next row.
    decoder_.setMaxThreadCount(1);
}

PicturePreview::~PicturePreview() {
    stop_.request_stop();
    decoder_.waitForDone();
}

void PicturePreview::clear() {
    stop_.request_stop();
    stop_ = std::stop_source();
    ++job_;
    decoding_ = false;
    picture_ = QImage();
    size_.reset();
    bmp_.reset();
    sampledFor_ = QSize();
}

void PicturePreview::showFile(const QString& path) {
    clear();
    const QByteArray format = readerFormat(path);
    // Only a regular file is read: a FIFO or a device named like a picture
    // could keep the dialog waiting.
    if (!format.isEmpty() && QFileInfo(path).isFile()) {
        if (format == "bmp") {
            // The preview shows what Open reads; a file it refuses, or for
            // which memory is short, shows as "None".
            try {
                bmp_ = std::make_shared<BmpPreview>(QFile::encodeName(path).toStdString());
                size_ = QSize(bmp_->width(), bmp_->height());
            } catch (const PictureError&) {
                bmp_.reset();
            } catch (const std::bad_alloc&) {
                bmp_.reset();
            }
            if (bmp_) sampleBmp();
        } else {
            QImageReader reader(path, format);
            reader.setAutoDetectImageFormat(false);
            picture_ = reader.read();
            if (!picture_.isNull()) size_ = picture_.size();
        }
    }
    showCaption();
    area_->update();
}

void PicturePreview::showCaption() {
    setTitle(size_ ? QStringLiteral("(%1x%2)").arg(size_->width()).arg(size_->height())
                   : QStringLiteral("None"));
}

void PicturePreview::sampleBmp() {
    if (size_->isEmpty()) return;  // a picture of no pixels: the caption only
    const qreal ratio = area_->devicePixelRatioF();
    const QSize device = (QSizeF(area_->size()) * ratio).toSize();
    if (device == sampledFor_ || device.isEmpty()) return;
    sampledFor_ = device;
    const QSize sample = placeIn(*size_, QRect(QPoint(), device)).size();
    stop_.request_stop();
    stop_ = std::stop_source();
    const quint64 job = ++job_;
    decoding_ = true;
    decoder_.start([this, file = bmp_, job, sample, ratio, stop = stop_.get_token()] {
        QImage image;
        bool refused = false;
        try {
            const Surface s = file->sample(sample.width(), sample.height(), stop);
            if (s.pixelCount() == 0) return;  // superseded
            image = imageOf(s);
            image.setDevicePixelRatio(ratio);
        } catch (const PictureError&) {
            refused = true;
        } catch (const std::bad_alloc&) {
            refused = true;
        }
        QMetaObject::invokeMethod(
            this, [this, job, image, refused] { finishBmp(job, image, refused); },
            Qt::QueuedConnection);
    });
}

void PicturePreview::finishBmp(quint64 job, const QImage& picture, bool refused) {
    if (job != job_) return;  // superseded while it was on its way
    decoding_ = false;
    if (refused) {
        clear();
    } else {
        picture_ = picture;
    }
    showCaption();
    area_->update();
    emit decoded();
}

QRect PicturePreview::placeIn(QSize picture, const QRect& area) {
    if (picture.isEmpty()) return {};
    if (picture.width() > area.width() || picture.height() > area.height())
        picture = picture.scaled(area.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return QRect(area.x() + (area.width() - picture.width()) / 2,
                 area.y() + (area.height() - picture.height()) / 2, picture.width(),
                 picture.height());
}
