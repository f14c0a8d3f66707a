/*
 * Pins down how chapter numbers, roles, titles and labels are read out of text and file names, and
 * how paths are placed relative to a vault root. In the table-driven tests the _data slot fills
 * the rows and Qt Test runs the slot of the same name once per row. The last two tests build real
 * folders and symbolic links, since whether a stored path stays inside the vault depends on where
 * the links on disk lead. An empty optional or an empty QString stands for no answer.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/ChapterText.h"
#include "app/VaultPathResolver.h"
#include "app/VaultRelativePath.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;
using Number = std::optional<qint64>;

class TestChapterText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chapterNumberFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Number>("expected");
        QTest::newRow("spaced arabic") << u"第 12 章 风起"_s << Number(12);
        QTest::newRow("bare number before 章") << u"12章"_s << Number(12);
        QTest::newRow("english") << u"Chapter 7"_s << Number(7);
        QTest::newRow("english upper, no space") << u"CHAPTER7"_s << Number(7);
        QTest::newRow("chinese twelve") << u"第十二章"_s << Number(12);
        // 一百 gives 100, 零 marks the empty tens place and 五 adds 5.
        QTest::newRow("chinese hundred and five") << u"第一百零五章"_s << Number(105);
        QTest::newRow("zero is never a text number") << u"第0章"_s << Number();
        QTest::newRow("chinese zero") << u"第零章"_s << Number();
        QTest::newRow("five digits") << u"第12345章"_s << Number();
        // 2024 is followed by 年, so the digits directly before 章 are the ones taken.
        QTest::newRow("year before 章 number") << u"2024年12章"_s << Number(12);
        QTest::newRow("first match wins") << u"第3章和第5章"_s << Number(3);
        // The Chinese form is tried over the whole text before the English one, so 5 wins though 3
        // stands first.
        QTest::newRow("patterns tried in order, not by position") << u"chapter 3 和第5章"_s << Number(5);
        QTest::newRow("blank") << u" \n\u3000"_s << Number();
        QTest::newRow("full-width digits do not read") << u"第１２章"_s << Number();
        QTest::newRow("request with trailing words") << u"  帮我写第8章的细纲\n"_s << Number(8);
    }

    void chapterNumberFromText()
    {
        QFETCH(QString, text);
        QFETCH(Number, expected);
        QCOMPARE(ChapterText::chapterNumberFromText(text), expected);
    }

    void chapterFileRole_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("role");
        QTest::newRow("candidate") << u"/v/01_正文卷/第3章_候选版.md"_s << u"候选稿"_s;
        QTest::newRow("handoff without underscore") << u"第3章交接记录.md"_s << u"交接记录"_s;
        QTest::newRow("outline") << u"第3章_风起_细纲.typ"_s << u"细纲"_s;
        QTest::newRow("body suffix") << u"第3章_正文.md"_s << u"正文"_s;
        QTest::newRow("two words: earlier row wins") << u"第3章_细纲_候选版.md"_s << u"候选稿"_s;
        QTest::newRow("no role") << u"第3章.md"_s << QString();
        QTest::newRow("folder words do not count") << u"/v/细纲/第3章.md"_s << QString();
        QTest::newRow("a candidate folder does not count") << u"/v/候选版/第3章.md"_s << QString();
        QTest::newRow("candidate extension only") << u"第3章.候选版"_s << QString();
    }

    void chapterFileRole()
    {
        QFETCH(QString, path);
        QFETCH(QString, role);
        QCOMPARE(ChapterText::chapterFileRole(path), role);
        // Ties the two functions together: a file is a candidate exactly when its role is 候选稿, so
        // the folder and extension rows must answer false here as well.
        QCOMPARE(ChapterText::isCandidateChapterFile(path), role == u"候选稿"_s);
    }

    void prologue_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("prologue");
        QTest::newRow("楔子") << u"楔子.md"_s << true;
        QTest::newRow("序章 with title") << u"序章_风起.md"_s << true;
        QTest::newRow("spaced zero") << u"第 0 章.md"_s << true;
        QTest::newRow("第零章") << u"第零章.md"_s << true;
        QTest::newRow("leading zero part") << u"0_开篇.md"_s << true;
        QTest::newRow("zeros and role suffix") << u"000_楔子_细纲.md"_s << true;
        QTest::newRow("chapter ten") << u"第10章.md"_s << false;
        // A zero digit isn't enough: the whole leading number has to be 0, and here it is 10.
        QTest::newRow("ten") << u"10_风起.md"_s << false;
    }

    void prologue()
    {
        QFETCH(QString, path);
        QFETCH(bool, prologue);
        QCOMPARE(ChapterText::isPrologueFileName(path), prologue);
    }

    void titleFromBaseName_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("title");
        QTest::newRow("arabic prefix") << u"第12章_风起"_s << u"风起"_s;
        QTest::newRow("chinese prefix and space") << u"第十二章 风起云涌"_s << u"风起云涌"_s;
        // 012 is dropped as the leading number, and the parts left, 风起 and 上, are joined with a
        // spaced middle dot.
        QTest::newRow("leading integer and parts") << u"012_风起_上"_s << u"风起 · 上"_s;
        QTest::newRow("prefix only") << u"第3章"_s << QString();
        QTest::newRow("separators after prefix") << u"第3章·-_风起"_s << u"风起"_s;
        QTest::newRow("prologue name kept") << u"楔子_风起"_s << u"楔子 · 风起"_s;
    }

    void titleFromBaseName()
    {
        QFETCH(QString, base);
        QFETCH(QString, title);
        QCOMPARE(ChapterText::titleFromChapterBaseName(base), title);
    }

    // The label is number and title, with two exceptions: no number leaves the title alone, and 0
    // marks a prologue.
    void listLabel()
    {
        QCOMPARE(ChapterText::chapterListLabel(std::nullopt, u"番外"_s), u"番外"_s);
        QCOMPARE(ChapterText::chapterListLabel(12, u"雨夜"_s), u"第12章 · 雨夜"_s);
        QCOMPARE(ChapterText::chapterListLabel(0, u"序章 · 风起"_s), u"序章 · 风起"_s);
        // Number 0 gets 楔子 in front unless the title already names a prologue, as 序章 · 风起 does
        // above; otherwise that label would name it twice.
        QCOMPARE(ChapterText::chapterListLabel(0, u"重逢"_s), u"楔子 · 重逢"_s);
    }

    void vaultRelativePath_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("relative");
        QTest::newRow("inside") << u"/Users/a/书稿"_s << u"/Users/a/书稿/01_正文卷/第1章.md"_s
                                << u"01_正文卷/第1章.md"_s;
        QTest::newRow("root with trailing slash") << u"/Users/a/书稿/"_s << u"/Users/a/书稿/01_正文卷/第1章.md"_s
                                                  << u"01_正文卷/第1章.md"_s;
        // A bare prefix test would take 书稿2 to be inside 书稿. A file outside the root is given by
        // its last component, x.md.
        QTest::newRow("sibling with longer name is outside") << u"/Users/a/书稿"_s << u"/Users/a/书稿2/x.md"_s
                                                             << u"x.md"_s;
        QTest::newRow("the root itself") << u"/Users/a/书稿"_s << u"/Users/a/书稿"_s << u"书稿"_s;
        QTest::newRow("dot-dot standardized") << u"/Users/a/书稿"_s
                                              << u"/Users/a/书稿/01_正文卷/../00_大纲与设定/Synopsis.md"_s
                                              << u"00_大纲与设定/Synopsis.md"_s;
    }

    void vaultRelativePath()
    {
        QFETCH(QString, root);
        QFETCH(QString, file);
        QFETCH(QString, relative);
        // The leading :: reaches the free function; inside the class the plain name finds this
        // slot first.
        QCOMPARE(::vaultRelativePath(root, file), relative);
    }

    void pathComponents()
    {
        QCOMPARE(lastPathComponent(u"/书/01_正文卷/第3章.md"_s), u"第3章.md"_s);
        QCOMPARE(lastPathComponent(u"/书/01_正文卷/"_s), u"01_正文卷"_s);
        QCOMPARE(lastPathComponent(u"/"_s), u"/"_s);
        QCOMPARE(lastPathComponent(QString()), QString());
        QCOMPARE(deletingLastPathComponent(u"/书/01_正文卷/第3章.md"_s), u"/书/01_正文卷"_s);
        QCOMPARE(deletingLastPathComponent(u"/书"_s), u"/"_s);
        // A bare name has no folder part, and the answer is the current folder, ".", not an empty
        // string.
        QCOMPARE(deletingLastPathComponent(u"第3章.md"_s), u"."_s);
        QCOMPARE(lowerPathExtension(u"/v/第3章.MD"_s), u"md"_s);
        QCOMPARE(lowerPathExtension(u"/v/.md"_s), QString());
        QCOMPARE(lowerPathExtension(u"/v/第3章"_s), QString());
        QVERIFY(isSameOrBelowPath(u"01_正文卷"_s, u"01_正文卷"_s));
        QVERIFY(isSameOrBelowPath(u"01_正文卷/第一幕"_s, u"01_正文卷"_s));
        QVERIFY(!isSameOrBelowPath(u"01_正文卷备份"_s, u"01_正文卷"_s));
        // This root already ends in a slash; adding another before comparing would look for // and
        // miss /书.
        QVERIFY(isSameOrBelowPath(u"/书"_s, u"/"_s));
    }

    void storedPathsStayInsideTheVault()
    {
        QTemporaryDir outside;
        QTemporaryDir vault;
        const QString root = vault.path();
        QVERIFY(QDir(root).mkpath(u"01_正文卷"_s));
        // By its text escape/secret.md lies inside the vault, so the right answer can come only
        // from following this link.
        QVERIFY(QFile::link(outside.path(), root + u"/escape"_s));
        // gone.md is never made, so the link leads to nothing, yet the place it names is outside.
        QVERIFY(QFile::link(outside.path() + u"/gone.md"_s, root + u"/dangling.md"_s));

        // 第1章.md doesn't exist here: a missing file still resolves when its place is inside the
        // vault.
        QCOMPARE(resolveStoredVaultPath(root, u"01_正文卷/第1章.md"_s), root + u"/01_正文卷/第1章.md"_s);
        // The dot-dot cancels 01_正文卷 and the result stays below the root, whereas ../x.md climbs
        // out and gives an empty string.
        QCOMPARE(resolveStoredVaultPath(root, u"01_正文卷/../00_大纲与设定/x.md"_s), root + u"/00_大纲与设定/x.md"_s);
        QCOMPARE(resolveStoredVaultPath(root, u"../x.md"_s), QString());
        QCOMPARE(resolveStoredVaultPath(root, u"/etc/passwd"_s), QString());
        QCOMPARE(resolveStoredVaultPath(root, u"escape/secret.md"_s), QString());
        QCOMPARE(resolveStoredVaultPath(root, u"dangling.md"_s), QString());
        QCOMPARE(resolveStoredVaultPath(root, QString()), QString());
    }

    // The resolver for many paths answers as resolveStoredVaultPath does, and
    // gives the stamp fileStampOf gives for the path it returns.
    void theResolverAnswersAsTheOneCall_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("a file") << u"01_正文卷/第1章.md"_s;
        QTest::newRow("a missing file") << u"01_正文卷/第9章.md"_s;
        QTest::newRow("a file at the root") << u"总纲.md"_s;
        QTest::newRow("a missing folder") << u"02_第二卷/第1章.md"_s;
        QTest::newRow("a folder link inside") << u"inner/第1章.md"_s;
        QTest::newRow("a file link inside") << u"01_正文卷/第2章.md"_s;
        QTest::newRow("a file link out") << u"01_正文卷/secret.md"_s;
        QTest::newRow("a folder link out") << u"escape/secret.md"_s;
        QTest::newRow("a dangling link") << u"dangling.md"_s;
        QTest::newRow("below a link out") << u"escape/deeper/x.md"_s;
        QTest::newRow("dot-dot inside") << u"01_正文卷/../总纲.md"_s;
        QTest::newRow("dot-dot out") << u"../x.md"_s;
        QTest::newRow("absolute") << u"/etc/passwd"_s;
        QTest::newRow("empty") << QString();
    }
    void theResolverAnswersAsTheOneCall()
    {
        QFETCH(QString, relative);
        QTemporaryDir outside;
        QTemporaryDir vault;
        const QString root = vault.path();
        writeTestFile(root + u"/01_正文卷/第1章.md"_s, "一");
        writeTestFile(root + u"/总纲.md"_s, "纲");
        writeTestFile(outside.path() + u"/secret.md"_s, "外");
        // A folder has to exist before links can be put in it, and 01_正文卷 does once the first file
        // is written. Two links stay inside the vault, inner and 第2章.md; the other three point
        // outside.
        QVERIFY(QFile::link(root + u"/01_正文卷"_s, root + u"/inner"_s));
        QVERIFY(QFile::link(root + u"/01_正文卷/第1章.md"_s, root + u"/01_正文卷/第2章.md"_s));
        QVERIFY(QFile::link(outside.path() + u"/secret.md"_s, root + u"/01_正文卷/secret.md"_s));
        QVERIFY(QFile::link(outside.path(), root + u"/escape"_s));
        QVERIFY(QFile::link(outside.path() + u"/gone.md"_s, root + u"/dangling.md"_s));

        // The one-call function is the yardstick, so a row needs no expected column; what that
        // function itself answers is pinned in storedPathsStayInsideTheVault.
        const QString expected = resolveStoredVaultPath(root, relative);
        VaultPathResolver resolver(root);
        // Asked twice: the second answer comes from the kept folder verdict.
        for (int ask = 0; ask < 2; ++ask) {
            // Declared inside the loop so that a stamp left by the first ask can't pass for an
            // answer to the second.
            std::optional<FileStamp> stamp;
            QCOMPARE(resolver.resolve(relative, stamp), expected);
            // A missing file inside the vault has a path but no stamp: fileStampOf gives an empty
            // optional, and the resolver must too. A refused path gets no stamp either.
            QCOMPARE(stamp, expected.isEmpty() ? std::nullopt : fileStampOf(expected));
        }
    }
};

QTEST_GUILESS_MAIN(TestChapterText)
#include "tst_chapter_text.moc"
