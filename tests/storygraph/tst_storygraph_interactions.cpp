/*
 * Drives the ways out of a graph node: the jump to its source file or settings entry, the focus on
 * the Threadboard, and the hand-off of a text summary to the assistant's input. Apart from the two
 * tests of the focus text alone, each test builds a fresh Jumps, passes hand-built nodes or
 * evidence to the graph topic, and reads the outcome from the other topics of the same model:
 * editor, shell, chapters, settings and chat. The nodes are arguments and need not exist in any
 * saved graph. Status texts are compared closely because they tell which route a call took.
 */
#include <QDir>
#include <QFile>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleFollowUps.h"
#include "storygraph/StorygraphInteractions.h"
#include "storygraph/StorygraphTopic.h"
#include "support/GoldenText.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Path, setting id and evidence stay at their defaults, so a test adds just the routes that the
// jump is meant to find.
StorygraphNode node(const QString &id, const QString &title, StorygraphNodeKind kind = StorygraphNodeKind::character)
{
    return StorygraphNode{.id = id, .kind = kind, .title = title};
}

// The anchor stays unset. A reference that has to name a settings entry is written out in full in
// the tests instead.
StorygraphEvidenceRef evidence(const QString &path, const QString &label = QString())
{
    return StorygraphEvidenceRef{.kind = u"章节索引"_s, .relativePath = path, .label = label};
}

// Gives a text of an exact length, for cases that sit right on or just past a length limit.
QString repeatedText(QChar c, int count)
{
    return QString(count, c);
}

// Both overrides are empty, so a settings change made through this model starts neither a graph
// sync nor a backup during a test.
struct QuietFollowUps final : StoryBibleFollowUps {
    void syncStorygraphFromSources() override {}
    void runAutomaticBackupIfDue() override {}
};

// A vault with a Story Bible item "S1", and files to jump to.
struct Jumps {
    Jumps()
    {
        vault.model().novelSettings().followUps = std::make_shared<QuietFollowUps>();
        NovelSettingItem item;
        item.id = u"S1"_s;
        item.kind = NovelSettingKind::foreshadows;
        // Differs on purpose from 玉佩, the title the test nodes carry, so a status text shows
        // whether the title came from the node or from the entry.
        item.title = u"玉佩之谜"_s;
        // The entry goes to disk and not into the topic, so a jump to S1 works only if the
        // settings topic picks it up from the store file.
        vault.write(u".norvelle/settings/novel_settings.json"_s,
                    json::format(*json::toJsonValue(NovelSettingsStore{2, {item}})));
        vault.writeText(u"笔记/线索.md"_s, u"线索"_s);
        vault.writeText(u"笔记/更多.md"_s, u"更多"_s);
        vault.makeFolder(u"笔记/文件夹"_s);
        // A second store of the program. It has to exist, or a refusal to open it could not be
        // told from the answer for a file that is not there.
        vault.write(u".norvelle/chapter_cards.json"_s, "[]");
        // A file of the vault that is a link to a store.
        QFile::link(vault.path(u".norvelle/settings/novel_settings.json"_s), vault.path(u"笔记/设定.json"_s));
    }
    StorygraphTopic &graph() { return vault.model().storygraph(); }
    QString status() { return vault.model().shell().statusText(); }
    // Holds an absolute path, empty while nothing is open; the tests therefore compare it with
    // vault.path() of the expected relative path.
    QString opened() { return vault.editor().selectedURL(); }

    // Owns the model and its topics, so the reference from graph() is valid only as long as this
    // Jumps lives.
    VaultFixture vault;
};

} // namespace

// Qt Test runs a test function once for each row of the _data function of the same name. Since the
// body builds its own Jumps each time, no row sees files, status or panels left by another.
class TestStorygraphInteractions : public QObject
{
    Q_OBJECT

private slots:
    // ---------------------------------------------------------------- a node's source

