/*
 * Follows a selection from the editor session into a snapshot, through a proposed rewrite, and
 * back into the document. The snapshot adds text, line numbers, context on both sides and a hash
 * to the session's location and length. Acceptance prefers the old place, then a single matching
 * place elsewhere, and otherwise leaves editor, file and proposal as they were. Further tests
 * cover what this rests on: the offset map for documents with pictures, the search that ignores
 * white space, and finding a preview selection in the source.
 */
#include <QDir>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "platform/rtf/PlaceholderText.h"
#include "platform/rtf/RichTextFiles.h"
#include "support/FakeReviewServices.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kFile = u"草稿/甲.md"_s;

// Location and length count units of the editor's view: UTF-16 units for text, so an emoji takes
// two, and one unit for a picture. Bad pairs are passed on as they are, which noSnapshot relies
// on.
void select(VaultFixture &vault, qsizetype location, qsizetype length)
{
    vault.editor().saveEditorSession(int(location), int(length), 0.0, true);
}

// Selects `needle` (its first place) in the open document.
void selectText(VaultFixture &vault, const QString &needle)
{
    const qsizetype at = vault.editor().currentEditorPlainText().indexOf(needle);
    QVERIFY(at >= 0);
    select(vault, at, needle.size());
}

// Cycles through 40 neighbouring characters from U+4E00 to U+4E27; filler(60) is that run and then
// its first 20 again. No character of 他推开门。 lies in the range, so filler adds no stray match for
// that sentence.
QString filler(int characters)
{
    QString text;
    for (int i = 0; i < characters; ++i)
        text += QChar(u'一' + (i % 40));
    return text;
}

} // namespace

class TestSelectionReplacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void snapshotOfASelection()
    {
        VaultFixture vault;
        const QString text = u"第一行\r\n第二😀行。\n第三行\n"_s;
        QVERIFY(vault.openDocument(kFile, text));
        const qsizetype from = text.indexOf(u"二"_s);
        const qsizetype to = text.indexOf(u"第三行"_s); // ends right after a line feed
        select(vault, from, to - from);
        QVERIFY(hasEditorSelection(vault.model()));
        const auto snapshot = currentEditorSelectionSnapshot(vault.model());
        QVERIFY(snapshot);
        QCOMPARE(snapshot->relativePath, kFile);
        QCOMPARE(snapshot->text, u"二😀行。\n"_s);
        QCOMPARE(snapshot->location, int(from));
        QCOMPARE(snapshot->length, int(to - from));
        QCOMPARE(snapshot->startLine, 2);
        QCOMPARE(snapshot->endLine, 2);
        QCOMPARE(snapshot->beforeContext, u"第一行\r\n第"_s);
        QCOMPARE(snapshot->afterContext, u"第三行\n"_s);
        QCOMPARE(snapshot->documentHash, Hashing::sha256Hex(text));
        QCOMPARE(snapshot->documentKind, u"Markdown 写作"_s);
        QVERIFY(!snapshot->createdAt.isEmpty());
        // The label counts characters, the snapshot's length UTF-16 units: 二, 😀, 行, 。 and the line
        // feed are 5, but the emoji's two units make the length 6.
        QCOMPARE(currentSelectionLabel(vault.model()), u"草稿/甲.md:L2 · 选中 5 字"_s);
    }

    void noSnapshot_data()
    {
        QTest::addColumn<int>("location");
        QTest::addColumn<int>("length");
        QTest::newRow("empty") << 2 << 0;
        QTest::newRow("blank") << 3 << 3;
        QTest::newRow("past the end") << 6 << 10;
        QTest::newRow("splits an emoji") << 1 << 1;
    }
    // The text has 7 units: the emoji at 0 and 1, 甲 at 2, white space at 3 to 5, 乙 at 6. So 3+3
    // covers white space alone, 6+10 would end at 16, and 1+1 takes the second half of the emoji.
    void noSnapshot()
    {
        QFETCH(int, location);
        QFETCH(int, length);
        VaultFixture vault;
        QVERIFY(vault.openDocument(kFile, u"😀甲 \n\t乙"_s));
        select(vault, location, length);
        QVERIFY(!hasEditorSelection(vault.model()));
        QVERIFY(!currentEditorSelectionSnapshot(vault.model()));
        QCOMPARE(currentSelectionLabel(vault.model()), u"当前没有可用选区"_s);
    }

    void contextIsCutInCharacters()
    {
        VaultFixture vault;
        // In front of the selection stand 1199 + 1 = 1200 characters but 1201 units. A cut at 1200
        // units would lose the first 前 and leave 1199 characters. Behind it, 1300 characters must
        // shrink to 1200.
        const QString text = QString(1199, u'前') + u"😀选中"_s + filler(1300);
        QVERIFY(vault.openDocument(kFile, text));
        selectText(vault, u"选中"_s);
        const auto snapshot = currentEditorSelectionSnapshot(vault.model());
        QVERIFY(snapshot);
        QCOMPARE(TextUnits::graphemeCount(snapshot->beforeContext), 1200);
        QVERIFY(snapshot->beforeContext.endsWith(u"😀"_s));
        QCOMPARE(TextUnits::graphemeCount(snapshot->afterContext), 1200);
    }

    // Rows give the document as it is when the selection is made and again at acceptance. In the
    // rows built on head the selection starts at 60; the status reports the 6 characters of the
    // rewrite.
    void replacement_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("edited"); // the document at acceptance
        QTest::addColumn<QString>("result"); // empty: refused
        QTest::addColumn<QString>("status");
        const QString head = filler(60);
        const QString tail = filler(70);
        const QString document = head + u"他推开门。"_s + tail;
        QTest::newRow("exact") << document << u"他推开门。"_s << document << head + u"她走进雨里。"_s + tail
                               << u"已替换原选区：6 字"_s;
        // Five characters in front push the sentence from 60 to 65, so the old place no longer
        // matches and a search has to find it.
        QTest::newRow("moved, context kept")
            << document << u"他推开门。"_s << u"新的开头。"_s + document
            << u"新的开头。"_s + head + u"她走进雨里。"_s + tail << u"原选区位置有变化，已按唯一文本命中替换：6 字"_s;
        QTest::newRow("moved, whitespace around it ignored")
            << document << u"他推开门。"_s << u"新的开头。"_s + head + u"\n\n他推开门。 "_s + tail
            << u"新的开头。"_s + head + u"\n\n她走进雨里。 "_s + tail << u"原选区位置有变化，已按唯一文本命中替换：6 字"_s;
        // The old place now reads 他推开窗。, and the one copy left, at 135, has other surroundings. A
        // single hit is not enough: replacing it would rewrite a sentence the user had not
        // selected.
        QTest::newRow("edited, old text elsewhere")
            << document + u"他推开门。"_s << u"他推开门。"_s << head + u"他推开窗。"_s + tail + u"他推开门。"_s
            << QString() << u"选区已变化，无法安全自动替换；请重新选中后再应用"_s;
        // Copies now stand at 0 and at 70. The second still has its old surroundings, yet two hits
        // lead to a refusal, not to a choice.
        QTest::newRow("duplicate after a move")
            << document << u"他推开门。"_s << u"他推开门。"_s + u"新的开头。"_s + document << QString()
            << u"选区已变化，无法安全自动替换；请重新选中后再应用"_s;
        QTest::newRow("gone") << document << u"他推开门。"_s << head + tail << QString()
                              << u"选区已变化，无法安全自动替换；请重新选中后再应用"_s;
        QTest::newRow("exact wins over a duplicate elsewhere")
            << document + u"他推开门。"_s << u"他推开门。"_s << document + u"他推开门。"_s
            << head + u"她走进雨里。"_s + tail + u"他推开门。"_s << u"已替换原选区：6 字"_s;
        // The kept line break stays outside the new selection (and its highlight).
        QTest::newRow("a selection ending in a line break")
            << head + u"他推开门。\n"_s + tail << u"他推开门。\n"_s << head + u"他推开门。\n"_s + tail
            << head + u"她走进雨里。\n"_s + tail << u"已替换原选区：6 字"_s;
        QTest::newRow("a selection with white space at both ends")
            << head + u"\n　他推开门。\n\n"_s + tail << u"\n　他推开门。\n\n"_s << head + u"\n　他推开门。\n\n"_s + tail
            << head + u"\n　她走进雨里。\n\n"_s + tail << u"已替换原选区：6 字"_s;
        // 乙 is at 5 and 乙😀 is 3 units long. Counted in characters it would be place 3 and length
        // 2, and the wrong text would be replaced.
        QTest::newRow("emoji before, offsets in UTF-16")
            << u"😀😀甲乙😀丙"_s << u"乙😀"_s << u"😀😀甲乙😀丙"_s << u"😀😀甲她走进雨里。丙"_s
            << u"已替换原选区：6 字"_s;
    }
    // Takes the snapshot and proposal on the first text, swaps in the edited one, then accepts.
    // The candidate has a space in front and a line feed behind that appear in no expected result:
    // its ends are trimmed, while white space at the ends of the selection itself is kept.
    void replacement()
    {
        QFETCH(QString, document);
        QFETCH(QString, selected);
        QFETCH(QString, edited);
        QFETCH(QString, result);
        QFETCH(QString, status);
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        // The replacement's own rules; the acceptance gate (which refuses a
        // selection whose document changed) has tests of its own.
        FakeReviewServices fakes;
        fakes.install(review);
        QVERIFY(vault.openDocument(kFile, document));
        selectText(vault, selected);
        QVERIFY(vault.proposeForSelection(u" 她走进雨里。\n"_s));
        vault.editor().editorSourceTextDidChange(edited);
        const QByteArray disk = vault.read(kFile);

        const bool accepted = review.acceptAIReview();
        QCOMPARE(accepted, !result.isEmpty());
        QCOMPARE(vault.model().chat().aiChatStatus(), status);
        // A refusal must leave the text, the file and the pending proposal intact, so that the
        // user can still decide about the proposal.
        if (!accepted) {
            QCOMPARE(review.aiReviewStatus(), status);
            QCOMPARE(vault.editor().currentEditorPlainText(), edited);
            QCOMPARE(vault.read(kFile), disk);
            QVERIFY(review.aiReview().isPending());
            return;
        }
        QCOMPARE(vault.editor().currentEditorPlainText(), result);
        QCOMPARE(vault.read(kFile), result.toUtf8());
        QCOMPARE(vault.model().shell().statusText(), u"AI 已替换所选文本并保存"_s);
        // The selection now lies on the new text, and the snapshot taken first makes a rollback possible.
        const EditorSessionState &session = vault.editor().editorSessionState();
        QCOMPARE(result.mid(session.selectionLocation, session.selectionLength), u"她走进雨里。"_s);
        QVERIFY(review.lastAppliedAIReview().backupPath);
        QVERIFY(review.canRollbackLastAppliedAIReview());
    }

    void blankCandidateAndOtherFile()
    {
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        QVERIFY(vault.openDocument(kFile, u"甲乙丙"_s));
        selectText(vault, u"乙"_s);
        const auto snapshot = currentEditorSelectionSnapshot(vault.model());
        QVERIFY(!replaceSelectionWithCandidate(vault.model(), *snapshot, u" \n"_s, u"x"_s));
        QCOMPARE(review.aiReviewStatus(), u"AI 返回为空，无法替换所选文本"_s);
        // The second file has the same content, so offsets and text both match the snapshot; the
        // path alone tells the two apart.
        QVERIFY(vault.openDocument(u"草稿/乙.md"_s, u"甲乙丙"_s));
        QVERIFY(!replaceSelectionWithCandidate(vault.model(), *snapshot, u"新"_s, u"x"_s));
        QCOMPARE(review.aiReviewStatus(), u"选区目标文件已切换，请回到 草稿/甲.md 后再应用"_s);
        QCOMPARE(vault.read(kFile), QByteArray("甲乙丙"));
    }

    // In the view the sentence starts at 3. In the plain text the picture becomes a line of 10
    // characters between two line feeds, so the sentence starts at 2 + 12 = 14; using 3 there
    // would point into the picture's line.
    void pictureBeforeTheSelection()
    {
        // The view counts the picture as one character; snapshot, exact
        // check and replacement all count in the text with its picture line.
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        RichText::AttributedText document;
        RichText::Attachment picture;
        picture.fileName = u"雨.png"_s;
        picture.data = QByteArray("\x89PNG-bytes", 10);
        document.paragraphs = {RichText::Paragraph{{}, {RichText::Run{u"开头"_s, {}, std::nullopt},
                                                         RichText::Run{QString(), {}, picture},
                                                         RichText::Run{u"他推开门。后文"_s, {}, std::nullopt}}}};
        QDir().mkpath(vault.path(u"草稿"_s));
        QVERIFY(RichText::writeRtfdPackage(vault.path(u"草稿/图.rtfd"_s), document));
        QVERIFY(vault.editor().openFile(vault.path(u"草稿/图.rtfd"_s)));
        QCOMPARE(vault.editor().currentEditorPlainText(), u"开头\n[图片：雨.png]\n他推开门。后文"_s);
        select(vault, 3, 5); // view: 开头 (2) + picture (1), then 他推开门。
        const auto snapshot = currentEditorSelectionSnapshot(vault.model());
        QVERIFY(snapshot);
        QCOMPARE(snapshot->text, u"他推开门。"_s);
        QVERIFY(vault.proposeForSelection(u"她走进雨里。"_s));
        QVERIFY2(review.acceptAIReview(), qPrintable(review.aiReviewStatus()));
        QCOMPARE(vault.model().chat().aiChatStatus(), u"已替换原选区：6 字"_s);
        const auto written = vault.editor().readAttributedDocument(vault.path(u"草稿/图.rtfd"_s));
        QVERIFY(written);
        QCOMPARE(written->attachmentCount(), 1);
        QCOMPARE(RichText::plainTextReplacingAttachments(*written), u"开头\n[图片：雨.png]\n她走进雨里。后文"_s);
        // The selection is back in the view's units.
        QCOMPARE(vault.editor().editorSessionState().selectionLocation, 3);
        QCOMPARE(vault.editor().editorSessionState().selectionLength, 6);
    }

    // The view has 甲, the picture, 乙, the paragraph break and 丙: 5 units. The plain text has 16,
    // since the picture turns into 12, a line of 10 with a line feed on both sides. So 乙 is at 2
    // and 13, 丙 at 4 and 15.
    void offsetMap()
    {
        RichText::AttributedText document;
        RichText::Attachment picture;
        picture.fileName = u"a.png"_s;
        document.paragraphs = {RichText::Paragraph{{}, {RichText::Run{u"甲"_s, {}, std::nullopt},
                                                         RichText::Run{QString(), {}, picture},
                                                         RichText::Run{u"乙"_s, {}, std::nullopt}}},
                               RichText::Paragraph{{}, {RichText::Run{u"丙"_s, {}, std::nullopt}}}};
        const QString plain = RichText::plainTextReplacingAttachments(document); // 甲\n[图片：a.png]\n乙\n丙
        const RichText::PlaceholderOffsetMap map(document);
        QCOMPARE(map.viewLength(), 5);
        QCOMPARE(map.plainLength(), plain.size());
        QCOMPARE(map.plainOffset(1), 1);
        QCOMPARE(map.plainOffset(2), plain.indexOf(u"乙"_s));
        QCOMPARE(map.plainOffset(4), plain.indexOf(u"丙"_s));
        QCOMPARE(map.viewOffset(plain.indexOf(u"乙"_s)), 2);
        QCOMPARE(map.viewOffset(plain.indexOf(u"["_s)), std::nullopt); // cuts the picture's line
        QCOMPARE(map.viewOffset(1), 1);
        const auto rebuilt = RichText::rebuildKeepingAttachments(plain, document);
        QVERIFY(rebuilt);
        QCOMPARE(RichText::plainTextReplacingAttachments(*rebuilt), plain);
        QCOMPARE(rebuilt->attachmentCount(), 1);
        // With the picture's line gone from the text there is no place to put the picture back, so
        // the rebuild gives nothing, not a document that has lost it.
        QVERIFY(!RichText::rebuildKeepingAttachments(u"甲乙\n丙"_s, document));
    }

    void whitespaceInsensitiveSearch_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ranges");
        QTest::newRow("overlapping") << u"aa"_s << u"aaa"_s << QStringList{u"0-2"_s, u"1-3"_s};
        QTest::newRow("space in the needle") << u"他 推开"_s << u"他推开门"_s << QStringList{u"0-3"_s};
        QTest::newRow("line break in the text, trailing white taken") << u"他推开"_s << u"他\n推开 \n门"_s
                                                                       << QStringList{u"0-6"_s};
        QTest::newRow("blank needle") << u"  "_s << u"abc"_s << QStringList{};
        QTest::newRow("needle longer than text") << u"abcd"_s << u"abc"_s << QStringList{};
    }
    // Ranges read from-to, with to just past the match. In 他\n推开 \n门 the match ends at 6, not 4:
    // it takes the space and the line feed after 开, up to 门.
    void whitespaceInsensitiveSearch()
    {
        QFETCH(QString, needle);
        QFETCH(QString, text);
        QFETCH(QStringList, ranges);
        QStringList got;
        for (const auto &[from, to] : whitespaceInsensitiveMatches(needle, text))
            got.append(QString::number(from) + u'-' + QString::number(to));
        QCOMPARE(got, ranges);
        // The plain search does not count overlapping hits: one here, where the tolerant search
        // reports two.
        QCOMPARE(plainMatches(u"aa"_s, u"aaa"_s).size(), 1);
    }

    void locatingAPreviewSelection_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("status");
        QTest::newRow("plain") << u"一\n他推开门。\n二"_s << u"他推开门。"_s << true << u"预览选区已定位：L2 · 选中 5 字"_s;
        QTest::newRow("no-break space, line break in the source")
            << u"一\n他推开\n门。\n二"_s << u"他推开\u00a0门。"_s << true << u"预览选区已定位：L2-L3 · 选中 6 字"_s;
        QTest::newRow("twice") << u"门。门。"_s << u"门。"_s << false
                               << u"预览选区在正文中出现多处；请扩大选区到唯一段落后再发送给 AI"_s;
        QTest::newRow("nowhere") << u"一二三"_s << u"四"_s << false
                                 << u"预览选区无法安全定位到原文；请切到编辑模式重新选择，或缩短选区后再试"_s;
    }
    // The third argument is the name that opens the status lines. A hit must also leave a real
    // selection in the editor, from which a snapshot can be taken; a miss explains itself in the
    // status.
    void locatingAPreviewSelection()
    {
        QFETCH(QString, document);
        QFETCH(QString, selected);
        QFETCH(bool, found);
        QFETCH(QString, status);
        VaultFixture vault;
        QVERIFY(vault.openDocument(kFile, document));
        QCOMPARE(locateExternalSelection(vault.model(), selected, u"预览选区"_s), found);
        QCOMPARE(vault.model().chat().aiChatStatus(), status);
        if (found)
            QVERIFY(currentEditorSelectionSnapshot(vault.model()));
    }
};

QTEST_GUILESS_MAIN(TestSelectionReplacement)
#include "tst_selection_replacement.moc"
