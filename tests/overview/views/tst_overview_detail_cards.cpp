/*
 * Checks the health, tag and reference, and file index cards of the project overview, all of which
 * draw from the project intelligence snapshot of the model. Snapshots of a chosen size come from
 * one helper, and the cards are read back through the object names of their content. The tests
 * cover which rows appear and how they read, what the row buttons report to the IntelligenceTopic,
 * and when a new snapshot leads to a redraw. The last tests depend on the order of calls, because
 * asking a hidden card for its content makes it draw.
 */
#include <functional>

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "intelligence/IntelligenceTopic.h"
#include "overview/views/ProjectOverviewPanel.h"
#include "overview/views/ProjectOverviewSectionCard.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::function<void(ProjectIntelligenceSnapshot &)>)

namespace {

// The number goes into title and detail, so each warning can be told from the others. Level and
// path are parameters because the warning row picks its symbol and its path label by them.
ProjectHealthWarning warning(int i, const QString &level = u"提示"_s, const QString &path = u"01_正文卷/a.md"_s)
{
    ProjectHealthWarning w;
    w.level = level;
    w.title = u"提醒 %1"_s.arg(i);
    w.detail = u"说明 %1"_s.arg(i);
    w.relativePath = path;
    return w;
}

// Entries are numbered from 0 in list order, which lets a test recognise the first rows.
// References alternate, even ones resolved and odd ones not. totalFiles is set separately because
// the file card redraws on that number alone, even when the list stays the same.
ProjectIntelligenceSnapshot lists(int warnings, int tags, int references, int files)
{
    ProjectIntelligenceSnapshot s;
    for (int i = 0; i < warnings; ++i)
        s.warnings.append(warning(i));
    for (int i = 0; i < tags; ++i)
        s.tags.append(ProjectTagEntry{u"林%1"_s.arg(i), {}, u"char"_s, u"设定/人物.md"_s, u"人物"_s});
    for (int i = 0; i < references; ++i)
        s.references.append(ProjectReferenceEntry{u"char"_s, u"目标%1"_s.arg(i), u"正文/第1章.md"_s, {}, i % 2 == 0});
    for (int i = 0; i < files; ++i)
        s.files.append(ProjectIndexedFile{u"正文/第%1章.md"_s.arg(i), u"第%1章"_s.arg(i), u"正文"_s, 12345});
    s.totalFiles = files;
    return s;
}

// The object names of the card content's children in layout order.
QStringList childNames(SurfaceFrame *card)
{
    // The cast relies on the overview sections being ProjectOverviewSectionCards. The loop relies
    // on the layout holding widgets only: a spacer or a nested layout would give a null widget.
    QWidget *content = static_cast<ProjectOverviewSectionCard *>(card)->content();
    QStringList names;
    for (int i = 0; i < content->layout()->count(); ++i)
        names.append(content->layout()->itemAt(i)->widget()->objectName());
    return names;
}

// Goes through content(), so on a hidden card with a new snapshot the call itself triggers the
// drawing. Compare buildCount() before calling this when the number of builds matters.
QString countText(SurfaceFrame *card)
{
    return static_cast<ProjectOverviewSectionCard *>(card)->content()->findChild<QLabel *>(u"count"_s)->text();
}

} // namespace