    // Own file, else the first evidence reference with a path (only that one),
    // else the Story Bible entry; a path that leaves the vault or names a
    // folder counts as missing.
    void theSourceOfANode_data()
    {
        QTest::addColumn<StorygraphNode>("node");
        // Relative to the vault; an empty value means that the editor must stay as it was.
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("status");
        // Both the own file and the evidence exist, so the row shows that the own file wins and
        // that the status then speaks of the node, not of evidence.
        StorygraphNode own = node(u"n"_s, u"线索节点"_s);
        own.relativePath = u"笔记/线索.md"_s;
        own.evidenceRefs = {evidence(u"笔记/更多.md"_s)};
        QTest::newRow("its own file") << own << u"笔记/线索.md"_s << u"已跳转：线索节点"_s;

        StorygraphNode blank = own;
        blank.relativePath = u"  "_s;
        // The first reference has no path and is passed over, so the second one counts. Its label
        // of two spaces is not empty and is shown as it stands, unlike in openStorygraphEvidence,
        // where a label of spaces gives way to the title.
        blank.evidenceRefs = {evidence(QString()), evidence(u"笔记/更多.md"_s, u"  "_s)};
        QTest::newRow("a blank own path: the evidence, its label as stored")
            << blank << u"笔记/更多.md"_s << u"已跳转证据：  "_s;

        StorygraphNode unlabelled = blank;
        unlabelled.evidenceRefs = {evidence(u"笔记/更多.md"_s)};
        QTest::newRow("unlabelled evidence: the node's title")
            << unlabelled << u"笔记/更多.md"_s << u"已跳转证据：线索节点"_s;

        // Neither its own path nor the first evidence exists, while 笔记/更多.md does. If the search
        // went on to later references, that file would open and the settings entry would not be
        // reached.
        StorygraphNode firstMissing = node(u"h"_s, u"玉佩"_s, StorygraphNodeKind::hook);
        firstMissing.relativePath = u"笔记/不在.md"_s;
        firstMissing.sourceSettingID = u"S1"_s;
        firstMissing.evidenceRefs = {evidence(u"笔记/也不在.md"_s), evidence(u"笔记/更多.md"_s)};
        QTest::newRow("a missing first evidence: the Story Bible, never a later one")
            << firstMissing << QString() << u"已定位 Story Bible：玉佩"_s;

        // The test writes a real file at ../外面.md, so falling through to the entry is due to where
        // the path leads and not to an absent file.
        StorygraphNode outside = firstMissing;
        outside.relativePath = u"../外面.md"_s;
        outside.evidenceRefs = {evidence(u"../../外面.md"_s), evidence(u"笔记/更多.md"_s)};
        QTest::newRow("paths out of the vault") << outside << QString() << u"已定位 Story Bible：玉佩"_s;

        // Both paths exist in the vault but are directories, so a mere check for existence would
        // accept them.
        StorygraphNode folder = firstMissing;
        folder.relativePath = u"笔记/文件夹"_s;
        folder.evidenceRefs = {evidence(u"笔记"_s)};
        QTest::newRow("folders") << folder << QString() << u"已定位 Story Bible：玉佩"_s;

        // The program's stores never open in the editor: a Story Bible node,
        // whose evidence is novel_settings.json, goes to its entry.
        StorygraphNode bible = node(u"setting::S1"_s, u"玉佩"_s, StorygraphNodeKind::hook);
        bible.sourceSettingID = u"S1"_s;
        // The second reference names a note that could open. It stays closed, which shows that a
        // store as the first evidence ends the search just as an absent file does.
        bible.evidenceRefs = {StorygraphEvidenceRef{.kind = u"Story Bible"_s,
                                                    .relativePath = u".norvelle/settings/novel_settings.json"_s,
                                                    .label = u"玉佩之谜"_s,
                                                    .anchor = u"S1"_s},
                              evidence(u"笔记/更多.md"_s)};
        QTest::newRow("a Story Bible node: its entry, not the store") << bible << QString() << u"已定位 Story Bible：玉佩"_s;

        StorygraphNode ownStore = bible;
        // The leading "./" makes a plain comparison with the store's usual path fail; the path has
        // to be normalised first. The evidence below goes further, as 笔记/设定.json is a link and has
        // to be resolved to be recognised.
        ownStore.relativePath = u"./.norvelle/settings/novel_settings.json"_s;
        ownStore.evidenceRefs = {evidence(u"笔记/设定.json"_s), evidence(u"笔记/更多.md"_s)};
        QTest::newRow("a store as its own path and through a link")
            << ownStore << QString() << u"已定位 Story Bible：玉佩"_s;

        StorygraphNode storeOnly = ownStore;
        // With the setting id gone, no route is left. The status keeps its initial 就绪, so a jump
        // that finds nothing also reports nothing.
        storeOnly.sourceSettingID.clear();
        storeOnly.evidenceRefs = {evidence(u".norvelle/chapter_cards.json"_s)};
        QTest::newRow("a store and no entry: nothing") << storeOnly << QString() << u"就绪"_s;

        StorygraphNode nothing = folder;
        // S9 is not in the settings store. An id that matches no entry must act like no id at all,
        // leaving panel and status untouched.
        nothing.sourceSettingID = u"S9"_s;
        QTest::newRow("nothing found") << nothing << QString() << u"就绪"_s;
    }
    void theSourceOfANode()
    {
        QFETCH(StorygraphNode, node);
        QFETCH(QString, opened);
        QFETCH(QString, status);
        Jumps j;
        // Something outside the vault that must never open.
        writeTestFile(QDir(j.vault.root()).absoluteFilePath(u"../外面.md"_s), "秘密");
        // Starting in the graph makes the switch to the editor visible; in editor mode the check
        // below would pass without any jump.
        j.vault.model().shell().primaryWorkspaceMode = PrimaryWorkspaceMode::storygraph;
        // Taken before the call, because the counter is judged by whether it grows and not by its
        // value.
        const int generation = j.vault.editor().workspaceTransitionGeneration;
        j.graph().openStorygraphNodeSource(node);
        QCOMPARE(j.status(), status);
        QCOMPARE(j.opened(), opened.isEmpty() ? QString() : j.vault.path(opened));
        // Comparing two booleans checks both directions: an opened file must advance the counter,
        // and a jump without a file must leave it alone.
        QCOMPARE(j.vault.editor().workspaceTransitionGeneration > generation, !opened.isEmpty());
        QCOMPARE(j.vault.model().shell().primaryWorkspaceMode(),
                 opened.isEmpty() ? PrimaryWorkspaceMode::storygraph : PrimaryWorkspaceMode::editor);
        // The expected status doubles as the sign that the row ends at the settings entry, so the
        // table needs no column for it.
        const bool bible = status.startsWith(u"已定位 Story Bible"_s);
        NovelSettingsTopic &settings = j.vault.model().novelSettings();
        // Runs for the other rows too, where the settings panel must not have come up.
        QCOMPARE(j.vault.model().shell().rightPanelMode() == RightPanelMode::novelSettings, bible);
        if (bible) {
            QCOMPARE(settings.selectedNovelSettingID(), std::optional<QString>(u"S1"_s));
            QCOMPARE(settings.selectedNovelSettingKind(), NovelSettingKind::foreshadows);
            // The draft carries the stored title 玉佩之谜, not the node's 玉佩, so the entry was really
            // loaded for editing and not merely marked as selected.
            QCOMPARE(settings.novelSettingDraft().title, u"玉佩之谜"_s);
            QCOMPARE(j.vault.model().shell().rightPanelMode(), RightPanelMode::novelSettings);
            QVERIFY(!j.vault.model().shell().isRightPanelCollapsed());
        }
    }

