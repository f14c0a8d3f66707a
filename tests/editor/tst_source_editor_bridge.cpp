/*
 * Drives a SourceEditorBridge against a fake page: messages go in through receive(), view updates
 * through update(), and the scripts the bridge runs are collected by RecordingPage and compared as
 * text. A typical test opens a document in a VaultFixture, sends "ready", empties the recorded
 * scripts with take() and then acts, so that the opening pushes do not mix with the calls under
 * test. Effects on the app side are read back from the fixture's editor and chat topics. Session
 * reports, later list parts and chat actions finish in the event loop, so those tests wait before
 * they compare. The last tests check the literal and page helpers without a bridge.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include "ai/chat/AIChatScope.h"
#include "ai/chat/ChatTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "app/AppModel.h"
#include "app/JsonStore.h"
#include "app/TaskStarter.h"
#include "editor/EditorTopic.h"
#include "editor/SourceEditorBridge.h"
#include "editor/SourceEditorPage.h"
#include "support/VaultFixture.h"
#include "vault/PreferencesTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// A page that records every script the host runs and keeps the answer
// callbacks for the test to answer.
class RecordingPage final : public SourceEditorScripts
{
public:
    void evaluate(const QString &script) override { calls.append(script); }
    // The answer is held rather than called, so a test decides when the page replies and with
    // what, such as a number where text is expected.
    void evaluate(const QString &script, std::function<void(const QVariant &)> answer) override
    {
        calls.append(script);
        answers.append(std::move(answer));
    }
    // The calls since the last take.
    QStringList take() { return std::exchange(calls, {}); }

    QStringList calls;
    // take() does not clear this list, so last() is the newest request even after earlier ones
    // were answered.
    QList<std::function<void(const QVariant &)>> answers;
};

const QString kChapter = u"正文/第1章.md"_s;

QJsonObject message(const QString &type, const QJsonObject &members = {})
{
    QJsonObject body = members;
    // The type goes in last and replaces one already in members. That lets a test wrap a whole
    // session message as an action and keep just its position.
    body.insert(u"type"_s, type);
    return body;
}

QJsonObject sessionMessage(double location, double length, double ratio)
{
    return message(
        u"session"_s,
        {{u"selectionLocation"_s, location}, {u"selectionLength"_s, length}, {u"verticalScrollRatio"_s, ratio}});
}

void rememberPosition(VaultFixture &vault, const QString &relative, int location, int length, double ratio)
{
    // The whole state is copied and assigned back, so fields not set here keep their values. The
    // path need not be that of the open document; one test stores a position for another file on
    // purpose.
    EditorSessionState state = vault.editor().editorSessionState();
    state.relativePath = relative;
    state.selectionLocation = location;
    state.selectionLength = length;
    state.verticalScrollRatio = ratio;
    vault.editor().editorSessionState = state;
}

ProjectReferenceCompletion reference(const QString &title)
{
    ProjectReferenceCompletion entry;
    entry.keyword = title;
    entry.title = title;
    entry.insertText = u"@"_s + title;
    entry.sourceKind = ProjectContextSearchSource::storyBible;
    entry.settingKind = NovelSettingKind::characters;
    return entry;
}

// The list as the intelligence topic hands it over: revision `revision`,
// made after `previous` (the list of the revision before).
std::shared_ptr<const ReferenceCompletionsPayload> completions(const QList<ProjectReferenceCompletion> &list,
                                                               int revision,
                                                               const QList<ProjectReferenceCompletion> &previous = {})
{
    // The payload's revision is one past the base it is given, so revision - 1 goes in. With no
    // previous list nothing can be kept, and the payload's splice is then the whole list.
    return std::make_shared<const ReferenceCompletionsPayload>(
        referenceCompletionsPayload(list, previous, revision - 1));
}

QList<ProjectReferenceCompletion> listOf(const QStringList &titles)
{
    QList<ProjectReferenceCompletion> list;
    for (const QString &title : titles)
        list.append(reference(title));
    return list;
}

QString jsonOf(const QStringList &titles)
{
    // The expected arrays come from the serializer itself, so the splice cases check positions and
    // the choice of entries, not the layout of the JSON. readyPushesInOrder checks part of that
    // layout literally.
    return referenceCompletionsJSON(listOf(titles));
}

} // namespace

// Tests that need a bridge build their own vault, page and bridge, so no state passes from one
// test to the next.
class TestSourceEditorBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readyPushesInOrder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("calls");
        // The content comes before the position, because a selection can only be placed in text
        // the page already has.
        QTest::newRow("a text and its position") << u"雨夜"_s
                                                 << QStringList{u"window.norvelleSetContent(\"雨夜\");"_s,
                                                                u"window.norvelleRestoreSessionState(0, 0, 0.0);"_s,
                                                                u"window.norvelleSetReferenceCompletions([]);"_s,
                                                                u"window.norvelleSetAppearance(\"light\");"_s};
        QTest::newRow("an empty text: no content, the position last")
            << QString()
            << QStringList{u"window.norvelleSetReferenceCompletions([]);"_s,
                           u"window.norvelleSetAppearance(\"light\");"_s,
                           u"window.norvelleRestoreSessionState(0, 0, 0.0);"_s};
    }
    void readyPushesInOrder()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, calls);
        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, text));
        // The negative location is deliberate: both rows expect the page to be given 0, not -4.
        rememberPosition(vault, kChapter, -4, 0, 0);
        RecordingPage page;
        SourceEditorBridge bridge(vault.model(), page);
        const auto list = completions({reference(u"林晚"_s)}, 1);
        // Updates before "ready" must send nothing, and must not mark the list as delivered
        // either. Otherwise the update after "ready" would leave the page with its empty list.
        for (int i = 0; i < 5; ++i)
            bridge.update(list);
        QVERIFY(page.calls.isEmpty());
        bridge.receive(message(u"ready"_s));
        QCOMPARE(page.take(), calls);
        // The next view update brings the real list (the page holds the
        // empty one it starts with: a splice would keep nothing, so the
        // whole list); nothing else is sent again.
        bridge.update(list);
        const QStringList next = page.take();
        QCOMPARE(next.size(), 1);
        QVERIFY(next.first().startsWith(
            u"window.norvelleSetReferenceCompletions([{\"detail\":\"\",\"insertText\":\"@林晚\""_s));
        QVERIFY(next.first().contains(u"\"settingKind\":\"人物\",\"sourceID\":\"\",\"sourceKind\":\"设定\""_s));
    }

    void typedTextIsNotEchoed()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, u"开头"_s));
        RecordingPage page;
        SourceEditorBridge bridge(vault.model(), page);
        bridge.receive(message(u"ready"_s));
        page.take();
        QSignalSpy changed(&vault.editor(), &Topic::changed);
        bridge.receive(message(u"change"_s, {{u"text"_s, u"开头，然后"_s}}));
        QCOMPARE(vault.editor().currentEditorPlainText(), u"开头，然后"_s);
        QVERIFY(vault.editor().isDirty());
        // If the bridge did not take the reported text as what the page already holds, this update
        // would send it back as new content while the user types. A null list brings no
        // completions.
        bridge.update(nullptr);
        QCOMPARE(page.take(), QStringList());
        // A patch (UTF-16 offsets: the emoji counts two).
        bridge.receive(
            message(u"changePatch"_s, {{u"from"_s, 2}, {u"to"_s, 2}, {u"insert"_s, u"😀"_s}, {u"textLength"_s, 7}}));
        // The old text has five UTF-16 units and the emoji adds two, which makes the seven given
        // as textLength. Counting the emoji as one would give six, and the patch would be refused.
        QCOMPARE(vault.editor().currentEditorPlainText(), u"开头😀，然后"_s);
        QCOMPARE(bridge.lastKnownText(), u"开头😀，然后"_s);
        bridge.update(nullptr);
        QCOMPARE(page.take(), QStringList());
    }

    void patchesThatDoNotFit_data()
    {
        QTest::addColumn<QJsonObject>("members");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("asksForContent");
        // The rows start from a text of two UTF-16 units. Here the insert would make three, not
        // the nine announced, so the patch is dropped.
        QTest::newRow("length differs") << QJsonObject{{u"from"_s, 0},
                                                       {u"to"_s, 0},
                                                       {u"insert"_s, u"甲"_s},
                                                       {u"textLength"_s, 9}}
                                        << u"乙丙"_s << true;
        QTest::newRow("no insert") << QJsonObject{{u"from"_s, 0}, {u"to"_s, 1}} << u"乙丙"_s << true;
        QTest::newRow("insert not a string")
            << QJsonObject{{u"from"_s, 0}, {u"to"_s, 1}, {u"insert"_s, 4}} << u"乙丙"_s << true;
        QTest::newRow("range backwards") << QJsonObject{{u"from"_s, 2}, {u"to"_s, 1}, {u"insert"_s, u""_s}} << u"乙丙"_s
                                         << true;
        // The range ends at 3, one past the two units of the text. It is refused rather than
        // shortened to fit.
        QTest::newRow("past the end") << QJsonObject{{u"from"_s, 1}, {u"to"_s, 3}, {u"insert"_s, u""_s}} << u"乙丙"_s
                                      << true;
        QTest::newRow("no length: applied unchecked")
            << QJsonObject{{u"from"_s, 1}, {u"to"_s, 2}, {u"insert"_s, u"丁"_s}} << u"乙丁"_s << false;
        // 1.9 becomes 1 and 2.2 becomes 2, so 丙 is replaced. Rounding would turn 1.9 into 2, leave
        // an empty range at the end and give 乙丙丁.
        QTest::newRow("fractional offsets cut toward zero")
            << QJsonObject{{u"from"_s, 1.9}, {u"to"_s, 2.2}, {u"insert"_s, u"丁"_s}} << u"乙丁"_s << false;
    }
    void patchesThatDoNotFit()
    {
        QFETCH(QJsonObject, members);
        QFETCH(QString, after);
        QFETCH(bool, asksForContent);
        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, u"乙丙"_s));
        RecordingPage page;
        SourceEditorBridge bridge(vault.model(), page);
        bridge.receive(message(u"ready"_s));
        page.take();
        bridge.receive(message(u"changePatch"_s, members));
        QCOMPARE(vault.editor().currentEditorPlainText(), after);
        // A patch that was applied must not ask for the full text as well.
        if (!asksForContent) {
            QVERIFY(page.take().isEmpty());
            return;
        }
        // After a refused patch the page and the document no longer agree, so the page is asked
        // for its whole text. The document keeps its old text until the answer comes.
        QCOMPARE(page.take(), QStringList{u"window.norvelleGetContent();"_s});
        QCOMPARE(page.answers.size(), 1);
        // The answer replaces the document's text and also becomes the last known text. Without
        // the second part the update below would send the page its own text again.
        page.answers.first()(QVariant(u"页面里的全文"_s));
        QCOMPARE(vault.editor().currentEditorPlainText(), u"页面里的全文"_s);
        QCOMPARE(bridge.lastKnownText(), u"页面里的全文"_s);
        bridge.update(nullptr);
        QVERIFY(page.take().isEmpty());
        // An answer that is no string changes nothing.
        bridge.requestFullContent();
        // QVariant could turn 42 into the string "42", so this checks that the answer's type is
        // looked at, not whether it can be converted.
        page.answers.last()(QVariant(42));
        QCOMPARE(vault.editor().currentEditorPlainText(), u"页面里的全文"_s);
    }

    void completionsAndAppearanceAreSentOnChangeOnly()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, QString()));
        // Glass reaches the page as "light". Changing from glass to light further down therefore
        // changes nothing for the page and must send nothing.
        vault.model().preferences().appearanceMode = NORVELLEAppearanceMode::glass;
        RecordingPage page;
        SourceEditorBridge bridge(vault.model(), page);
        bridge.receive(message(u"ready"_s));
        QVERIFY(page.take().contains(u"window.norvelleSetAppearance(\"light\");"_s));
        const auto first = completions({reference(u"甲"_s)}, 1);
        bridge.update(first);
        QCOMPARE(page.take().size(), 1);
        bridge.update(first);
        vault.model().preferences().appearanceMode = NORVELLEAppearanceMode::light;
        bridge.update(completions({reference(u"乙"_s)}, 1)); // the revision decides, not the list
        QCOMPARE(page.take(), QStringList());
        vault.model().preferences().appearanceMode = NORVELLEAppearanceMode::dark;
        // This payload builds on revision 2 while the page still holds 1, so positions counted
        // from revision 2 could not be relied on.
        bridge.update(completions({reference(u"乙"_s)}, 3)); // not the one after the page's: the whole list
        const QStringList calls = page.take();
        QCOMPARE(calls.size(), 2);
        QVERIFY(calls.first().startsWith(u"window.norvelleSetReferenceCompletions([{"_s));
        QVERIFY(calls.first().contains(u"乙"_s));
        // When both change in one update, the completions go before the appearance, as they do on
        // "ready".
        QCOMPARE(calls.last(), u"window.norvelleSetAppearance(\"dark\");"_s);
    }

    // The splice that turns the list before into the new one keeps their
    // longest common beginning and end; the whole list goes with it. A
    // splice that would keep nothing is the whole list.
    void completionsSpliceKeepsTheCommonEnds_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        // An empty splice in a row means that the whole list is expected in its place; the test
        // body fills it in.
        QTest::addColumn<QString>("splice");
        QTest::newRow("from empty") << QStringList{} << QStringList{u"甲"_s, u"乙"_s} << QString();
        // 甲 is kept at the start and 丙 at the end, so at index 1 one entry goes out and 丁 comes
        // in.
        QTest::newRow("one changed in the middle")
            << QStringList{u"甲"_s, u"乙"_s, u"丙"_s} << QStringList{u"甲"_s, u"丁"_s, u"丙"_s}
            << u"window.norvelleSpliceReferenceCompletions(1, 1, %1);"_s.arg(jsonOf({u"丁"_s}));
        QTest::newRow("one added at the end")
            << QStringList{u"甲"_s} << QStringList{u"甲"_s, u"乙"_s}
            << u"window.norvelleSpliceReferenceCompletions(1, 0, %1);"_s.arg(jsonOf({u"乙"_s}));
        // Nothing matches at the start, but 乙 matches at the end, so one entry is removed at index
        // 0 and none is inserted.
        QTest::newRow("one removed at the start") << QStringList{u"甲"_s, u"乙"_s} << QStringList{u"乙"_s}
                                                  << u"window.norvelleSpliceReferenceCompletions(0, 1, []);"_s;
        // The new list's single 甲 is already used up by the common beginning. Counting it again as
        // the common end would keep two entries where one may stay, so the second 甲 is removed at
        // index 1.
        QTest::newRow("a repeat: the ends do not overlap") << QStringList{u"甲"_s, u"甲"_s} << QStringList{u"甲"_s}
                                                           << u"window.norvelleSpliceReferenceCompletions(1, 1, []);"_s;
        QTest::newRow("all changed") << QStringList{u"甲"_s} << QStringList{u"乙"_s} << QString();
        QTest::newRow("to empty") << QStringList{u"甲"_s, u"乙"_s} << QStringList{} << QString();
    }
    void completionsSpliceKeepsTheCommonEnds()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, splice);
        const ReferenceCompletionsPayload payload = referenceCompletionsPayload(listOf(after), listOf(before), 4);
        // The payload is numbered one past the base revision 4 it was built from.
        QCOMPARE(payload.revision, 5);
        QCOMPARE(payload.empty, after.isEmpty());
        const QStringList whole{u"window.norvelleSetReferenceCompletions("_s + jsonOf(after) + u");"_s};
        QCOMPARE(payload.wholeList, whole);
        QCOMPARE(payload.splice, splice.isEmpty() ? whole : QStringList{splice});

        // A bridge whose page holds the list before is handed the splice alone.
        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, QString()));
        RecordingPage page;
        SourceEditorBridge bridge(vault.model(), page);
        bridge.receive(message(u"ready"_s));
        // The page has to hold exactly revision 4, the base of the payload, for the splice of
        // revision 5 to fit. The scripts this causes are then dropped.
        bridge.update(completions(listOf(before), 4));
        page.take();
        bridge.update(std::make_shared<const ReferenceCompletionsPayload>(payload));
        const QStringList calls = page.take();
        if (before.isEmpty() && after.isEmpty()) {
            QCOMPARE(calls, QStringList());
            return;
        }
        QCOMPARE(calls, payload.splice);
    }

    // A list longer than a part reaches the page in parts, the first at
    // once and one a turn after; the page stages them and takes them with
    // the last. A newer list or a page loaded anew stops what is left.
    void aLongListGoesInPartsOneATurn_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("call");
        const int part = int(kReferenceCompletionsPartEntries);
        // One entry more than two full parts needs a third part. The next row guards the other
        // side of that edge: exactly two full parts must not be followed by an empty one.
        QTest::newRow("whole, three parts") << 0 << 2 * part + 1 << u"window.norvelleSetReferenceCompletions("_s;
        QTest::newRow("whole, exactly two parts") << 0 << 2 * part << u"window.norvelleSetReferenceCompletions("_s;
        // Three entries are already there and the list grows to part + 7, so part + 4 new entries
        // go in at index 3 and none are removed.
        QTest::newRow("a splice of two parts")
            << 3 << part + 7 << u"window.norvelleSpliceReferenceCompletions(3, 0, "_s;
    }
    void aLongListGoesInPartsOneATurn()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(QString, call);
        QStringList titles;
        for (int i = 0; i < after; ++i)
            titles.append(u"人物%1"_s.arg(i));
        // The page's old list is the beginning of the new one, so what has to be sent is exactly
        // the titles from index before onwards.
        const QList<ProjectReferenceCompletion> previous = listOf(titles.mid(0, before));
        const QList<ProjectReferenceCompletion> list = listOf(titles);
        const auto payload = std::make_shared<const ReferenceCompletionsPayload>(
            referenceCompletionsPayload(list, previous, 1));
        // Division rounded up: 2 * part + 1 new entries give 3 parts, and 2 * part give 2.
        const qsizetype parts =
            (list.size() - before + kReferenceCompletionsPartEntries - 1) / kReferenceCompletionsPartEntries;

        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, QString()));
        RecordingPage page;
        SourceEditorBridge bridge(vault.model(), page);
        bridge.receive(message(u"ready"_s));
        bridge.update(completions(previous, 1));
        page.take();
        bridge.update(payload);
        QCOMPARE(page.calls.size(), 1);
        QVERIFY(page.calls.first().startsWith(u"window.norvelleStageReferenceCompletions([{"_s));
        // The first staging call ends with an extra true, which the middle ones do not have. The
        // closing call, which names the set or splice function, carries a true of its own.
        QVERIFY(page.calls.first().endsWith(u"}], true);"_s));
        bridge.update(payload); // a view update meanwhile sends nothing again
        QCOMPARE(page.calls.size(), 1);
        // The later parts need the event loop, which this wait keeps running until the expected
        // number has arrived.
        QTRY_COMPARE(page.calls.size(), parts);
        const QStringList calls = page.take();
        // Covers the parts between the first and the last. With two parts the body does not run,
        // since 1 + 1 is not below 2.
        for (qsizetype i = 1; i + 1 < parts; ++i)
            QVERIFY(calls.at(i).startsWith(u"window.norvelleStageReferenceCompletions([{"_s) &&
                    calls.at(i).endsWith(u"}]);"_s));
        QVERIFY2(calls.last().startsWith(call) && calls.last().endsWith(u"}], true);"_s), qPrintable(calls.last().left(80)));
        // The parts hold the new entries in order, each once.
        QStringList sent;
        for (const QString &script : calls) {
            // The function names and numbers before the list hold no bracket, and neither do the
            // titles, so the first [ and the last ] enclose exactly the JSON array.
            const qsizetype open = script.indexOf(u'[');
            const QJsonArray entries =
                QJsonDocument::fromJson(script.mid(open, script.lastIndexOf(u']') - open + 1).toUtf8()).array();
            QVERIFY(entries.size() <= kReferenceCompletionsPartEntries);
            for (const QJsonValue &entry : entries)
                sent.append(entry.toObject().value(u"title"_s).toString());
        }
        // Comparing the whole sequence catches a lost, repeated or misplaced entry where two parts
        // meet.
        QCOMPARE(sent, titles.mid(before));
        // Taken: the same list again sends nothing.
        bridge.update(payload);
        QCOMPARE(page.take(), QStringList());

        // A newer list while parts are on their way: the page gets the newer
        // whole list (it still holds the list before the parts), and none of
        // the older parts after it.
        const auto turnPassed = [&bridge] {
            // Waits for a task started now, which gives a part still due its turn. Without it an
            // empty take() afterwards could just mean the test looked too early.
            bool passed = false;
            startTask(&bridge, [&passed] { passed = true; });
            return QTest::qWaitFor([&passed] { return passed; });
        };
        bridge.update(completions(list, 4));
        // No event loop has run since the update, so just the first part is out and the rest is
        // still waiting when the newer list arrives.
        QCOMPARE(page.take().size(), 1);
        const auto newer = completions(listOf({u"新人物"_s}), 5);
        bridge.update(newer);
        QCOMPARE(page.take(), newer->wholeList);
        QVERIFY(turnPassed());
        QCOMPARE(page.take(), QStringList());
        // A page loaded anew stops the parts too, and is given the list again from its first part.
        const auto again = completions(list, 6, listOf({u"新人物"_s}));
        bridge.update(again);
        QCOMPARE(page.take().size(), 1);
        bridge.receive(message(u"ready"_s));
        page.take();
        QVERIFY(turnPassed());
        QCOMPARE(page.take(), QStringList());
        // After "ready" the page is back to an empty list, so the same payload has to be sent
        // again although its first part went out before. Nothing of it may be remembered as
        // delivered.
        bridge.update(again);
        QCOMPARE(page.calls, QStringList{again->wholeList.first()});
    }

    void positionIsRestoredOncePerFile()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, u"一二三"_s));
        // The stored position belongs to another file, so "ready" must not apply it to the open
        // one.
        rememberPosition(vault, u"别的文件.md"_s, 1, 1, 0.5);
        RecordingPage page;
        SourceEditorBridge bridge(vault.model(), page);
        bridge.receive(message(u"ready"_s));
        for (const QString &call : page.take())
            QVERIFY2(!call.contains(u"Restore"_s), qPrintable(call));
        // Now the stored position names the open file, and the next update restores it. The
        // position stored after that is not sent, because it would move the selection in a page
        // that is already in use.
        rememberPosition(vault, kChapter, 2, 1, 0.25);
        bridge.update(nullptr);
        QCOMPARE(page.take(), QStringList{u"window.norvelleRestoreSessionState(2, 1, 0.25);"_s});
        rememberPosition(vault, kChapter, 3, 0, 1);
        bridge.update(nullptr);
        QCOMPARE(page.take(), QStringList());
    }

    void positionReportsAreDebounced()
    {
        VaultFixture vault;
        // The text is long enough for the reported locations 10 and 120 to lie inside it.
        QVERIFY(vault.openDocument(kChapter, QString(600, u'字')));
        RecordingPage page;
        SourceEditorBridge bridge(vault.model(), page);
        bridge.receive(sessionMessage(10, 0, 0.3751));
        QTest::qWait(100);
        bridge.receive(sessionMessage(120, 0, 0.3751));
        bridge.receive(sessionMessage(120, 0, 0.3753)); // 375 per mille again: dropped
        QTest::qWait(150);
        // By now about 250 ms have passed since the first report and 150 ms since the second, and
        // neither may be stored yet. Location 10 is replaced while it waits.
        QCOMPARE(vault.editor().editorSessionWorkingState.selectionLocation, 0);
        QVERIFY(
            QTest::qWaitFor([&] { return vault.editor().editorSessionWorkingState.selectionLocation == 120; }, 2000));
        // The per mille value serves to compare reports; what is stored is the exact ratio. Had
        // the third report been taken, this would read 0.3753.
        QCOMPARE(vault.editor().editorSessionWorkingState.verticalScrollRatio, 0.3751);
        // A message without all three members is ignored.
        bridge.receive(message(u"session"_s, {{u"selectionLocation"_s, 5}, {u"selectionLength"_s, 0}}));
        // The message has no scroll ratio. The wait gives a report taken by mistake time to
        // overwrite 120 with 5.
        QTest::qWait(450);
        QCOMPARE(vault.editor().editorSessionWorkingState.selectionLocation, 120);
    }

    // A report still waiting when another file opens belongs to the old file.
    void pendingReportDoesNotCrossAFileSwitch()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, QString(600, u'字')));
        RecordingPage page;
        SourceEditorBridge bridge(vault.model(), page);
        // Location 400 exists in the 600 characters of the old file, but not in the next one,
        // which holds a single character.
        bridge.receive(sessionMessage(400, 5, 0.9));
        QVERIFY(vault.openDocument(u"正文/第2章.md"_s, u"短"_s));
        // The state just after the switch is the reference: whatever opening the file has set must
        // still stand once the wait is over.
        const EditorSessionState before = vault.editor().editorSessionWorkingState;
        QTest::qWait(600);
        QCOMPARE(vault.editor().editorSessionWorkingState.selectionLocation, before.selectionLocation);
        QCOMPARE(vault.editor().editorSessionWorkingState.verticalScrollRatio, before.verticalScrollRatio);
    }

    void selectionActionsRecordTheSelectionFirst_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("status");
        // The action message carries the position itself, so the action does not depend on a
        // session report that may still be waiting. No such report is sent in this test.
        const QJsonObject members{
            {u"selectionLocation"_s, 2}, {u"selectionLength"_s, 3}, {u"verticalScrollRatio"_s, 0.5}};
        QTest::newRow("send to the chat") << message(u"sendSelectionToAIChat"_s, members) << u"改这段，降低 AI 味"_s
                                          << u"已切到当前选区对话，可直接发送给 AI"_s;
        QTest::newRow("ask in the workbench") << message(u"askSelectionInWorkbench"_s, members)
                                              << u"请基于当前选区回答我的问题，先抓关键事实，再给可执行建议。"_s
                                              << u"已切到当前选区对话，可直接发送给 AI"_s;
        // Without an inlinePrompt a default question is put into the input, and the status differs
        // from that of the two actions above.
        QTest::newRow("inline ask without a prompt") << message(u"inlineAskSelection"_s, members) << u"看这段"_s
                                                     << u"已装入选区提问，可在右侧补一句问题后发送"_s;
        QJsonObject noPosition{{u"type"_s, u"sendSelectionToAIChat"_s}};
        QTest::newRow("no position: the action reports the missing selection")
            << noPosition << QString() << u"请先在当前编辑区选中一段文字"_s;
    }
    void selectionActionsRecordTheSelectionFirst()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QString, input);
        QFETCH(QString, status);
        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, u"第一句话。第二句话。"_s));
        RecordingPage page;
        SourceEditorBridge bridge(vault.model(), page);
        bridge.receive(body);
        // The action finishes later in the event loop, and its status text is the sign that it is
        // done. The checks below count on the input and scope being set by then.
        QVERIFY(QTest::qWaitFor([&] { return vault.model().chat().aiChatStatus() == status; }, 2000));
        QCOMPARE(vault.model().chat().aiChatInput(), input);
        // An empty input marks the refused row, where there is no recorded selection to compare.
        if (!input.isEmpty()) {
            QCOMPARE(vault.model().chat().aiChatScope(), AIChatScope::currentSelection);
            QCOMPARE(vault.editor().editorSessionState().selectionLocation, 2);
            QCOMPARE(vault.editor().editorSessionState().selectionLength, 3);
        }
    }

    // A loaded document starts the page's undo history anew; typing and
    // the page's own edits do not.
    void loadsStartTheUndoHistoryAnew()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, u"第一章。"_s));
        RecordingPage page;
        SourceEditorBridge bridge(vault.model(), page);
        bridge.receive(message(u"ready"_s));
        // The first content after "ready" goes without the extra true that the text of another
        // file carries further down.
        QCOMPARE(page.take().first(), u"window.norvelleSetContent(\"第一章。\");"_s);

        bridge.receive(message(u"change"_s, {{u"text"_s, u"第一章。雨"_s}}));
        bridge.update(nullptr);
        QCOMPARE(page.take(), QStringList());

        // Another file: its text with a fresh history.
        vault.prompt().answerAlert(2); // 不保存
        // The typed 雨 leaves the first file with unsaved changes, so opening another one asks what
        // to do with them. The answer has to be set before this call.
        QVERIFY(vault.openDocument(u"正文/第2章.md"_s, u"第二章。"_s));
        bridge.update(nullptr);
        QCOMPARE(page.take().first(), u"window.norvelleSetContent(\"第二章。\", true);"_s);
        bridge.receive(message(u"change"_s, {{u"text"_s, u"第二章。雨"_s}}));
        bridge.update(nullptr);
        QCOMPARE(page.take(), QStringList());

        // Reloading a text the page already holds still starts anew.
        vault.editor().editorSourceTextDidChange(u"第二章。"_s);
        // This edit came from the app and not from the page, so the text is sent, but without
        // true: it is not a load, and the undo history stays.
        bridge.update(nullptr);
        QCOMPARE(page.take(), QStringList{u"window.norvelleSetContent(\"第二章。\");"_s});
        vault.editor().reloadFromDisk(false, u"已重新加载磁盘版本"_s);
        bridge.update(nullptr);
        // The reload brings the text the page was given just before, so sending it again is
        // pointless. The history alone is reset, and the next update does not repeat that.
        QCOMPARE(page.take(), QStringList{u"window.norvelleResetHistory();"_s});
        bridge.update(nullptr);
        QCOMPARE(page.take(), QStringList());
    }

    // The quiet session save stored the page's selection without publishing
    // it; an action started afterwards still gets that selection, and a
    // later one the newer selection.
    void actionsGetTheSelectionOfTheirClick()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, u"第一句话。第二句话。"_s));
        RecordingPage page;
        SourceEditorBridge bridge(vault.model(), page);
        bridge.receive(message(u"ready"_s));
        const QString stored = ProjectVaultPaths(vault.root()).editorSessionFile();
        // Reads the session file from disk and not the topic, because the quiet save changes the
        // file without publishing the new state.
        const auto storedLength = [&] { return readJsonStore<EditorSessionState>(stored).value.selectionLength; };

        bridge.receive(sessionMessage(0, 5, 0));
        // Waiting for the save sets up the hard case: the stored selection already equals the one
        // in the action message, yet the action must still work with it.
        QVERIFY(QTest::qWaitFor([&] { return storedLength() == 5; }, 5000));
        bridge.receive(message(u"sendSelectionToAIChat"_s, sessionMessage(0, 5, 0)));
        QVERIFY(QTest::qWaitFor(
            [&] { return vault.model().chat().aiChatStatus() == u"已切到当前选区对话，可直接发送给 AI"_s; }, 2000));
        // The first sentence is five characters long with its full stop, so location 0 and length
        // 5 select it, and location 5 with length 5 selects the second.
        QCOMPARE(currentEditorSelectionSnapshot(vault.model())->text, u"第一句话。"_s);

        bridge.receive(sessionMessage(5, 5, 0));
        QVERIFY(QTest::qWaitFor([&] { return readJsonStore<EditorSessionState>(stored).value.selectionLocation == 5; },
                                5000));
        // Both actions can end with the same status text, so it is cleared first. Otherwise the
        // wait below would be met at once by the status of the earlier action.
        vault.model().chat().aiChatStatus = QString();
        bridge.receive(message(u"askSelectionInWorkbench"_s, sessionMessage(5, 5, 0)));
        QVERIFY(QTest::qWaitFor([&] { return !vault.model().chat().aiChatStatus().isEmpty(); }, 2000));
        QCOMPARE(currentEditorSelectionSnapshot(vault.model())->text, u"第二句话。"_s);
    }

    // A question sent from the page's box without a selection goes back into the box.
    void refusedInlineQuestionReturnsToTheBox_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("kept");
        // kept tells whether the page is asked to hold on to the typed question. A length of 0 is
        // a position without a selection, which is refused like a missing one.
        QTest::newRow("no selection: refused") << 0 << true;
        QTest::newRow("a selection: taken") << 3 << false;
    }
    void refusedInlineQuestionReturnsToTheBox()
    {
        QFETCH(int, length);
        QFETCH(bool, kept);
        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, u"第一句话。"_s));
        RecordingPage page;
        SourceEditorBridge bridge(vault.model(), page);
        bridge.receive(message(u"ready"_s));
        page.take();
        QJsonObject body = sessionMessage(0, length, 0);
        // Replaces the type "session", so the position members stay and the message becomes an
        // inline question with its selection.
        body.insert(u"type"_s, u"inlineAskSelection"_s);
        body.insert(u"inlinePrompt"_s, u"这里的动机是什么？"_s);
        bridge.receive(body);
        QVERIFY(QTest::qWaitFor([&] { return !vault.model().chat().aiChatStatus().isEmpty(); }, 2000));
        // The call to the page may come after the status. In the row where the question is taken,
        // the pause also gives an unwanted call time to show up.
        QTest::qWait(50);
        QCOMPARE(page.take().contains(u"window.norvelleKeepInlinePrompt();"_s), kept);
    }

    void literals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("literal");
        QTest::newRow("quotes and slashes") << u"a\"b/c\\"_s << u"\"a\\\"b\\/c\\\\\""_s;
        // The escaped slash keeps the text from closing a script element when the literal stands
        // inside HTML. JavaScript reads \/ as a plain slash, so the value stays the same.
        QTest::newRow("script end") << u"</script>"_s << u"\"<\\/script>\""_s;
        // U+2028 is written as an escape because older JavaScript engines take it for a line end,
        // which would break the string literal.
        QTest::newRow("line breaks") << u"一\n二\u2028三"_s << u"\"一\\n二\\u2028三\""_s;
        QTest::newRow("empty") << QString() << u"\"\""_s;
    }
    void literals()
    {
        QFETCH(QString, text);
        QFETCH(QString, literal);
        QCOMPARE(javaScriptStringLiteral(text), literal);
    }

    void numberLiterals()
    {
        // Whole numbers keep a decimal part, which is why the restore calls above end in 0.0.
        QCOMPARE(javaScriptNumberLiteral(0), u"0.0"_s);
        QCOMPARE(javaScriptNumberLiteral(1), u"1.0"_s);
        QCOMPARE(javaScriptNumberLiteral(0.25), u"0.25"_s);
        // The sum is not the same double as 0.3. All 17 digits are needed for the page to read
        // back exactly the number that was sent.
        QCOMPARE(javaScriptNumberLiteral(0.1 + 0.2), u"0.30000000000000004"_s);
    }

    void pageKeepsTheScriptInside()
    {
        const QString page = sourceEditorPage(u"var s = '</script><b>';"_s);
        // The one end tag left is the page's own. If the tag inside the string stayed as it was,
        // the browser would end the script there and show the rest as page content.
        QCOMPARE(page.count(u"</script>"_s), 1);
        QVERIFY(page.contains(u"var s = '<\\/script><b>';"_s));
        QVERIFY(page.contains(u"<div id=\"editor-root\"></div>"_s));
        QVERIFY(page.endsWith(u"</script>\n</body>\n</html>"_s));
        // A root without the editor's files gives a result that tests as false, so the caller can
        // tell that loading failed and show the error page.
        QVERIFY(!readSourceEditorBundle({u"/nonexistent-root"_s}));
        QVERIFY(sourceEditorResourceErrorPage().contains(u"写作编辑器资源加载失败。"_s));
    }
};

QTEST_GUILESS_MAIN(TestSourceEditorBridge)
#include "tst_source_editor_bridge.moc"