class TestOverviewDetailCards : public QObject
{
    Q_OBJECT

private slots:
    // The header counts the whole lists; only the first rows are built, in stored order.
    void theCardsCapTheirRows_data()
    {
        QTest::addColumn<int>("warnings");
        QTest::addColumn<int>("tags");
        QTest::addColumn<int>("references");
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("health");
        QTest::addColumn<QStringList>("healthChildren");
        QTest::addColumn<QString>("tagCount");
        QTest::addColumn<QStringList>("tagChildren");
        QTest::addColumn<QString>("fileCount");
        QTest::addColumn<int>("fileRows");
        const QString header = u"healthCheck.header"_s;
        const QString row = u"healthCheck.row"_s;
        const QString divider = u"healthCheck.divider"_s;
        const QStringList tagRows(6, u"tagReference.tagRow"_s);
        const QStringList referenceRows(6, u"tagReference.referenceRow"_s);
        // Header plus eight pairs of row and divider, 17 names in all. The divider follows the
        // last row as well, and the ninth warning appears only in the count.
        QStringList nineWarnings{header};
        for (int i = 0; i < 8; ++i)
            nineWarnings << row << divider;
        // Without warnings an all-clear entry takes the place of the rows, and without tags and
        // references a hint does. The file card keeps just its header.
        QTest::newRow("empty") << 0 << 0 << 0 << 0 << u"无风险"_s << QStringList{header, u"healthCheck.allClear"_s}
                               << u"0 标签 · 0 引用"_s << QStringList{u"tagReference.header"_s, u"tagReference.hint"_s}
                               << u"0 个文本"_s << 0;
        // Each list is over its cap: 9 warnings show 8 rows, 7 tags show 6 and 12 files show 10,
        // while the headers give the full numbers. With no references, their heading and the
        // divider are absent.
        QTest::newRow("nine warnings, seven tags, twelve files")
            << 9 << 7 << 0 << 12 << u"9 项"_s << nineWarnings << u"7 标签 · 0 引用"_s
            << (QStringList{u"tagReference.header"_s, u"tagReference.tags"_s} + tagRows) << u"12 个文本"_s << 10;
        // The divider before the references stays even though no tags stand above it, and the tags
        // heading is left out. Seven references give six rows.
        QTest::newRow("tags empty, references present")
            << 1 << 0 << 7 << 3 << u"1 项"_s << QStringList{header, row, divider} << u"0 标签 · 7 引用"_s
            << (QStringList{u"tagReference.header"_s, u"tagReference.divider"_s, u"tagReference.references"_s} +
                referenceRows)
            << u"3 个文本"_s << 3;
        QTest::newRow("both") << 0 << 2 << 1 << 0 << u"无风险"_s << QStringList{header, u"healthCheck.allClear"_s}
                              << u"2 标签 · 1 引用"_s
                              << QStringList{u"tagReference.header"_s,      u"tagReference.tags"_s,
                                             u"tagReference.tagRow"_s,      u"tagReference.tagRow"_s,
                                             u"tagReference.divider"_s,     u"tagReference.references"_s,
                                             u"tagReference.referenceRow"_s}
                              << u"0 个文本"_s << 0;
        // The digits are not grouped, 12345 and not 12,345, and the number of rows does not grow
        // with the lists.
        QTest::newRow("five-digit counts")
            << 12345 << 20000 << 10000 << 9000 << u"12345 项"_s << nineWarnings << u"20000 标签 · 10000 引用"_s
            << (QStringList{u"tagReference.header"_s, u"tagReference.tags"_s} + tagRows +
                QStringList{u"tagReference.divider"_s, u"tagReference.references"_s} + referenceRows)
            << u"9000 个文本"_s << 10;
    }
    void theCardsCapTheirRows()
    {
        QFETCH(int, warnings);
        QFETCH(int, tags);
        QFETCH(int, references);
        QFETCH(int, files);
        QFETCH(QString, health);
        QFETCH(QStringList, healthChildren);
        QFETCH(QString, tagCount);
        QFETCH(QStringList, tagChildren);
        QFETCH(QString, fileCount);
        QFETCH(int, fileRows);
        VaultFixture vault;
        // Set before the sections are created, so their first drawing already shows these lists.
        vault.model().intelligence().projectIntelligence = lists(warnings, tags, references, files);
        QWidget host;
        SurfaceFrame *healthCard = ProjectOverviewPanel::healthCheckSection(vault.model(), &host);
        SurfaceFrame *tagCard = ProjectOverviewPanel::tagReferenceSection(vault.model(), &host);
        SurfaceFrame *fileCard = ProjectOverviewPanel::fileIndexSection(vault.model(), &host);
        QCOMPARE(countText(healthCard), health);
        // The count takes the accent colour only when there are no warnings; with one or more it
        // turns secondary.
        QCOMPARE(healthCard->findChild<QLabel *>(u"count"_s)->palette().color(QPalette::WindowText),
                 toneColor(warnings == 0 ? ToneColor::accent : ToneColor::secondary));
        QCOMPARE(childNames(healthCard), healthChildren);
        QCOMPARE(countText(tagCard), tagCount);
        QCOMPARE(childNames(tagCard), tagChildren);
        QCOMPARE(countText(fileCard), fileCount);
        // The header is a child of the content like the rows, so 12 files give 1 + 10 names.
        QCOMPARE(childNames(fileCard).size(), 1 + fileRows);
        // The first rows, in the snapshot's order.
        const QList<QWidget *> shownFiles = fileCard->findChildren<QWidget *>(u"fileIndex.row"_s);
        // Numbering starts at 0, so the first row reads 第0章. A card that sorted its rows or took
        // the last ones would fail here.
        for (int i = 0; i < shownFiles.size(); ++i)
            QCOMPARE(shownFiles.at(i)->findChild<QLabel *>(u"title"_s)->text(), u"第%1章"_s.arg(i));
        if (fileRows > 0)
            QCOMPARE(shownFiles.first()->findChild<MiddleElidedLabel *>(u"meta"_s)->fullText(),
                     u"正文 · 12345 字词 · 正文/第0章.md"_s);
    }

