/*
 * Builds the director's records in memory: runs, commits, contracts, chapter cards and a long
 * evidence text. They meet through chapterPath, which takes a volume and a chapter index counted
 * from 0, so a run, a contract or a commit with a target names a file that bookCards lists too.
 * Ids are made anew for each record and not carried from one store to another, so across the
 * stores records match by path or chapter number, not by id. The evidence text takes its paths
 * from the cards, which therefore have to be made first. The builders themselves write nothing to
 * disk; writeFile does that.
 */
#pragma once

// The director's stores at the size of a long book, shared by the director
// benches: 80 runs with 36 checkpoints and five role sessions each, 240
// chapter commits, 240 runtime contracts, 3,000 chapter cards in ten
// volumes numbered from 1 each, and about 15 MB of memory evidence.

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include "VaultGenerator.h"
#include "ai/director/ChapterCommitRecords.h"
#include "ai/director/DirectorRuntimeRecords.h"
#include "ai/director/StoryRuntimeContractRecords.h"
#include "app/TextFile.h"
#include "app/Uuid.h"
#include "chapters/BoardRecords.h"

namespace DirectorBench {

inline constexpr int kVolumes = 10;
// Runs and contracts use their own counter as the chapter index, up to 79 and 239, so this has to
// stay above 239 for their paths to name existing cards.
inline constexpr int kChaptersPerVolume = 300;

// Turns a count of minutes into a time from 2026-01-01 00:00 on. The latest one the runs reach,
// 7936, gives day 1 + 5, hour 132 % 24 = 12 and minute 16: "2026-01-06 12:16". Zero padding makes
// text order equal time order. The month is fixed, so counts must stay below 44640, which would
// give day 32.
inline QString stamp(int minute)
{
    return QStringLiteral("2026-01-%1 %2:%3")
        .arg(1 + minute / 1440, 2, 10, QLatin1Char('0'))
        .arg(minute / 60 % 24, 2, 10, QLatin1Char('0'))
        .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

// Writes a file of the bench vault (folders made); stops the bench on failure.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    // The folders come first because a file cannot be created in a folder that does not exist.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!TextFile::writeAtomically(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
}

// With volume 0 and chapter 4 the file is 第5章_雨夜归人0.md in the first volume's folder. The volume
// index at the end keeps file names distinct between volumes, since the chapter number alone
// repeats in each of them.
inline QString chapterPath(int volume, int chapter)
{
    return QStringLiteral("第%1卷/第%2章_雨夜归人%3.md").arg(chineseNumber(volume + 1)).arg(chapter + 1).arg(volume);
}

// Run r plans chapters r + 1 to r + 5 and has completed the first two, so run 0 stands at 1 and 2
// of 1 to 5. Runs start 100 minutes apart, which leaves room for their 36 one-minute checkpoints
// without overlap.
inline AIDirectorRuntimeStore bigDirectorStore()
{
    AIDirectorRuntimeStore store;
    for (int r = 0; r < 80; ++r) {
        AIDirectorRuntimeRun run;
        run.id = newUpperUuidString();
        run.goal = QStringLiteral("写完第%1卷：主角回到北境，揭开寒山城守夜人的旧案").arg(r);
        run.targetFilePath = chapterPath(r % kVolumes, r);
        run.targetFileHash = QString(64, u'a');
        run.chapterNumber = r + 1;
        run.chapterLabel = QStringLiteral("第%1章").arg(r + 1);
        run.targetChapterNumber = r + 5;
        run.plannedChapterNumbers = {r + 1, r + 2, r + 3, r + 4, r + 5};
        run.completedChapterNumbers = {r + 1, r + 2};
        run.status = AIDirectorRuntimeStatus::waitingReview;
        run.workflowRunID = newUpperUuidString();
        run.taskCenterID = newUpperUuidString();
        run.currentCheckpoint = AIDirectorCheckpointKind::proposalReview;
        for (int c = 0; c < 36; ++c) {
            AIDirectorRuntimeCheckpoint checkpoint;
            checkpoint.id = newUpperUuidString();
            // The checkpoints walk the first twelve kinds three times, so the enum must have at
            // least twelve cases for this index to be valid.
            checkpoint.kind = allCases<AIDirectorCheckpointKind>().at(c % 12);
            checkpoint.status = NORVELLETaskCheckpointStatus::completed;
            checkpoint.label = rawValue(checkpoint.kind);
            checkpoint.summary = QStringLiteral("通过");
            // Twelve of the 36 checkpoints carry a hint and an artifact. As 3 divides 12, these
            // are the same four kinds in each round: positions 0, 3, 6 and 9.
            if (c % 3 == 0) {
                checkpoint.recoveryHint = QStringLiteral("失败时回到本检查点重试。");
                checkpoint.artifactID = newUpperUuidString();
                checkpoint.artifactKind = AIWorkflowArtifactKind::proposal;
                checkpoint.targetFilePath = run.targetFilePath;
            }
            checkpoint.createdAt = stamp(r * 100 + c);
            // One minute after its start, which is also when the next checkpoint begins.
            checkpoint.updatedAt = stamp(r * 100 + c + 1);
            run.checkpoints.append(checkpoint);
        }
        // The family is made from the run as filled in so far and assigned before the loop below
        // appends to its sessions; assigning it later would throw those sessions away.
        run.sessionFamily = makeSessionFamilyForRun(run, stamp(r * 100));
        for (const AIDirectorAgentRole role : allCases<AIDirectorAgentRole>()) {
            AIDirectorAgentSession session =
                makeAgentSession(role, AIDirectorAgentSessionStatus::running, run.plannedChapterNumbers, r + 2,
                                 QString(), stamp(r * 100));
            session.lastDecision = QStringLiteral("继续下一章：本章提交已接受，交接记录已定稿。");
            session.handoffSummary = QStringLiteral("主角与守夜人结盟，旧案线索指向城主府。");
            session.lastArtifactID = newUpperUuidString();
            run.sessionFamily.sessions.append(session);
        }
        run.nextSafeAction = QStringLiteral("在提案差异中确认第%1章候选").arg(r + 2);
        run.createdAt = stamp(r * 100);
        // Minute 40 lies after the last checkpoint's update at minute 36 and before the next run
        // starts at minute 100.
        run.updatedAt = stamp(r * 100 + 40);
        store.runs.append(run);
    }
    return store;
}

// The number is put into the literal before the prefix is joined on, so a percent sign in the
// prefix would stay as it is. Numbers run from 0 and make the lines of one list differ.
inline QStringList lines(const QString &prefix, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(prefix + QStringLiteral("：守夜人在雨夜里交出旧案卷宗，城主府的暗线第%1次浮出水面。").arg(i));
    return list;
}

// `root` makes a third of the targets absolute, as older stores hold them.
inline ChapterCommitStore bigCommitStore(const QString &root)
{
    ChapterCommitStore store;
    for (int i = 0; i < 240; ++i) {
        ChapterCommitRecord commit;
        commit.id = newUpperUuidString();
        commit.schemaVersion = 2;
        commit.workflowRunID = newUpperUuidString();
        commit.taskCenterID = newUpperUuidString();
        commit.storyRuntimeContractID = newUpperUuidString();
        commit.editingSessionID = newUpperUuidString();
        const int volume = i % kVolumes;
        // Evaluated left to right: commit 239 is in volume index 9 and gets 23 * 7 = 161, so
        // chapter 162. Each volume holds 24 commits on chapters 1, 8, 15 and so on, and no two
        // commits share a volume and chapter. Ten commits do share each chapter number, one per
        // volume.
        const int chapter = i / kVolumes * 7 % kChaptersPerVolume;
        commit.chapterNumber = chapter + 1;
        commit.chapterLabel = QStringLiteral("第%1章").arg(chapter + 1);
        commit.chapterTitle = QStringLiteral("雨夜归人");
        // The 60 waiting commits all fall in volumes with an even index, because the volume is i %
        // 10.
        commit.status = i % 4 == 0 ? ChapterCommitStatus::waitingReview : ChapterCommitStatus::applied;
        // A third absolute, as older stores hold them; a few naming no file.
        commit.targetFilePath = i % 17 == 0  ? QString()
                                : i % 3 == 0 ? root + u'/' + chapterPath(volume, chapter)
                                             : chapterPath(volume, chapter);
        commit.baseDocumentHash = QString(64, u'b');
        commit.appliedVariantID = newUpperUuidString();
        // Fails for every fifth commit, which puts all 48 failures in volume indices 0 and 5.
        commit.gatePassed = i % 5 != 0;
        commit.reviewSummary = QStringLiteral("自动验收通过：字数、格式、canon 与去 AI 检查均无阻断。");
        commit.proseHash = QString(64, u'c');
        commit.chapterSummary = QStringLiteral("主角回到寒山城，与守夜人结盟，旧案线索指向城主府。");
        commit.factDeltas = lines(QStringLiteral("事实"), 4);
        commit.memoryDeltas = lines(QStringLiteral("记忆"), 4);
        commit.storygraphDeltas = lines(QStringLiteral("图谱"), 3);
        commit.unresolvedPromises = lines(QStringLiteral("伏笔"), 3);
        commit.nextConstraints = lines(QStringLiteral("约束"), 2);
        commit.gateChecks = lines(QStringLiteral("检查"), 3);
        commit.producedArtifacts = {QStringLiteral("提案差异"), QStringLiteral("Memory Delta")};
        // Needs at least five projection states. The first one goes to exactly the commits whose
        // gate did not pass.
        commit.projectionStatus.memory = allCases<ChapterCommitProjectionState>().at(i % 5);
        commit.projectionStatus.note =
            QStringLiteral("正文已接受；交接、Memory Delta 和 Storygraph Delta 仍需受控确认。");
        commit.createdAt = stamp(i * 30);
        // Contract i starts at the same minute as commit i, but only the commit has a later
        // update.
        commit.updatedAt = stamp(i * 30 + 5);
        store.commits.append(commit);
    }
    return store;
}

// Contracts number their chapters 1 to 240 straight through while the volume changes with each
// one, so contract 12 (counted from 0) is chapter 13 in volume index 2.
inline StoryRuntimeContractStore bigContractStore()
{
    StoryRuntimeContractStore store;
    for (int i = 0; i < 240; ++i) {
        StoryRuntimeContract contract;
        contract.id = newUpperUuidString();
        contract.workflowRunID = newUpperUuidString();
        contract.taskCenterID = newUpperUuidString();
        contract.chapterLabel = QStringLiteral("第%1章").arg(i + 1);
        contract.chapterNumber = i + 1;
        contract.chapterTitle = QStringLiteral("雨夜归人");
        contract.targetLength = QStringLiteral("3000");
        contract.userPrompt = QStringLiteral("写出主角回城后与守夜人的第一次交锋，保持冷峻克制的笔调。");
        contract.targetFilePath = chapterPath(i % kVolumes, i);
        contract.outlinePath = contract.targetFilePath + QStringLiteral("_细纲.md");
        contract.handoffPath = contract.targetFilePath + QStringLiteral("_交接记录.md");
        contract.mustCoverNodes = lines(QStringLiteral("节点"), 4);
        contract.forbiddenZones = lines(QStringLiteral("禁区"), 2);
        for (const StoryRuntimeStrand strand : allCases<StoryRuntimeStrand>())
            contract.strandTargets.append(StoryRuntimeStrandTarget{newUpperUuidString(), strand, 3,
                                                                   QStringLiteral("本章三条线索的权重依细纲而定。")});
        contract.storygraphImpactHints = lines(QStringLiteral("影响"), 2);
        contract.memoryInputs = lines(QStringLiteral("记忆"), 4);
        contract.canonSnapshotHash = QString(64, u'd');
        contract.styleSnapshotHash = QString(64, u'e');
        contract.storyBibleSnapshotHash = QString(64, u'f');
        contract.createdAt = stamp(i * 30);
        contract.updatedAt = stamp(i * 30);
        store.contracts.append(contract);
    }
    return store;
}

// The cards of the book in the vault `root`: their files are absolute paths below it.
inline QList<ContainerCard> bookCards(const QString &root)
{
    QList<ContainerCard> cards;
    for (int v = 0; v < kVolumes; ++v) {
        for (int c = 0; c < kChaptersPerVolume; ++c) {
            ContainerCard card;
            card.relativePath = chapterPath(v, c);
            // The absolute path serves as id and as both URLs below. It is joined with a slash, so
            // `root` must not end in one.
            card.id = root + u'/' + card.relativePath;
            card.primaryURL = card.id;
            card.draftURL = card.id;
            card.title = QStringLiteral("第%1章 雨夜归人%2").arg(c + 1).arg(v);
            // Starts again at 1 in each volume, so ten cards share every number and only the path
            // tells them apart.
            card.chapterNumber = c + 1;
            card.hasDraft = true;
            card.wordCount = 3000;
            // True for the odd chapter numbers, 1,500 cards in all.
            card.hasHandoff = c % 2 == 0;
            if (card.hasHandoff)
                card.handoffURL = root + u'/' + card.relativePath.chopped(3) + QStringLiteral("_交接记录.md");
            cards.append(card);
        }
    }
    return cards;
}

// About 15 MB of UTF-8: episodes and engrams in prose, every 25th naming a chapter's file.
inline QString memoryEvidence(const QList<ContainerCard> &cards)
{
    QString text;
    // Han characters take three bytes in UTF-8 but one unit in a QString: 15,728,640 bytes are
    // about 5.24 million units, so the text should grow without being copied to a larger buffer.
    text.reserve(5'300'000);
    const QString prose = repeatedChapterText(600);
    qsizetype bytes = 0;
    // The limit counts UTF-8 bytes, not QString units, and is checked between entries, so the last
    // entry may run past it.
    for (int i = 0; bytes < 15 * 1024 * 1024; ++i) {
        QString entry = QStringLiteral("---\nid: engram-%1\nsummary: ").arg(i) + prose;
        // Entry 0 names card 0, entry 25 card 7 and entry 50 card 14. The remainder wraps the
        // index round and needs a card list that is not empty.
        if (i % 25 == 0)
            entry += QStringLiteral("\nsource_relative_path: ") + cards[(i / 25 * 7) % cards.size()].relativePath;
        entry += u'\n';
        bytes += entry.toUtf8().size();
        text += entry;
    }
    return text;
}

} // namespace DirectorBench