    // ---------------------------------------------------------------- one evidence reference

    void oneEvidenceReference_data()
    {
        QTest::addColumn<StorygraphEvidenceRef>("ref");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("status");
        // The path loses a space and a newline and the label its spaces: " 第3章 " is reported as
        // 第3章.
        QTest::newRow("labelled, path trimmed")
            << evidence(u" 笔记/线索.md\n"_s, u" 第3章 "_s) << u"笔记/线索.md"_s << u"已跳转证据：第3章"_s;
        // 玉佩 is the title that the test passes along with the reference; it stands in for a label
        // that is blank once trimmed.
        QTest::newRow("a label of spaces")
            << evidence(u"笔记/线索.md"_s, u"   "_s) << u"笔记/线索.md"_s << u"已跳转证据：玉佩"_s;
        // A path of a space and a newline counts as none and gets its own message, distinct from
        // the one for a file that was not found.
        QTest::newRow("no path") << evidence(u" \n"_s) << QString() << u"这条 Storygraph 证据还没有绑定来源文件"_s;
        QTest::newRow("missing") << evidence(u" 笔记/不在.md "_s) << QString()
                                 << u"未找到 Storygraph 证据来源：笔记/不在.md"_s;
        // Gets the same message as an absent file, although the test puts a file there; the text
        // does not reveal that something exists outside.
        QTest::newRow("out of the vault")
            << evidence(u"../外面.md"_s) << QString() << u"未找到 Storygraph 证据来源：../外面.md"_s;
        QTest::newRow("a folder") << evidence(u"笔记/文件夹"_s) << QString()
                                  << u"未找到 Storygraph 证据来源：笔记/文件夹"_s;
        // The anchor serves as the setting id here. The status shows 玉佩之谜 and not the title 玉佩
        // passed to the call.
        QTest::newRow("the Story Bible store: the entry its anchor names")
            << StorygraphEvidenceRef{.kind = u"Story Bible"_s,
                                     .relativePath = u".norvelle/settings/novel_settings.json"_s,
                                     .label = u"玉佩之谜"_s,
                                     .anchor = u"S1"_s}
            << QString() << u"已定位 Story Bible：玉佩之谜"_s;
        // The anchor looks like a chapter path, but it is not followed: for a store other than the
        // settings, the call ends with the refusal.
        QTest::newRow("another store")
            << StorygraphEvidenceRef{.kind = u"章节卡片"_s,
                                     .relativePath = u".norvelle/chapter_cards.json"_s,
                                     .anchor = u"01_正文卷/第3章.md"_s}
            << QString() << u"Storygraph 证据来自程序的存储文件，不在编辑器中打开：.norvelle/chapter_cards.json"_s;
        // The message names the path as the reference gave it, not the store that the link leads
        // to.
        QTest::newRow("a link to a store")
            << evidence(u"笔记/设定.json"_s) << QString()
            << u"Storygraph 证据来自程序的存储文件，不在编辑器中打开：笔记/设定.json"_s;
    }
    void oneEvidenceReference()
    {
        QFETCH(StorygraphEvidenceRef, ref);
        QFETCH(QString, opened);
        QFETCH(QString, status);
        Jumps j;
        // Makes the path out of the vault point at a real file, so that row does not pass merely
        // because nothing is there.
        writeTestFile(QDir(j.vault.root()).absoluteFilePath(u"../外面.md"_s), "秘密");
        j.graph().openStorygraphEvidence(ref, u"玉佩"_s);
        QCOMPARE(j.status(), status);
        QCOMPARE(j.opened(), opened.isEmpty() ? QString() : j.vault.path(opened));
    }

