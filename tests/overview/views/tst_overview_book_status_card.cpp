/*
 * Checks the book status card of the project overview, from single metric cards and their layout
 * up to the live section bound to a model. Content lays the card out at a given width without a
 * model, so sizes, line limits and texts can be read from its labels by object name. The section
 * tests run on a vault: they publish overviews through the BookStatusTopic and watch how often the
 * section redraws and whether it keeps its content widget. An update in place is held against a
 * second section built afresh from the same overview.
 */
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "ai/chat/views/AssistantLineLimitedLabel.h"
#include "overview/BookStatusOverviewSource.h"
#include "overview/BookStatusTopic.h"
#include "overview/views/ProjectOverviewPanel.h"
#include "overview/views/ProjectOverviewSectionCard.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"
#include "ui/WrappedLabel.h"

using namespace Qt::StringLiterals;

namespace {

// The default texts are short, so a card made from them stays at its least height; tests on cut or
// tall texts pass their own.
BookStatusMetric metric(BookStatusMetricKind kind, BookStatusTrustLevel level, const QString &value = u"12 章"_s,
                        const QString &detail = u"顺序一致"_s, const QString &action = u"保持"_s)
{
    return BookStatusMetric{kind, level, value, detail, action};
}

// All four levels occur, and the positions matter: tests replace or swap entries by index, for
// instance metrics[2], which is idle and so really changes when it is set to blocked. The time is
// fixed, so it does not depend on the clock.
BookStatusOverview fiveMetrics()
{
    BookStatusOverview overview;
    overview.generatedAt = u"2026-12-28 12:00"_s;
    overview.metrics = {metric(BookStatusMetricKind::binder, BookStatusTrustLevel::good),
                        metric(BookStatusMetricKind::corkboard, BookStatusTrustLevel::attention),
                        metric(BookStatusMetricKind::snapshot, BookStatusTrustLevel::idle),
                        metric(BookStatusMetricKind::compile, BookStatusTrustLevel::blocked),
                        metric(BookStatusMetricKind::authorSovereignty, BookStatusTrustLevel::good)};
    return overview;
}

// The card content laid out at a width.
struct Content {
    // The layout and the labels become children of the widget member and go away with it, so
    // pointers taken from a Content must not outlive it.
    explicit Content(const BookStatusOverview &overview, int width)
    {
        auto *layout = new QVBoxLayout(&widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        ProjectOverviewPanel::bookStatusCardContent(overview, layout, &widget);
        // Wrapped text needs more height as the width shrinks, so the height is asked for at this
        // very width. A layout without a height for width answers with -1, and 900 is taken
        // instead.
        widget.resize(width, layout->heightForWidth(width) > 0 ? layout->heightForWidth(width) : 900);
        widget.show();
        // Applies the geometry now, so a test can read sizes and positions right after
        // construction.
        layout->activate();
    }
    // Looks at the direct children of the grid only, which keeps nested widgets out. The tests
    // take the order of this list as the order of the metrics.
    QList<QWidget *> cards() const
    {
        return widget.findChild<QWidget *>(u"bookStatus.metrics"_s)
            ->findChildren<QWidget *>(QRegularExpression(u"^bookStatus\\.metric\\."_s), Qt::FindDirectChildrenOnly);
    }
    QWidget widget;
};

// Reads the colour from the palette rather than from drawn pixels, so the label need not be
// visible. WindowText is the role a QLabel uses for its text by default.
QColor textColor(const QWidget *label)
{
    return label->palette().color(QPalette::WindowText);
}

// Every label of a card's content in order: its name, text and colour.
QStringList shownTexts(QWidget *content)
{
    // The order is that of the object tree, so two contents are equal only if their labels also
    // come in the same order. QColor::name() gives #rrggbb, so a difference in opacity alone would
    // not show.
    QStringList shown;
    for (const QLabel *label : content->findChildren<QLabel *>())
        shown.append(label->objectName() + u'=' + label->text() + u'@' + textColor(label).name());
    return shown;
}

} // namespace

class TestOverviewBookStatusCard : public QObject
{
    Q_OBJECT

private slots:
    // Narrower than two least widths and a spacing: a card a row; wide: several, none over 240.
    void metricCardsFollowTheWidth_data()
    {
        // Two cards of 170 and a spacing of 8 make 348, so one pixel less leaves a single column.
        // At 800 four cards fit, 4 x 170 + 3 x 8 = 704, while five would need 882.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("perRow");
        QTest::newRow("347") << 347 << 1;
        QTest::newRow("348") << 348 << 2;
        QTest::newRow("800") << 800 << 4;
    }
    void metricCardsFollowTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, perRow);
        Content content(fiveMetrics(), width);
        const QList<QWidget *> cards = content.cards();
        QCOMPARE(cards.size(), 5);
        // Cards of one row share their top, so those at the height of the first card are the first
        // row.
        int inFirstRow = 0;
        for (QWidget *card : cards) {
            QVERIFY2(card->width() <= 240, qPrintable(QString::number(card->width())));
            QVERIFY(card->width() >= 170);
            inFirstRow += card->y() == cards.first()->y() ? 1 : 0;
        }
        QCOMPARE(inFirstRow, perRow);
        // Kinds in list order.
        QCOMPARE(cards.first()->objectName(), u"bookStatus.metric.binder"_s);
        QCOMPARE(cards.last()->objectName(), u"bookStatus.metric.authorSovereignty"_s);
    }

    // Short texts: still 118 high; a taller neighbour keeps the cards of a row at one top.
    void metricCardsAreTopAlignedAndAtLeast118High()
    {
        BookStatusOverview overview = fiveMetrics();
        const QString longText = u"很长的说明"_s.repeated(30);
        // At a width of 800 four cards stand in a row, so the tall second card is a direct
        // neighbour of the first.
        overview.metrics[1] =
            metric(BookStatusMetricKind::corkboard, BookStatusTrustLevel::good, longText, longText, longText);
        Content content(overview, 800);
        const QList<QWidget *> cards = content.cards();
        // The short card keeps its least height and is not stretched to the height of its row.
        QCOMPARE(cards.at(0)->height(), 118);
        QCOMPARE(cards.at(0)->y(), cards.at(1)->y());
        QVERIFY(cards.at(1)->height() > 118);
        // Every text gets the height its lines need, inside its card.
        for (QWidget *card : cards) {
            for (const QString &name : {u"value"_s, u"detail"_s, u"action"_s}) {
                auto *label = card->findChild<QLabel *>(name);
                // A label lower than its height for width would lose lines at the bottom. The next
                // check uses bottom(), which is the last pixel row inside the label, hence the
                // strict comparison with the card's height.
                QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(name));
                QVERIFY(label->geometry().bottom() < card->height());
            }
        }
    }

    void levelsShowTheirWordAndTint_data()
    {
        // Level and tint travel as int and are cast back in the test slot, so the enums need not
        // be column types themselves.
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("tint");
        QTest::newRow("good") << int(BookStatusTrustLevel::good) << u"稳定"_s << int(ToneColor::accent);
        QTest::newRow("attention") << int(BookStatusTrustLevel::attention) << u"待确认"_s << int(ToneColor::orange);
        QTest::newRow("blocked") << int(BookStatusTrustLevel::blocked) << u"阻塞"_s << int(ToneColor::red);
        QTest::newRow("idle") << int(BookStatusTrustLevel::idle) << u"待检查"_s << int(ToneColor::secondary);
    }
    void levelsShowTheirWordAndTint()
    {
        QFETCH(int, level);
        QFETCH(QString, word);
        QFETCH(int, tint);
        QWidget parent;
        // The card is built alone, without overview or layout, and belongs to the parent. It is
        // never shown; texts and palettes can be read all the same.
        QWidget *card = ProjectOverviewPanel::bookStatusMetricCard(
            metric(BookStatusMetricKind::compile, BookStatusTrustLevel(level)), &parent);
        auto *wordLabel = card->findChild<QLabel *>(u"level"_s);
        QCOMPARE(wordLabel->text(), word);
        const QColor expected = toneColor(ToneColor(tint));
        QCOMPARE(textColor(wordLabel), expected);
        // Title, level word and action follow the tint of the level, while the value keeps the
        // primary colour at each level.
        QCOMPARE(textColor(card->findChild<QLabel *>(u"title"_s)), expected);
        QCOMPARE(textColor(card->findChild<QLabel *>(u"action"_s)), expected);
        QCOMPARE(textColor(card->findChild<QLabel *>(u"value"_s)), toneColor(ToneColor::primary));
        QCOMPARE(card->findChild<QLabel *>(u"title"_s)->text(), u"Compile"_s);
    }

    // Value and detail stop after two lines, the action after three, cut at
    // the end; the progress and boundary lines show all of theirs.
    void longTextsAreCutButTheLinesNever()
    {
        // 22 characters repeated 12 times make 264, far more than three lines hold at this width.
        const QString longText = u"这一段说明写得很长，一直写到一行放不下为止。"_s.repeated(12);
        BookStatusOverview overview = fiveMetrics();
        overview.metrics[0] =
            metric(BookStatusMetricKind::binder, BookStatusTrustLevel::good, longText, longText, longText);
        overview.progressLine = longText;
        overview.deliveryLine = longText;
        Content content(overview, 347);
        QWidget *card = content.cards().first();
        const QList<std::pair<QString, int>> limits{{u"value"_s, 2}, {u"detail"_s, 2}, {u"action"_s, 3}};
        for (const auto &[name, lines] : limits) {
            auto *label = card->findChild<AssistantLineLimitedLabel *>(name);
            // These are the lines as laid out, not the full text. The ellipsis has to close the
            // last of them, so the cut falls at the end.
            const QStringList shown = label->shownLines();
            QCOMPARE(shown.size(), lines);
            QVERIFY2(shown.last().endsWith(u'…'), qPrintable(name));
        }
        for (const QString &name : {u"bookStatus.progressLine"_s, u"bookStatus.deliveryLine.text"_s}) {
            auto *label = content.widget.findChild<QLabel *>(name);
            // The label keeps the whole text and wraps it. The height check after it, more than
            // four lines of the font, shows that neither the limit of two nor that of three
            // applies here.
            QCOMPARE(label->text(), longText);
            QVERIFY(label->wordWrap());
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(name));
            QVERIFY(label->height() > 4 * label->fontMetrics().height());
        }
        QVERIFY(
            content.widget.findChild<QWidget *>(u"bookStatus.deliveryLine"_s)->toolTip().startsWith(u"交付边界："_s));
    }

    // No metrics and no time: the lines, an empty grid, an empty right end.
    void anOverviewWithoutMetricsOrTime()
    {
        BookStatusOverview overview;
        // A new overview already carries the current time, so it has to be cleared for this case.
        overview.generatedAt.clear();
        Content content(overview, 400);
        QVERIFY(content.cards().isEmpty());
        // The label exists even without a time; it is only empty. A later overview can therefore
        // set a time in place.
        QCOMPARE(content.widget.findChild<QLabel *>(u"bookStatus.generatedAt"_s)->text(), QString());
        QCOMPARE(content.widget.findChild<QLabel *>(u"bookStatus.title"_s)->text(), u"书稿状态"_s);
        // This line and the recovery line come from the defaults of the record, so they appear
        // although nothing was computed.
        QCOMPARE(content.widget.findChild<QLabel *>(u"bookStatus.nextActionLine.text"_s)->text(),
                 u"先打开项目总览并刷新章节索引。"_s);
        QCOMPARE(content.widget.findChild<QLabel *>(u"bookStatus.recoveryLine.text"_s)->text(), u"恢复边界待检查。"_s);
    }

    // The section shows what is published and rebuilds on coming on screen
    // only when the inputs changed.
    void theSectionRefreshesOnAppearanceOnlyOnChange()
    {
        VaultFixture vault;
        BookStatusTopic &status = vault.model().bookStatus();
        int published = 0;
        // The topic has one signal for its properties, so the handler compares the address of the
        // property and counts the overview alone.
        QObject::connect(&status, &Topic::changed, &status, [&](const PublishedBase *property) {
            published += property == &status.cachedBookStatusOverview ? 1 : 0;
        });
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        SurfaceFrame *card = ProjectOverviewPanel::bookStatusSection(vault.model(), &host);
        layout->addWidget(card);
        host.resize(400, 800);
        host.show();
        // The refresh is set off by the section coming on screen and may need the event loop, so
        // the test waits for it.
        QTRY_COMPARE(published, 1);
        QTRY_COMPARE(card->findChild<QLabel *>(u"bookStatus.progressLine"_s)->text(),
                     status.cachedBookStatusOverview().progressLine);
        // Without this check the comparison before it would also hold if the default overview had
        // never been replaced.
        QVERIFY(status.cachedBookStatusOverview().progressLine != BookStatusOverview().progressLine);
        QTRY_COMPARE(card->findChildren<QWidget *>(QRegularExpression(u"^bookStatus\\.metric\\."_s)).size(), 5);
        card->hide();
        card->show();
        // Gives a refresh queued by the second appearance the chance to run before the count is
        // checked; otherwise the check could pass too early.
        QCoreApplication::processEvents();
        QCOMPARE(published, 1);

        status.cachedBookStatusOverview.modify([](BookStatusOverview &o) { o.progressLine = u"新的进度"_s; });
        QTRY_COMPARE(card->findChild<QLabel *>(u"bookStatus.progressLine"_s)->text(), u"新的进度"_s);
        // An overview built again as it was draws nothing again.
        auto *section = static_cast<ProjectOverviewSectionCard *>(card);
        const int builds = section->buildCount();
        // A copy with equal contents is assigned, so the value decides whether to draw and not the
        // assignment.
        status.cachedBookStatusOverview = BookStatusOverview(status.cachedBookStatusOverview());
        QCOMPARE(section->buildCount(), builds);
        // One changed line counts as one build, and at once, without the event loop. The count
        // covers updates in place too: a change of texts alone keeps the content widget, as the
        // next test shows.
        status.cachedBookStatusOverview.modify([](BookStatusOverview &o) { o.memoryLine = u"新的记忆边界"_s; });
        QCOMPARE(section->buildCount(), builds + 1);
    }

    // A new overview with the same rows sets the shown texts in place; one
    // whose metric cards differ (another level, kind or count) is built
    // anew. Either way the card shows what a card built for it shows.
    void anUpdateInPlaceShowsWhatARebuildShows_data()
    {
        using Change = std::function<void(BookStatusOverview &)>;
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("inPlace");
        // The texts here include metric values, an emptied detail and an action of 48 characters
        // that needs more lines. None of them calls for new cards, because only kind, level and
        // number of metrics do.
        QTest::newRow("texts only") << Change([](BookStatusOverview &o) {
            o.generatedAt = u"2026-12-28 12:01"_s;
            o.progressLine = u"已写 13 章"_s;
            o.memoryLine = u"记忆"_s;
            o.memoryTrustLine = u"可信"_s;
            o.deliveryLine = u"交付"_s;
            o.recoveryLine = u"恢复"_s;
            o.nextActionLine = u"下一步"_s;
            o.metrics[1].value = u"13 章"_s;
            o.metrics[3].detail = QString();
            o.metrics[4].action = u"一段很长的建议，"_s.repeated(6);
        }) << true;
        QTest::newRow("no time") << Change([](BookStatusOverview &o) { o.generatedAt.clear(); }) << true;
        QTest::newRow("a level") << Change([](BookStatusOverview &o) {
            o.metrics[2].level = BookStatusTrustLevel::blocked;
        }) << false;
        // The same five metrics remain, but the kinds at the first two positions differ, so cards
        // are compared position by position.
        QTest::newRow("a kind") << Change([](BookStatusOverview &o) {
            std::swap(o.metrics[0], o.metrics[1]);
        }) << false;
        QTest::newRow("a metric fewer") << Change([](BookStatusOverview &o) { o.metrics.removeLast(); }) << false;
        QTest::newRow("no metrics") << Change([](BookStatusOverview &o) { o.metrics.clear(); }) << false;
    }
    void anUpdateInPlaceShowsWhatARebuildShows()
    {
        QFETCH(std::function<void(BookStatusOverview &)>, change);
        QFETCH(bool, inPlace);
        VaultFixture vault;
        BookStatusTopic &status = vault.model().bookStatus();
        BookStatusOverview overview = fiveMetrics();
        overview.progressLine = u"已写 12 章"_s;
        // Published before the section is created, so its first content already shows the five
        // metrics.
        status.cachedBookStatusOverview = overview;
        QWidget host;
        auto *card = static_cast<ProjectOverviewSectionCard *>(ProjectOverviewPanel::bookStatusSection(vault.model(), &host));
        // Kept for its address alone. After a rebuild the old widget is replaced, so this pointer
        // must not be followed.
        const QWidget *before = card->content();
        const int updates = card->updateCount();
        change(overview);
        status.cachedBookStatusOverview = overview;
        QCOMPARE(card->content() == before, inPlace);
        // A rebuild does not raise this count; it stands for updates in place only.
        QCOMPARE(card->updateCount(), updates + (inPlace ? 1 : 0));
        // A second section on the same model starts from the new overview, so it serves as the
        // reference for what the updated card must show.
        auto *rebuilt =
            static_cast<ProjectOverviewSectionCard *>(ProjectOverviewPanel::bookStatusSection(vault.model(), &host));
        QCOMPARE(shownTexts(card->content()), shownTexts(rebuilt->content()));
        // Equal texts alone would also result if both cards were stale; this ties them to the time
        // of the new overview.
        QVERIFY(shownTexts(card->content()).join(u'\n').contains(overview.generatedAt));
    }
};

// Widgets need a QApplication, which this main creates.
QTEST_MAIN(TestOverviewBookStatusCard)
#include "tst_overview_book_status_card.moc"
