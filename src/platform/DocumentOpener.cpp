/*
 * Holds the program's one document opener and the checks on what counts as a document type or web
 * address. setDocumentOpener() replaces the stored function, and
 * openDocumentInDefaultApplication() calls it.
 */
#include "platform/DocumentOpener.h"

#include <QStringList>
#include <QUrl>

namespace {

DocumentOpener &installedOpener()
{
    static DocumentOpener opener;
    return opener;
}

} // namespace

void setDocumentOpener(DocumentOpener opener)
{
    installedOpener() = std::move(opener);
}

bool openDocumentInDefaultApplication(const QString &path)
{
    if (!installedOpener())
        return false;
    // True means that an opener was called, not that the document opened.
    installedOpener()(path);
    return true;
}

bool isDesktopDocumentType(const QString &extension)
{
    static const QStringList allowed{
        QStringLiteral("pdf"),  QStringLiteral("docx"), QStringLiteral("doc"),  QStringLiteral("odt"),
        QStringLiteral("epub"), QStringLiteral("csv"),  QStringLiteral("png"),  QStringLiteral("jpg"),
        QStringLiteral("jpeg"), QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("tiff"),
        QStringLiteral("heic"), QStringLiteral("bmp"),  QStringLiteral("tif"),  QStringLiteral("txt"),
        QStringLiteral("md"),   QStringLiteral("rtf"),  QStringLiteral("xlsx"), QStringLiteral("xls"),
        QStringLiteral("pptx"), QStringLiteral("ppt"),
    };
    // An exact match: "pdf" is found, "PDF" and ".pdf" are not, so pass the extension in lower
    // case without its dot.
    return allowed.contains(extension);
}

bool isOpenableWebAddress(const QUrl &address)
{
    const QString scheme = address.scheme().toLower();
    return address.isValid() && (scheme == u"http" || scheme == u"https") && !address.host().isEmpty();
}
