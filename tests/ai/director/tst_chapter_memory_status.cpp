// A chapter card's memory status: which commit is the card's, what a commit
// says, and what the card says without one.

#include <QTest>

#include "ai/director/ChapterMemoryStatus.h"
#include "chapters/BoardRecords.h"

using namespace Qt::StringLiterals;

namespace {

using Kind = ChapterMemoryStatusKind;
using State = ChapterCommitProjectionState;
using Review = ChapterCommitStatus;

const QString kRoot = u"/书库/长夜"_s;

ContainerCard card(const QString &relativePath, std::optional<qint64> number, const QString &title = u"第三章"_s)
{
    ContainerCard card;
    card.id = kRoot + u'/' + relativePath;
    card.relativePath = relativePath;
    card.title = title;
    card.chapterNumber = number;
    card.hasDraft = true;
    card.wordCount = 3000;
    return card;
}

ContainerCard withoutDraft(ContainerCard card)
{
    card.hasDraft = false;
    card.wordCount = 0;
    return card;
}

ContainerCard withHandoff(ContainerCard card, const QString &handoff)
{
    card.hasHandoff = true;
    card.handoffURL = handoff;
    return card;
}

ChapterCommitRecord commit(const QString &target, qint64 number, State memory, Review status = Review::applied,
                           const QString &updatedAt = u"2026-01-05 10:00"_s,
                           const QString &createdAt = u"2026-01-05 09:00"_s)
{
    ChapterCommitRecord commit;
    commit.id = target + QString::number(number) + updatedAt + createdAt;
    commit.targetFilePath = target;
    commit.chapterNumber = number;
    commit.status = status;
    commit.projectionStatus.memory = memory;
    commit.updatedAt = updatedAt;
    commit.createdAt = createdAt;
    return commit;
}

ChapterCommitRecord withDetails(ChapterCommitRecord commit, const QStringList &memoryDeltas, const QString &note)
{
    commit.memoryDeltas = memoryDeltas;
    commit.projectionStatus.note = note;
    return commit;
}

const QString kChapter = u"01_正文卷/第3章_雨夜.md"_s;

} // namespace

Q_DECLARE_METATYPE(ContainerCard)
Q_DECLARE_METATYPE(ChapterMemoryStatusKind)

class TestChapterMemoryStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusOfACard_data()
    {
        QTest::addColumn<ContainerCard>("shown");
        QTest::addColumn<QList<ContainerCard>>("others"); // the other cards on show
        QTest::addColumn<QList<ChapterCommitRecord>>("commits");
        QTest::addColumn<QString>("evidence");
        QTest::addColumn<QStringList>("finalized"); // vault-relative paths, then absolute handoff paths after "|"
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detail");

        const ContainerCard chapter = card(kChapter, 3);
        const QString accepted = u"Memory Delta 已确认。"_s;
        const QList<ContainerCard> none;

        QTest::newRow("no draft, whatever the commits")
            << withoutDraft(chapter) << none << QList{commit(kChapter, 3, State::done)} << QString() << QStringList{}
            << Kind::noDraft << u"未起稿"_s << u"正文尚未形成，暂不进入 Memory Delta。"_s;
        // A placeholder body has words but is not written: no memory work for it yet.
        QTest::newRow("words of a placeholder body: no draft") <<
            [&] {
                ContainerCard c = withoutDraft(chapter);
                c.wordCount = 12;
                return c;
            }() << none << QList<ChapterCommitRecord>{} << QString()
                                                            << QStringList{} << Kind::noDraft << u"未起稿"_s
                                                            << u"正文尚未形成，暂不进入 Memory Delta。"_s;

        // Which commit is the card's.
        QTest::newRow("a blank target is found by number")
            << chapter << none << QList{commit(u" \n"_s, 3, State::done)} << QString() << QStringList{}
            << Kind::projected << u"Memory 已沉淀"_s << accepted;
        QTest::newRow("number 0 finds nothing")
            << card(kChapter, 0) << none << QList{commit(QString(), 0, State::done)} << QString() << QStringList{}
            << Kind::missing << u"缺 Memory"_s << u"有正文但未见定稿交接或 Memory Delta。"_s;
        QTest::newRow("number -1 finds nothing")
            << card(kChapter, -1) << none << QList{commit(QString(), -1, State::done)} << QString() << QStringList{}
            << Kind::missing << u"缺 Memory"_s << u"有正文但未见定稿交接或 Memory Delta。"_s;
        QTest::newRow("no number finds nothing")
            << card(kChapter, std::nullopt) << none << QList{commit(QString(), 3, State::done)} << QString()
            << QStringList{} << Kind::missing << u"缺 Memory"_s << u"有正文但未见定稿交接或 Memory Delta。"_s;
        QTest::newRow("a commit naming another file is not found by number")
            << chapter << none << QList{commit(u"01_正文卷/第4章.md"_s, 3, State::done)} << QString() << QStringList{}
            << Kind::missing << u"缺 Memory"_s << u"有正文但未见定稿交接或 Memory Delta。"_s;
        QTest::newRow("the later update wins")
            << chapter << none
            << QList{commit(kChapter, 3, State::done, Review::applied, u"2026-01-05 10:00"_s),
                     commit(kChapter, 3, State::failed, Review::applied, u"2026-01-05 11:00"_s),
                     commit(kChapter, 3, State::blocked, Review::applied, u"2026-01-04 12:00"_s)}
            << QString() << QStringList{} << Kind::failed << u"Memory 失败"_s << u"Memory Delta 投影失败。"_s;
        QTest::newRow("then the later creation")
            << chapter << none
            << QList{commit(kChapter, 3, State::blocked, Review::applied, u"2026-01-05 10:00"_s, u"2026-01-05 09:00"_s),
                     commit(kChapter, 3, State::skipped, Review::applied, u"2026-01-05 10:00"_s, u"2026-01-05 09:30"_s)}
            << QString() << QStringList{} << Kind::skipped << u"Memory 跳过"_s << u"本章提交未写入 Memory。"_s;
        QTest::newRow("an absolute target is the card's file")
            << chapter << none << QList{commit(kRoot + u"/01_正文卷/./第3章_雨夜.md"_s, 9, State::done)} << QString()
            << QStringList{} << Kind::projected << u"Memory 已沉淀"_s << accepted;
        QTest::newRow("an absolute target outside the vault is nobody's")
            << chapter << none << QList{commit(u"/别处/长夜/01_正文卷/第3章_雨夜.md"_s, 3, State::done)} << QString()
            << QStringList{} << Kind::missing << u"缺 Memory"_s << u"有正文但未见定稿交接或 Memory Delta。"_s;
        QTest::newRow("第1章 is not 第11章")
            << card(u"01_正文卷/第1章.md"_s, 1) << none << QList{commit(u"01_正文卷/第11章.md"_s, 11, State::done)}
            << QString() << QStringList{} << Kind::missing << u"缺 Memory"_s
            << u"有正文但未见定稿交接或 Memory Delta。"_s;
        QTest::newRow("a bare name is the file at the vault root, not every volume's")
            << card(u"第一卷/第1章.md"_s, 1) << QList{card(u"第二卷/第1章.md"_s, 1)}
            << QList{commit(u"第1章.md"_s, 1, State::done)} << QString() << QStringList{} << Kind::missing
            << u"缺 Memory"_s << u"有正文但未见定稿交接或 Memory Delta。"_s;
        QTest::newRow("a number two volumes share finds no commit")
            << card(u"第一卷/第1章.md"_s, 1) << QList{card(u"第二卷/第1章.md"_s, 1)}
            << QList{commit(QString(), 1, State::done)} << QString() << QStringList{} << Kind::missing << u"缺 Memory"_s
            << u"有正文但未见定稿交接或 Memory Delta。"_s;
        QTest::newRow("a number of one card in a multi-volume book does")
            << card(u"第一卷/第1章.md"_s, 1) << QList{card(u"第二卷/第2章.md"_s, 2)}
            << QList{commit(QString(), 1, State::done)} << QString() << QStringList{} << Kind::projected
            << u"Memory 已沉淀"_s << accepted;

        // What the commit says.
        QTest::newRow("pending under review")
            << chapter << none << QList{commit(kChapter, 3, State::pending, Review::waitingReview)} << QString()
            << QStringList{} << Kind::pendingReview << u"提案待审"_s << u"正文候选未接受，暂不写 Memory。"_s;
        QTest::newRow("pending once applied")
            << chapter << none << QList{commit(kChapter, 3, State::pending, Review::applied)} << QString()
            << QStringList{} << Kind::pendingProjection << u"Memory 待确认"_s
            << u"正文已接受，Memory Delta 仍待作者确认。"_s;
        QTest::newRow("pending but rejected")
            << chapter << none
            << QList{withDetails(commit(kChapter, 3, State::pending, Review::rejected), {u"林舟留下"_s}, QString())}
            << QString() << QStringList{} << Kind::skipped << u"Memory 跳过"_s << u"本章提交未写入 Memory。"_s;
        QTest::newRow("pending but failed, with a note")
            << chapter << none
            << QList{withDetails(commit(kChapter, 3, State::pending, Review::failed), {u"林舟留下"_s}, u" 生成中断 "_s)}
            << QString() << QStringList{} << Kind::skipped << u"Memory 跳过"_s << u"生成中断"_s;
        QTest::newRow("the first memory delta, trimmed")
            << chapter << none
            << QList{withDetails(commit(kChapter, 3, State::done), {u" \n林舟留下雨夜的信\n "_s, u"第二条"_s}, u"注"_s)}
            << QString() << QStringList{} << Kind::projected << u"Memory 已沉淀"_s << u"林舟留下雨夜的信"_s;
        QTest::newRow("a blank first delta goes to the note")
            << chapter << none
            << QList{withDetails(commit(kChapter, 3, State::blocked), {u" \n"_s, u"第二条"_s}, u"\n canon 冲突 "_s)}
            << QString() << QStringList{} << Kind::blocked << u"Memory 阻塞"_s << u"canon 冲突"_s;
        QTest::newRow("then to the fallback")
            << chapter << none << QList{withDetails(commit(kChapter, 3, State::done), {u" "_s, u"第二条"_s}, u" "_s)}
            << QString() << QStringList{} << Kind::projected << u"Memory 已沉淀"_s << accepted;
        QTest::newRow("a commit goes before evidence and handoffs")
            << withHandoff(chapter, kRoot + u"/01_正文卷/第3章_雨夜_交接记录.md"_s) << none
            << QList{commit(kChapter, 3, State::pending, Review::waitingReview)} << kChapter << QStringList{kChapter}
            << Kind::pendingReview << u"提案待审"_s << u"正文候选未接受，暂不写 Memory。"_s;

        // Without a commit.
        QTest::newRow("the path in the evidence, any case")
            << card(u"Vol1/Chapter3.md"_s, 3) << none << QList<ChapterCommitRecord>{}
            << u"engram: source VOL1/chapter3.MD"_s << QStringList{} << Kind::projected << u"Memory 已沉淀"_s
            << u"本章已有 Memory / engram 证据。"_s;
        QTest::newRow("a title of three characters is not looked for")
            << card(kChapter, 3, u" 雨夜行 "_s) << none << QList<ChapterCommitRecord>{} << u"他在雨夜行走"_s
            << QStringList{} << Kind::missing << u"缺 Memory"_s << u"有正文但未见定稿交接或 Memory Delta。"_s;
        QTest::newRow("a title of four is, any case")
            << card(kChapter, 3, u"Rain"_s) << none << QList<ChapterCommitRecord>{} << u"the RAIN of the north"_s
            << QStringList{} << Kind::projected << u"Memory 已沉淀"_s << u"本章已有 Memory / engram 证据。"_s;
        QTest::newRow("a title of four characters")
            << card(kChapter, 3, u"雨夜归人"_s) << none << QList<ChapterCommitRecord>{} << u"episode: 雨夜归人之后"_s
            << QStringList{} << Kind::projected << u"Memory 已沉淀"_s << u"本章已有 Memory / engram 证据。"_s;
        QTest::newRow("a finalized chapter")
            << chapter << none << QList<ChapterCommitRecord>{} << QString() << QStringList{kChapter}
            << Kind::handoffFinalized << u"待抽取 Memory"_s << u"定稿交接已确认，等待抽取长期记忆。"_s;
        QTest::newRow("a finalized handoff by its standardized path")
            << withHandoff(chapter, kRoot + u"/01_正文卷/../01_正文卷/第3章_交接.md"_s) << none
            << QList<ChapterCommitRecord>{} << QString() << QStringList{u"|"_s, kRoot + u"/01_正文卷/第3章_交接.md"_s}
            << Kind::handoffFinalized << u"待抽取 Memory"_s << u"定稿交接已确认，等待抽取长期记忆。"_s;
        QTest::newRow("a handoff not finalized")
            << withHandoff(chapter, kRoot + u"/01_正文卷/第3章_交接.md"_s) << none << QList<ChapterCommitRecord>{}
            << QString() << QStringList{u"01_正文卷/第4章.md"_s} << Kind::handoffPending << u"交接待确认"_s
            << u"已有交接文件，但尚未确认可写入长期记忆。"_s;
    }
    void statusOfACard()
    {
        QFETCH(ContainerCard, shown);
        QFETCH(QList<ContainerCard>, others);
        QFETCH(QList<ChapterCommitRecord>, commits);
        QFETCH(QString, evidence);
        QFETCH(QStringList, finalized);
        const qsizetype bar = finalized.indexOf(u"|"_s);
        const QStringList sources = bar < 0 ? finalized : finalized.mid(0, bar);
        const QStringList handoffs = bar < 0 ? QStringList{} : finalized.mid(bar + 1);
        const ChapterMemoryStatusResolver resolver(commits, QSet<QString>(sources.begin(), sources.end()),
                                                   QSet<QString>(handoffs.begin(), handoffs.end()), evidence, kRoot,
                                                   others + QList{shown});
        QTEST(resolver.status(shown).kind, "kind");
        QTEST(resolver.status(shown).text, "text");
        QTEST(resolver.status(shown).detail, "detail");
        // A card the resolver was not built for is searched for on its own.
        const ChapterMemoryStatusResolver unindexed(commits, {}, {}, evidence, kRoot, others);
        QCOMPARE(unindexed.hasMemoryEvidence(shown), resolver.hasMemoryEvidence(shown));
    }

    void matchingKeepsOrder()
    {
        const QList<ChapterCommitRecord> commits{commit(kChapter, 3, State::done), commit(u"x.md"_s, 3, State::done),
                                                 commit(kRoot + u'/' + kChapter, 3, State::failed)};
        const ChapterMemoryStatusResolver resolver(commits, {}, {}, QString(), kRoot, {});
        const QList<ChapterCommitRecord> matching = resolver.matchingCommits(u" "_s + kChapter);
        QCOMPARE(matching, (QList{commits[0], commits[2]}));
        QCOMPARE(resolver.matchingCommits(kRoot + u'/' + kChapter), matching);
        QVERIFY(resolver.matchingCommits(u"  "_s).isEmpty());
        QVERIFY(!ChapterMemoryStatusResolver::latestCommit({}));
    }

    void pathKeys_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        QTest::newRow("relative") << u" 01_正文卷/第3章.md\n"_s << u"01_正文卷/第3章.md"_s;
        QTest::newRow("dots cleaned") << u"./01_正文卷/x/../第3章.md"_s << u"01_正文卷/第3章.md"_s;
        QTest::newRow("absolute inside") << kRoot + u"/01_正文卷/第3章.md"_s << u"01_正文卷/第3章.md"_s;
        QTest::newRow("absolute outside") << u"/书库/长夜之外/第3章.md"_s << QString();
        QTest::newRow("the vault itself") << kRoot + u'/' << QString();
        QTest::newRow("climbing out") << u"01_正文卷/../../第3章.md"_s << QString();
        QTest::newRow("blank") << u" \t"_s << QString();
    }
    void pathKeys()
    {
        QFETCH(QString, path);
        QTEST(chapterCommitPathKey(kRoot, path), "key");
    }

    void boundaryTexts_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("noDraft") << Kind::noDraft << u"记忆边界：未形成正文，不进入长期记忆。"_s;
        QTest::newRow("missing") << Kind::missing
                                 << u"记忆边界：先补定稿交接或 Memory Delta，不能从未确认正文直接写入本书记忆。"_s;
        QTest::newRow("handoffPending") << Kind::handoffPending
                                        << u"记忆边界：交接还是候选，确认定稿后才可抽取 Memory Delta。"_s;
        QTest::newRow("handoffFinalized")
            << Kind::handoffFinalized << u"记忆边界：定稿交接已确认，可生成待审 Memory Delta；接受前不写本书记忆。"_s;
        QTest::newRow("pendingReview") << Kind::pendingReview << u"记忆边界：正文候选未接受，Memory 仍停在待审提案。"_s;
        QTest::newRow("pendingProjection")
            << Kind::pendingProjection << u"记忆边界：Memory Delta 等待作者确认，确认后才成为已沉淀记忆。"_s;
        QTest::newRow("projected") << Kind::projected
                                   << u"记忆边界：已有已确认 Memory / engram 证据，可作为后续召回依据。"_s;
        QTest::newRow("skipped") << Kind::skipped << u"记忆边界：本章已明确跳过长期记忆，不会自动补写。"_s;
        QTest::newRow("blocked") << Kind::blocked << u"记忆边界：存在 canon 或证据阻塞，需要人工处理后再写入。"_s;
        QTest::newRow("failed") << Kind::failed << u"记忆边界：Memory 投影失败，保留困难样本或重新生成提案。"_s;
    }
    void boundaryTexts()
    {
        QFETCH(Kind, kind);
        QTEST(memoryBoundaryText(kind), "sentence");
        // The row name is the kind's raw value.
        QCOMPARE(enumFromRawValue<Kind>(QString::fromLatin1(QTest::currentDataTag())), kind);
    }

    void rawValues()
    {
        QCOMPARE(allCases<Kind>().size(), 10);
        QVERIFY(!enumFromRawValue<Kind>(u"Projected"_s));
        QVERIFY(!enumFromRawValue<Kind>(u"已沉淀"_s));
    }
};

QTEST_GUILESS_MAIN(TestChapterMemoryStatus)
#include "tst_chapter_memory_status.moc"
