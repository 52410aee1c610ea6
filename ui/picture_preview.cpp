// The preview panel and the jobs that read its files.
//
// The UI thread never opens, reads or closes a previewed file, and never
// waits for a job, so a file on a mount that stalls can neither freeze the
// open dialog nor keep it from closing. The lifetimes:
// - Each selection (and each new size of the panel showing a BMP picture)
//   starts a job on a thread of its own, detached. The job owns all it reads
//   with: the file's name, its open file and the reader's state
//   (BmpPreview), its buffers. It closes the file itself, before it hands
//   over its last result.
// - The panel and its jobs share only a mailbox: a mutex and a pointer to
//   the panel, which the panel's destructor clears. A job hands a result
//   over as a call queued to the UI thread, posted under the mailbox's lock
//   and only while the pointer is set; a result that arrives for a job that
//   a newer one superseded is dropped by the job's number. Results are
//   plain memory (a size, a sample, bytes), so a queued call that Qt deletes
//   with the panel frees nothing else.
// - The destructor asks the running job to stop (it stops at its next row)
//   and clears the mailbox; it returns at once, also while a job is blocked
//   in a read. That job goes on alone: when its read returns it finds the
//   mailbox empty, drops its result, closes its file and ends.
// - At program exit a job still blocked in a read ends with the process;
//   nothing waits for it (a QThreadPool would: the application waits for
//   its global pool). Jobs use no Qt state but the queued call, which is
//   only made while the panel, and so the application, exists.
#include "picture_preview.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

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

// The bytes of a regular file of at most `limit` bytes (0: any size), read
// in pieces until `stop` is requested; none otherwise.
std::optional<QByteArray> readWhole(const std::string& path, std::uintmax_t limit,
                                    const std::stop_token& stop) {
    std::error_code error;
    // Only a regular file is read: a FIFO or a device named like a picture
    // could keep the job, and its thread, waiting for ever (one swapped in
    // between this look and the open still can).
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!in || error || (limit != 0 && size > limit)) return std::nullopt;
    try {
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        constexpr qsizetype kPiece = qsizetype(1) << 20;
        qsizetype done = 0;
        while (done < bytes.size() && !stop.stop_requested()) {
            in.read(bytes.data() + done, std::min(kPiece, bytes.size() - done));
            if (in.gcount() <= 0) break;
            done += qsizetype(in.gcount());
        }
        if (stop.stop_requested()) return std::nullopt;
        bytes.truncate(done);
        return bytes;
    } catch (const std::exception&) {  // memory is short
        return std::nullopt;
    }
}

// How long the file shown before stays when the next one is slow to read.
constexpr std::chrono::milliseconds kGrace{100};

}  // namespace

struct PicturePreview::Mailbox {
    explicit Mailbox(PicturePreview* owner) : panel(owner) {}
    std::mutex mutex;
    PicturePreview* panel;  // null once the panel is gone
};

// What one job reads, and where its results go; it runs on its own thread.
struct PicturePreview::Job {
    std::shared_ptr<Mailbox> mailbox;
    quint64 id;
    std::string path;
    bool bmp;
    QSize device;            // a BMP picture is sampled to fit this; empty: headers only
    qreal ratio;             // the panel's device pixel ratio
    std::uintmax_t byteLimit;  // other formats: the largest file read
    std::stop_token stop;

    // Queues `f(panel)` to the UI thread while the panel exists.
    template <class F>
    void deliver(F f) const {
        const std::lock_guard lock(mailbox->mutex);
        if (PicturePreview* panel = mailbox->panel)
            QMetaObject::invokeMethod(
                panel, [panel, f = std::move(f)] { f(panel); }, Qt::QueuedConnection);
    }

    // Nothing escapes the job's thread, which would end the program.
    void run() const noexcept {
        if (stop.stop_requested()) return;  // superseded before it began
        try {
            if (bmp)
                runBmp();
            else
                runOther();
        } catch (...) {  // no memory even to hand a result over
        }
    }

    void runBmp() const {
        // The preview shows what Open reads; a file it refuses, or for which
        // memory is short, shows as "None" (ShownError, std::bad_alloc).
        std::optional<BmpPreview> file;
        try {
            file.emplace(path);
        } catch (const std::exception&) {
        }
        const quint64 job = id;
        if (!file) {
            deliver([job](PicturePreview* p) { p->headersRead(job, std::nullopt, false); });
            return;
        }
        const QSize size(file->width(), file->height());
        // A picture of no pixels has its caption only.
        const bool sampling = !size.isEmpty() && !device.isEmpty();
        deliver([job, size, sampling](PicturePreview* p) { p->headersRead(job, size, sampling); });
        if (!sampling) return;
        const QSize place = placeIn(size, QRect(QPoint(), device)).size();
        std::shared_ptr<const Surface> sample;
        try {
            Surface s = file->sample(place.width(), place.height(), stop);
            if (s.pixelCount() == 0) return;  // stopped: superseded
            sample = std::make_shared<const Surface>(std::move(s));
        } catch (const std::exception&) {
        }
        file.reset();  // closed by the job, never by the UI thread
        deliver([job, sample, r = ratio](PicturePreview* p) { p->sampled(job, sample, r); });
    }

