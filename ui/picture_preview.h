// The open dialog's preview: a framed panel that shows the selected picture,
// centred and scaled down to fit, with the picture's size as the frame's
// caption. The file is opened and read by jobs on threads of their own, never
// on the UI thread, and nothing ever waits for them (picture_preview.cpp says
// how their lifetimes are kept apart).
#pragma once

#include <QByteArray>
#include <QGroupBox>
#include <QImage>
#include <QRect>
#include <QSize>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

class QTimer;
class Surface;

class PicturePreview : public QGroupBox {
    Q_OBJECT

public:
    explicit PicturePreview(QWidget* parent = nullptr);
    // Returns at once, also while a job is blocked in a read: the job is
    // asked to stop and its results are dropped.
    ~PicturePreview() override;

    // Shows the picture in the file at `path` with the caption "(WxH)"; shows
    // nothing and the caption "None" unless `path` is an existing regular
    // file with the extension of a previewable format that the reader for
    // that format can read.
    //
    // A job reads the file in the background. A BMP file is read by the
    // program's own reader, exactly as Open reads it: the caption comes from
    // its headers, with an empty panel, then its picture, sampled down to
    // the panel's size in device pixels (rows that Open would refuse then
    // empty the panel). A file of another format is read whole, up to Qt's
    // allocation limit for pictures (a larger one shows as "None"), and
    // decoded by Qt's reader when its bytes have come. The file shown before
    // stays until then, for a tenth of a second at most: after that the
    // panel is empty, with the caption "None", until they come. A newer file
    // supersedes a job not yet done.
    void showFile(const QString& path);

    // The picture shown (for a moment after a selection, the one selected
    // before); null when the panel is empty.
    const QImage& picture() const { return picture_; }
    // Whether a job is reading the file selected: its caption or its picture
    // is still to come.
    bool decoding() const { return decoding_; }

    // Where a picture of size `picture` is drawn in `area`: centred, at its
    // own size when it fits, otherwise scaled down keeping its proportions.
    static QRect placeIn(QSize picture, const QRect& area);

signals:
    // The job for the file selected ended: its picture is shown, or the
    // panel emptied.
    void decoded();

private:
    class Area;
    struct Mailbox;
    struct Job;
    // Shows nothing, with the caption "None" once it is shown.
    void empty();
    // Shows nothing and forgets the file, its job superseded.
    void clear();
    void showCaption();
    // Starts a job that reads the file shown; a BMP file's picture is
    // sampled at the panel's present size.
    void startJob();
    // A BMP file's picture sampled again when the panel's size changes.
    void resampleBmp();
    // What jobs deliver, on the UI thread: the headers of a BMP file (no
    // size when it is refused), its sample (null when its rows are
    // refused), the bytes of a file of another format (none when it cannot
    // be read).
    void headersRead(quint64 job, std::optional<QSize> size, bool sampling);
    void sampled(quint64 job, const std::shared_ptr<const Surface>& sample, qreal ratio);
    void bytesRead(quint64 job, const std::optional<QByteArray>& bytes);
    void finish();

    // What is shown.
    QImage picture_;
    std::optional<QSize> size_;  // the picture's own size, which the caption names
    bool smooth_ = false;        // the picture is scaled smoothly (it is no BMP sample)
    bool previous_ = false;      // it is the file selected before, kept for a moment
    Area* area_;
    QTimer* grace_;  // ends that moment
    // The file selected.
    std::string path_;                // as the system names it
    QByteArray format_;               // its reader's format; empty when nothing is selected
    std::optional<QSize> headers_;    // a BMP file's size, once its headers are read
    QSize sampledFor_;  // the panel's size in device pixels when a BMP was last sampled
    std::shared_ptr<Mailbox> mailbox_;  // shared with the jobs
    std::stop_source stop_;             // the running job's
    quint64 job_ = 0;
    bool decoding_ = false;
};
