/*
 * Checks what goes into a chat request: the clipped transcript of earlier messages, the text of
 * the user's bubble, and the snapshot of the project that the request reads. The transcript and
 * bubble tests call pure functions on built messages and selections. The others fill a
 * VaultFixture, take a snapshot or a list from its model, and then compare it with the state it
 * came from. Several of them change that state afterwards, or damage a file, to show what the
 * result depends on.
 */
#include <memory>

#include <QTest>

#include "ai/chat/ChatContext.h"
#include "ai/chat/ChatTopic.h"
#include "ai/context/AIChatRequestSnapshot.h"
#include "ai/review/SelectionHandoff.h"
#include "app/AppModel.h"
#include "app/JsonStore.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "intelligence/StoredSemanticIndex.h"
#include "research/ResearchTopic.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Neighbouring characters differ and the pattern repeats after 40, so a cut one place off is
// noticed. One character is one UTF-16 unit, so left(1200) is also 1200 characters.
QString filler(int characters)
{
    QString text;
    for (int i = 0; i < characters; ++i)
        text += QChar(u'一' + (i % 40));
    return text;
}

AIChatMessage message(const QString &role, const QString &text)
{
    AIChatMessage m;
    m.role = role;
    m.text = text;
    return m;
}

EditorSelectionSnapshot selection(const QString &text)
{
    EditorSelectionSnapshot s;
    s.relativePath = u"01_正文卷/第3章.md"_s;
    s.text = text;
    s.startLine = 12;
    s.endLine = 18;
    return s;
}

// Expected only when the preview is cut. The 1800 in this text has to agree with the length used
// by the bubble rows.
const QString kNote = u"\n\n（这里只预览前 1800 字；实际请求已发送完整选区。）"_s;

} // namespace

