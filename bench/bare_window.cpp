// The start-up benchmark's peer: a bare Qt window, nothing in it, of the
// size and title given, shown and left to the event loop.
//   bare_window WIDTH HEIGHT TITLE
#include <QApplication>
#include <QString>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4) return 2;
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(argv[3]));
    window.setFixedSize(QString::fromUtf8(argv[1]).toInt(), QString::fromUtf8(argv[2]).toInt());
    window.show();
    return app.exec();
}
