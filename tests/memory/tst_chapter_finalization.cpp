#include <QTest>

#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/ChapterFinalization.h"
#include "memory/FinalizationEvidence.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// "确认定稿": the confirmed handoff block, its append to the chapter's handoff
// file and the book-wide entry.
class TestChapterFinalization : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stems_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("stem");
        QTest::newRow("draft") << u"卷/第03章_雨夜_正文.md"_s << u"第03章_雨夜"_s;
        QTest::newRow("outline") << u"卷/第03章_雨夜_细纲.md"_s << u"第03章_雨夜"_s;
        QTest::newRow("handoff") << u"卷/第03章_雨夜_交接记录.md"_s << u"第03章_雨夜"_s;
        QTest::newRow("candidate") << u"卷/第03章_雨夜_候选版.typ"_s << u"第03章_雨夜"_s;
        QTest::newRow("only one suffix") << u"卷/第03章_细纲_正文.md"_s << u"第03章_细纲"_s;
        QTest::newRow("no suffix") << u"卷/第03章.md"_s << u"第03章"_s;
    }

    void stems()
    {
        QFETCH(QString, file);
        QFETCH(QString, stem);
        QCOMPARE(chapterStem(file), stem);
    }

    void finalizingWritesTheConfirmedHandoffAndTheBookEntry()
    {
        Clock::Override clock(QDateTime(QDate(2026, 3, 1), QTime(9, 30)));
        VaultFixture vault;
        vault.model().vault().projectMetadata.modify([](auto &metadata) { metadata.projectName = u"长河"_s; });
        QVERIFY(vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"雨下了一夜。\n\n她没有回来。"_s));
        // Unsaved edits are what is finalized.
        vault.editor().editorSourceTextDidChange(u"雨下了一夜。\n\n她回来了。"_s);

        QVERIFY(confirmChapterFinalization(vault.model()));
        const QString handoff = QString::fromUtf8(vault.read(u"01_正文卷/第3章_雨夜_交接记录.md"_s));
        QVERIFY(isManualFinalizationEvidence(handoff));
        QVERIFY(handoff.startsWith(u"---\nnorvelle_kind: \"chapter_handoff\"\nschema_version: 1\n"_s));
        QVERIFY(handoff.contains(u"status: \"confirmed\"\n"_s));
        QVERIFY(handoff.contains(u"source_relative_path: \"01_正文卷/第3章_雨夜_正文.md\"\n"_s));
        QVERIFY(handoff.contains(u"已确认定稿。正文开段/摘要：雨下了一夜。 她回来了。"_s));
        QVERIFY(handoff.endsWith(u"- 明确排除项：不得把本地自动摘要补完为正文没有支持的新设定。\n"_s));
        // The file on disk is not saved by finalizing.
        QCOMPARE(vault.read(u"01_正文卷/第3章_雨夜_正文.md"_s), QByteArray("雨下了一夜。\n\n她没有回来。"));

        const QString book = QString::fromUtf8(vault.read(u"00_大纲与设定/交接记录.md"_s));
        QVERIFY(book.startsWith(u"\n\n---\n\n## 2026-03-01 09:30 · "_s));
        QVERIFY(book.contains(
            u"- 正文文件：`01_正文卷/第3章_雨夜_正文.md`\n- 状态：已确认定稿；交接记录已写入章节三件套。"_s));
        QVERIFY(book.contains(u"- 下一章钩子：待 Memory Delta 或作者补充。"_s));

        // Again: a dated block is appended behind the first, the evidence id stays.
        QVERIFY(confirmChapterFinalization(vault.model()));
        const QString twice = QString::fromUtf8(vault.read(u"01_正文卷/第3章_雨夜_交接记录.md"_s));
        QVERIFY(twice.startsWith(handoff.trimmed() + u"\n\n---\n\n## 2026-03-01 09:30 · 定稿交接\n\n---\n"_s));
        const auto evidenceLine = [](const QString &text) { return text.mid(text.indexOf(u"evidence_id: "_s), 32); };
        QCOMPARE(evidenceLine(twice.mid(handoff.size())), evidenceLine(handoff));
        QCOMPARE(QString::fromUtf8(vault.read(u"00_大纲与设定/交接记录.md"_s)).count(u"- 状态：已确认定稿"_s), 2);
    }

    void bookHandoffFileByProjectName()
    {
        VaultFixture vault;
        vault.model().vault().projectMetadata.modify([](auto &metadata) { metadata.projectName = u" 长河 "_s; });
        QCOMPARE(globalHandoffURL(vault.model()), vault.path(u"00_大纲与设定/交接记录.md"_s));
        vault.writeText(u"00_大纲与设定/长河_交接记录.md"_s, u"旧"_s);
        QCOMPARE(globalHandoffURL(vault.model()), vault.path(u"00_大纲与设定/长河_交接记录.md"_s));
        vault.writeText(u"00_大纲与设定/长河交接记录.md"_s, u"旧"_s);
        QCOMPARE(globalHandoffURL(vault.model()), vault.path(u"00_大纲与设定/长河交接记录.md"_s));
    }

    void nothingOpenConfirmsNothing()
    {
        VaultFixture vault;
        QVERIFY(!confirmChapterFinalization(vault.model()));
        QCOMPARE(vault.model().shell().statusText(), u"没有打开文件"_s);
    }
};

QTEST_MAIN(TestChapterFinalization)
#include "tst_chapter_finalization.moc"
