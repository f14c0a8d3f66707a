// The reference of bench/key_to_screen.py: a plain QPlainTextEdit window of
// the main window's default size holding the chapter the writing editor is
// measured with, so both are timed on the same screen by the same probe. It
// stands in for an editor that Qt draws directly; it is no part of the
// program.
//
//   build/bench/plain_text_reference CHAPTER_FILE

#include <cstdio>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "ui/MainWindow.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QFile chapter(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    if (!chapter.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "usage: plain_text_reference CHAPTER_FILE\n");
        return 2;
    }
    QPlainTextEdit editor;
    editor.setWindowTitle(QStringLiteral("plain-text-reference"));
    // The writing editor's face and size.
    QFont font(QStringLiteral("Noto Serif CJK SC"));
    font.setPixelSize(16);
    editor.setFont(font);
    editor.setPlainText(QString::fromUtf8(chapter.readAll()));
    editor.moveCursor(QTextCursor::End);
    editor.resize(MainWindow::kDefaultSize);
    editor.show();
    return app.exec();
}
