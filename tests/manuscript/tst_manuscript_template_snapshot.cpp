/*
 * Checks the snapshot that currentManuscriptTemplateSnapshot takes of the typesetting template
 * behind an export. Each test builds a fresh VaultFixture, sets a preset, settings or template
 * source on its TypstTopic, then asks the manuscript topic for the snapshot, so the state passes
 * between the two topics through one AppModel. A PDF snapshot carries four display texts and a
 * digest of the template source, while the other formats tested give a default-constructed one.
 * The data rows hold the exact Chinese texts, so a change of wording in the application has to be
 * made here too.
 */
#include <QTest>

#include "app/AppModel.h"
#include "app/Hashing.h"
#include "manuscript/ManuscriptTopic.h"
#include "support/VaultFixture.h"
#include "typst/TypstBookSettings.h"
#include "typst/TypstTopic.h"

using namespace Qt::StringLiterals;

// Registers the enums with Qt's meta-type system, through which addColumn and QFETCH carry the
// values of a row.
Q_DECLARE_METATYPE(TypstBookPreset)
Q_DECLARE_METATYPE(ManuscriptExportFormat)

// The PDF template a build and its receipt record.
class TestManuscriptTemplateSnapshot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pdfSnapshotOfEachPreset_data()
    {
        QTest::addColumn<TypstBookPreset>("preset");
        // The order of the four texts must match the order in which the test gathers the
        // snapshot's fields, since the two lists are compared whole.
        QTest::addColumn<QStringList>("texts"); // name, use case, description, layout line
        QTest::newRow("submission") << TypstBookPreset::submission
                                    << QStringList{u"标准投稿"_s, u"投稿 / 审稿"_s,
                                                   u"A4、宽边距、低装饰，适合投稿、审稿和平台留档。"_s,
                                                   u"A4 · 10.5pt · 行距 13.5pt · 左章题"_s};
        QTest::newRow("readingCopy") << TypstBookPreset::readingCopy
                                     << QStringList{u"阅读本"_s, u"自读 / Beta 阅读"_s,
                                                    u"A5、舒适行距、居中章题，适合作者自读和 beta 阅读。"_s,
                                                    u"A5 · 11.0pt · 行距 14.5pt · 中章题"_s};
        QTest::newRow("printA5") << TypstBookPreset::printA5
                                 << QStringList{u"实体书 A5"_s, u"样书 / 成书预览"_s,
                                                u"A5、接近实体书密度，适合样书、PDF 交付和成书预览。"_s,
                                                u"A5 · 10.2pt · 行距 12.8pt · 中章题"_s};
        QTest::newRow("compactProof") << TypstBookPreset::compactProof
                                      << QStringList{u"紧凑校样"_s, u"校对 / 快速打印"_s,
                                                     u"A4、紧凑排版、左对齐章题，适合校对、批注和快速打印。"_s,
                                                     u"A4 · 9.5pt · 行距 11.5pt · 左章题"_s};
        QTest::newRow("custom") << TypstBookPreset::custom
                                << QStringList{u"自定义"_s, u"自定义出版"_s,
                                               u"使用当前高级 Typst 源码；导出会保留这份自定义排版。"_s,
                                               u"A5 · 10.5pt · 行距 10.5pt · 中章题"_s};
    }

    void pdfSnapshotOfEachPreset()
    {
        QFETCH(TypstBookPreset, preset);
        QFETCH(QStringList, texts);
        VaultFixture vault;
        TypstTopic &typst = vault.model().typst();
        typst.typstBookPreset = preset;
        // Settings the writer edited afterwards do not reach the layout line.
        TypstBookSettings edited = presetSettings(preset);
        // No row expects 14.0pt, so a snapshot that took its layout line from these settings would
        // fail for every preset; the submission row, for one, still expects 10.5pt.
        edited.bodyFontSizePT = 14.0;
        typst.typstBookSettings = edited;
        // All five presets get the same short source, so the digest expected below depends on the
        // source text and not on the chosen preset.
        typst.typstTemplateCode = u"#set page(paper: \"a5\")"_s;
        const ManuscriptExportTemplateSnapshot snapshot =
            vault.model().manuscript().currentManuscriptTemplateSnapshot(ManuscriptExportFormat::pdf);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((QStringList{snapshot.presetName, snapshot.useCase, snapshot.summary, snapshot.layoutLine}), texts);
        QCOMPARE(snapshot.templateDigest, Hashing::sha256Hex(u"#set page(paper: \"a5\")"_s));
        // A SHA-256 digest has 32 bytes, which makes 64 hexadecimal characters.
        QCOMPARE(snapshot.templateDigest.size(), 64);
    }

    // "自定义" settings compiled through their generated template (a layout
    // migrated from an earlier version) are the ones the line names.
    void customSettingsCompiledAreNamed()
    {
        VaultFixture vault;
        TypstTopic &typst = vault.model().typst();
        TypstBookSettings own = TypstBookSettings::defaults();
        // The two changed values show in the expected line as 12.5pt and 16.0pt, with one decimal
        // even for a whole number; the paper and the centred chapter title come from the defaults.
        own.bodyFontSizePT = 12.5;
        own.lineLeadingPT = 16;
        typst.typstBookPreset = TypstBookPreset::custom;
        typst.typstBookSettings = own;
        // The template has to be generated after both values are set, because the line follows the
        // custom settings when the source is the one generated from them. With a hand-written
        // source, as in the custom row above, edited settings stay out of the line.
        typst.typstTemplateCode = managedTypstTemplate(own);
        QCOMPARE(vault.model().manuscript().currentManuscriptTemplateSnapshot(ManuscriptExportFormat::pdf).layoutLine,
                 u"A5 · 12.5pt · 行距 16.0pt · 中章题"_s);
    }

    void otherFormatsHaveNoTemplate_data()
    {
        QTest::addColumn<ManuscriptExportFormat>("format");
        QTest::newRow("Markdown") << ManuscriptExportFormat::markdown;
        QTest::newRow("DOCX") << ManuscriptExportFormat::docx;
        QTest::newRow("HTML") << ManuscriptExportFormat::html;
        QTest::newRow("JSON") << ManuscriptExportFormat::json;
        QTest::newRow("纯文本") << ManuscriptExportFormat::plainText;
    }

    void otherFormatsHaveNoTemplate()
    {
        QFETCH(ManuscriptExportFormat, format);
        VaultFixture vault;
        // One built-in preset and the custom one are tried, so neither kind leaks its texts or
        // digest into a format that is not typeset.
        for (const TypstBookPreset preset : {TypstBookPreset::compactProof, TypstBookPreset::custom}) {
            vault.model().typst().typstBookPreset = preset;
            QCOMPARE(vault.model().manuscript().currentManuscriptTemplateSnapshot(format),
                     ManuscriptExportTemplateSnapshot{});
        }
    }

    void templateCodeChangesOnlyTheDigest()
    {
        VaultFixture vault;
        TypstTopic &typst = vault.model().typst();
        ManuscriptTopic &manuscript = vault.model().manuscript();
        typst.typstBookPreset = TypstBookPreset::compactProof;
        const ManuscriptExportTemplateSnapshot first =
            manuscript.currentManuscriptTemplateSnapshot(ManuscriptExportFormat::pdf);
        // Two calls with nothing changed between them must be equal, otherwise the difference
        // found further down would prove nothing.
        QCOMPARE(manuscript.currentManuscriptTemplateSnapshot(ManuscriptExportFormat::pdf), first);
        // A single trailing space is enough: the digest covers the source character by character,
        // whatever the change does to the layout.
        typst.typstTemplateCode = typst.typstTemplateCode() + u" "_s;
        ManuscriptExportTemplateSnapshot second = manuscript.currentManuscriptTemplateSnapshot(ManuscriptExportFormat::pdf);
        QVERIFY(second.templateDigest != first.templateDigest);
        // With the digest made equal, comparing the whole snapshots checks that no other field
        // moved.
        second.templateDigest = first.templateDigest;
        QCOMPARE(second, first);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// after it because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestManuscriptTemplateSnapshot)
#include "tst_manuscript_template_snapshot.moc"
