/*
 * Checks the writing assets card by building it from a TestApp's model and reading its labels back
 * by object name. Tests write to the IntelligenceTopic, then compare the card's header, tiles and
 * status lines with what the model holds. Some write before the card is built, to check
 * construction; others write afterwards, to check that a live card follows the model. The last
 * test shows the card in a real layout and checks tile geometry and text wrapping.
 */
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "intelligence/IntelligenceTopic.h"
#include "overview/views/ProjectOverviewPanel.h"
#include "overview/views/ProjectOverviewSectionCard.h"
#include "support/TestApp.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;

namespace {

QString tileValue(QWidget *card, const QString &title)
{
    auto *tile = card->findChild<QWidget *>(u"writingAssets.tile."_s + title);
    return tile ? tile->findChild<QLabel *>(u"value"_s)->text() : u"<none>"_s;
}

QString text(QWidget *card, const QString &name)
{
    auto *label = card->findChild<QLabel *>(name);
    return label ? label->text() : u"<none>"_s;
}

// Every label of a card's content in order, with its name.
QStringList shownTexts(QWidget *content)
{
    QStringList shown;
    // findChildren searches all descendants, so labels nested inside tiles are included.
    for (const QLabel *label : content->findChildren<QLabel *>())
        shown.append(label->objectName() + u'=' + label->text());
    return shown;
}

} // namespace

// Qt Test runs each slot once per row of its matching _data function, and each run makes its own
// TestApp, so no row depends on what another published.
class TestOverviewWritingAssets : public QObject
{
    Q_OBJECT

private slots:
    // What the header, the six tiles and the two status lines show for a snapshot.
    void theCardShowsTheSnapshot_data()
    {
        QTest::addColumn<QString>("generatedAt");
        QTest::addColumn<qint64>("words");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("wordsTile");
        QTest::newRow("stored time") << u"2026-12-28 09:30"_s << qint64(812) << u"2026-12-28 09:30"_s << u"812"_s;
        // A null time makes the header fall back to the status text, so the header and the status
        // line read the same here.
        QTest::newRow("no time: the status") << QString() << qint64(0) << u"未建立项目总览"_s << u"0"_s;
        QTest::newRow("five digits, no separators") << u"x"_s << qint64(1234567) << u"x"_s << u"1234567"_s;
    }
    void theCardShowsTheSnapshot()
    {
        QFETCH(QString, generatedAt);
        QFETCH(qint64, words);
        QFETCH(QString, header);
        QFETCH(QString, wordsTile);
        TestApp app;
        IntelligenceTopic &intelligence = app->intelligence();
        // The snapshot is filled before the card exists, so this covers the first build and not an
        // update.
        intelligence.projectIntelligence.modify([&](ProjectIntelligenceSnapshot &s) {
            s.generatedAt = generatedAt;
            s.totalWords = words;
            s.chapterCount = 12345;
            s.handoffCount = 3;
        });
        // Declared after app and so destroyed before it: the widgets it owns go while the model
        // still exists.
        QWidget host;
        SurfaceFrame *card = ProjectOverviewPanel::writingAssetsSection(app.model(), &host);
        QCOMPARE(text(card, u"writingAssets.time"_s), header);
        QCOMPARE(text(card, u"writingAssets.title"_s), u"写作资产"_s);
        QCOMPARE(tileValue(card, u"总字词"_s), wordsTile);
        QCOMPARE(tileValue(card, u"正文"_s), u"12345"_s);
        QCOMPARE(tileValue(card, u"交接"_s), u"3"_s);
        QCOMPARE(tileValue(card, u"资料"_s), u"0"_s);
        QCOMPARE(text(card, u"writingAssets.intelligenceStatus"_s), u"未建立项目总览"_s);
        QCOMPARE(text(card, u"writingAssets.semanticIndexStatus"_s), u"未建立检索索引"_s);
    }

    // Start-up: the start time and six zeros; a published status line or
    // snapshot redraws the card, and the status lines stay apart from the time.
    void startUpAndPublications()
    {
        TestApp app;
        IntelligenceTopic &intelligence = app->intelligence();
        QWidget host;
        SurfaceFrame *card = ProjectOverviewPanel::writingAssetsSection(app.model(), &host);
        // The start time differs per run, so the expected text is read from the model; the next
        // check rules out an empty one.
        QCOMPARE(text(card, u"writingAssets.time"_s), intelligence.projectIntelligence().generatedAt);
        QVERIFY(!intelligence.projectIntelligence().generatedAt.isEmpty());
        for (const QString &title : {u"正文"_s, u"总字词"_s, u"资料"_s, u"设定"_s, u"细纲"_s, u"交接"_s})
            QCOMPARE(tileValue(card, title), u"0"_s);

        intelligence.projectSemanticIndexStatus = u"正在后台刷新上下文索引..."_s;
        // QTRY_COMPARE keeps processing events while it retries, so the redraw may arrive in a
        // later turn of the loop.
        QTRY_COMPARE(text(card, u"writingAssets.semanticIndexStatus"_s), u"正在后台刷新上下文索引..."_s);
        intelligence.projectIntelligence.modify([](ProjectIntelligenceSnapshot &s) { s.settingCount = 7; });
        QTRY_COMPARE(tileValue(card, u"设定"_s), u"7"_s);
        QCOMPARE(text(card, u"writingAssets.intelligenceStatus"_s), u"未建立项目总览"_s);
    }

