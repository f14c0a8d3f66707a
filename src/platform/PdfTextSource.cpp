#include "platform/PdfTextSource.h"

#include <limits>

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
    // A hostile PDF can make pdftotext write without end: at most the
    // converters' output limit is kept, the rest read and dropped.
    ChildProcess::Options options;
    options.outputLimit = outputLimit;
    options.shouldStop = shouldStop;
    auto run = ChildProcess::run(program, arguments, timeLimit, options);
    if (!run)
        return failure(run.error());
    if (!run->succeeded()) {
        const QString reason = run->endedBySignal ? QStringLiteral("被信号 %1 终止").arg(run->exitStatus)
                                                  : QStringLiteral("退出码 %1").arg(run->exitStatus);
        return failure(AppError::Code::Other,
                       QStringLiteral("pdftotext 未能读取“%1”（%2）").arg(QFileInfo(path).fileName(), reason));
    }
    // pdftotext ends every page with a form feed; bytes that are not UTF-8
    // (it should give none) are not passed on as text. Output cut at the
    // limit may end inside a character, which is dropped.
    const bool whole = outputLimit <= 0 || run->standardOutput.size() < outputLimit;
    const std::optional<QString> text = TextFile::decodePrefix(
        TextFile::PrefixBytes{std::move(run->standardOutput), whole}, std::numeric_limits<qsizetype>::max());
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