    void aFileTheEditorCannotOpenIsNoJump()
    {
        Jumps j;
        // The first byte, D5, announces a two-byte UTF-8 sequence, whose second byte must lie
        // between 80 and BF. C5 does not, so decoding has to fail at once.
        j.vault.write(u"笔记/旧稿.md"_s, QByteArray("\xD5\xC5\xC8\xFD")); // GBK, not UTF-8
        j.graph().openStorygraphEvidence(evidence(u"笔记/旧稿.md"_s, u"旧稿"_s), u"玉佩"_s);
        // The exact message is left open; what counts is that a failed open is not reported as a
        // jump or as a return to the editor.
        QVERIFY2(!j.status().startsWith(u"已跳转"_s), qPrintable(j.status()));
        QVERIFY(j.status() != u"已回到编辑区"_s);
    }

    // ---------------------------------------------------------------- the Threadboard focus

    void theFocusInTheThreadboard()
    {
        Jumps j;
        // Creates the folder 01_正文卷 along with the chapter; that folder is the container the board
        // is expected to select.
        j.vault.writeText(u"01_正文卷/第1章_开端.md"_s, u"正文"_s);
        StorygraphNode chapter = node(u"chapter::1"_s, u"第 1 章"_s, StorygraphNodeKind::chapter);
        // Subtitle and title differ so that their uses can be told apart: the focus stores 开端 as
        // chapter title, while the status says 第 1 章.
        chapter.subtitle = u"开端"_s;
        chapter.relativePath = u"01_正文卷/第1章_开端.md"_s;
        j.graph().focusStorygraphNodeInThreadboard(node(u"character::张三"_s, u"张三"_s), chapter);
        const std::optional<StorygraphMatrixFocus> focus = j.graph().storygraphMatrixFocus();
        QVERIFY(focus);
        QCOMPARE(focus->nodeID, u"character::张三"_s);
        QCOMPARE(focus->nodeKind, StorygraphNodeKind::character);
        QCOMPARE(focus->chapterTitle, u"开端"_s);
        QCOMPARE(focus->chapterRelativePath, u"01_正文卷/第1章_开端.md"_s);
        QCOMPARE(j.vault.chapters().selectedContainerURL(), j.vault.path(u"01_正文卷"_s));
        QCOMPARE(j.vault.chapters().containerWorkspaceMode(), ContainerWorkspaceMode::cards);
        QCOMPARE(j.status(), u"Threadboard 已聚焦：张三 × 第 1 章"_s);
    }