    // A new snapshot or status line sets the shown texts in place (the
    // card's rows never change), and they are what a card built for it shows.
    void anUpdateInPlaceShowsWhatARebuildShows_data()
    {
        using Change = std::function<void(IntelligenceTopic &)>;
        // Each row's change must alter at least one shown text of the baseline set in the test, or
        // the final check fails.
        QTest::addColumn<Change>("change");
        QTest::newRow("time and words") << Change([](IntelligenceTopic &t) {
            t.projectIntelligence.modify([](ProjectIntelligenceSnapshot &s) {
                s.generatedAt = u"2026-12-28 12:01"_s;
                s.totalWords = 9000001;
            });
        });
        // The five values differ from each other, so a count written to the wrong tile cannot go
        // unnoticed.
        QTest::newRow("every count") << Change([](IntelligenceTopic &t) {
            t.projectIntelligence.modify([](ProjectIntelligenceSnapshot &s) {
                s.chapterCount = 1;
                s.researchCount = 2;
                s.settingCount = 3;
                s.outlineCount = 4;
                s.handoffCount = 5;
            });
        });
        // With the time cleared, the later status change has to reach the header as well as the
        // status line.
        QTest::newRow("no time: the status") << Change([](IntelligenceTopic &t) {
            t.projectIntelligence.modify([](ProjectIntelligenceSnapshot &s) { s.generatedAt.clear(); });
            t.projectIntelligenceStatus = u"正在后台刷新项目总览..."_s;
        });
        QTest::newRow("the index line") << Change([](IntelligenceTopic &t) {
            t.projectSemanticIndexStatus = u"检索索引已更新"_s;
        });
    }
    void anUpdateInPlaceShowsWhatARebuildShows()
    {
        // The alias is local to the data function, so the type is spelled out; QFETCH needs
        // exactly the column's type.
        QFETCH(std::function<void(IntelligenceTopic &)>, change);
        TestApp app;
        IntelligenceTopic &intelligence = app->intelligence();
        intelligence.projectIntelligence.modify([](ProjectIntelligenceSnapshot &s) {
            s.generatedAt = u"2026-12-28 12:00"_s;
            s.totalWords = 9000000;
            s.chapterCount = 3000;
        });
        QWidget host;
        // The function returns a SurfaceFrame pointer; the unchecked cast relies on the object
        // being a section card, whose content() is needed below.
        auto *card =
            static_cast<ProjectOverviewSectionCard *>(ProjectOverviewPanel::writingAssetsSection(app.model(), &host));
        const QWidget *before = card->content();
        const QStringList old = shownTexts(card->content());
        change(intelligence);
        QCOMPARE(card->content(), before);
        auto *rebuilt =
            static_cast<ProjectOverviewSectionCard *>(ProjectOverviewPanel::writingAssetsSection(app.model(), &host));
        // No event loop runs between the change and this comparison, so the card must already show
        // the new texts.
        QCOMPARE(shownTexts(card->content()), shownTexts(rebuilt->content()));
        // Guards against an empty pass: a change that altered nothing visible would also match the
        // rebuilt card.
        QVERIFY(shownTexts(card->content()) != old);
    }

    // Two columns of equal width in the table's order, never narrower than
    // 92; a long status line wraps instead of being cut.
    void twoColumnsInOrderAndWrappedStatus_data()
    {
        QTest::addColumn<int>("width");
        // Two columns of 92 need at least 184, more than the 150 asked for, so this row checks
        // that the minimum width wins.
        QTest::newRow("narrow") << 150;
        QTest::newRow("panel") << 320;
        QTest::newRow("wide") << 900;
    }
    void twoColumnsInOrderAndWrappedStatus()
    {
        QFETCH(int, width);
        TestApp app;
        const QString longStatus = u"项目总览已刷新，索引了很多文件和标签。"_s.repeated(8);
        app->intelligence().projectIntelligenceStatus = longStatus;
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        // Without margins the card gets the host's full width.
        layout->setContentsMargins(0, 0, 0, 0);
        SurfaceFrame *card = ProjectOverviewPanel::writingAssetsSection(app.model(), &host);
        layout->addWidget(card);
        host.resize(width, 900);
        host.show();
        // Geometry is only meaningful once the layout has run and pending events are handled, so
        // both come before any size is read.
        layout->activate();
        QCoreApplication::processEvents();
        const QStringList order{u"正文"_s, u"总字词"_s, u"资料"_s, u"设定"_s, u"细纲"_s, u"交接"_s};
        QList<QWidget *> tiles;
        for (const QString &title : order)
            tiles.append(card->findChild<QWidget *>(u"writingAssets.tile."_s + title));
        for (int i = 0; i < tiles.size(); ++i) {
            QVERIFY(tiles.at(i)->width() >= 92);
            QCOMPARE(tiles.at(i)->width(), tiles.first()->width());
            // i - i % 2 is the left tile of the row: tile 3 is compared with tile 2, and tile 2
            // with itself.
            QCOMPARE(tiles.at(i)->y(), tiles.at(i - i % 2)->y());
            if (i % 2 == 1)
                QVERIFY(tiles.at(i)->x() > tiles.at(i - 1)->x());
            // Compares with the tile directly above, such as tile 5 with tile 3.
            if (i >= 2)
                QVERIFY(tiles.at(i)->y() > tiles.at(i - 2)->y());
        }
        if (width >= 320) {
            auto *status = card->findChild<QLabel *>(u"writingAssets.intelligenceStatus"_s);
            QCOMPARE(status->text(), longStatus);
            // The label must be at least as tall as its wrapped text needs at this width; the next
            // check, more than two lines high, proves that it did wrap.
            QVERIFY(status->height() >= status->heightForWidth(status->width()));
            QVERIFY(status->height() > 2 * status->fontMetrics().height());
        }
    }
};

// Supplies main(). The moc include after it is needed because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_MAIN(TestOverviewWritingAssets)
#include "tst_overview_writing_assets.moc"
