/*
 * Checks how a master outline is turned into the list of 25 engineering documents, each with a
 * path, a content and a flag. Whole lists are flattened to one text and compared with golden
 * files, while narrower tests look up a document by its path and check a heading, an excerpt or
 * the flag. The outline fixture is itself read from the golden directory, so a change to it
 * affects several tests at once. The last test takes the overload with a vault model, which
 * decides how the outline's path is shown.
 */
#include <QTemporaryDir>
#include <QTest>

#include "bootstrap/EngineeringDocuments.h"
#include "support/GoldenText.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Every document under a line with its path; the handoff record is marked.
QString described(const QList<EngineeringDocument> &documents)
{
    // Keeps the order of the list, so a golden also notices a document that moved, changed its
    // path or lost its flag.
    QString text;
    for (const EngineeringDocument &document : documents) {
        text += u"===== "_s + document.relativePath;
        if (document.writeOnlyWhenMissing)
            text += u" [written only when missing]"_s;
        text += u'\n' + document.content + u'\n';
    }
    return text;
}

QString fixtureOutline()
{
    return goldenText(u"bootstrap/master-outline.md"_s);
}

// Returns a reference into the caller's list, so the list must outlive it; callers therefore keep
// the list in a local variable. An unknown path gives an empty document, which makes a check for
// expected content fail without a crash.
const EngineeringDocument &documentAt(const QList<EngineeringDocument> &documents, const QString &path)
{
    static const EngineeringDocument none;
    for (const EngineeringDocument &document : documents) {
        if (document.relativePath == path)
            return document;
    }
    return none;
}

} // namespace

class TestEngineeringDocuments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Nothing matches: every keyword place holds the placeholder, every block
    // of the consolidated tables its heading and the placeholder.
    void outlineWithoutKeywords()
    {
        const QList<EngineeringDocument> documents =
            engineeringDocuments(u"# 雨夜\n\n天色很暗。\n"_s, u"00_大纲与设定/Synopsis.md"_s, u"雨夜"_s);
        // The count is the same as for the rich outline: a document without matches is still
        // produced, not left out.
        QCOMPARE(documents.size(), 25);
        QCOMPARE_GOLDEN(described(documents), u"bootstrap/engineering-without-keywords.md"_s);
    }

    void richOutline()
    {
        const QString outline = fixtureOutline();
        QVERIFY(!outline.isEmpty());
        const QList<EngineeringDocument> documents =
            engineeringDocuments(outline, u"00_大纲与设定/Synopsis.md"_s, u"雨城回声"_s);
        QCOMPARE(documents.size(), 25);
        QCOMPARE_GOLDEN(described(documents), u"bootstrap/engineering-rich.md"_s);

        // The two documents choose differently: the world table takes the
        // whole section with its subsections, the topic document lines.
        const QString section = sectionTextsForTitles(outline, {u"社会制度与日常生活"_s}).value(0);
        // value(0) is an empty string when the section is not found, and any text contains the
        // empty string. This check rules that out before the next one relies on it.
        QVERIFY(section.contains(u"### 回执"_s));
        QVERIFY(documentAt(documents, u"00_大纲与设定/世界与制度总表.md"_s).content.contains(section));
        const QString topic = documentAt(documents, u"00_大纲与设定/社会制度与日常生活.md"_s).content;
        // Index 7 must remain the spec of this topic; inserting or reordering specs before it
        // means changing the index here.
        QVERIFY(topic.contains(outlineLinesForKeywords(outline, engineeringTopicSpecs().at(7).keywords, 3200)));
        // Passes for an empty topic too, so it carries weight only after the check above has found
        // the expected lines.
        QVERIFY(!topic.contains(section));
    }

    void onlyTheHandoffRecordWaitsForAMissingFile()
    {
        const QList<EngineeringDocument> documents = engineeringDocuments(fixtureOutline(), u"大纲.md"_s, u"书"_s);
        QStringList flagged;
        for (const EngineeringDocument &document : documents) {
            if (document.writeOnlyWhenMissing)
                flagged.append(document.relativePath);
        }
        // Comparing the full list catches an additional flagged document as well as a missing
        // flag.
        QCOMPARE(flagged, QStringList{u"00_大纲与设定/交接记录.md"_s});
    }

    // The two blanks after "#" are expected: the place of the title between them stays empty.
    void emptyProjectTitle_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("heading");
        QTest::newRow("world") << u"00_大纲与设定/世界与制度总表.md"_s << u"#  世界与制度总表"_s;
        QTest::newRow("characters") << u"00_大纲与设定/人物系统总表.md"_s << u"#  人物系统总表"_s;
        QTest::newRow("blueprint") << u"01_正文卷/章节执行蓝图.md"_s << u"#  章节执行蓝图"_s;
        QTest::newRow("supervision") << u"AI_指令集/监督总表.md"_s << u"#  监督总表"_s;
    }
    void emptyProjectTitle()
    {
        QFETCH(QString, path);
        QFETCH(QString, heading);
        const QList<EngineeringDocument> documents = engineeringDocuments(fixtureOutline(), u"大纲.md"_s, QString());
        const QString content = documentAt(documents, path).content;
        QCOMPARE(content.section(u'\n', 0, 0), heading);
    }

    // A purpose of blanks and line breaks counts as none, and its heading is then left out as
    // well. A given purpose is followed by two empty lines before the next heading, not one.
    void topicPurpose_data()
    {
        QTest::addColumn<QString>("purpose");
        QTest::addColumn<QString>("head");
        QTest::newRow("purpose") << u"记录 POV。"_s << u"# 视角\n## 用途\n\n记录 POV。\n\n\n## 从主纲要抽取\n\n"_s;
        QTest::newRow("no purpose") << QString() << u"# 视角\n\n## 从主纲要抽取\n\n"_s;
        QTest::newRow("blank purpose") << u" \n"_s << u"# 视角\n\n## 从主纲要抽取\n\n"_s;
    }
    void topicPurpose()
    {
        QFETCH(QString, purpose);
        QFETCH(QString, head);
        // The keyword is "pov" and the outline says "POV", so the expected line appears only if
        // matching ignores case.
        const QString document =
            engineeringTopicDocument(u"视角"_s, PreparedOutline(u"POV：第一人称"_s), {u"pov"_s}, purpose);
        QCOMPARE(document, head + u"POV：第一人称\n\n## 已确认规则\n\n- \n\n## 待确认 / 风险\n\n- "_s);
    }

    // The model's form names the outline by its path in the vault.
    void sourcePathIsVaultRelative()
    {
        VaultFixture vault;
        const QList<EngineeringDocument> inside = engineeringDocuments(
            vault.model(), vault.path(u"00_大纲与设定/主纲要.md"_s), fixtureOutline(), u"雨城回声"_s);
        QVERIFY(inside.constFirst().content.contains(u"来源主纲要：`00_大纲与设定/主纲要.md`"_s));
        // The directory is new and empty, so the outline file does not exist; its path alone is
        // enough. Outside the vault just the file name is shown, without the directory.
        QTemporaryDir elsewhere;
        const QList<EngineeringDocument> outside =
            engineeringDocuments(vault.model(), elsewhere.filePath(u"旧纲要.md"_s), fixtureOutline(), u"雨城回声"_s);
        QVERIFY(outside.constFirst().content.contains(u"- 主纲要：`旧纲要.md`"_s));
    }
};

QTEST_GUILESS_MAIN(TestEngineeringDocuments)
#include "tst_engineering_documents.moc"
