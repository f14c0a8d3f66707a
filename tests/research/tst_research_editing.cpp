/*
 * Tests the editing of research cards on real files in a temporary vault. The Library fixture
 * writes an index and one text file, then loads them with card A selected. From there a test
 * changes the draft or the text input, triggers a save, a selection switch, a deletion or a
 * reload, and compares three things: the state in memory, the index read back from disk, and the
 * files in the card's folder. Much of it guards one rule, that typed work is neither lost nor
 * written over something it should not replace.
 */
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "app/JsonStore.h"
#include "research/ResearchTopic.h"
#include "support/ScratchFileSystem.h"
#include "support/ScriptedUserPrompt.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

const QString kIndex = u".norvelle/research/index.json"_s;

// Card A has a text path and B has none, so choosing B gives an empty text input. Neither card has
// user notes, so notes found on disk later must come from a save.
const QByteArray kCards = R"({
  "schemaVersion": 2,
  "items": [
    {"id": "A", "title": "旧城志", "tags": "旧城", "extractedTextRelativePath": ".norvelle/research/items/A/extracted.txt",
     "createdAt": "2026-01-09 08:00"},
    {"id": "B", "title": "山路", "createdAt": "2026-01-09 09:00"}
  ]
})";

// A vault with cards A (its text "旧城的记载") and B, loaded, A selected.
struct Library {
    // The vault has to be declared first, because the reference below it points into its model.
    VaultFixture vault;
    ResearchTopic &research = vault.model().research();

    // The files must exist and the selection must be set before the load, which then fills the
    // draft and the text input from card A. The text file is written for any index, even one
    // without a card A.
    explicit Library(const QByteArray &index = kCards)
    {
        vault.write(kIndex, index);
        vault.writeText(u".norvelle/research/items/A/extracted.txt"_s, u"旧城的记载"_s);
        research.selectedResearchID = u"A"_s;
        research.loadResearchLibrary(true);
    }
    // Refers to the card in memory, not to the draft. Fetch it again after a change of the
    // library, since the list may have been rebuilt.
    const ResearchItem &card(qsizetype at) const { return research.researchLibrary().items.at(at); }
    // Reads the index file anew on each call, so a test can tell what was saved from what is only
    // held in memory.
    ResearchLibraryStore onDisk() const
    {
        return readJsonStore<ResearchLibraryStore>(ProjectVaultPaths(vault.root()).researchIndexFile()).value;
    }
};

} // namespace

