// The start-up benchmark's peer: a bare Qt window, nothing in it, of the
// size and title given, shown and left to the event loop; with TEXT, the
// window shows that one line in the desktop's default font, as any window
// with text must (fontconfig's set-up, a font found and its glyphs drawn).
//   bare_window WIDTH HEIGHT TITLE [TEXT]
#include <QApplication>
#include <QLabel>
#include <QString>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4 && argc != 5) return 2;
    QWidget window;
    if (argc == 5) (new QLabel(QString::fromUtf8(argv[4]), &window))->move(8, 8);
    window.setWindowTitle(QString::fromUtf8(argv[3]));
    window.setFixedSize(QString::fromUtf8(argv[1]).toInt(), QString::fromUtf8(argv[2]).toInt());
    window.show();
    return app.exec();
}