    // Kept unsaved text ("取消") keeps the board closed; no focus is claimed.
    void aKeptDocumentKeepsTheBoardClosed()
    {
        Jumps j;
        j.vault.writeText(u"01_正文卷/第1章_开端.md"_s, u"正文"_s);
        // A second chapter is open and then marked as changed, so opening the board has to ask
        // about the unsaved text first.
        QVERIFY(j.vault.openDocument(u"01_正文卷/第2章_风起.md"_s, u"原文"_s));
        j.vault.editor().editorText = u"改过的"_s;
        j.vault.editor().isDirty = true;
        // The answer must be queued before the call, since the question comes up while the focus
        // is being set.
        j.vault.prompt().answerAlert(u"取消"_s);
        StorygraphNode chapter = node(u"chapter::1"_s, u"第 1 章"_s, StorygraphNodeKind::chapter);
        chapter.relativePath = u"01_正文卷/第1章_开端.md"_s;
        j.graph().focusStorygraphNodeInThreadboard(node(u"character::张三"_s, u"张三"_s), chapter);
        // The container is selected only when the board opens, so an empty path shows that the
        // refusal took effect before the chapters topic was changed.
        QVERIFY(j.vault.chapters().selectedContainerURL().isEmpty());
        QCOMPARE(j.vault.editor().editorText(), u"改过的"_s);
        QVERIFY2(!j.status().startsWith(u"Threadboard 已聚焦"_s), qPrintable(j.status()));
    }

    void withoutAContainerTheChapterOpens()
    {
        Jumps j;
        // The chapter lies at the top of the vault, in no folder, so there is no container for the
        // board to show.
        j.vault.writeText(u"第1章.md"_s, u"正文"_s);
        StorygraphNode chapter = node(u"chapter::1"_s, u"第 1 章"_s, StorygraphNodeKind::chapter);
        chapter.relativePath = u"第1章.md"_s;
        // States the precondition: if the fixture came with a manuscript folder, the fallback to
        // the editor would not be what this test exercises.
        QVERIFY(j.vault.chapters().manuscriptFolderToOpen().isEmpty());
        j.graph().focusStorygraphNodeInThreadboard(node(u"character::张三"_s, u"张三"_s), chapter);
        QCOMPARE(j.opened(), j.vault.path(u"第1章.md"_s));
        QCOMPARE(j.status(), u"已跳转：第 1 章"_s);
        QVERIFY(j.graph().storygraphMatrixFocus());
        // This chapter has no subtitle, so the stored chapter title falls back to the node's
        // title. The focus is kept even though no board opened.
        QCOMPARE(j.graph().storygraphMatrixFocus()->chapterTitle, u"第 1 章"_s);
    }

    // ---------------------------------------------------------------- the hand-off to the assistant

