/*
 * Checks the titled text blocks that novelSettingPreviewBlocks builds for one item. Most cases are
 * data rows that pair an item with a block title and one line expected in that block. A second
 * test covers what a single line can't show: how many blocks come back, their order and the full
 * text of one of them.
 */
#include <QTest>

#include "settings/NovelSettingPreviewText.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(NovelSettingItem)

namespace {

NovelSettingItem ofKind(NovelSettingKind kind)
{
    NovelSettingItem item;
    item.kind = kind;
    return item;
}

} // namespace

// The settings workbench's summary blocks of one item.
class TestNovelSettingPreviewText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void summaryLines_data()
    {
        QTest::addColumn<NovelSettingItem>("item");
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("line");
        NovelSettingItem aliases = ofKind(NovelSettingKind::characters);
        // Joining keeps the empty second entry, so the line ends in the separator. The next row
        // has no entries at all and gets the placeholder instead.
        aliases.aliases = {u"甲"_s, QString()};
        QTest::newRow("an empty alias keeps its separator") << aliases << u"人物卡"_s << u"别名：甲、"_s;
        QTest::newRow("no aliases") << ofKind(NovelSettingKind::characters) << u"人物卡"_s << u"别名：未填写"_s;
        NovelSettingItem blanks = ofKind(NovelSettingKind::characters);
        blanks.identity = u"  "_s;
        QTest::newRow("blanks shown as stored") << blanks << u"人物卡"_s << u"身份：  "_s;
        NovelSettingItem abandoned = ofKind(NovelSettingKind::foreshadows);
        // The mark is found inside a longer note and despite its capital letter. The payoff target
        // is set too, which alone gives 待回收 in the row below, so being abandoned has to win.
        abandoned.notes = u"作者决定 Abandon"_s;
        abandoned.payoffTarget = u"第9章"_s;
        QTest::newRow("an abandoned hook") << abandoned << u"钩子生命周期"_s << u"生命周期：已放弃"_s;
        NovelSettingItem awaiting = ofKind(NovelSettingKind::foreshadows);
        awaiting.payoffTarget = u"第9章"_s;
        QTest::newRow("a hook awaiting payoff") << awaiting << u"钩子生命周期"_s << u"生命周期：待回收"_s;
        NovelSettingItem desire = ofKind(NovelSettingKind::foreshadows);
        // The capital and the trailing blank must not stop the type from being recognised. An
        // unknown type, as in the next row, is shown unchanged.
        desire.hookType = u"Desire "_s;
        QTest::newRow("a hook type the model wrote") << desire << u"钩子生命周期"_s << u"钩子类型：欲望"_s;
        NovelSettingItem ownType = ofKind(NovelSettingKind::foreshadows);
        ownType.hookType = u"身世之谜"_s;
        QTest::newRow("a hook type of the writer's own") << ownType << u"钩子生命周期"_s << u"钩子类型：身世之谜"_s;
        NovelSettingItem arc = ofKind(NovelSettingKind::subArcs);
        arc.desire = u"夺回城门"_s;
        arc.fear = u"暴露身份"_s;
        QTest::newRow("a plot line's goal") << arc << u"剧情线状态"_s << u"目标：夺回城门"_s;
        QTest::newRow("a plot line's risk") << arc << u"剧情线状态"_s << u"风险：暴露身份"_s;
        NovelSettingItem world = ofKind(NovelSettingKind::world);
        world.affectedCharacters = {u"林舟"_s, u"白夜"_s};
        QTest::newRow("world") << world << u"世界设定"_s << u"影响人物：林舟、白夜"_s;
    }
    void summaryLines()
    {
        QFETCH(NovelSettingItem, item);
        QFETCH(QString, block);
        QFETCH(QString, line);
        const QList<NovelSettingPreviewBlock> blocks = novelSettingPreviewBlocks(item);
        const auto found = std::find_if(blocks.cbegin(), blocks.cend(),
                                        [&block](const NovelSettingPreviewBlock &b) { return b.title == block; });
        // Must come before the dereference below, as a missing title leaves the end iterator.
        QVERIFY(found != blocks.cend());
        // Splitting first makes this a whole-line match, so a longer line that merely contains the
        // expected text fails.
        QVERIFY2(found->text.split(u'\n').contains(line), qPrintable(found->text));
    }

    void historyAndSingleFieldBlocks()
    {
        NovelSettingItem hero = ofKind(NovelSettingKind::characters);
        hero.stateHistory = {{u"第1章"_s, u"觉醒"_s}, {u"第3章"_s, u"受伤"_s}};
        hero.backgroundDetail = u"幼年丧父"_s;
        const QList<NovelSettingPreviewBlock> blocks = novelSettingPreviewBlocks(hero);
        QCOMPARE(blocks.size(), 2);
        QCOMPARE(blocks.at(1), (NovelSettingPreviewBlock{u"状态历史"_s, u"第1章 | 觉醒\n第3章 | 受伤"_s}));
        for (const NovelSettingPreviewBlock &block : blocks)
            QVERIFY(!block.text.contains(u"幼年丧父"_s));
        // An item with nothing filled in still gets its three blocks.
        QCOMPARE(novelSettingPreviewBlocks(ofKind(NovelSettingKind::foreshadows)).size(), 3);
        QCOMPARE(novelSettingPreviewBlocks(ofKind(NovelSettingKind::timeline)).first().title, u"事件链"_s);
    }
};

QTEST_MAIN(TestNovelSettingPreviewText)
#include "tst_novel_setting_preview_text.moc"
