// The preview panel: what it shows, the file selected, and what the jobs
// that read it deliver.
#include "picture_preview.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

#include "picture_formats.h"
#include "surface.h"
#include "surface_image.h"

namespace {

// A copy of the surface's pixels, which keep their own layout.
QImage imageOf(const Surface& s) {
    // The QImage built here only borrows the surface's memory; copy() gives it pixels of its own,
    // so the picture outlives the sample.
    return QImage(reinterpret_cast<const uchar*>(s.bits()), s.width(), s.height(),
                  static_cast<qsizetype>(s.strideBytes()), imageFormatOf(s.form()))
        .copy();
}

// How long the file shown before stays when the next one is slow to read.
constexpr std::chrono::milliseconds kGrace{100};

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
        const std::optional<Shown>& shown = owner_->shown_;
        if (!shown || shown->picture.isNull()) return;
        QPainter painter(this);
        // A BMP sample has the size of the place it is drawn at, in device
        // pixels, and is drawn pixel for pixel; other pictures are scaled.
        if (shown->smooth) painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The place follows from the picture's own size, not its sample's: a 400x200 picture in a
        // 180x180 area goes to 180x90 at (0, 45).
        painter.drawImage(placeIn(shown->size, rect()), shown->picture);
    }
    void resizeEvent(QResizeEvent*) override { owner_->resampleBmp(); }

private:
    PicturePreview* owner_;
};

PicturePreview::PicturePreview(QWidget* parent)
    : QGroupBox(QStringLiteral("None"), parent),
      grace_(new QTimer(this)),
      area_(new Area(this)),
      jobs_(*this, *this) {
    setObjectName(QStringLiteral("picturePreview"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(area_);
    grace_->setSingleShot(true);
    grace_->setInterval(kGrace);
    // Only the old picture goes; the selection and its job stay, so a late result still shows.
    connect(grace_, &QTimer::timeout, this, [this] {
        shown_.reset();
        refresh();
    });
}

// jobs_, declared last, is destroyed first, while the members its results would touch still exist.
PicturePreview::~PicturePreview() = default;

// Leaves the repaint to its callers, which follow it with refresh() or finish().
void PicturePreview::clear() {
    jobs_.supersede();
    selected_.reset();
    shown_.reset();
    grace_->stop();
}

void PicturePreview::showFile(const QString& path) {
    const QByteArray format = readerFormatOf(path);
    if (format.isEmpty()) {
        clear();
        refresh();
        return;
    }
    selected_ = Selected{QFile::encodeName(path).toStdString(), format, std::nullopt,
                         JobState::WaitingForPlace};
    // Started before the job, since a failed start goes through clear(), which stops the timer
    // again.
    grace_->start();
    startJob();
}

void PicturePreview::refresh() {
    setTitle(shown_ ? QStringLiteral("(%1x%2)").arg(shown_->size.width()).arg(shown_->size.height())
                    : QStringLiteral("None"));
    area_->update();
}

void PicturePreview::startJob() {
    // Qt states its limit in mebibytes, and the shift turns it into bytes: 256 becomes
    // 268,435,456.
    PreviewRequest request{selected_->path,
                           selected_->format == "bmp",
                           QSize(),
                           area_->devicePixelRatioF(),
                           std::uintmax_t(QImageReader::allocationLimit()) << 20};
    if (request.bmp) {
        request.device = (QSizeF(area_->size()) * request.ratio).toSize();
        // Kept for resampleBmp() to compare with: a 180x180 area at ratio 1.5 is 270x270.
        selected_->sampledFor = request.device;
    }
    switch (jobs_.start(std::move(request))) {
        case PreviewJobs::Start::Started: selected_->job = JobState::Running; break;
        case PreviewJobs::Start::NoPlace: selected_->job = JobState::WaitingForPlace; break;
        case PreviewJobs::Start::NoThread:  // nothing is shown
            clear();
            finish();
            break;
    }
}

// The size and ratio are taken afresh, and the file goes on waiting if there is again no place.
void PicturePreview::placeFreed() {
    if (selected_ && selected_->job == JobState::WaitingForPlace) startJob();
}

void PicturePreview::resampleBmp() {
    // Only a BMP file has sampledFor; other pictures are scaled in paintEvent() and need no new
    // read.
    if (!selected_ || !selected_->sampledFor) return;
    const QSize device = (QSizeF(area_->size()) * area_->devicePixelRatioF()).toSize();
    if (device == *selected_->sampledFor || device.isEmpty()) return;
    startJob();  // the sample shown stays until the new one comes
}

void PicturePreview::headersRead(std::optional<QSize> size, bool sampling) {
    if (!size) {
        clear();
        finish();
        return;
    }
    // A running timer marks the first headers of a new selection. When it is stopped, either it
    // ran out and emptied shown_, or this is a new sample of the same file, whose present picture
    // must stay.
    if (grace_->isActive()) shown_.reset();  // the file shown before goes
    grace_->stop();
    if (!shown_) shown_.emplace();
    shown_->size = *size;
    // A picture without pixels needs no sample, so a later resize does not read the file again.
    if (size->isEmpty()) selected_->sampledFor.reset();
    if (!sampling) {
        finish();
        return;
    }
    refresh();
}

void PicturePreview::sampled(const std::shared_ptr<const Surface>& sample, qreal ratio) {
    if (sample && shown_) {
        shown_->picture = imageOf(*sample);
        shown_->picture.setDevicePixelRatio(ratio);
        shown_->smooth = false;
    } else {  // rows that Open refuses
        clear();
    }
    finish();
}

void PicturePreview::bytesRead(const std::optional<QByteArray>& bytes) {
    QImage image;
    if (bytes) {
        QBuffer buffer;
        buffer.setData(*bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, selected_->format);
        // The extension alone picks the decoder: a PNG file named .gif fails to decode and empties
        // the panel.
        reader.setAutoDetectImageFormat(false);
        image = reader.read();
    }
    if (image.isNull()) {
        clear();
    } else {
        grace_->stop();
        shown_ = Shown{image.size(), image, true};
    }
    finish();
}

void PicturePreview::finish() {
    // Marked done before the signal, so that decoded() handlers find decoding() false; after
    // clear() there is no selection left to mark.
    if (selected_) selected_->job = JobState::Done;
    refresh();
    emit decoded();
}

QRect PicturePreview::placeIn(QSize picture, const QRect& area) {
    if (picture.isEmpty()) return {};
    // Scaling a 1000x2 picture into 180x180 gives 180x0; expandedTo() keeps it a visible 180x1.
    if (picture.width() > area.width() || picture.height() > area.height())
        picture = picture.scaled(area.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return QRect(area.x() + (area.width() - picture.width()) / 2,
                 area.y() + (area.height() - picture.height()) / 2, picture.width(),
                 picture.height());
}