class TestChatContext : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void transcriptWindow_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("none") << 0 << QStringList{};
        QStringList last;
        // Ten messages are kept, the latest ones, in their old order: of twelve, numbers 1 and 2
        // fall out.
        for (int i = 3; i <= 12; ++i)
            last.append(QString::number(i));
        QTest::newRow("twelve keep 3 to 12") << 12 << last;
    }

    void transcriptWindow()
    {
        QFETCH(int, count);
        QFETCH(QStringList, texts);
        QList<AIChatMessage> messages;
        for (int i = 1; i <= count; ++i)
            messages.append(message(i % 2 ? u"user"_s : u"assistant"_s, QString::number(i)));
        const QStringList entries = aiChatPriorTranscript(messages);
        // Guards the loop below, which indexes texts by the position in entries.
        QCOMPARE(entries.size(), texts.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            // Odd numbers are user messages, and entry 0 is message 3, hence the offset: i = 0
            // gives 3, a user; i = 1 gives 4, the AI. The offset fits a window that starts at an
            // odd number, so a row with eleven messages, starting at 2, would need another one.
            const bool user = (i + 3) % 2 == 1;
            QCOMPARE(entries[i], (user ? u"用户：\n"_s : u"AI：\n"_s) + texts[i]);
        }
    }

    void transcriptClips_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("entry");
        const QString long1500 = filler(1500);
        // The two roles have their own limits, 1200 characters for the user and 900 for the AI,
        // and their own wording in the notice that follows a cut.
        QTest::newRow("long user message")
            << u"user"_s << long1500
            << u"用户：\n"_s + long1500.left(1200) + u"\n\n[已省略较长用户输入，完整内容保留在对话记录或待审提案中]"_s;
        // The blanks around the reply are removed before it is measured. Counted with them it
        // would have 903 characters and be cut.
        const QString exact900 = filler(900);
        QTest::newRow("AI reply of exactly 900")
            << u"assistant"_s << u"  "_s + exact900 + u"\n"_s << u"AI：\n"_s + exact900;
        QTest::newRow("AI reply of 901") << u"assistant"_s << filler(901)
                                         << u"AI：\n"_s + filler(900) +
                                                u"\n\n[已省略较长AI 输出，完整内容保留在对话记录或待审提案中]"_s;
        QTest::newRow("another role counts as AI") << u"system"_s << u"说明"_s << u"AI：\n说明"_s;
        // A cut keeps whole characters: the emoji at the limit stays whole.
        const QString emoji = filler(1199) + u"👩‍👩‍👧"_s + filler(10);
        QTest::newRow("emoji at the cut") << u"user"_s << emoji
                                          << u"用户：\n"_s + filler(1199) + u"👩‍👩‍👧"_s +
                                                 u"\n\n[已省略较长用户输入，完整内容保留在对话记录或待审提案中]"_s;
    }

    void transcriptClips()
    {
        QFETCH(QString, role);
        QFETCH(QString, text);
        QFETCH(QString, entry);
        QCOMPARE(aiChatPriorTranscript({message(role, text)}), QStringList{entry});
    }

    void bubble_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("expected");
        const QString head = u"这段怎么改\n\n---\n已发送当前选区：01_正文卷/第3章.md:L12-L18 · "_s;
        const QString s1800 = filler(1800);
        QTest::newRow("1800 whole") << s1800 << head + u"1800 字\n\n"_s + s1800;
        const QString s1801 = filler(1801);
        QTest::newRow("1801 cut") << s1801 << head + u"1801 字\n\n"_s + filler(1800) + u"..."_s + kNote;
        // Trailing blank lines count in the size, not in the preview.
        QTest::newRow("trailing blanks") << u"雨夜。\n\n\n"_s << head + u"6 字\n\n雨夜。"_s;
    }

    void bubble()
    {
        QFETCH(QString, selected);
        QFETCH(QString, expected);
        QCOMPARE(aiChatUserMessageText(u" 这段怎么改 "_s, AIChatScope::currentSelection, selection(selected)),
                 expected);
        // The same selection is passed with another scope, and the bubble holds just the trimmed
        // question. The scope decides whether the selection is shown, not its presence.
        QCOMPARE(aiChatUserMessageText(u" 这段怎么改 "_s, AIChatScope::currentChapter, selection(selected)),
                 u"这段怎么改"_s);
    }

    // The snapshot is a copy: later changes of the state are not in it.
    void snapshotIsACopy()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第1章_雨夜.md"_s, u"雨夜正文"_s));
        ChatTopic &chat = vault.model().chat();
        chat.aiChatSelectedURLs = QStringList{vault.path(u"资料/a.md"_s)};
        // The index left in its file: its header and its handle go together.
        ProjectSemanticIndex header;
        header.entryCount = 7;
        const auto stored = std::make_shared<StoredSemanticIndex>(vault.root(), header);
        vault.model().intelligence().adoptProjectSemanticIndex(header, stored);
        // The supplemental text is passed with blanks around it and is expected trimmed. The empty
        // selection argument must leave selectionTarget unset.
        const AIChatRequestSnapshot snapshot = makeAIChatRequestSnapshot(
            vault.model(), u"问题"_s, u"用户：\n前一问"_s, AIChatScope::currentEditor, std::nullopt, u" 附加 "_s);
        QCOMPARE(snapshot.question, u"问题"_s);
        QCOMPARE(snapshot.priorTranscript, u"用户：\n前一问"_s);
        QCOMPARE(snapshot.supplementalInstructionContext, u"附加"_s);
        QCOMPARE(snapshot.editorText, u"雨夜正文"_s);
        QCOMPARE(snapshot.selectedRelativePath, u"01_正文卷/第1章_雨夜.md"_s);
        QCOMPARE(snapshot.projectRoot, vault.root());
        QVERIFY(!snapshot.selectionTarget);
        QVERIFY(snapshot.memoryBridgeStatus.endsWith(u"；后台请求只读取快照，不阻塞编辑器。"_s));
        QVERIFY(snapshot.genreGuardrail.startsWith(u"题材护栏："_s));
        QCOMPARE(snapshot.projectSemanticIndex.entryCount, 7);
        // The handle is compared as a pointer: the snapshot shares the stored index with the model
        // instead of duplicating it. The header beside it is held by value.
        QCOMPARE(snapshot.storedSemanticIndex, stored);
        // Changes the editor text and the picked files after the snapshot was taken; the old text
        // and the one picked file must still be there. A snapshot that referred to the live state
        // would fail here.
        vault.editor().liveEditorText = u"后来改过的正文"_s;
        chat.aiChatSelectedURLs = QStringList{};
        QCOMPARE(snapshot.editorText, u"雨夜正文"_s);
        QCOMPARE(snapshot.selectedContextURLs.size(), 1);
    }

    void memoryBridgeWithoutAFile()
    {
        VaultFixture vault;
        // With no document open the first half says so, and the second half about reading a
        // snapshot stays the same as in the case with a file.
        QCOMPARE(aiChatMemoryBridgeStatus(vault.model()), u"未打开章节；后台请求只读取快照，不阻塞编辑器。"_s);
    }

    // Research of the chapter scope: only what names the open chapter.
    void chapterResearch()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第2章_渡口.md"_s, u"渡口正文"_s));
        QVERIFY(vault.chapters().currentChapterContext());
        ResearchItem linked;
        linked.title = u"渡口的船"_s;
        linked.relatedChapter = u"第2章"_s;
        ResearchItem other;
        other.title = u"别的"_s;
        // Chapter 12 is chosen to be close to chapter 2: 第12章 contains 2章 but not 第2章, so a match
        // on the bare number would let this item in.
        other.relatedChapter = u"第12章"_s;
        ResearchLibraryStore library;
        library.items = {linked, other};
        vault.model().research().researchLibrary = library;
        const auto chapter = makeAIChatRequestSnapshot(vault.model(), u"问"_s, QString(), AIChatScope::currentChapter,
                                                       std::nullopt, QString());
        QCOMPARE(chapter.researchItems.size(), 1);
        QCOMPARE(chapter.researchItems.first().title, u"渡口的船"_s);
        // The same library under the settings scope gives both items, which shows that the filter
        // belongs to the chapter scope and that the library itself was not changed.
        const auto settings = makeAIChatRequestSnapshot(vault.model(), u"问"_s, QString(), AIChatScope::projectSettings,
                                                        std::nullopt, QString());
        QCOMPARE(settings.researchItems.size(), 2);
    }

    // Loaded lists are used as they are; empty ones fall back to the file,
    // and a damaged file gives nothing, silently.
    void chapterStores()
    {
        VaultFixture vault;
        ChapterCollectionRecord onDisk;
        onDisk.id = u"disk"_s;
        ChapterCollectionStore store;
        store.collections = {onDisk};
        QVERIFY(writeJSONFile(store, vault.path(u".norvelle/chapter_collections.json"_s)));
        ChapterCollectionRecord loaded;
        loaded.id = u"loaded"_s;
        // The file and the loaded list hold different ids, so the id that comes back tells which
        // source was used.
        vault.chapters().chapterCollections = QList<ChapterCollectionRecord>{loaded};
        QCOMPARE(aiChatCollectionsSnapshot(vault.model()).size(), 1);
        QCOMPARE(aiChatCollectionsSnapshot(vault.model()).first().id, u"loaded"_s);
        vault.chapters().chapterCollections = QList<ChapterCollectionRecord>{};
        QCOMPARE(aiChatCollectionsSnapshot(vault.model()).size(), 1);
        QCOMPARE(aiChatCollectionsSnapshot(vault.model()).first().id, u"disk"_s);

        // Taken before the damaged files are read, to show later that the fallback leaves the
        // visible status as it was.
        const QString status = vault.chapters().chapterCollectionsStatus();
        vault.write(u".norvelle/chapter_collections.json"_s, "{ not json");
        vault.write(u".norvelle/chapter_cards.json"_s, "[1,2");
        // The record read from the file a moment ago is not remembered: once the file can't be
        // parsed, the result is empty.
        QVERIFY(aiChatCollectionsSnapshot(vault.model()).isEmpty());
        QVERIFY(aiChatCardsSnapshot(vault.model()).isEmpty());
        QCOMPARE(vault.chapters().chapterCollectionsStatus(), status);
        // The fallback works beside the topic's own state. It neither fills the loaded list nor,
        // as the next check shows, rewrites the damaged file, so the user's data stays on disk as
        // it was.
        QVERIFY(vault.chapters().chapterCollections().isEmpty());
        QCOMPARE(vault.read(u".norvelle/chapter_cards.json"_s), QByteArray("[1,2"));
    }
};

QTEST_GUILESS_MAIN(TestChatContext)
#include "tst_chat_context.moc"
