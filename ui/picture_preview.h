// The open dialog's preview: a framed panel that shows the selected picture,
// centred and scaled down to fit, with the picture's size as the frame's
// caption.
#pragma once

#include <QGroupBox>
#include <QImage>
#include <QRect>
#include <QSize>

class PicturePreview : public QGroupBox {
    Q_OBJECT

public:
    explicit PicturePreview(QWidget* parent = nullptr);

    // Shows the picture in the file at `path` with the caption "(WxH)"; shows
    // nothing and the caption "None" unless `path` is an existing file with
    // the extension of a previewable format that the reader for that format
    // can read.
    void showFile(const QString& path);

    // The picture shown; null when the panel is empty.
    const QImage& picture() const { return picture_; }

    // Where a picture of size `picture` is drawn in `area`: centred, at its
    // own size when it fits, otherwise scaled down keeping its proportions.
    static QRect placeIn(QSize picture, const QRect& area);

private:
    class Area;
    QImage picture_;
    Area* area_;
};
