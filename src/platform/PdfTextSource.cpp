#include "platform/PdfTextSource.h"

#include <QFileInfo>

#include "app/TextFile.h"
#include "app/TextUnits.h"

Result<QStringList> PdfTextSource::pageTexts(const QString &path, int firstPage, int lastPage,
                                             const ChildProcess::StopRequest &shouldStop) const
{
    // An absolute path never starts with "-", so it cannot be read as an option.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QStringList arguments{QStringLiteral("-f"),   QString::number(firstPage), QStringLiteral("-l"),
                                QString::number(lastPage), QStringLiteral("-enc"),   QStringLiteral("UTF-8"),
                                absolute,                 QStringLiteral("-")};
    auto run = shouldStop ? ChildProcess::run(program, arguments, timeLimit, shouldStop)
                          : ChildProcess::run(program, arguments, timeLimit);
    if (!run)
        return failure(run.error());
    if (!run->succeeded()) {
        const QString reason = run->endedBySignal ? QStringLiteral("被信号 %1 终止").arg(run->exitStatus)
                                                  : QStringLiteral("退出码 %1").arg(run->exitStatus);
        return failure(AppError::Code::Other,
                       QStringLiteral("pdftotext 未能读取“%1”（%2）").arg(QFileInfo(path).fileName(), reason));
    }
    // pdftotext ends every page with a form feed; bytes that are not UTF-8
    // (it should give none) are not passed on as text.
    const std::optional<QString> text = TextFile::decodeUtf8(run->standardOutput);
    if (!text)
        return failure(AppError::Code::NotUtf8,
                       QStringLiteral("pdftotext 给出的“%1”文字不是 UTF-8").arg(QFileInfo(path).fileName()));
    QStringList pages;
    for (const QString &page : text->split(u'\f')) {
        if (!TextUnits::isBlank(page))
            pages.append(page);
    }
    return pages;
}
