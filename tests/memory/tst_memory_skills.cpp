/*
 * Checks which memory skills are picked for a pair of texts, and the prompt section that presents
 * them. The catalogue order and the scores explain the choices: higher scores come first, equal
 * scores go by id, and the limit cuts the rest. Qt Test fills the rows of `selection_data` before
 * it runs `selection` once for each row. The tests share no state, so their order does not matter.
 */
#include <QTest>

#include "memory/MemorySkills.h"
#include "support/GoldenText.h"

using namespace Qt::StringLiterals;

namespace {

QStringList ids(const QList<ProjectMemorySkill> &skills)
{
    QStringList result;
    for (const ProjectMemorySkill &skill : skills)
        result.append(skill.id);
    return result;
}

} // namespace

// The memory skills: the catalogue, scores, the choice and the section.
class TestMemorySkills : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void catalogue()
    {
        const QList<ProjectMemorySkill> &skills = projectMemorySkillCatalog();
        QCOMPARE(skills.size(), 7);
        // The order matters here, because `scores` compares bare numbers by position in this same
        // order.
        QCOMPARE(ids(skills), (QStringList{u"capture-canon-change"_s, u"track-character-state"_s,
                                           u"track-relationship-state"_s, u"track-foreshadow-hook"_s,
                                           u"detect-contradiction"_s, u"skip-weak-inference"_s,
                                           u"summarize-longform-scope"_s}));
        int terms = 0;
        for (const ProjectMemorySkill &skill : skills)
            terms += int(skill.triggerTerms.size());
        // The addends follow the catalogue order and total 70; a term added to one skill has to
        // raise its addend too.
        QCOMPARE(terms, 11 + 11 + 11 + 10 + 10 + 9 + 8);
    }

    void emptyTextsGiveTheFourAlwaysIncluded()
    {
        QCOMPARE_GOLDEN(memorySkillControllerSection(QString(), QString(), 6) + u'\n',
                        u"memory_skills/empty_texts.txt"_s);
        // Without text the four tie at 3 points, so the ids decide: capture, detect, skip, track.
        QCOMPARE(ids(selectProjectMemorySkills(QString(), QString(), 4)),
                 (QStringList{u"capture-canon-change"_s, u"detect-contradiction"_s, u"skip-weak-inference"_s,
                              u"track-foreshadow-hook"_s}));
    }

    void selection_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("chosen");
        QTest::newRow("four terms, limit 6")
            << u"伏笔、人物、关系与冲突"_s << QString() << 6
            << QStringList{u"detect-contradiction"_s, u"track-foreshadow-hook"_s, u"capture-canon-change"_s,
                           u"skip-weak-inference"_s, u"track-character-state"_s, u"track-relationship-state"_s};
        QTest::newRow("four terms, limit 4")
            << u"伏笔、人物、关系与冲突"_s << QString() << 4
            << QStringList{u"detect-contradiction"_s, u"track-foreshadow-hook"_s, u"capture-canon-change"_s,
                           u"skip-weak-inference"_s};
        QTest::newRow("limit 2 leaves skip out") << QString() << QString() << 2
                                                 << QStringList{u"capture-canon-change"_s, u"detect-contradiction"_s};
        // A matching term does not help against a limit of 0; the choice is empty.
        QTest::newRow("limit 0") << u"伏笔"_s << QString() << 0 << QStringList{};
        // On a tie `capture-canon-change` would take the single place, so the second text must
        // have raised `detect-contradiction`.
        QTest::newRow("STORY BIBLE in the second text")
            << QString() << u"对照 STORY BIBLE"_s << 1 << QStringList{u"detect-contradiction"_s};
        // This skill starts at 0, so its name has to outweigh the four that start at 3. Upper case
        // in the text does not prevent the match.
        QTest::newRow("a skill named by its id")
            << u"请用 Track-Character-State"_s << QString() << 1 << QStringList{u"track-character-state"_s};
        QTest::newRow("a skill named by its title")
            << u"summarize longform scope"_s << QString() << 1 << QStringList{u"summarize-longform-scope"_s};
        // One hit gives 2 points, which puts the character skill behind the four with 3. Counted
        // three times it would have 6 and lead. Limit 7 leaves room for the two skills at 0, yet
        // they stay out.
        QTest::newRow("a term found twice counts once")
            << u"人物人物人物"_s << QString() << 7
            << QStringList{u"capture-canon-change"_s, u"detect-contradiction"_s, u"skip-weak-inference"_s,
                           u"track-foreshadow-hook"_s, u"track-character-state"_s};
    }
    void selection()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, limit);
        QFETCH(QStringList, chosen);
        QCOMPARE(ids(selectProjectMemorySkills(first, second, limit)), chosen);
    }

    void scores()
    {
        const auto scored = scoreProjectMemorySkills(u"伏笔 人物 关系 冲突"_s);
        QCOMPARE(scored.size(), 7);
        QList<int> values;
        for (const auto &entry : scored)
            values.append(entry.second);
        // In catalogue order: 3 points for an always included skill and 2 for a matched term. The
        // foreshadow skill gets 3 + 2 = 5, the character skill 0 + 2 = 2, and the longform skill
        // matches nothing.
        QCOMPARE(values, (QList<int>{3, 2, 2, 5, 5, 3, 0}));
    }

    void sections()
    {
        // With nothing chosen the section keeps its heading and falls back to one plain sentence,
        // even though the text holds a trigger term.
        QCOMPARE(memorySkillControllerSection(u"伏笔"_s, QString(), 0),
                 u"### Memory Skill Controller\n未选中专用记忆技能；使用基础 Memory Delta 结构化输出。"_s);
        const QString section = memorySkillControllerSection(u"伏笔、人物、关系与冲突"_s, QString(), 6);
        QVERIFY(section.startsWith(u"### Memory Skill Controller\n根据当前章节、Story Bible、已召回本书记忆和交接记录，"
                                   u"优先使用以下 Top-6 记忆技能。每条 JSON operation 应能对应其中至少一个技能；"
                                   u"证据不足时使用 `Skip Weak Inference`。\n\n#### Detect Contradiction "
                                   u"(`detect-contradiction`)\n- 目的："_s));
        // Each chosen skill opens with its own level-four heading, so counting the headings counts
        // the skills.
        QCOMPARE(memorySkillControllerSection(QString(), QString(), 2).count(u"\n#### "_s), 2);
        QVERIFY(memorySkillControllerSection(QString(), QString(), 2).contains(u"Top-2 "_s));
    }
};

QTEST_MAIN(TestMemorySkills)
#include "tst_memory_skills.moc"