    void warningRows_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("risk with path") << u"风险"_s << u"a/b.md"_s << u"exclamationmark.triangle"_s;
        QTest::newRow("hint without path") << u"提示"_s << QString() << u"info.circle"_s;
        QTest::newRow("empty level") << QString() << u"x.md"_s << u"info.circle"_s;
        // The trailing blank makes this a different level: the comparison is exact, so the row
        // gets the symbol for hints.
        QTest::newRow("other level") << u"风险 "_s << QString() << u"info.circle"_s;
    }
    void warningRows()
    {
        QFETCH(QString, level);
        QFETCH(QString, path);
        QFETCH(QString, symbol);
        QWidget host;
        QWidget *row = ProjectOverviewPanel::healthWarningRow(warning(1, level, path), &host);
        // Icons are labels that carry a dynamic property named symbol; for other labels property()
        // returns an invalid value. Collecting all of them also shows that a row has exactly one
        // icon.
        QStringList symbols;
        for (QLabel *label : row->findChildren<QLabel *>())
            if (label->property("symbol").isValid())
                symbols.append(label->property("symbol").toString());
        QCOMPARE(symbols, QStringList{symbol});
        auto *pathLabel = row->findChild<MiddleElidedLabel *>(u"path"_s);
        // An empty path gives no label at all, rather than an empty one.
        QCOMPARE(pathLabel != nullptr, !path.isEmpty());
        if (pathLabel)
            QCOMPARE(pathLabel->fullText(), path);
        QCOMPARE(row->findChild<QLabel *>(u"title"_s)->text(), u"提醒 1"_s);
        QCOMPARE(row->findChild<QLabel *>(u"detail"_s)->text(), u"说明 1"_s);
    }

    void fileRoleSymbols_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("正文") << u"正文"_s << u"text.book.closed"_s;
        QTest::newRow("细纲") << u"细纲"_s << u"list.bullet.rectangle"_s;
        QTest::newRow("交接记录") << u"交接记录"_s << u"arrow.triangle.2.circlepath"_s;
        QTest::newRow("资料总汇") << u"资料总汇"_s << u"books.vertical"_s;
        QTest::newRow("设定/笔记") << u"设定/笔记"_s << u"book.closed"_s;
        // This role, Skill and the empty one have no symbol of their own and share the fallback.
        QTest::newRow("候选稿") << u"候选稿"_s << u"doc.text"_s;
        QTest::newRow("Skill") << u"Skill"_s << u"doc.text"_s;
        QTest::newRow("empty") << QString() << u"doc.text"_s;
    }
    void fileRoleSymbols()
    {
        QFETCH(QString, role);
        QFETCH(QString, symbol);
        QCOMPARE(ProjectOverviewPanel::fileRoleSymbol(role), symbol);
        QWidget host;
        // The title is empty and the word count 0, which leaves role and path to tell the rows
        // apart.
        QWidget *row = ProjectOverviewPanel::indexedFileRow(ProjectIndexedFile{u"a.md"_s, {}, role, 0}, &host);
        QCOMPARE(row->findChild<QLabel *>(u"role"_s)->property("symbol").toString(), symbol);
        // The role is put in even when empty, so that row starts with the separator. Tag rows
        // differ: they leave out empty parts together with their separator.
        QCOMPARE(row->findChild<MiddleElidedLabel *>(u"meta"_s)->fullText(), role + u" · 0 字词 · a.md"_s);
    }

    void metaLines_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("meta");
        QTest::newRow("all") << u"char"_s << u"a.md"_s << u"人物"_s << u"char · a.md · 人物"_s;
        // Empty parts take their separators with them, so a lone source stands without any dots.
        QTest::newRow("source alone") << QString() << u"a.md"_s << QString() << u"a.md"_s;
        QTest::newRow("none") << QString() << QString() << QString() << QString();
        // A blank is not empty: the kind " " stays, and with the separator " · " and the heading h
        // it gives two blanks before the dot.
        QTest::newRow("spaces count") << u" "_s << QString() << u"h"_s << u"  · h"_s;
    }
    void metaLines()
    {
        QFETCH(QString, kind);
        QFETCH(QString, source);
        QFETCH(QString, heading);
        QFETCH(QString, meta);
        VaultFixture vault;
        QWidget host;
        QWidget *row = ProjectOverviewPanel::tagRow(vault.model(),
                                                    ProjectTagEntry{u"林"_s, u"林"_s, kind, source, heading}, &host);
        QCOMPARE(row->findChild<MiddleElidedLabel *>(u"meta"_s)->fullText(), meta);
        QCOMPARE(row->findChild<QLabel *>(u"title"_s)->text(), u"林"_s);
    }

    // Both kinds of row offer both buttons; a reference's locate passes its
    // target; a deleted source and a blank key get their status lines.
    void rowButtonsCallTheReferenceIndex()
    {
        VaultFixture vault;
        IntelligenceTopic &intelligence = vault.model().intelligence();
        QWidget host;
        QWidget *reference = ProjectOverviewPanel::referenceRow(
            vault.model(), ProjectReferenceEntry{u"char"_s, u"沈砚"_s, u"正文/gone.md"_s, {}, false}, &host);
        // The reference was built with its resolved flag false, which gives the question mark and
        // the orange tone; the flag decides here, as no lookup has run yet.
        QCOMPARE(reference->findChild<QLabel *>(u"status"_s)->property("symbol").toString(), u"questionmark.circle"_s);
        QCOMPARE(reference->findChild<QLabel *>(u"status"_s)->property("tone").toInt(), int(ToneColor::orange));
        QCOMPARE(reference->findChild<QLabel *>(u"title"_s)->text(), u"@char: 沈砚"_s);
        // click() runs the connected code directly, so the status can be read on the next line.
        // The vault has no entry for the target, and the message names the target, not the kind.
        reference->findChild<QToolButton *>(u"locate"_s)->click();
        QCOMPARE(intelligence.projectIntelligenceStatus(), u"Story Bible 暂未找到：沈砚"_s);
        QCOMPARE(reference->findChild<QToolButton *>(u"openSource"_s)->toolTip(), u"打开引用来源"_s);
        // The source file was never created in the vault, so opening it ends in a status line with
        // its path.
        reference->findChild<QToolButton *>(u"openSource"_s)->click();
        QCOMPARE(intelligence.projectIntelligenceStatus(), u"引用来源不存在：正文/gone.md"_s);

        QWidget *resolved = ProjectOverviewPanel::referenceRow(
            vault.model(), ProjectReferenceEntry{u"char"_s, u"沈砚"_s, u"a.md"_s, {}, true}, &host);
        QCOMPARE(resolved->findChild<QLabel *>(u"status"_s)->property("symbol").toString(), u"checkmark.circle"_s);
        QCOMPARE(resolved->findChild<QLabel *>(u"status"_s)->property("tone").toInt(), int(ToneColor::accent));

        // A name of blanks only counts as no key at all: the message differs from the one for a
        // key that was searched and not found.
        QWidget *tag = ProjectOverviewPanel::tagRow(
            vault.model(), ProjectTagEntry{u"   "_s, {}, u"char"_s, u"设定/gone.md"_s, {}}, &host);
        tag->findChild<QToolButton *>(u"locate"_s)->click();
        QCOMPARE(intelligence.projectIntelligenceStatus(), u"没有可定位的设定关键词"_s);
        tag->findChild<QToolButton *>(u"openSource"_s)->click();
        // A tag reports a missing source in its own words, 标签来源 where a reference says 引用来源.
        QCOMPARE(intelligence.projectIntelligenceStatus(), u"标签来源不存在：设定/gone.md"_s);
        QCOMPARE(tag->findChild<QToolButton *>(u"locate"_s)->toolTip(), u"定位 Story Bible"_s);
        QCOMPARE(tag->findChild<QToolButton *>(u"openSource"_s)->toolTip(), u"打开标签来源"_s);
    }

    // A new snapshot redraws the cards with its lists alone.
    void aNewSnapshotRedraws()
    {
        VaultFixture vault;
        QWidget host;
        SurfaceFrame *card = ProjectOverviewPanel::healthCheckSection(vault.model(), &host);
        QCOMPARE(countText(card), u"无风险"_s);
        vault.model().intelligence().projectIntelligence = lists(3, 0, 0, 0);
        // Three warnings give the header and three pairs of row and divider, 1 + 3 x 2 = 7. The
        // all-clear entry of the first drawing must be gone for the number to fit.
        QTRY_COMPARE(childNames(card).size(), 7);
        QCOMPARE(countText(card), u"3 项"_s);
    }

    // A new snapshot draws a card again only when what the card shows of it
    // changed: its count or one of its capped rows.
    void aNewSnapshotDrawsOnlyWhatChanged_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<std::function<void(ProjectIntelligenceSnapshot &)>>("change");
        QTest::addColumn<bool>("drawn");
        using Change = std::function<void(ProjectIntelligenceSnapshot &)>;
        // Changes fields that none of the three cards shows, so the same change is tried on each
        // of them.
        const Change time = [](ProjectIntelligenceSnapshot &s) {
            s.generatedAt = u"2026-12-28 12:01"_s;
            s.totalWords += 100;
            s.chapterCount += 1;
        };
        for (const QString &section : {u"health"_s, u"tags"_s, u"files"_s})
            QTest::newRow(qPrintable(section + u": time, words and chapters only"_s)) << section << time << false;
        // The health card shows indexes 0 to 7, so index 9 lies outside and 7 in the next row is
        // the last one inside.
        QTest::newRow("health: a warning beyond the eight shown")
            << u"health"_s << Change([](ProjectIntelligenceSnapshot &s) { s.warnings[9].title = u"改"_s; }) << false;
        QTest::newRow("health: a shown warning")
            << u"health"_s << Change([](ProjectIntelligenceSnapshot &s) { s.warnings[7].title = u"改"_s; }) << true;
        QTest::newRow("health: one more warning")
            << u"health"_s << Change([](ProjectIntelligenceSnapshot &s) { s.warnings.append(warning(99)); }) << true;
        // Index 6 is the first tag that is not shown.
        QTest::newRow("tags: a tag beyond the six shown")
            << u"tags"_s << Change([](ProjectIntelligenceSnapshot &s) { s.tags[6].heading = u"改"_s; }) << false;
        // Reference 5 is the last one shown. Its index is odd, so it starts unresolved and the
        // flip makes it resolved.
        QTest::newRow("tags: a shown reference")
            << u"tags"_s << Change([](ProjectIntelligenceSnapshot &s) { s.references[5].resolved ^= true; }) << true;
        // Going from eight to seven leaves the six rows as they were; only the count in the header
        // changes, and that is enough to draw.
        QTest::newRow("tags: one reference fewer")
            << u"tags"_s << Change([](ProjectIntelligenceSnapshot &s) { s.references.removeLast(); }) << true;
        // Index 10 is the first file beyond the cap, so its word count is not on the card.
        QTest::newRow("files: a file beyond the ten shown")
            << u"files"_s << Change([](ProjectIntelligenceSnapshot &s) { s.files[10].wordCount = 1; }) << false;
        QTest::newRow("files: a shown file")
            << u"files"_s << Change([](ProjectIntelligenceSnapshot &s) { s.files[0].title = u"改"_s; }) << true;
        // The list of files stays the same; the header alone goes from 12 to 13.
        QTest::newRow("files: the total")
            << u"files"_s << Change([](ProjectIntelligenceSnapshot &s) { s.totalFiles += 1; }) << true;
    }
    void aNewSnapshotDrawsOnlyWhatChanged()
    {
        QFETCH(QString, section);
        QFETCH(std::function<void(ProjectIntelligenceSnapshot &)>, change);
        QFETCH(bool, drawn);
        VaultFixture vault;
        IntelligenceTopic &intelligence = vault.model().intelligence();
        // Each list is longer than its cap of 8, 6, 6 and 10, so there are entries on both sides
        // of the limit to change.
        ProjectIntelligenceSnapshot snapshot = lists(12, 8, 8, 12);
        intelligence.projectIntelligence = snapshot;
        QWidget host;
        // A section name other than health and tags falls through to the file card.
        SurfaceFrame *frame = section == u"health"_s ? ProjectOverviewPanel::healthCheckSection(vault.model(), &host)
                              : section == u"tags"_s ? ProjectOverviewPanel::tagReferenceSection(vault.model(), &host)
                                                     : ProjectOverviewPanel::fileIndexSection(vault.model(), &host);
        auto *card = static_cast<ProjectOverviewSectionCard *>(frame);
        // Taken after the first drawing, so the checks count only what the new snapshot causes.
        const int builds = card->buildCount();
        const QWidget *content = card->content();
        change(snapshot);
        // The local copy was changed and is published whole, so old and new snapshot differ in the
        // tested change only.
        intelligence.projectIntelligence = snapshot;
        // The host is never shown here, and still the card draws at once: waiting applies to a
        // card that was on screen before it was hidden. The count is read before content(), which
        // could itself cause a drawing.
        QCOMPARE(card->buildCount(), builds + (drawn ? 1 : 0));
        QCOMPARE(card->content() != content, drawn);
    }

    // A card that was on screen and is hidden draws a new snapshot when it
    // shows again (or when its content is asked for), once; shown, it draws
    // at once and its new content is on screen without waiting for a turn
    // of the event loop.
    void aHiddenCardDrawsWhenShown()
    {
        VaultFixture vault;
        IntelligenceTopic &intelligence = vault.model().intelligence();
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        SurfaceFrame *frame = ProjectOverviewPanel::healthCheckSection(vault.model(), &host);
        layout->addWidget(frame);
        auto *card = static_cast<ProjectOverviewSectionCard *>(frame);
        host.resize(400, 600);
        host.show();
        // The card has to have been on screen before the hidden case means anything, so the test
        // waits for the window.
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        int builds = card->buildCount();
        intelligence.projectIntelligence = lists(2, 0, 0, 0);
        QCOMPARE(card->buildCount(), ++builds);
        // In Qt a child added to a widget that is already visible stays hidden until it is shown,
        // so the card has to show its new content itself.
        QVERIFY(card->content()->isVisible());
        QCOMPARE(countText(frame), u"2 项"_s);

        host.hide();
        // Two snapshots arrive while hidden. Between here and the next show() only buildCount()
        // may be asked, as reading the content would draw.
        intelligence.projectIntelligence = lists(3, 0, 0, 0);
        intelligence.projectIntelligence = lists(4, 0, 0, 0);
        QCOMPARE(card->buildCount(), builds);
        host.show();
        // One build covers both snapshots, and the count below shows the later one, 4.
        QCOMPARE(card->buildCount(), ++builds);
        QVERIFY(card->content()->isVisible());
        QCOMPARE(countText(frame), u"4 项"_s);

        host.hide();
        intelligence.projectIntelligence = lists(5, 0, 0, 0);
        // Reading the text draws the pending snapshot although the card is hidden. That settles
        // it, so showing the card afterwards adds no build.
        QCOMPARE(countText(frame), u"5 项"_s);
        QCOMPARE(card->buildCount(), ++builds);
        host.show();
        QCOMPARE(card->buildCount(), builds);
    }
};

QTEST_MAIN(TestOverviewDetailCards)
#include "tst_overview_detail_cards.moc"
