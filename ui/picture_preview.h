// The open dialog's preview: a framed panel that shows the selected picture,
// centred and scaled down to fit, with the picture's size as the frame's
// caption.
#pragma once

#include <QGroupBox>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <stop_token>

class BmpPreview;

class PicturePreview : public QGroupBox {
    Q_OBJECT

public:
    explicit PicturePreview(QWidget* parent = nullptr);
    ~PicturePreview() override;

    // Shows the picture in the file at `path` with the caption "(WxH)"; shows
    // nothing and the caption "None" unless `path` is an existing file with
    // the extension of a previewable format that the reader for that format
    // can read.
    //
    // A BMP file is read by the program's own reader, exactly as Open reads
    // it: the caption comes from its headers at once, and its picture,
    // sampled down to the panel's size in device pixels, is decoded in the
    // background and shown when it is ready (rows that Open would refuse
    // then empty the panel). A newer file supersedes a picture not yet
    // shown.
    void showFile(const QString& path);

    // The picture shown; null when the panel is empty, and until a BMP
    // picture is first decoded.
    const QImage& picture() const { return picture_; }
    // Whether a BMP picture is being decoded.
    bool decoding() const { return decoding_; }

    // Where a picture of size `picture` is drawn in `area`: centred, at its
    // own size when it fits, otherwise scaled down keeping its proportions.
    static QRect placeIn(QSize picture, const QRect& area);

signals:
    // The decoding of a BMP picture ended: the picture is shown, or the
    // panel emptied.
    void decoded();

private:
    class Area;
    void clear();
    void showCaption();
    // Decodes the BMP file's picture at the panel's present size.
    void sampleBmp();
    void finishBmp(quint64 job, const QImage& picture, bool refused);

    QImage picture_;
    std::optional<QSize> size_;  // the picture's own size, which the caption names
    Area* area_;
    std::shared_ptr<BmpPreview> bmp_;  // the BMP file shown, its headers read
    QSize sampledFor_;                 // the panel's size in device pixels when sampled
    QThreadPool decoder_;
    std::stop_source stop_;
    quint64 job_ = 0;
    bool decoding_ = false;
};
