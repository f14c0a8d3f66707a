#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>

#include "BuildPaths.h"
#include "app/BackgroundWriter.h"
#include "app/JsonStore.h"
#include "support/WriterGate.h"

using namespace Qt::StringLiterals;

namespace {

const QString kWriteChild = QStringLiteral(NORVELLE_BINARY_DIR "/tests/helpers/file_write_child");

QByteArray readTestFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

QByteArray storeImage(const QString &text)
{
    return json::format(QJsonObject{{u"schemaVersion"_s, 1}, {u"text"_s, text}});
}

} // namespace

class TestBackgroundWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A store handed over again while it waits is written once, with the
    // newest image; other files and lines keep the order they came in, every
    // line once.
    void newestImageWinsAndOrderHolds()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath(u"a.json"_s);
        const QString b = dir.filePath(u"b.json"_s);
        const QString log = dir.filePath(u"记录.jsonl"_s);
        QStringList reports;
        QStringList encoded;
        const auto report = [&reports](const QString &name) {
            return [&reports, name](const BackgroundWriter::Outcome &outcome) {
                reports.append(name + (outcome ? u""_s : u" failed"_s));
            };
        };
        const auto encoder = [&encoded](const QString &name, const QString &text) {
            return [&encoded, name, text]() -> Result<QByteArray> {
                encoded.append(name);
                return storeImage(text);
            };
        };
        const auto line = [log](const QByteArray &text) {
            return [log, text]() -> Status {
                QFile file(log);
                if (!file.open(QIODevice::Append))
                    return failure(AppError::Code::Io, u"写入失败"_s);
                file.write(text + '\n');
                return {};
            };
        };

        WriterGate gate(dir.filePath(u"gate"_s));
        BackgroundWriter::replaceStoreEncoded(a, encoder(u"a1"_s, u"第一版"_s), this, report(u"a1"_s));
        BackgroundWriter::replaceStoreEncoded(b, encoder(u"b1"_s, u"乙"_s), this, report(u"b1"_s));
        BackgroundWriter::appendLine(log, line("第一行"), this, report(u"line1"_s));
        BackgroundWriter::replaceStoreEncoded(a, encoder(u"a2"_s, u"第二版"_s), this, report(u"a2"_s));
        BackgroundWriter::appendLine(log, line("第二行"), this, report(u"line2"_s));
        BackgroundWriter::appendLine(log, line("第三行"), this, report(u"line3"_s));
        QVERIFY(BackgroundWriter::isPending(a));
        QCOMPARE(readTestFile(a), QByteArray("<missing>"));
        gate.open();
        BackgroundWriter::flushAll();

        QCOMPARE(encoded, (QStringList{u"b1"_s, u"a2"_s}));
        QCOMPARE(reports, (QStringList{u"b1"_s, u"line1"_s, u"a2"_s, u"line2"_s, u"line3"_s}));
        QCOMPARE(readTestFile(a), storeImage(u"第二版"_s));
        QCOMPARE(readTestFile(b), storeImage(u"乙"_s));
        QCOMPARE(readTestFile(log), QByteArray("第一行\n第二行\n第三行\n"));
        QVERIFY(!BackgroundWriter::isPending(a));
    }

    // A read of a store in this process waits for the write handed over
    // before it instead of reading the older file.
    void aReadSeesTheNewestState()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"store.json"_s);
        QVERIFY(writeFormattedJson(storeImage(u"旧"_s), path));
        WriterGate gate(dir.filePath(u"gate"_s));
        BackgroundWriter::replaceStore(path, storeImage(u"新"_s), this, {});
        gate.openAfter(std::chrono::milliseconds(80));
        const StoreRead<QByteArray> read = readStoreBytes(path);
        QVERIFY(read.loaded());
        QCOMPARE(read.value, storeImage(u"新"_s));
    }

    // A read while reports are held (a caller under a lock) still sees the
    // newest state, but the write's report comes only once the scope is
    // gone, with the event loop.
    void heldReportsComeAfterTheScope()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"store.json"_s);
        bool reported = false;
        BackgroundWriter::replaceStore(path, storeImage(u"新"_s), this,
                                       [&](const BackgroundWriter::Outcome &) { reported = true; });
        {
            const BackgroundWriter::ReportsHeld held;
            const StoreRead<QByteArray> read = readStoreBytes(path);
            QVERIFY(read.loaded());
            QCOMPARE(read.value, storeImage(u"新"_s));
            BackgroundWriter::flushAll();
            QVERIFY(!reported);
        }
        QTRY_VERIFY(reported);
    }

    // A failed write reaches the main thread with the error the same write
    // gives when done in place; a flush delivers it before it returns, the
    // event loop otherwise. An outcome for a context that is gone is dropped.
    void failuresAreReportedOnTheMainThread_data()
    {
        QTest::addColumn<bool>("flushes");
        QTest::newRow("flushed") << true;
        QTest::newRow("through the event loop") << false;
    }

    void failuresAreReportedOnTheMainThread()
    {
        QFETCH(bool, flushes);
        QTemporaryDir dir;
        QFile blocker(dir.filePath(u"不是文件夹"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = dir.filePath(u"不是文件夹/store.json"_s);
        const Result<JsonWriteOutcome> inPlace = writeFormattedJson(storeImage(u"正文"_s), path);
        QVERIFY(!inPlace);

        std::optional<QString> error;
        bool onMainThread = false;
        auto gone = std::make_unique<QObject>();
        bool goneReported = false;
        BackgroundWriter::replaceStore(path, storeImage(u"正文"_s), this,
                                       [&](const BackgroundWriter::Outcome &outcome) {
                                           onMainThread = QThread::currentThread() == thread();
                                           error = outcome ? QString() : outcome.error().message;
                                       });
        BackgroundWriter::replaceStore(dir.filePath(u"另一个.json"_s), storeImage(u"正文"_s), gone.get(),
                                       [&](const BackgroundWriter::Outcome &) { goneReported = true; });
        gone.reset();
        if (flushes) {
            BackgroundWriter::flush(path);
            QVERIFY(error.has_value());
        } else {
            QTRY_VERIFY(error.has_value());
        }
        BackgroundWriter::flushAll();
        QVERIFY(onMainThread);
        QCOMPARE(*error, inPlace.error().message);
        QVERIFY(!goneReported);
        QCOMPARE(readTestFile(dir.filePath(u"另一个.json"_s)), storeImage(u"正文"_s));
    }

    // A process killed at any moment while its writer replaces a store
    // leaves one of the complete images, never a mix or a cut file.
    void aKilledWriterLeavesACompleteImage()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"store.json"_s);
        const QByteArray first = storeImage(QString(20000, u'甲'));
        const QByteArray second = storeImage(QString(30000, u'乙'));
        for (int round = 0; round < 6; ++round) {
            QProcess child;
            child.start(kWriteChild, QStringList{u"queued-loop"_s, path});
            QVERIFY(child.waitForStarted());
            QVERIFY(child.waitForReadyRead(10000));
            QTest::qWait(5 + round * 7);
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(10000));
            const QByteArray left = readTestFile(path);
            QVERIFY2(left == first || left == second, qPrintable(u"%1 bytes"_s.arg(left.size())));
        }
    }
};

QTEST_GUILESS_MAIN(TestBackgroundWriter)
#include "tst_background_writer.moc"
