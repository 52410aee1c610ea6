/*
 * Looks up a path's last suffix, lower-cased, in the format table: "a.b.JPG" gives "jpeg",
 * "README" gives nothing.
 */
#include "picture_formats.h"

#include <QFileInfo>

QByteArray readerFormatOf(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    for (const PictureFormat& format : kPictureFormats)
        for (const PictureFormat::Extension& e : format.extensions)
            if (e.name && ext == QLatin1String(e.name)) return e.reader;
    return {};
}
