// Web research against servers on 127.0.0.1:
//  - a 9 MiB page streamed at the fetch: refused, the growth of the peak
//    resident set while it is;
//  - a 5 MiB page imported: the growth of the peak resident set over the
//    fetch, the decoding and the save, and the main-thread save alone;
//  - a 10-result Brave answer saved as its card;
//  - a 6-page AI OCR: the size of the request body, the time to write it
//    (the call writes it on the pool) and the longest the main thread was
//    blocked while the run went (a 2 ms timer's largest gap).
//
//   ninja -C build bench/bench_web_research && build/bench/bench_web_research [runs]

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "BenchStats.h"
#include "ai/gateway/ModelClient.h"
#include "ai/gateway/ModelResponses.h"
#include "ai/runs/AIRunsTopic.h"
#include "research/LocalTextExtraction.h"
#include "research/ResearchTopic.h"
#include "research/WebPageFetch.h"
#include "support/ScriptedProvider.h"

namespace {

QByteArray pageOf(qint64 bytes)
{
    const QByteArray block = QStringLiteral("<div><p>山雨欲来风满楼，押纲官随船而行。</p><script>var a=1;</script></div>\n")
                                 .toUtf8();
    QByteArray page = "<html><head><title>漕运资料</title></head><body>";
    page.reserve(bytes + block.size());
    while (page.size() < bytes)
        page += block;
    return page;
}

// A JPEG-sized data URL (base64 of `bytes` arbitrary bytes).
QString dataURLOf(qsizetype bytes)
{
    QByteArray raw(bytes, '\0');
    for (qsizetype i = 0; i < bytes; ++i)
        raw[i] = char((i * 131) & 0xFF);
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(raw.toBase64());
}

// CPU time of the calling thread, in ms.
double mainThreadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    std::printf("load average %s\n", qPrintable(loadAverage()));

    ScriptedProvider h(QStringLiteral("sk-bench-0123456789abcdef"));
    if (!h.listen()) {
        std::printf("the scripted provider did not start\n");
        return 1;
    }
    AppModel &app = h.app;
    ResearchTopic &research = app.research();
    research.loadResearchLibrary(true);
    ScriptedHttpServer web;
    web.listen();
    const auto importPage = [&] {
        research.researchURLInput = web.url(QStringLiteral("/page")).toString();
        research.importResearchWebPage();
        (void)QTest::qWaitFor([&] { return !research.isResearchWebImportRunning(); }, 60000);
    };

    // Refused first, while the peak is still the start-up one.
    {
        ScriptedHttpResponse huge;
        huge.contentType = "text/html";
        huge.streamedBytes = 9LL * 1024 * 1024;
        web.enqueue(huge);
        const long before = peakResidentKiB();
        importPage();
        std::printf("9 MiB page refused: %s\n  peak resident set grew by %ld KiB (target <= 10240)\n",
                    qPrintable(research.researchStatus()), peakResidentKiB() - before);
    }

    {
        ScriptedHttpResponse page;
        page.contentType = "text/html; charset=utf-8";
        page.body = pageOf(5LL * 1024 * 1024);
        web.enqueue(page);
        const long before = peakResidentKiB();
        importPage();
        std::printf("5 MiB page imported: %s\n  peak resident set grew by %ld KiB (target <= 40960)\n",
                    qPrintable(research.researchStatus()), peakResidentKiB() - before);

        const Expected<QString, QString> html = decodeWebPageBody(page.body, page.contentType);
        ResearchWebPageText text;
        text.html = *html;
        text.plainText = plainTextFromHTML(*html);
        text.title = htmlTitle(*html);
        const QUrl url = web.url(QStringLiteral("/page"));
        printStatsAgainst("main-thread save of the 5 MiB page",
                          timedAfterReset(runs, [] {}, [&] {
                              research.saveResearchWebPage(url, text, QString(), research.researchJobTicket());
                          }),
                          200);
    }

    {
        QList<WebSearchCitation> sources;
        for (int i = 1; i <= 10; ++i)
            sources.append({QStringLiteral("来源 %1").arg(i), QStringLiteral("https://example.org/%1").arg(i)});
        const QString summary = QStringLiteral("- 漕运要点，押纲官随船，纲船编组。\n").repeated(40);
        printStatsAgainst("save of a 10-result Brave answer", timedAfterReset(runs, [] {}, [&] {
                              research.saveResearchWebSearchResult(QStringLiteral("宋代漕运"), summary, sources,
                                                                   QStringLiteral("Brave Search"));
                          }),
                          60);
    }

    {
        // Six scanned pages of about 600 KB each as the renderer leaves them.
        const QList<OpenAIResponsesClient::ImageInput> images(6, {dataURLOf(600 * 1024), QStringLiteral("high")});
        OpenAIResponsesClient client;
        client.model = QStringLiteral("gpt-test");
        const QByteArray body =
            responsesRequestBody(client, QStringLiteral("系统"), QStringLiteral("任务"), images, false);
        std::printf("6-page AI OCR request body: %lld bytes (target <= 6291456)\n", qlonglong(body.size()));
        QByteArray sink;
        printStats("  building that body (alone; the call does it on the pool)", timedAfterReset(runs, [] {}, [&] {
                       sink = responsesRequestBody(client, QStringLiteral("系统"), QStringLiteral("任务"), images, false);
                   }));

        ResearchItem item;
        item.title = QStringLiteral("扫描件");
        item.sourceType = ResearchSourceType::pdf;
        item.originalRelativePath = QStringLiteral(".norvelle/research/items/") + item.id + QStringLiteral("/a.pdf");
        h.vault.write(item.originalRelativePath, "%PDF-1.4");
        (void)research.upsertResearchItem(item, true, QString());
        research.aiOCRImagePreparation = [images](const QString &, ResearchSourceType) {
            return Expected<QList<OpenAIResponsesClient::ImageInput>, QString>(images);
        };
        h.server.enqueue(chatAnswer(QStringLiteral("第一页的字").repeated(200)));
        // The provider answers from a thread of its own: reading a 5 MB
        // request is the server's work, not the main thread's.
        QThread serverThread;
        serverThread.start();
        h.server.moveToThread(&serverThread);
        QElapsedTimer gap;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, gap.restart());
        });
        gap.start();
        ticker.start();
        const double cpuBefore = mainThreadCpuMilliseconds();
        QElapsedTimer start;
        start.start();
        research.runAIOCR();
        const qint64 startMs = start.elapsed();
        // Waited for in an event loop of its own: QTest::qWaitFor sleeps
        // 10 ms between its turns, which the timer would count as a block.
        {
            QEventLoop loop;
            QTimer poll;
            poll.setInterval(1);
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (!research.isAIOCRRunning() || start.elapsed() > 60000)
                    loop.quit();
            });
            poll.start();
            loop.exec();
        }
        ticker.stop();
        QThread *mainThread = QThread::currentThread();
        QMetaObject::invokeMethod(
            &h.server, [&] { h.server.moveToThread(mainThread); }, Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
        std::printf("6-page AI OCR: %s\n  longest main-thread block %lld ms (target <= 16); the start %lld ms; "
                    "main-thread CPU over the whole run %.1f ms\n",
                    qPrintable(research.researchStatus()), qlonglong(longest), qlonglong(startMs),
                    mainThreadCpuMilliseconds() - cpuBefore);
    }
    std::printf("load average %s\n", qPrintable(loadAverage()));
    return 0;
}