// Editing research cards: unsaved drafts, the draft save with its files,
// the selection switch, and deletion after a confirmation.
class TestResearchEditing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unsavedChanges_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("unsaved");
        // A new date alone is no edit by the writer. A draft whose id is not the selected card's
        // does not count either, even with new notes in it.
        QTest::newRow("only updatedAt") << u"updatedAt"_s << false;
        QTest::newRow("notes typed") << u"notes"_s << true;
        QTest::newRow("text typed") << u"text"_s << true;
        QTest::newRow("nothing selected") << u"unselect"_s << false;
        QTest::newRow("draft of another card") << u"other"_s << false;
    }
    void unsavedChanges()
    {
        QFETCH(QString, edit);
        QFETCH(bool, unsaved);
        Library library;
        ResearchTopic &research = library.research;
        // Right after loading nothing may count as changed; without this check the rows that
        // expect true would prove little.
        QVERIFY(!research.hasUnsavedResearchDraftChanges());
        ResearchItem draft = research.researchDraft();
        if (edit == u"updatedAt") {
            draft.updatedAt = u"2030-01-01 00:00"_s;
        } else if (edit == u"notes") {
            draft.userNotes = u"新笔记"_s;
        } else if (edit == u"other") {
            // Takes card B as the draft while A stays selected, so the two ids disagree.
            draft = library.card(1);
            draft.userNotes = u"新笔记"_s;
        }
        research.researchDraft = draft;
        if (edit == u"text")
            research.researchTextInput = u"旧城的记载，补一句"_s;
        if (edit == u"unselect")
            research.selectedResearchID = std::nullopt;
        QCOMPARE(research.hasUnsavedResearchDraftChanges(), unsaved);
    }

    void aSwitchSavesTheChangedDraftFirst()
    {
        Library library;
        ResearchTopic &research = library.research;
        ResearchItem draft = research.researchDraft();
        draft.userNotes = u"新笔记"_s;
        research.researchDraft = draft;
        research.researchTextInput = u"改过的记载"_s;
        // The same card again: nothing is saved.
        QVERIFY(research.selectResearchItem(library.card(0)));
        QCOMPARE(library.onDisk().items.at(0).userNotes, QString());

        // The edits are set again, so the real switch below does not depend on what choosing the
        // same card left in the draft.
        research.researchDraft = draft;
        research.researchTextInput = u"改过的记载"_s;
        QVERIFY(research.selectResearchItem(library.card(1)));
        QCOMPARE(research.selectedResearchID(), std::optional<QString>(u"B"_s));
        // The input now belongs to B, which has no text. A's notes and text must already be on
        // disk at this point.
        QCOMPARE(research.researchTextInput(), QString());
        QCOMPARE(library.onDisk().items.at(0).userNotes, u"新笔记"_s);
        QCOMPARE(library.vault.read(u".norvelle/research/items/A/extracted.txt"_s), u"改过的记载"_s.toUtf8());
        QVERIFY(!research.hasUnsavedResearchDraftChanges());
    }

    void aFailedSaveStopsTheSwitch_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("read-only card folder") << u"readonly"_s;
        QTest::newRow("a file where the folder goes") << u"file"_s;
    }
    // Both rows block only the folder of card C. The index itself can still be written, so the
    // failure must come from the card's own files and still stop the switch.
    void aFailedSaveStopsTheSwitch()
    {
        QFETCH(QString, failure);
        Library library;
        ResearchTopic &research = library.research;
        std::optional<ScratchFileSystem> disk;
        if (failure == u"readonly"_s) {
            // A small file system is mounted exactly where C's folder goes and is then made
            // read-only. Where mounting is not allowed, the row is skipped.
            disk.emplace(256 * 1024, library.vault.path(u".norvelle/research/items/C"_s));
            if (!disk->isMounted())
                QSKIP("a read-only folder needs the right to mount");
            QVERIFY(disk->remountReadOnly());
        } else {
            library.vault.write(u".norvelle/research/items/C"_s, "in the way");
        }
        ResearchItem card;
        card.id = u"C"_s;
        // The second argument makes the stored card the selected one, so the draft edited below
        // belongs to C.
        QVERIFY(research.upsertResearchItem(card, true));
        ResearchItem draft = research.researchDraft();
        draft.userNotes = u"雨夜里记下的"_s;
        research.researchDraft = draft;
        research.researchTextInput = u"打过的字"_s;

        QVERIFY(!research.selectResearchItem(library.card(1)));
        QCOMPARE(research.selectedResearchID(), std::optional<QString>(u"C"_s));
        QCOMPARE(research.researchDraft().userNotes, u"雨夜里记下的"_s);
        QCOMPARE(research.researchTextInput(), u"打过的字"_s);
        QVERIFY2(research.researchStatus().startsWith(u"资料保存失败："_s), qPrintable(research.researchStatus()));
        // C is the third entry, after A and B. Its notes are still empty in the index: a save that
        // fails on the files must not leave half of itself there.
        QCOMPARE(library.onDisk().items.at(2).userNotes, QString());

        // A new card stored meanwhile is kept, but the selection stays too.
        ResearchItem imported;
        // This call asks for the new card to be selected, which would again mean leaving C. The
        // card is stored as the fourth entry, but the open draft still cannot be saved, so the
        // selection does not move.
        QVERIFY(research.upsertResearchItem(imported, true));
        QCOMPARE(library.onDisk().items.size(), 4);
        QCOMPARE(research.selectedResearchID(), std::optional<QString>(u"C"_s));
        QCOMPARE(research.researchTextInput(), u"打过的字"_s);
        QVERIFY2(research.researchStatus().startsWith(u"资料保存失败："_s), qPrintable(research.researchStatus()));
    }

    void aiSummaryFile_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("written");
        // A summary of white space alone creates no file, although the card keeps it exactly as
        // typed. A real summary is written unchanged, with its final line break.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("only spaces") << u" \n "_s << false;
        QTest::newRow("a summary") << u"港口的旧事\n"_s << true;
    }
    void aiSummaryFile()
    {
        QFETCH(QString, summary);
        QFETCH(bool, written);
        Library library;
        ResearchTopic &research = library.research;
        ResearchItem draft = research.researchDraft();
        draft.aiSummary = summary;
        research.researchDraft = draft;
        QVERIFY(research.saveResearchDraft());
        const QString file = u".norvelle/research/items/A/ai_summary.md"_s;
        // Checks both directions: the file must exist for a real summary and must be absent for a
        // blank one.
        QCOMPARE(QFileInfo::exists(library.vault.path(file)), written);
        if (written)
            QCOMPARE(library.vault.read(file), summary.toUtf8());
        QCOMPARE(library.card(0).aiSummary, summary);
        QCOMPARE(research.researchStatus(), u"资料库已保存 · 2 条"_s);
    }

    // A text that does not read shows as empty; a tag edit must not write
    // that emptiness over it.
    void anUnreadableTextSurvivesATagEdit_data()
    {
        QTest::addColumn<QByteArray>("index");
        QTest::addColumn<QString>("textFile");
        QTest::newRow("not UTF-8") << kCards << u".norvelle/research/items/A/extracted.txt"_s;
        // The second row points the card at a path outside the vault. Its textFile stays empty,
        // which tells the test that there are no bytes to prepare or compare.
        QByteArray escaping = kCards;
        escaping.replace(".norvelle/research/items/A/extracted.txt", "../outside.txt");
        QTest::newRow("a path out of the vault") << escaping << QString();
    }
    void anUnreadableTextSurvivesATagEdit()
    {
        QFETCH(QByteArray, index);
        QFETCH(QString, textFile);
        Library library(index);
        // The length is given because the data holds a zero byte; without it the array would end
        // after the first two bytes. The count is four bytes, a space and "old", eight in all.
        const QByteArray bytes("\xff\xfe\x00\x41 old", 8);
        if (!textFile.isEmpty()) {
            library.vault.write(textFile, bytes);
            // The fixture has already loaded the readable text, so the cache must be emptied
            // before the selection is restored, or the bytes just written would not be read.
            library.research.researchTextCache.clear();
            library.research.restoreResearchSelection(u"A"_s);
        }
        ResearchTopic &research = library.research;
        QCOMPARE(research.researchTextInput(), QString());
        // Kept to show that saving a tag leaves the path alone, even one that could not be read.
        const QString storedPath = library.card(0).extractedTextRelativePath;
        ResearchItem draft = research.researchDraft();
        draft.tags = u"旧城；港口"_s;
        research.researchDraft = draft;
        QVERIFY(research.saveResearchDraft());
        QCOMPARE(library.card(0).tags, u"旧城；港口"_s);
        QCOMPARE(library.card(0).extractedTextRelativePath, storedPath);
        if (!textFile.isEmpty())
            QCOMPARE(library.vault.read(textFile), bytes);

        // Typed text replaces it.
        research.researchTextInput = u"重新摘录"_s;
        QVERIFY(research.saveResearchDraft());
        // Once text is typed, the card points to the file in its own folder. In the second row
        // this replaces the path that led out of the vault.
        QCOMPARE(library.card(0).extractedTextRelativePath, u".norvelle/research/items/A/extracted.txt"_s);
        QCOMPARE(library.vault.read(u".norvelle/research/items/A/extracted.txt"_s), u"重新摘录"_s.toUtf8());
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("取消") << u"取消"_s << false;
        QTest::newRow("删除") << u"删除"_s << true;
    }
    // A cancelled deletion must leave everything in place: the library in memory, the index, the
    // card's folder, the cached text and the selection. A confirmed one must clear them all for A.
    void deleteAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        Library library;
        ResearchTopic &research = library.research;
        // Shows that the text was loaded and cached before the question, so an empty cache
        // afterwards really comes from the deletion.
        QCOMPARE(research.researchTextInput(), u"旧城的记载"_s);
        QVERIFY(!research.researchTextCache.isEmpty());
        // The answer has to be queued before the deletion, which asks its question during the
        // call.
        library.vault.prompt().answerAlert(answer);
        research.deleteSelectedResearchItem();
        const auto &asked = library.vault.prompt().asked();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().title, u"删除这条资料？"_s);
        QCOMPARE(asked.first().message, u"会删除“旧城志”这张资料卡和它在 .norvelle/research 里的原始附件副本。"_s);
        QCOMPARE(asked.first().buttons, (QStringList{u"删除"_s, u"取消"_s}));
        QCOMPARE(research.researchLibrary().items.size(), deleted ? 1 : 2);
        QCOMPARE(library.onDisk().items.size(), deleted ? 1 : 2);
        QCOMPARE(QFileInfo::exists(library.vault.path(u".norvelle/research/items/A"_s)), !deleted);
        QCOMPARE(research.researchTextCache.isEmpty(), deleted);
        QCOMPARE(research.selectedResearchID().has_value(), !deleted);
        if (deleted) {
            // The selection does not move on to card B. The editor falls back to a new blank draft
            // with its default title.
            QCOMPARE(research.researchDraft().title, u"新资料"_s);
            QCOMPARE(research.researchTextInput(), QString());
            QCOMPARE(research.researchStatus(), u"资料库已保存 · 1 条"_s);
        }
    }

    void aRefusedCardIDTouchesNoFile()
    {
        // With the id "..", the card's folder would be items/.., which is the research folder
        // itself with the index and all the cards. Saving is refused for that reason, and deleting
        // may touch no folder.
        Library library(R"({"schemaVersion": 2, "items": [{"id": "..", "title": "坏编号"}, {"id": "B"}]})");
        ResearchTopic &research = library.research;
        QVERIFY(research.selectResearchItem(library.card(0)));
        research.researchTextInput = u"字"_s;
        QVERIFY(!research.saveResearchDraft());
        QCOMPARE(research.researchStatus(), u"资料保存失败：资料编号“..”无效"_s);
        research.deleteResearchItem(u".."_s);
        // The entry itself does go away, which leaves only B. So a card with a bad id can still be
        // removed from the library.
        QCOMPARE(library.onDisk().items.size(), 1);
        QVERIFY(QFileInfo::exists(library.vault.path(kIndex)));
        // The fixture wrote this file although the index has no card A; here it stands for the
        // neighbours that a wrong folder deletion would take along.
        QVERIFY(QFileInfo::exists(library.vault.path(u".norvelle/research/items/A/extracted.txt"_s)));
    }

    // A re-read that would replace a changed draft keeps it and saves it
    // into the library as read.
    void aReloadKeepsTheChangedDraft()
    {
        Library library;
        ResearchTopic &research = library.research;
        ResearchItem draft = research.researchDraft();
        draft.userNotes = u"雨夜里记下的"_s;
        research.researchDraft = draft;
        // A copy of the index gets a third card and is written straight to disk, past the topic,
        // as another program might do it.
        ResearchLibraryStore changed = library.onDisk();
        ResearchItem added;
        added.id = u"D"_s;
        changed.items.append(added);
        QVERIFY(writeJSONFile(changed, ProjectVaultPaths(library.vault.root()).researchIndexFile()));
        // The text changed on disk too; the writer did not type into it.
        library.vault.writeText(u".norvelle/research/items/A/extracted.txt"_s, u"外面改过的记载"_s);
        research.loadResearchLibrary(true);
        QCOMPARE(research.researchDraft().userNotes, u"雨夜里记下的"_s);
        // Notes and text are judged apart: the changed notes survive the reload, while the
        // untouched text gives way to the newer file.
        QCOMPARE(research.researchTextInput(), u"外面改过的记载"_s);
        QCOMPARE(library.onDisk().items.size(), 3);
        // The notes were saved into the index as it was read, so the card added outside is still
        // among the three.
        QCOMPARE(library.onDisk().items.at(0).userNotes, u"雨夜里记下的"_s);
        QCOMPARE(library.vault.read(u".norvelle/research/items/A/extracted.txt"_s), u"外面改过的记载"_s.toUtf8());
        QVERIFY(!research.hasUnsavedResearchDraftChanges());

        // Typed text goes back and is saved.
        research.researchTextInput = u"打过的字"_s;
        // The index is put back to its first state, without the notes and card D, so the reload
        // has something different to read. This time the text was typed, so it wins over the file
        // and is written to it.
        library.vault.write(kIndex, kCards);
        research.loadResearchLibrary(true);
        QCOMPARE(research.researchTextInput(), u"打过的字"_s);
        QCOMPARE(library.vault.read(u".norvelle/research/items/A/extracted.txt"_s), u"打过的字"_s.toUtf8());
    }
};

// Runs the tests with a core application and no GUI; the confirmation is answered by the scripted
// prompt instead of a dialog.
QTEST_GUILESS_MAIN(TestResearchEditing)
#include "tst_research_editing.moc"