    void runOther() const {
        std::optional<QByteArray> bytes = readWhole(path, byteLimit, stop);
        if (stop.stop_requested()) return;
        const quint64 job = id;
        deliver([job, bytes = std::move(bytes)](PicturePreview* p) { p->bytesRead(job, bytes); });
    }
};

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
        if (owner_->smooth_) painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(placeIn(*owner_->size_, rect()), picture);
    }
    void resizeEvent(QResizeEvent*) override { owner_->resampleBmp(); }

private:
    PicturePreview* owner_;
};

PicturePreview::PicturePreview(QWidget* parent)
    : QGroupBox(QStringLiteral("None"), parent),
      area_(new Area(this)),
      grace_(new QTimer(this)),
      mailbox_(std::make_shared<Mailbox>(this)) {
    setObjectName(QStringLiteral("picturePreview"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(area_);
    grace_->setSingleShot(true);
    grace_->setInterval(kGrace);
    connect(grace_, &QTimer::timeout, this, [this] {
        if (!previous_) return;
        empty();
        showCaption();
        area_->update();
    });
}

PicturePreview::~PicturePreview() {
    stop_.request_stop();
    const std::lock_guard lock(mailbox_->mutex);
    mailbox_->panel = nullptr;
}

void PicturePreview::empty() {
    picture_ = QImage();
    size_.reset();
    previous_ = false;
    grace_->stop();
}

void PicturePreview::clear() {
    stop_.request_stop();
    stop_ = std::stop_source();
    ++job_;
    decoding_ = false;
    empty();
    path_.clear();
    format_.clear();
    headers_.reset();
    sampledFor_ = QSize();
}

void PicturePreview::showFile(const QString& path) {
    const QByteArray format = readerFormat(path);
    if (format.isEmpty()) {
        clear();
        showCaption();
        area_->update();
        return;
    }
    path_ = QFile::encodeName(path).toStdString();
    format_ = format;
    headers_.reset();
    sampledFor_ = QSize();
    previous_ = true;
    grace_->start();
    startJob();
}

void PicturePreview::showCaption() {
    setTitle(size_ ? QStringLiteral("(%1x%2)").arg(size_->width()).arg(size_->height())
                   : QStringLiteral("None"));
}

void PicturePreview::startJob() {
    stop_.request_stop();
    stop_ = std::stop_source();
    const qreal ratio = area_->devicePixelRatioF();
    Job job{mailbox_,
            ++job_,
            path_,
            format_ == "bmp",
            QSize(),
            ratio,
            std::uintmax_t(QImageReader::allocationLimit()) << 20,
            stop_.get_token()};
    if (job.bmp) {
        job.device = (QSizeF(area_->size()) * ratio).toSize();
        sampledFor_ = job.device;
    }
    decoding_ = true;
    try {
        std::thread([job = std::move(job)] { job.run(); }).detach();
    } catch (const std::system_error&) {  // no thread to be had: nothing is shown
        clear();
        finish();
    }
}

void PicturePreview::resampleBmp() {
    if (format_ != "bmp" || (headers_ && headers_->isEmpty())) return;
    const QSize device = (QSizeF(area_->size()) * area_->devicePixelRatioF()).toSize();
    if (device == sampledFor_ || device.isEmpty()) return;
    startJob();  // the sample shown stays until the new one comes
}

void PicturePreview::headersRead(quint64 job, std::optional<QSize> size, bool sampling) {
    if (job != job_) return;  // superseded while it was on its way
    if (!size) {
        clear();
        finish();
        return;
    }
    if (previous_) empty();  // the file shown before goes
    headers_ = size;
    size_ = size;
    if (!sampling) {
        finish();
        return;
    }
    showCaption();
    area_->update();
}

void PicturePreview::sampled(quint64 job, const std::shared_ptr<const Surface>& sample,
                             qreal ratio) {
    if (job != job_) return;
    if (sample) {
        picture_ = imageOf(*sample);
        picture_.setDevicePixelRatio(ratio);
        smooth_ = false;
    } else {  // rows that Open refuses
        clear();
    }
    finish();
}

void PicturePreview::bytesRead(quint64 job, const std::optional<QByteArray>& bytes) {
    if (job != job_) return;
    QImage image;
    if (bytes) {
        QBuffer buffer;
        buffer.setData(*bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format_);
        reader.setAutoDetectImageFormat(false);
        image = reader.read();
    }
    if (image.isNull()) {
        clear();
    } else {
        empty();
        picture_ = image;
        size_ = image.size();
        smooth_ = true;
    }
    finish();
}

void PicturePreview::finish() {
    decoding_ = false;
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
