#include <QJsonObject>
#include <QTest>

#include "app/Json.h"
#include "typst/TypstBookSettings.h"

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

    void everyPresetIsAlreadyNormalizedAndCustomIsTheDefaults()
    {
        for (TypstBookPreset preset : allCases<TypstBookPreset>())
            QCOMPARE(presetSettings(preset).normalized(), presetSettings(preset));
        QCOMPARE(presetSettings(TypstBookPreset::custom), TypstBookSettings::defaults());
        QCOMPARE(presetSettings(TypstBookPreset::submission).paper, TypstPaperSize::a4);
        QCOMPARE(allCases<TypstBookPreset>().size(), 5);
    }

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
