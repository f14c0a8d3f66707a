// A writer that tests start as a child, to fail its system calls (strace) or
// kill it in the middle of a save.
//
//     file_write_child write <path> <text>    one atomic write; prints "saved" or "failed: …"
//     file_write_child rtfd-loop <package>    saves two different packages in turn, forever
//     file_write_child queued-loop <path>     hands two different store images to the
//                                             background writer in turn, forever; prints
//                                             "ready" once the first stands
//     file_write_child rebuild-and-quit <preferences.ini> <vault> <ms>
//                                             rebuilds the chapter index (the identity
//                                             reconciliation starts in the background),
//                                             waits <ms> and quits while it may still run
//
// The package loop alternates between a text with two pictures and a text
// with three, so that a package is never identical to the one before it.

#include <cstdio>

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include "app/BackgroundWriter.h"
#include "app/TextFile.h"
#include "platform/rtf/AttributedText.h"
#include "platform/rtf/RichTextFiles.h"
#include "support/ChildApp.h"
#include "vault/VaultTopic.h"

namespace {

RichText::AttributedText packageText(int round)
{
    RichText::AttributedText text;
    RichText::Paragraph paragraph;
    RichText::Run words;
    words.text = QStringLiteral("第%1次保存的正文。").arg(round);
    paragraph.runs.append(words);
    const int pictures = round % 2 == 0 ? 2 : 3;
    for (int i = 0; i < pictures; ++i) {
        RichText::Run picture;
        RichText::Attachment attachment;
        attachment.fileName = QStringLiteral("图%1.png").arg(i);
        attachment.data = QByteArray(64 * 1024, char('a' + (round + i) % 26));
        picture.attachment = attachment;
        paragraph.runs.append(picture);
    }
    text.paragraphs = {paragraph};
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 4 && arguments[1] == u"write") {
        auto written = TextFile::writeAtomically(arguments[2], arguments[3].toUtf8());
        if (!written) {
            std::printf("failed: %s\n", written.error().message.toUtf8().constData());
            return 1;
        }
        std::printf("saved\n");
        return 0;
    }
    if (arguments.size() == 3 && arguments[1] == u"rtfd-loop") {
        for (int round = 0;; ++round) {
            if (!RichText::writeRtfdPackage(arguments[2], packageText(round)))
                return 1;
        }
    }
    if (arguments.size() == 3 && arguments[1] == u"queued-loop") {
        const auto image = [](int round) {
            const QString text = round % 2 == 0 ? QString(20000, u'甲') : QString(30000, u'乙');
            return json::format(QJsonObject{{QStringLiteral("schemaVersion"), 1}, {QStringLiteral("text"), text}});
        };
        BackgroundWriter::replaceStore(arguments[2], image(0), nullptr, {});
        BackgroundWriter::flushAll();
        std::printf("ready\n");
        std::fflush(stdout);
        for (int round = 1;; ++round) {
            BackgroundWriter::replaceStore(arguments[2], image(round), nullptr, {});
            BackgroundWriter::flushAll();
        }
    }
    if (arguments.size() == 5 && arguments[1] == u"rebuild-and-quit") {
        ChildApp child(arguments[2], arguments[3]);
        child.model().vault().refreshFileTree();
        QThread::msleep(arguments[4].toULong());
        std::printf("quitting\n");
        std::fflush(stdout);
        return 0;
    }
    return 2;
}