    void theFocusText()
    {
        StorygraphNode focused = node(u"character::张三"_s, u"张三"_s);
        focused.status = u"主角"_s;
        // After trimming, 501 characters remain, one more than the 500 that anEmptyFocus expects
        // to see whole.
        focused.summary = u"  "_s + repeatedText(u'甲', 501) + u"\n"_s;
        focused.relativePath = u"00_大纲与设定/人物.md"_s;
        // One path with spaces around it, and one reference with neither a path nor a usable
        // label.
        focused.evidenceRefs = {evidence(u" 01_正文卷/第1章.md "_s, u"第1章"_s), evidence(QString(), u"  "_s)};
        QList<StorygraphNode> neighbours;
        QList<StorygraphEdge> edges;
        for (int i = 1; i <= 12; ++i) {
            StorygraphNode other = node(u"character::%1"_s.arg(i), u"人物%1"_s.arg(i));
            // Lengths of 90 and 91 put both sides of that limit into the golden text. The second
            // summary is emptied further down, which leaves ten of 91.
            other.summary = repeatedText(u'乙', i == 1 ? 90 : 91);
            neighbours.append(other);
            StorygraphEdge edge{.id = u"e%1"_s.arg(i), .kind = u"人物关系"_s};
            // Both directions, and the last neighbour known by its raw id only.
            edge.fromNodeID = i % 2 ? focused.id : other.id;
            // Odd numbers lead away from the focused node and even ones towards it: e1 runs from
            // 张三 to 1, e2 from 2 to 张三.
            edge.toNodeID = i % 2 ? other.id : focused.id;
            edge.label = i == 3 ? u"  "_s : u"同门"_s;
            edge.status = repeatedText(u'丙', i == 1 ? 70 : 71);
            // Numbers run from 第2章 to 第13章, so no edge repeats the 第1章 that the focused node
            // itself cites.
            edge.evidenceRefs = {evidence(u"01_正文卷/第%1章.md"_s.arg(i + 1))};
            edges.append(edge);
        }
        edges[1].status.clear();
        // Replaces e5 with an edge from the focused node to itself that has no label, status or
        // evidence. Neighbour 5 stays in the list without any edge.
        edges[4] = StorygraphEdge{.id = u"self"_s, .kind = u"自省"_s, .fromNodeID = focused.id, .toNodeID = focused.id};
        // e6 is even and so comes from its neighbour; now its start is an id that no neighbour
        // has, leaving no title to look up.
        edges[5].fromNodeID = u"character::无名"_s;
        neighbours[1].summary.clear();
        // One golden file covers trimming, limits, directions and fallbacks together, so a change
        // to any of them shows up as a difference in the text.
        QCOMPARE_GOLDEN(storygraphFocusText(focused, neighbours, edges), u"storygraph_focus/focus_text.txt"_s);
    }

    void anEmptyFocus()
    {
        StorygraphNode lone = node(u"n"_s, u"孤点"_s);
        // Exactly 500 characters must appear uncut; the line break and 来源 right after them prove
        // that nothing was dropped or appended.
        lone.summary = repeatedText(u'丁', 500);
        QVERIFY(storygraphFocusText(lone, {}, {}).contains(u"\n摘要："_s + lone.summary + u"\n来源："_s));
        const QString text = storygraphFocusText(node(u"n"_s, u"孤点"_s), {}, {});
        // Matching across all the headings pins their order as well: absent fields read 无, and
        // empty sections keep their heading and read 暂无.
        QVERIFY(text.contains(
            u"\n副标题：无\n状态：无\n摘要：无\n来源：未绑定直接来源\n\n### 邻接关系\n暂无\n\n### 相邻节点\n暂无\n\n### 证据引用\n暂无\n\n"_s));
    }

    void theHandOffPrefillsTheAssistant()
    {
        Jumps j;
        ChatTopic &chat = j.vault.model().chat();
        // Mode, panel and workspace start at values other than the expected ones, so each check
        // below needs the hand-off to have acted, or, for the workspace, to have left it alone.
        chat.aiSupervisorMode = AISupervisorMode::agent;
        j.vault.model().shell().isRightPanelCollapsed = true;
        j.vault.model().shell().primaryWorkspaceMode = PrimaryWorkspaceMode::storygraph;
        const StorygraphNode focused = node(u"n"_s, u"孤点"_s);
        j.graph().handStorygraphFocusToAI(focused, {}, {});
        QCOMPARE(chat.aiSupervisorMode(), AISupervisorMode::ask);
        QCOMPARE(chat.aiChatScope(), AIChatScope::projectSettings);
        QCOMPARE(chat.aiChatInput(), u"检查 Storygraph 节点"_s);
        // The input box gets just the short request; the long focus text travels beside it as
        // context.
        QCOMPARE(chat.aiChatSupplementalInstructionContext(), storygraphFocusText(focused, {}, {}));
        QCOMPARE(chat.aiChatStatus(), u"已把 Storygraph 聚焦装入右侧 AI 输入框，等待你补充问题后发送"_s);
        QCOMPARE(j.status(), u"Storygraph 聚焦已交给 AI 输入框"_s);
        QCOMPARE(j.vault.model().shell().rightPanelMode(), RightPanelMode::takeover);
        QVERIFY(!j.vault.model().shell().isRightPanelCollapsed());
        QCOMPARE(j.vault.model().shell().primaryWorkspaceMode(), PrimaryWorkspaceMode::storygraph);
    }

