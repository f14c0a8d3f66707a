#include <QTest>

#include "chapters/ChaptersTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "chapters/ThreadboardStatus.h"
#include "manuscript/ManuscriptCandidates.h"
#include "manuscript/ManuscriptHints.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/BookStatistics.h"
#include "support/ChapterProse.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kSkeleton = u"# 标题\n\n> 本章字数/体量目标：3000 字\n\n正文从这里开始。\n"_s;

const ManuscriptAssemblySection *sectionAt(const ManuscriptAssemblyManifest &manifest, const QString &path)
{
    for (const ManuscriptAssemblySection &section : manifest.sections) {
        if (section.relativePath == path)
            return &section;
    }
    return nullptr;
}

} // namespace

// The sidebar's statistics, the board's status strip and the build card
// (成书台) count the same chapters the same way: a chapter number once, a
// written body by the one placeholder test, a candidate never a written
// chapter, a body of its template alone out of the book.
class TestBookChapterCounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void threeViewsOneCount()
    {
        VaultFixture vault;
        const QString volume = u"01_正文卷/"_s;
        vault.writeText(volume + u"第1章_开篇.md"_s, u"# 第1章\n"_s + chapterProse(1));
        vault.writeText(volume + u"第1章_候选.md"_s, u"# 第1章\n"_s + chapterProse(2));
        vault.writeText(volume + u"第2章_短诗.md"_s,
                        kSkeleton + u"\n月落乌啼霜满天，\n江枫渔火对愁眠。\n姑苏城外寒山寺，\n夜半钟声到客船。\n"_s);
        vault.writeText(volume + u"第3章_新章.md"_s, kSkeleton);
        vault.writeText(volume + u"第3章_新章_细纲.md"_s, u"摘要：新的一章。"_s);
        // Chapter 4: its outline here, a second file set made in a subfolder.
        vault.writeText(volume + u"第4章_远行_细纲.md"_s, u"摘要：远行。"_s);
        vault.writeText(volume + u"第二卷/第4章_远行.md"_s, kSkeleton);
        vault.writeText(volume + u"第5章_归来.md"_s, u"# 第5章\n"_s + chapterProse(5));
        vault.vault().refreshFileTree();
        ChaptersTopic &chapters = vault.chapters();
        ManuscriptTopic &manuscript = vault.model().manuscript();
        manuscript.refreshManuscriptBuildPreview(true, false);
        QTRY_VERIFY(!manuscript.manuscriptBuildPreview().items.isEmpty());
        const ManuscriptAssemblyManifest &manifest = manuscript.manuscriptBuildPreview().assemblyManifest;

        // The build card: three chapters go into the book; the template bodies
        // are named 未起稿, the candidate is kept apart.
        QCOMPARE(includedBodySectionCount(manifest), 3);
        for (const QString &unwritten : {u"第3章_新章.md"_s, u"第二卷/第4章_远行.md"_s}) {
            const ManuscriptAssemblySection *section = sectionAt(manifest, volume + unwritten);
            QVERIFY(section);
            QVERIFY(!section->included);
            QCOMPARE(section->reason, QString::fromUtf16(ProjectIntelligenceService::kUnwrittenBodyReason));
        }
        QVERIFY(sectionAt(manifest, volume + u"第1章_候选.md"_s));
        QCOMPARE(sectionAt(manifest, volume + u"第1章_候选.md"_s)->role, u"候选稿"_s);

        // The sidebar, once the cards have their facts.
        const auto sidebar = [&] {
            return bookStatistics(manifest, chapters.chapterCards(), chapters.chapterIndex(),
                                  vault.model().intelligence().projectIntelligence());
        };
        QTRY_COMPARE(sidebar().line.section(u" · "_s, 0, 0), u"正文 3/5"_s);
        QCOMPARE(sidebar().formalChapters, 3);

        // The board of the volume: the same chapters, the same numbers.
        ThreadboardStatusInputs inputs;
        inputs.cards = chapters.containerCards(vault.path(u"01_正文卷"_s));
        inputs.preview = manuscript.manuscriptBuildPreview();
        const ThreadboardStatus strip = threadboardStatus(inputs);
        QCOMPARE(strip.draftChapterCount, 3);
        QCOMPARE(strip.chapterCount, 5);
        QCOMPARE(strip.metrics.first().text(), u"正文 3/5"_s);
    }
};

QTEST_GUILESS_MAIN(TestBookChapterCounts)
#include "tst_book_chapter_counts.moc"
