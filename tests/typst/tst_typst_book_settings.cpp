/*
 * Pins down the book layout settings: the values of the presets, the limits that normalized()
 * enforces, the texts shown for each preset and the JSON form. Most checks call plain functions on
 * values; only the preset description goes through TypstTopic and so needs a running TestApp.
 */
#include <QJsonObject>
#include <QTest>

#include "app/Json.h"
#include "support/TestApp.h"
#include "typst/TypstBookSettings.h"
#include "typst/TypstTopic.h"

using namespace Qt::StringLiterals;

class TestTypstBookSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readingCopyPreset()
    {
        const TypstBookSettings s = presetSettings(TypstBookPreset::readingCopy);
        QCOMPARE(s.paper, TypstPaperSize::a5);
        QCOMPARE(s.horizontalMarginCM, 1.9);
        QCOMPARE(s.verticalMarginCM, 2.35);
        QCOMPARE(s.bodyFontSizePT, 11.0);
        QCOMPARE(s.lineLeadingPT, 14.5);
        QCOMPARE(s.paragraphSpacingEM, 1.15);
        QCOMPARE(s.chapterTitleAlignment, TypstHorizontalAlignment::center);
        QCOMPARE(s.chapterTitleScaleEM, 1.45);
        QCOMPARE(s.pageFillHex, u"#fffdf8"_s);
        // The fields a preset does not name are the defaults.
        QCOMPARE(s.fontFamily, u"Noto Serif SC"_s);
        QCOMPARE(s.firstLineIndentEM, 2.0);
        QVERIFY(s.bodyJustify);
        QCOMPARE(s.imageFolder, u"assets"_s);
        QCOMPARE(s.defaultImageWidthPercent, 80.0);
    }

    // Normalizing a preset must change nothing, or choosing one would give other values than it
    // names. The fixed count of five makes a newly added preset fail here until the test is looked
    // at again.
    void everyPresetIsAlreadyNormalizedAndCustomIsTheDefaults()
    {
        for (TypstBookPreset preset : allCases<TypstBookPreset>())
            QCOMPARE(presetSettings(preset).normalized(), presetSettings(preset));
        QCOMPARE(presetSettings(TypstBookPreset::custom), TypstBookSettings::defaults());
        QCOMPARE(presetSettings(TypstBookPreset::submission).paper, TypstPaperSize::a4);
        QCOMPARE(allCases<TypstBookPreset>().size(), 5);
    }

    // The numbers lie outside their ranges and must land on the nearest limit: a margin of 0.5
    // becomes 1.0 and one of 9 becomes 4.0. Texts are cleaned instead: the folder loses outer
    // spaces and slashes, the short colour has each digit doubled and put in lower case, and a
    // blank font falls back to the default.
    void normalizationClampsAndCleans()
    {
        TypstBookSettings s;
        s.horizontalMarginCM = 0.5;
        s.verticalMarginCM = 9;
        s.bodyFontSizePT = 8;
        s.lineLeadingPT = 40;
        s.defaultImageWidthPercent = 0;
        s.imageFolder = u" /插图/ "_s;
        s.pageFillHex = u"#ABC"_s;
        s.fontFamily = u"\n"_s;
        const TypstBookSettings n = s.normalized();
        QCOMPARE(n.horizontalMarginCM, 1.0);
        QCOMPARE(n.verticalMarginCM, 4.0);
        QCOMPARE(n.bodyFontSizePT, 9.0);
        QCOMPARE(n.lineLeadingPT, 30.0);
        QCOMPARE(n.defaultImageWidthPercent, 10.0);
        QCOMPARE(n.imageFolder, u"插图"_s);
        QCOMPARE(n.pageFillHex, u"#aabbcc"_s);
        QCOMPARE(n.fontFamily, u"Noto Serif SC"_s);
        QCOMPARE(s.horizontalMarginCM, 0.5); // the argument is left as it was
    }

    // The summary is built from size, leading and title alignment and shows one decimal even for
    // whole numbers, so 11 reads "11.0pt". The custom row shows the default settings.
    void presetSummaryAndDescription_data()
    {
        QTest::addColumn<TypstBookPreset>("preset");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("description");
        QTest::newRow("submission") << TypstBookPreset::submission << u"A4 · 10.5pt · 行距 13.5pt · 左章题"_s
                                    << u"标准投稿：A4、宽边距、低装饰，适合投稿、审稿和平台留档。"_s;
        QTest::newRow("reading copy: 11 keeps its decimal")
            << TypstBookPreset::readingCopy << u"A5 · 11.0pt · 行距 14.5pt · 中章题"_s
            << u"阅读本：A5、舒适行距、居中章题，适合作者自读和 beta 阅读。"_s;
        QTest::newRow("print A5") << TypstBookPreset::printA5 << u"A5 · 10.2pt · 行距 12.8pt · 中章题"_s
                                  << u"实体书 A5：A5、接近实体书密度，适合样书、PDF 交付和成书预览。"_s;
        QTest::newRow("compact proof") << TypstBookPreset::compactProof << u"A4 · 9.5pt · 行距 11.5pt · 左章题"_s
                                       << u"紧凑校样：A4、紧凑排版、左对齐章题，适合校对、批注和快速打印。"_s;
        QTest::newRow("custom") << TypstBookPreset::custom << u"A5 · 10.5pt · 行距 10.5pt · 中章题"_s
                                << u"自定义：使用当前高级 Typst 源码；导出会保留这份自定义排版。"_s;
    }

    void presetSummaryAndDescription()
    {
        QFETCH(TypstBookPreset, preset);
        QFETCH(QString, summary);
        QFETCH(QString, description);
        QCOMPARE(typstBookPresetSummaryLine(preset), summary);
        TestApp app;
        // The description belongs to the topic's current preset, so the preset is stored first;
        // the summary above takes it as an argument.
        app->typst().typstBookPreset = preset;
        QCOMPARE(app->typst().typstBookPresetDescription(), description);
    }

    // Enums are stored by their text, such as "A5", not by number. After the round trip one key is
    // removed: reading must then fail rather than fill the gap with a default, so a new field also
    // changes what older JSON needs to hold.
    void jsonFormNeedsAllFourteenKeys()
    {
        QJsonObject object = json::toJsonObject(presetSettings(TypstBookPreset::printA5)).value();
        QCOMPARE(object.size(), 14);
        QCOMPARE(object.value(u"paper"_s).toString(), u"A5"_s);
        QCOMPARE(object.value(u"chapterTitleAlignment"_s).toString(), u"中"_s);
        QCOMPARE(json::fromJsonValue<TypstBookSettings>(object).value(), presetSettings(TypstBookPreset::printA5));
        object.remove(u"imageFolder"_s);
        QVERIFY(!json::fromJsonValue<TypstBookSettings>(object));
    }
};

QTEST_GUILESS_MAIN(TestTypstBookSettings)
#include "tst_typst_book_settings.moc"