    // A question being typed stays and the focus becomes its context; a
    // hand-off waiting in the composer (its text with its own context, as the
    // Threadboard's worklist leaves it) is replaced whole once the writer says
    // 替换, and kept whole on 取消.
    void theHandOffKeepsTheWritersDraft_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("heldContext");
        QTest::addColumn<QString>("answer"); // empty: no question
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("takesFocus"); // the focus became the context
        const QString request = u"检查 Storygraph 节点"_s;
        const QString worklist = u"整理《缺交接》章节清单"_s;
        QTest::newRow("blank") << u"  \n"_s << u"旧的上下文"_s << QString() << request << true;
        QTest::newRow("the request itself") << u"检查 Storygraph 节点 "_s << u"旧的上下文"_s << QString() << request
                                            << true;
        // What sets a draft apart from a waiting hand-off is the empty context. It raises no
        // question, and the typed text stays while the focus takes the free place.
        QTest::newRow("a draft") << u"帮我看看第三章的节奏"_s << QString() << QString() << u"帮我看看第三章的节奏"_s
                                 << true;
        QTest::newRow("a hand-off, 替换") << worklist << u"任务依据：缺交接"_s << u"替换"_s << request << true;
        QTest::newRow("a hand-off, 取消") << worklist << u"任务依据：缺交接"_s << u"取消"_s << worklist << false;
    }
    void theHandOffKeepsTheWritersDraft()
    {
        QFETCH(QString, held);
        QFETCH(QString, heldContext);
        QFETCH(QString, answer);
        QFETCH(QString, input);
        QFETCH(bool, takesFocus);
        Jumps j;
        ChatTopic &chat = j.vault.model().chat();
        chat.aiChatInput = held;
        chat.aiChatSupplementalInstructionContext = heldContext;
        // Differs from the projectSettings that a hand-off sets, so the scope shows whether the
        // focus was taken or refused.
        chat.aiChatScope = AIChatScope::currentChapter;
        if (!answer.isEmpty())
            j.vault.prompt().answerAlert(answer);
        const StorygraphNode focused = node(u"n"_s, u"孤点"_s);
        j.graph().handStorygraphFocusToAI(focused, {}, {});
        // Fails if an expected question was not asked; the next check fails if a question came up
        // in a row that has none. Together they cover both cases of the answer column.
        QVERIFY(j.vault.prompt().allAnswersUsed());
        QCOMPARE(j.vault.prompt().unexpectedQuestions(), 0);
        QCOMPARE(chat.aiChatInput(), input);
        if (takesFocus) {
            QCOMPARE(chat.aiChatSupplementalInstructionContext(), storygraphFocusText(focused, {}, {}));
            QCOMPARE(chat.aiChatScope(), AIChatScope::projectSettings);
            QCOMPARE(j.status(), u"Storygraph 聚焦已交给 AI 输入框"_s);
        } else {
            // On a refusal, text, context and scope must all stay, or the waiting request would be
            // sent with a context that belongs to something else.
            QCOMPARE(chat.aiChatSupplementalInstructionContext(), heldContext);
            QCOMPARE(chat.aiChatScope(), AIChatScope::currentChapter);
            QCOMPARE(j.status(), u"已保留 AI 输入框里未发送的请求；Storygraph 聚焦未装入"_s);
        }
    }
};

// Runs on a core application without a window system. The moc output is included below because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestStorygraphInteractions)
#include "tst_storygraph_interactions.moc"
