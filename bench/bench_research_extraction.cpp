// The research readers:
//  - plainTextFromHTML of a 5 MiB page, and of a page of 10,000 unclosed
//    "<script" openings;
//  - the discovery of MarkItDown over a 20-folder search path (the file
//    checks only), and the progress status line;
//  - the on-device OCR of a 100-page PDF (real pdfinfo and pdftoppm at 1,800
//    pixels, a scripted recogniser): the growth of the peak resident set,
//    and the resident set after page 5 and after page 80;
//  - jpegDataURL of a 4,000 × 3,000 photo-like picture.
//
//   ninja -C build bench/bench_research_extraction && build/bench/bench_research_extraction [runs]

#include <cstdio>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "BenchStats.h"
#include "platform/widgets/JpegImageEncoder.h"
#include "research/MarkItDownRunner.h"
#include "support/PdfFixture.h"

namespace {

long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (::sysconf(_SC_PAGESIZE) / 1024) : 0;
}

void writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Gives every page a line of text and notes the resident set as it goes.
class CountingRecognizer final : public TextRecognizer
{
public:
    Result<QString> recognize(const QString &, const QString &) const override
    {
        ++m_pages;
        if (m_pages == 5)
            m_afterFive = residentKiB();
        m_last = residentKiB();
        return QStringLiteral("第 %1 页的字").arg(m_pages);
    }
    mutable int m_pages = 0;
    mutable long m_afterFive = 0;
    mutable long m_last = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    QTemporaryDir dir;

    // OCR first, while the peak resident set is still the start-up one.
    {
        const QString pdf = dir.filePath(QStringLiteral("扫描.pdf"));
        writeFile(pdf, pdfWithPages(numberedPages(100)));
        CountingRecognizer recognizer;
        LocalTextExtractor extractor;
        extractor.recognizer = &recognizer;
        const long peakBefore = peakResidentKiB();
        QElapsedTimer timer;
        timer.start();
        const QString text = extractor.recognizePDFPagesWithVision(pdf);
        std::printf("OCR of a 100-page PDF (80 pages, pdftoppm 1800 px, scripted)  %8.0f ms   %d pages   %lld chars\n",
                    double(timer.elapsed()), recognizer.m_pages, qlonglong(text.size()));
        std::printf("  peak resident set grew by %ld KiB; resident after page 5 %ld KiB, after page 80 %ld KiB\n",
                    peakResidentKiB() - peakBefore, recognizer.m_afterFive, recognizer.m_last);
    }

    {
        QString page = QStringLiteral("<html><head><title>资料</title><style>p{color:red}</style></head><body>");
        const QString block = QStringLiteral("<div class=\"c\"><p>山雨欲来&amp;风满楼，&lt;旧稿&gt;&nbsp;第一章。</p>"
                                             "<script>var a = '<b>';</script>\n</div>\n");
        // 5 MiB as the file holds it (UTF-8).
        const qsizetype blocks = 5 * 1024 * 1024 / block.toUtf8().size();
        page += block.repeated(blocks);
        QString sink;
        printStats("plainTextFromHTML, 5 MiB page",
                   timedAfterReset(runs, [] {}, [&] { sink = plainTextFromHTML(page); }));
        const QString unclosed = QStringLiteral("正文") + QStringLiteral("<script").repeated(10000);
        printStats("plainTextFromHTML, 10,000 unclosed <script",
                   timedAfterReset(runs, [] {}, [&] { sink = plainTextFromHTML(unclosed); }));
    }

    {
        MarkItDownRunner runner;
        QStringList folders;
        for (int i = 0; i < 20; ++i) {
            const QString folder = dir.filePath(QStringLiteral("path/%1").arg(i));
            QDir().mkpath(folder);
            if (i % 5 == 0)
                writeFile(folder + QStringLiteral("/python3"), "#!/bin/sh\n", true);
            folders.append(folder);
        }
        // A markitdown command, so the interpreters are looked for too.
        writeFile(folders.last() + QStringLiteral("/markitdown"), "#!/bin/sh\n", true);
        runner.inheritedEnvironment.insert(QStringLiteral("PATH"), folders.join(u':'));
        runner.appSupportFolder = dir.filePath(QStringLiteral("support"));
        qsizetype found = 0;
        printStats("MarkItDown discovery, 20 + 6 folders",
                   timedAfterReset(runs, [] {}, [&] { found = runner.discoveredMarkItDownInvocations().size(); }));
        QString status;
        printStats("markItDownProgressStatus", timedAfterReset(runs, [] {}, [&] {
                       status = runner.markItDownProgressStatus(QStringLiteral("/资料/报告.docx"));
                   }));
        std::printf("  (%lld invocations found)\n", qlonglong(found));
    }

    {
        QImage photo(4000, 3000, QImage::Format_RGB32);
        QPainter painter(&photo);
        QLinearGradient gradient(0, 0, 4000, 3000);
        gradient.setColorAt(0, QColor(30, 60, 90));
        gradient.setColorAt(1, QColor(220, 200, 170));
        painter.fillRect(photo.rect(), gradient);
        auto *random = QRandomGenerator::global();
        for (int i = 0; i < 4000; ++i)
            painter.fillRect(int(random->bounded(4000)), int(random->bounded(3000)), 40, 30,
                             QColor::fromRgb(random->generate()));
        painter.end();
        const QString path = dir.filePath(QStringLiteral("照片.jpg"));
        photo.save(path, "JPEG", 90);
        const QtJpegImageEncoder encoder;
        qsizetype length = 0;
        printStats("jpegDataURL, 4000 x 3000 JPEG", timedAfterReset(runs, [] {}, [&] {
                       length = jpegDataURL(path, aiOCRMaxDimension, encoder)->size();
                   }));
        std::printf("  (%lld characters)\n", qlonglong(length));
    }
    return 0;
}
