/*
 * Checks that the guardrail summary is the profile's title line followed by its three rules as a
 * list, first for all profiles and then word for word for the neutral one.
 */
#include <QTest>

#include "memory/GenreGuardrails.h"

using namespace Qt::StringLiterals;

// The guardrail block the prompts carry and the general settings page shows.
class TestGenreGuardrails : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyProfileHasThreeRulesInItsBlock()
    {
        for (NORVELLEGenreProfile profile : allCases<NORVELLEGenreProfile>()) {
            const QStringList rules = genreGuardrailRules(profile);
            QCOMPARE(rules.size(), 3);
            const QStringList lines = genreGuardrailSummary(profile).split(u'\n');
            // One title line and three rules make four lines, so a rule that contained a line
            // break would fail here.
            QCOMPARE(lines.size(), 4);
            QCOMPARE(lines.first(), u"题材护栏："_s + rawValue(profile));
            for (int i = 0; i < 3; ++i)
                QCOMPARE(lines[i + 1], u"- "_s + rules[i]);
            // The last place is reserved for this gate in each profile.
            QVERIFY(rules.last().startsWith(u"去 AI 门："_s));
        }
    }

    void theNeutralBlock()
    {
        QCOMPARE(genreGuardrailSummary(NORVELLEGenreProfile::neutral),
                 u"题材护栏：题材中立\n"
                 u"- Canon 门：主纲要、本书规则包、Story Bible 和章节细纲优先。\n"
                 u"- 钩子门：新增伏笔必须记录种子、最近提及和回收目标。\n"
                 u"- 去 AI 门：正文优先使用场景动作、人物压力和具体物件承载信息。"_s);
    }
};

QTEST_MAIN(TestGenreGuardrails)
#include "tst_genre_guardrails.moc"
