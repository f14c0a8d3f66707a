// The codecs of ResearchRecords.h, compiled once for the whole program.

#include "research/ResearchRecords.h"

#include <QSet>

#include "app/JsonWriter.h"
#include "app/VaultRelativePath.h"

NV_JSON_CODEC_INSTANCE(ResearchLibraryStore);

ResearchSourceType researchSourceType(const QString &path)
{
    // Both sets are built on the first call and kept. Their entries must be lower case without a
    // dot, because the lookup is exact and the extension arrives lower-cased.
    static const QSet<QString> pictures{QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                        QStringLiteral("gif"),  QStringLiteral("heic"), QStringLiteral("webp"),
                                        QStringLiteral("tiff"), QStringLiteral("tif"),  QStringLiteral("bmp")};
    static const QSet<QString> texts{
        QStringLiteral("md"),   QStringLiteral("typ"),   QStringLiteral("typst"), QStringLiteral("txt"),
        QStringLiteral("json"), QStringLiteral("toml"),  QStringLiteral("yaml"),  QStringLiteral("yml"),
        QStringLiteral("swift"), QStringLiteral("py"),   QStringLiteral("css"),   QStringLiteral("js"),
        QStringLiteral("rtf"),  QStringLiteral("csv"),   QStringLiteral("tsv"),   QStringLiteral("xml")};
    // "Map.JPG" becomes "jpg" and gives image; "notes.docx" matches no branch and falls through to
    // file.
    const QString extension = lowerPathExtension(path);
    if (extension == u"pdf")
        return ResearchSourceType::pdf;
    if (pictures.contains(extension))
        return ResearchSourceType::image;
    if (extension == u"html" || extension == u"htm")
        return ResearchSourceType::webpage;
    if (texts.contains(extension))
        return ResearchSourceType::text;
    return ResearchSourceType::file;
}

QString ResearchItem::searchableText() const
{
    // Twelve parts, followed by four from the trace. A missing suggested kind adds an empty part,
    // so the later parts keep their places.
    QStringList parts{title,
                      rawValue(sourceType),
                      rawValue(status),
                      sourceURL,
                      tags,
                      relatedChapter,
                      relatedSettings,
                      suggestedSettingKind ? rawValue(*suggestedSettingKind) : QString(),
                      suggestedSettingReason,
                      oneLineSummary,
                      aiSummary,
                      userNotes};
    if (evidenceTrace) {
        // The signals are joined first and count as one part, even when they fill several lines;
        // with no signals that part is empty.
        parts << evidenceTrace->sourceRoute << evidenceTrace->extractionRoute << evidenceTrace->retrievalRoute
              << evidenceTrace->matchSignals.join(u'\n');
    } else {
        // Four empty parts stand in for the three routes and the signals, so a card without a
        // trace gives the same text as one whose trace has these fields empty.
        parts << QString() << QString() << QString() << QString();
    }
    return parts.join(u'\n');
}
