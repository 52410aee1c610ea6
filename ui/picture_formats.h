// The picture formats of the file dialogs, in the order their file types
// list them: the types the dialogs offer come from this table, and so do the
// files the open dialog's preview shows and the reader it shows each with.
#pragma once

#include <QByteArray>
#include <QString>

struct PictureFormat {
    struct Extension {
        const char* name;    // without the dot; null past the format's last one
        const char* reader;  // the format of Qt's image reader for such a file
    };
    const char* description;
    Extension extensions[4];
};

inline constexpr PictureFormat kPictureFormats[] = {
    {"Portable Network Graphic", {{"png", "png"}}},
    {"Pixmap", {{"xpm", "xpm"}}},
    {"Bitmaps", {{"bmp", "bmp"}}},
    {"Cursor", {{"cur", "cur"}}},
    {"Icon", {{"ico", "ico"}}},
    {"Mac OS X Icon", {{"icns", "icns"}}},
    {"Joint Picture Expert Group", {{"jpeg", "jpeg"}, {"jpg", "jpeg"}, {"jpe", "jpeg"}, {"jfif", "jpeg"}}},
    {"Tagged Image File Format", {{"tif", "tiff"}, {"tiff", "tiff"}}},
    {"Graphics Interchange Format", {{"gif", "gif"}}},
    {"Portable PixMap", {{"pbm", "pbm"}, {"pgm", "pgm"}, {"ppm", "ppm"}}},
};

// The reader format for the file `path`, chosen by its extension alone, in
// any case; empty when the extension is none of the table's.
QByteArray readerFormatOf(const QString& path);
