/*
 * Loads RTF and RTFD samples through the real readers and turns the values they return into text
 * for failure messages. Each toString overload passes its value to a describe overload, and QtTest
 * finds them by argument-dependent lookup, so they must stay in the namespace of the types they
 * print. A fixture that is absent or refused stops the whole test program through qFatal, so
 * callers get bytes or a document without checking for errors.
 */
#pragma once

#include <QFile>
#include <QString>
#include <QTest>

#include "BuildPaths.h"
#include "platform/rtf/AttributedText.h"
#include "platform/rtf/RichTextFiles.h"

// Shared by the RTF tests: fixture access and readable QCOMPARE output.
namespace RichText {

// The macro has to expand to a string literal, because it is joined with "/rtf/" at compile time.
inline QString fixturePath(const QString &name)
{
    return QStringLiteral(NORVELLE_FIXTURES_DIR "/rtf/") + name;
}

inline QByteArray fixtureBytes(const QString &name)
{
    QFile file(fixturePath(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// A fixture read as RTF, or as an RTFD package for a ".rtfd" name.
inline AttributedText readFixture(const QString &name)
{
    auto text =
        name.endsWith(QStringLiteral(".rtfd")) ? readRtfdPackage(fixturePath(name)) : readRtfFile(fixturePath(name));
    if (!text)
        qFatal("fixture %s did not read: %s", qPrintable(name), qPrintable(text.error().message));
    return *text;
}

inline QString describe(const CharacterFormat &f)
{
    return QStringLiteral("font=%1 size=%2%3%4%5")
        .arg(f.fontFamily)
        .arg(f.pointSize)
        .arg(f.bold ? QStringLiteral(" bold") : QString())
        .arg(f.italic ? QStringLiteral(" italic") : QString())
        .arg(f.underline ? QStringLiteral(" underline") : QString());
}

inline QString describe(const ParagraphFormat &f)
{
    return QStringLiteral("align=%1 lineHeight=%2 firstLine=%3 head=%4")
        .arg(int(f.alignment))
        .arg(f.lineHeightMultiple)
        .arg(f.firstLineHeadIndent)
        .arg(f.headIndent);
}

inline QString describe(const AttributedText &text)
{
    QString out;
    for (const Paragraph &paragraph : text.paragraphs) {
        out += QStringLiteral("¶ ") + describe(paragraph.format) + u'\n';
        for (const Run &run : paragraph.runs) {
            if (run.attachment)
                out += QStringLiteral("  [picture %1, %2 bytes, %3×%4] ")
                           .arg(run.attachment->fileName)
                           .arg(run.attachment->data.size())
                           .arg(run.attachment->width)
                           .arg(run.attachment->height);
            else
                out += QStringLiteral("  «") + run.text + QStringLiteral("» ");
            out += describe(run.format) + u'\n';
        }
    }
    return out;
}

// QtTest releases the returned string with delete[], which matches the new[] inside qstrdup.
inline char *toString(const CharacterFormat &f)
{
    return qstrdup(describe(f).toUtf8().constData());
}
inline char *toString(const ParagraphFormat &f)
{
    return qstrdup(describe(f).toUtf8().constData());
}
inline char *toString(const AttributedText &t)
{
    return qstrdup(describe(t).toUtf8().constData());
}

// The run whose text contains `snippet`, with its paragraph.
inline std::pair<const Paragraph *, const Run *> findText(const AttributedText &text, const QString &snippet)
{
    // The returned pointers lead into the text argument, so the caller must keep it in a named
    // variable while using them. The first match wins, a snippet split over two runs is not found,
    // and no match gives two null pointers.
    for (const Paragraph &paragraph : text.paragraphs) {
        for (const Run &run : paragraph.runs) {
            if (!run.attachment && run.text.contains(snippet))
                return {&paragraph, &run};
        }
    }
    return {nullptr, nullptr};
}

} // namespace RichText

// The macro must stand outside any namespace; it lets these types be QFETCH columns.
Q_DECLARE_METATYPE(RichText::CharacterFormat)
Q_DECLARE_METATYPE(RichText::ParagraphFormat)
Q_DECLARE_METATYPE(RichText::AttributedText)
