/*
 * Checks values that follow from other values in the app: the editor's text mirrors, the revision
 * counter for reference completion, and the caches of container text and cards. Each test makes
 * its own TestApp, so no app state passes between them. A topic announces a write through
 * Topic::changed after the observer has brought the mirrors into step. The caches judge a file by
 * its state on disk, which the tests steer by setting modification times by hand.
 */
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/ContainerCaches.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

class TestDerivedState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void editorTextMirrors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("units");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("chinese") << u"风起云涌"_s << 4;
        QTest::newRow("emoji outside the BMP counts two") << u"😀"_s << 2;
    }

    void editorTextMirrors()
    {
        QFETCH(QString, text);
        QFETCH(int, units);
        TestApp app;
        EditorTopic &editor = app->editor();
        // Starting from another text makes the empty row a real change: the mirrors have to be
        // cleared, not merely left at their defaults.
        editor.editorText = u"旧文本"_s;
        editor.editorText = text;
        QCOMPARE(editor.liveEditorText, text);
        QCOMPARE(editor.liveEditorTextUTF16Count, units);
        // The character count is in UTF-16 units as well, so one emoji counts 2.
        QCOMPARE(editor.editorTextCharacterCount, units);
    }

    // A view reading on the announcement sees what the observer keeps in step.
    void observerRunsBeforeTheAnnouncement()
    {
        TestApp app;
        EditorTopic &editor = app->editor();
        editor.editorText = u"旧"_s;
        QStringList seen;
        connect(&editor, &Topic::changed, this, [&](const PublishedBase *property) {
            // One signal serves the topic's properties, so the pointer tells which of them was
            // written.
            if (property == &editor.editorText)
                seen << editor.liveEditorText + u'|' + QString::number(editor.editorTextCharacterCount);
        });
        editor.editorText = u"新的一段"_s;
        // An in-place edit through modify announces once, like an assignment, with the count
        // already at 5.
        editor.editorText.modify([](QString &text) { text.append(u"话"_s); });
        QCOMPARE(seen, (QStringList{u"新的一段|4"_s, u"新的一段话|5"_s}));
    }

    void publishedAnnouncesEqualValues()
    {
        TestApp app;
        QSignalSpy changed(&app->editor(), &Topic::changed);
        app->editor().isDirty = false;
        app->editor().isDirty = false;
        // A write is announced without comparing it to the old value, so two writes of false give
        // two signals.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.first().first().value<const PublishedBase *>(), &app->editor().isDirty);
    }

    void referenceCompletionRevision()
    {
        TestApp app;
        const int before = app->intelligence().referenceCompletionDataRevision;
        // Assigning the settings to themselves still counts as a write, and the revision goes up
        // by one.
        app->novelSettings().novelSettings = app->novelSettings().novelSettings();
        QCOMPARE(app->intelligence().referenceCompletionDataRevision, before + 1);
        app->intelligence().projectIntelligence.modify([](ProjectIntelligenceSnapshot &s) { s.tags.append(ProjectTagEntry{u"雨"_s, u"雨"_s, u"文档"_s, u"a.md"_s, QString()}); });
        QCOMPARE(app->intelligence().referenceCompletionDataRevision, before + 2);
    }

    void containerTextServedWhileUnchanged()
    {
        TestApp app;
        const QString path = app.tempPath(u"第1章.md"_s);
        writeTestFile(path, "雨夜");
        QCOMPARE(containerFileText(app->chapters(), path), std::optional<QString>(u"雨夜"_s));
        // Same size and the same modification time: the cache answers without reading.
        const QDateTime stamp = QFileInfo(path).lastModified();
        // 风起 takes 6 bytes in UTF-8, as 雨夜 does, so the size can't give the change away.
        writeTestFile(path, "风起");
        QFile file(path);
        // setFileTime works on an open file; ReadWrite opens it without emptying it.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(containerFileText(app->chapters(), path), std::optional<QString>(u"雨夜"_s));
        // A new time: read again.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(stamp.addSecs(5), QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(containerFileText(app->chapters(), path), std::optional<QString>(u"风起"_s));
        // Unreadable as UTF-8: no text and no entry.
        writeTestFile(path, "\xff\xfe\xfd");
        // The byte FF occurs nowhere in UTF-8. The entry kept from the last good read has to go
        // too, or the old text could still be served.
        QCOMPARE(containerFileText(app->chapters(), path), std::nullopt);
        QVERIFY(!app->chapters().containerTextCache.contains(path));
    }

    void containerTextCacheLetsTheLeastRecentlyReadGo()
    {
        TestApp app;
        ContainerTextCache &cache = app->chapters().containerTextCache;
        const QString first = app.tempPath(u"a.md"_s);
        const QString second = app.tempPath(u"b.md"_s);
        writeTestFile(first, "x");
        writeTestFile(second, "y");
        QCOMPARE(containerFileText(app->chapters(), first), std::optional<QString>(u"x"_s));
        QCOMPARE(containerFileText(app->chapters(), second), std::optional<QString>(u"y"_s));
        // With the two real files this fills the cache exactly to its limit, with nothing pushed
        // out yet.
        for (qsizetype i = 0; i < kContainerTextCacheLimit - 2; ++i)
            cache.insert(u"/fake/%1"_s.arg(i), ContainerTextCacheEntry{});
        // Read again, the first file is the most recent; the 12,001st entry
        // pushes out the second, read least recently.
        QCOMPARE(containerFileText(app->chapters(), first), std::optional<QString>(u"x"_s));
        cache.insert(u"/fake/last"_s, ContainerTextCacheEntry{});
        QCOMPARE(cache.size(), kContainerTextCacheLimit);
        // Entries are keyed by the standardized path, so the test has to ask with the same form.
        QVERIFY(cache.contains(standardizedPath(first)));
        QVERIFY(!cache.contains(standardizedPath(second)));
        QVERIFY(cache.contains(u"/fake/last"_s));
        // Past the byte limit the oldest go too, and a text beyond it alone is not kept.
        const QString big(int(kContainerTextCacheByteLimit / 2 / 2 + 1), u'雨');
        // At two bytes a unit, big takes just over half the byte limit: one fits, two together
        // don't, and big + big is too large by itself.
        cache.insert(u"/fake/big1"_s, ContainerTextCacheEntry{{}, {}, big});
        cache.insert(u"/fake/big2"_s, ContainerTextCacheEntry{{}, {}, big});
        QVERIFY(!cache.contains(u"/fake/big1"_s));
        QVERIFY(cache.contains(u"/fake/big2"_s));
        QVERIFY(cache.textBytes() <= kContainerTextCacheByteLimit);
        cache.insert(u"/fake/huge"_s, ContainerTextCacheEntry{{}, {}, big + big});
        QVERIFY(!cache.contains(u"/fake/huge"_s));
    }

    void containerCardsRebuiltWhenAFileChanges()
    {
        TestApp app;
        const QString a = app.tempPath(u"卷/第2章.md"_s);
        const QString b = app.tempPath(u"卷/第10章.md"_s);
        writeTestFile(a, "一");
        writeTestFile(b, "二");
        int builds = 0;
        const auto build = [&builds] {
            ++builds;
            return QList<ContainerCard>{ContainerCard{u"card"_s}};
        };
        const QString folder = app.tempPath(u"卷"_s);
        containerCards(app->chapters(), folder, {a, b}, build);
        // The same files in another order are the same set, so the cards are reused.
        containerCards(app->chapters(), folder, {b, a}, build);
        QCOMPARE(builds, 1);
        QFile file(a);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The contents stay as they were; the later time by itself brings the rebuild.
        QVERIFY(file.setFileTime(QFileInfo(a).lastModified().addSecs(3), QFileDevice::FileModificationTime));
        file.close();
        containerCards(app->chapters(), folder, {a, b}, build);
        QCOMPARE(builds, 2);
        // Lines are in number order, not the order given: 第2章 comes before 第10章, where comparing
        // characters would put 1 before 2.
        const QStringList lines = containerFilesFingerprint({b, a}).split(u'\n');
        QVERIFY(lines.first().contains(u"第2章"_s));
    }
};

QTEST_GUILESS_MAIN(TestDerivedState)
#include "tst_derived_state.moc"
