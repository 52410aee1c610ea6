// The open dialog's preview: a framed panel that shows the selected picture,
// centred and scaled down to fit, with the picture's size as the frame's
// caption. The file is opened and read by jobs on threads of their own, never
// on the UI thread, and nothing ever waits for them (preview_jobs.h).
#pragma once

#include <QByteArray>
#include <QGroupBox>
#include <QImage>
#include <QRect>
#include <QSize>

#include <memory>
#include <optional>
#include <string>

#include "preview_jobs.h"

class QTimer;
class Surface;

class PicturePreview : public QGroupBox, private PreviewReceiver {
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
    //
    // While PreviewJobs::kMostAtOnce jobs are running in the program (reads
    // that stalled hold them), the file's job waits for a place: the panel
    // shows the file before for that moment, then nothing and "None", until
    // one of them ends and the file's job starts.
    void showFile(const QString& path);

    // The picture shown (for a moment after a selection, the one selected
    // before); null when the panel is empty.
    QImage picture() const { return shown_ ? shown_->picture : QImage(); }
    // Whether the file selected is still to be read, or is being read: its
    // caption or its picture is still to come.
    bool decoding() const { return selected_ && selected_->job != JobState::Done; }

    // Where a picture of size `picture` is drawn in `area`: centred, at its
    // own size when it fits, otherwise scaled down keeping its proportions.
    static QRect placeIn(QSize picture, const QRect& area);

signals:
    // The job for the file selected ended: its picture is shown, or the
    // panel emptied.
    void decoded();

private:
    class Area;
    // Forgets the file selected, its job superseded, and shows nothing.
    void clear();
    // Starts the job that reads the file selected; a BMP file's picture is
    // sampled at the panel's present size.
    void startJob();
    // A BMP file's picture sampled again when the panel's size changes.
    void resampleBmp();
    // The caption of what is shown, and its picture painted.
    void refresh();
    // The job for the file selected ended.
    void finish();

    // What the jobs deliver (PreviewReceiver).
    void headersRead(std::optional<QSize> size, bool sampling) override;
    void sampled(const std::shared_ptr<const Surface>& sample, qreal ratio) override;
    void bytesRead(const std::optional<QByteArray>& bytes) override;
    void placeFreed() override;

    // What is shown: nothing, or a picture's caption, with the picture once
    // it has come. While grace_ runs, it is the file selected before's.
    struct Shown {
        QSize size;            // the picture's own, which the caption names
        QImage picture;        // null until it comes
        bool smooth = false;   // scaled smoothly: it is no BMP sample
    };
    std::optional<Shown> shown_;
    QTimer* grace_;
    Area* area_;

    // The file selected.
    enum class JobState { WaitingForPlace, Running, Done };
    struct Selected {
        std::string path;   // as the system names it
        QByteArray format;  // its reader's
        // A BMP file's: the panel's size in device pixels that it is sampled
        // for; none once its headers show no pixel to sample.
        std::optional<QSize> sampledFor;
        JobState job = JobState::WaitingForPlace;
    };
    std::optional<Selected> selected_;
    PreviewJobs jobs_;
};
