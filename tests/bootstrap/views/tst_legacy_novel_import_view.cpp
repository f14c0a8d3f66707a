/*
 * Drives the legacy manuscript import wizard through real widgets, inside a main window built over
 * a fixture vault. A test builds a Wizard, opens the sheet, and then fills the BackupTopic, either
 * by assigning a hand-made session or by loading a text file. State is then checked in both
 * directions: what the topic holds must show in the view, and keys or clicks sent to the view must
 * reach the topic's session. Splitting and importing may still be running when the call or click
 * that starts them returns, so those tests wait until the topic is idle before they read results.
 */
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "bootstrap/BootstrapRecords.h"
#include "bootstrap/LegacyChapterRecognition.h"
#include "bootstrap/views/LegacyNovelImportView.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"
#include "ui/MainWindow.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/ShellSheets.h"

using namespace Qt::StringLiterals;

namespace {

// Indexes count from 0 while the visible numbers count from 1: k = 0 gives id "id0", heading "第1章
// 回1" and title "回1". Tests that look for "回4" therefore mean index 3.
LegacyImportChapterCandidate candidate(int k, const QString &body, bool include = true)
{
    LegacyImportChapterCandidate c;
    c.id = u"id"_s + QString::number(k);
    c.sourceHeading = u"第"_s + QString::number(k + 1) + u"章 回"_s + QString::number(k + 1);
    c.title = u"回"_s + QString::number(k + 1);
    c.body = body;
    c.originalOrder = k;
    c.include = include;
    return c;
}

// A negative `ticked` ticks every chapter; otherwise the first `ticked` ones are included, so
// sessionOf(3, 2) counts as 2/3 and sessionOf(3, 0) as 0/3. With a count of 0 the session still
// has a source path, which is a different state from having no source.
LegacyImportSession sessionOf(int count, int ticked = -1)
{
    LegacyImportSession s;
    // The path is meant to lead nowhere. A test that has the source read again must put a real
    // path here, as showingSplitsASourceWithoutChapters does.
    s.sourcePath = u"/nowhere/旧稿.txt"_s;
    s.sourceDisplayName = u"旧稿.txt"_s;
    s.sourceType = u"txt"_s;
    s.extractionNote = u"已按 UTF-8 读取"_s;
    for (int k = 0; k < count; ++k)
        s.chapters.append(candidate(k, u"正文"_s + QString::number(k + 1), ticked < 0 || k < ticked));
    return s;
}

// A manuscript of `count` chapters "第k章 回k" with two lines of body each.
QString manuscript(int count)
{
    QString text;
    // Counts from 1, unlike candidate(), so manuscript(121) ends with "第121章 回121" and row 119 of
    // the view shows "回120".
    for (int k = 1; k <= count; ++k)
        text += u"第"_s + QString::number(k) + u"章 回"_s + QString::number(k) + u"\n他走了。\n第"_s + QString::number(k) +
                u"回完。\n"_s;
    return text;
}

// The window over a vault whose chapters go up to 12, the wizard open in its real sheet.
struct Wizard {
    VaultFixture vault;
    MainWindow *window = nullptr;
    QTemporaryDir scratch;

    Wizard()
    {
        // Chapter 12 is the highest number in the vault, which is why the import test expects its
        // first new files to be numbered 013 and 014.
        vault.writeText(u"01_正文卷/第12章_雨夜.md"_s, u"# 第12章 雨夜\n\n正文"_s);
        // Switched off before the window is built, so the window finds the flag already false the
        // first time it can read it.
        vault.model().shell().shouldShowBetaOnboarding = false;
        window = new MainWindow(vault.model());
        window->resize(1200, 900);
        window->show();
    }
    // The destructor body runs before the members are destroyed, so the window is gone while the
    // vault and the model it was given still exist. Leaving the window to a later owner would turn
    // that order round.
    ~Wizard() { delete window; }
    BackupTopic &backup() { return vault.model().backup(); }
    ShellSheet *sheet() const { return window->contentView()->sheets()->sheet(ShellSheets::Kind::legacyImport); }
    // Null as long as there is no sheet. part(), button(), text() and the helpers built on them
    // use the result unchecked, so open() has to succeed first.
    LegacyNovelImportView *view() const { return sheet() ? sheet()->findChild<LegacyNovelImportView *>() : nullptr; }
    template <typename T = QWidget>
    T *part(const QString &name) const
    {
        // Finds by object name and type together, and gives null when either differs. text()
        // dereferences the result at once, so renaming a widget in the view shows up here as a
        // crash and not as a failed comparison.
        return view()->findChild<T *>(name);
    }
    QPushButton *button(const QString &name) const { return part<QPushButton>(name); }
    QString text(const QString &name) const { return part<QLabel>(name)->text(); }
    // isVisibleTo() asks whether the part would show if the view did. The answer covers hidden
    // parents between the two, but does not depend on the sheet being on screen.
    bool shown(const QString &name) const { return part(name)->isVisibleTo(view()); }
    bool open()
    {
        // Goes through the topic, which makes the window bring up its sheet. The wait for exposure
        // matters to the tests that check focus, sizes and closing.
        backup().beginLegacyImport();
        return sheet() && QTest::qWaitForWindowExposed(sheet());
    }
    QString writeSource(const QString &text)
    {
        // The name is fixed within the scratch folder, so a second call replaces the first text.
        const QString path = scratch.filePath(u"旧稿.txt"_s);
        QFile file(path);
        // Gives a null path if the file can't be opened or written. On success the QFile is closed
        // as the function returns, which flushes the text before the caller hands the path on.
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            return QString();
        return path;
    }
    // Runs the event loop until the running flag drops, for at most 30 seconds. It returns true at
    // once when nothing is running, so start the work before calling it.
    bool waitIdle() { return QTest::qWaitFor([this] { return !backup().isLegacyImportRunning(); }, 30000); }
    bool load(const QString &text)
    {
        backup().loadLegacyManuscript(writeSource(text));
        return waitIdle();
    }
    QStringList warnings() const
    {
        QStringList list;
        // Warning labels share one object name, so all of them are collected; without warnings the
        // list is empty.
        for (const QLabel *label : view()->findChildren<QLabel *>(u"legacyWarning"_s))
            list.append(label->text());
        return list;
    }
    // The index is that of a drawn row. A candidate past the preview limit has no row and must be
    // checked through the session.
    LegacyChapterRow *row(int i) const { return view()->rows().at(i); }
    // The row widgets carry the same object names in each row, so these helpers search from the
    // row; a search from the view would find just one of the matches.
    static QPlainTextEdit *body(LegacyChapterRow *row) { return row->findChild<QPlainTextEdit *>(u"chapterBody"_s); }
    static QLineEdit *title(LegacyChapterRow *row) { return row->findChild<QLineEdit *>(u"chapterTitle"_s); }
    static QCheckBox *include(LegacyChapterRow *row) { return row->findChild<QCheckBox *>(u"chapterInclude"_s); }
    static QString volume(LegacyChapterRow *row) { return row->findChild<QLabel *>(u"chapterVolume"_s)->text(); }
};

// Types `text` into `widget` as a keyboard would, a key event per character
// (keyClicks takes Latin-1 only).
void type(QWidget *widget, const QString &text)
{
    // Each QChar is sent as a keystroke of its own, so n characters make n edits and an empty
    // string makes none. A character outside the basic plane would arrive as two halves.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        // sendEvent() delivers directly and returns when the widget has handled the key. No focus
        // is needed, and the topic can be checked on the very next line.
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

// The candidates without their ids (a re-split makes new ones).
QList<LegacyImportChapterCandidate> withoutIds(QList<LegacyImportChapterCandidate> list)
{
    // The list is a by-value parameter, so clearing ids here leaves the caller's list as it was.
    for (LegacyImportChapterCandidate &c : list)
        c.id.clear();
    return list;
}

} // namespace

// Qt Test runs a slot that has a "_data" partner once per table row. Every run makes its own
// Wizard, so no vault, window or session is carried from one row to the next.
class TestLegacyNovelImportView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What each state shows: sections, buttons and the footer's action.
    void states_data()
    {
        // The state column picks the session that states() builds; the remaining columns are what
        // the view must then show.
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("hasSource");
        QTest::addColumn<QString>("count");
        QTest::addColumn<bool>("rows");
        QTest::addColumn<bool>("importShown");
        QTest::addColumn<bool>("importEnabled");
        QTest::addColumn<QString>("help");
        QTest::newRow("no file") << u"no file"_s << false << u"0/0 章"_s << false << true << false
                                 << u"请至少勾选一章再导入。"_s;
        // A path made of white space alone counts as no source, just like an empty session.
        QTest::newRow("source of spaces") << u"spaces"_s << false << u"0/0 章"_s << false << true << false
                                          << u"请至少勾选一章再导入。"_s;
        QTest::newRow("nothing recognised") << u"nothing"_s << true << u"0/0 章"_s << false << true << false
                                            << u"请至少勾选一章再导入。"_s;
        // Rows are drawn for unticked chapters too: two of three are ticked, yet three rows are
        // expected.
        QTest::newRow("recognised") << u"recognised"_s << true << u"2/3 章"_s << true << true << true
                                    << u"写入当前 Vault，并生成细纲、正文、交接记录。"_s;
        QTest::newRow("nothing ticked") << u"unticked"_s << true << u"0/3 章"_s << true << true << false
                                        << u"请至少勾选一章再导入。"_s;
        // With the report showing, the import button is hidden, so the last two columns are not
        // checked in this row.
        QTest::newRow("imported") << u"imported"_s << true << u"2/3 章"_s << true << false << false << QString();
    }
    void states()
    {
        QFETCH(QString, state);
        QFETCH(bool, hasSource);
        QFETCH(QString, count);
        QFETCH(bool, rows);
        QFETCH(bool, importShown);
        QFETCH(bool, importEnabled);
        QFETCH(QString, help);
        Wizard w;
        QVERIFY(w.open());
        // The "no file" state uses this default session unchanged.
        LegacyImportSession session;
        if (state == u"spaces")
            session.sourcePath = u"  \n "_s;
        else if (state == u"nothing")
            session = sessionOf(0);
        else if (state != u"no file")
            session = sessionOf(3, state == u"unticked" ? 0 : 2);
        // Just one state carries a warning, which leaves the others to check the line shown when
        // there is none. The backquotes would vanish if the label interpreted them as markup.
        session.warnings = state == u"recognised" ? QStringList{u"第一个章节标题之前有 `3` 字"_s} : QStringList{};
        // Assigned after the sheet is open on purpose. A source without chapters present at
        // opening would start a split, and the "nothing" state would not hold still. The checks
        // below run without waiting, so the view must follow the topic's change immediately.
        w.backup().legacyImportSession = session;
        w.backup().legacyImportStatus = u"已识别 *3* 章候选"_s;
        if (state == u"imported")
            w.backup().legacyImportCompletionReport = u"迁入报告\n- 导入章节：2"_s;

        QCOMPARE(w.shown(u"legacyNoSource"_s), !hasSource);
        QCOMPARE(w.shown(u"legacySourceName"_s), hasSource);
        if (hasSource) {
            QCOMPARE(w.text(u"legacySourceName"_s), u"旧稿.txt"_s);
            // The line joins the source type and the extraction note with a middle dot.
            QCOMPARE(w.text(u"legacySourceType"_s), u"类型：txt · 已按 UTF-8 读取"_s);
        }
        // Splitting again needs a source but no chapters, so the button is enabled in the
        // "nothing" state as well.
        QCOMPARE(w.button(u"legacyResplit"_s)->isEnabled(), hasSource);
        QVERIFY(w.button(u"legacyChooseFile"_s)->isEnabled());
        QCOMPARE(w.text(u"legacyChapterCount"_s), count);
        QCOMPARE(w.shown(u"legacyTickButtons"_s), rows);
        QCOMPARE(w.shown(u"legacyNoChapters"_s), !rows);
        QCOMPARE(w.view()->rows().size(), rows ? 3 : 0);
        QVERIFY(!w.shown(u"legacyPreviewNotice"_s));
        // Status and warnings are plain text, their markers shown as they are.
        QCOMPARE(w.text(u"legacyImportStatus"_s), u"已识别 *3* 章候选"_s);
        QCOMPARE(w.part<QLabel>(u"legacyImportStatus"_s)->textFormat(), Qt::PlainText);
        if (state == u"recognised") {
            QCOMPARE(w.warnings(), QStringList{u"第一个章节标题之前有 `3` 字"_s});
            QCOMPARE(w.part<QLabel>(u"legacyWarning"_s)->textFormat(), Qt::PlainText);
        } else {
            QCOMPARE(w.text(u"legacyNoWarnings"_s), u"没有章节解析告警。"_s);
        }
        // The report alone moves the wizard to its finished state: it appears, and the finish
        // button takes the import button's place.
        QCOMPARE(w.shown(u"legacyImportReport"_s), state == u"imported");
        QCOMPARE(w.shown(u"legacyImport"_s), importShown);
        QCOMPARE(w.shown(u"legacyFinish"_s), !importShown);
        // The footer names the vault the import writes into, and so does the button.
        const QString plan = w.backup().legacyImportPlanLine();
        // Only the beginning is fixed here, because the rest of the line depends on where the
        // fixture vault lies.
        QVERIFY2(plan.startsWith(u"写入 Vault："_s), qPrintable(plan));
        QCOMPARE(w.text(u"legacyImportPlan"_s), plan);
        if (importShown) {
            QCOMPARE(w.button(u"legacyImport"_s)->isEnabled(), importEnabled);
            // An enabled button explains what it does and adds the plan on a second line; a
            // disabled one gives only the reason it is disabled.
            QCOMPARE(w.button(u"legacyImport"_s)->toolTip(), importEnabled ? help + u'\n' + plan : help);
        } else {
            QCOMPARE(w.text(u"legacyImportReport"_s), u"迁入报告\n- 导入章节：2"_s);
            QVERIFY(w.button(u"legacyFinish"_s)->isEnabled());
        }
    }

    // 120 rows at most; above that the notice and the recognition's warning.
    void previewLimit_data()
    {
        QTest::addColumn<int>("chapters");
        // The last count that is drawn completely, followed by the first that is not.
        QTest::newRow("120") << 120;
        QTest::newRow("121") << 121;
    }
    void previewLimit()
    {
        QFETCH(int, chapters);
        Wizard w;
        QVERIFY(w.open());
        // Goes through a real file and not a hand-made session, because the warning checked below
        // comes from the recognition.
        QVERIFY(w.load(manuscript(chapters)));
        // The limit concerns drawing only: with 121 chapters the session holds 121 and the view
        // 120.
        QCOMPARE(w.backup().legacyImportSession().chapters.size(), chapters);
        QCOMPARE(w.view()->rows().size(), 120);
        QCOMPARE(w.title(w.row(119))->text(), u"回120"_s);
        // arg() fills both places with one number, giving "121/121 章". Freshly recognised chapters
        // are all ticked, and the count includes those without a row.
        QCOMPARE(w.text(u"legacyChapterCount"_s), u"%1/%1 章"_s.arg(chapters));
        QCOMPARE(w.shown(u"legacyPreviewNotice"_s), chapters > 120);
        if (chapters > 120) {
            QCOMPARE(w.text(u"legacyPreviewNotice"_s), u"已识别 121 章；当前只渲染前 120 章预览，导入会包含全部已勾选章节。"_s);
            // Joined first, so the check does not depend on which warning comes first or how many
            // there are.
            QVERIFY(w.warnings().join(u'\n').contains(u"识别到 121 章候选"_s));
        }
    }

    // "全不选" and "全选" reach every candidate, the undrawn ones too.
    void tickAllAndNoneOver300()
    {
        Wizard w;
        QVERIFY(w.open());
        w.backup().legacyImportSession = sessionOf(300);
        // Created after the session is assigned, so that assignment is not counted among the
        // changes.
        QSignalSpy changes(&w.backup(), &Topic::changed);
        w.button(u"legacyUntickAll"_s)->click();
        // One publication for 300 candidates. Publishing per candidate would make the view follow
        // 300 changes for a single click.
        QCOMPARE(changes.size(), 1);
        for (const LegacyImportChapterCandidate &c : w.backup().legacyImportSession().chapters)
            QVERIFY(!c.include);
        QCOMPARE(w.text(u"legacyChapterCount"_s), u"0/300 章"_s);
        QVERIFY(!w.include(w.row(0))->isChecked());
        QVERIFY(!w.button(u"legacyImport"_s)->isEnabled());
        QCOMPARE(w.button(u"legacyImport"_s)->toolTip(), u"请至少勾选一章再导入。"_s);

        w.button(u"legacyTickAll"_s)->click();
        // The last candidate has index 299 and no row, so the button must work on the session and
        // not on the drawn checkboxes.
        QCOMPARE(w.backup().legacyImportSession().chapters.constLast().include, true);
        QCOMPARE(w.text(u"legacyChapterCount"_s), u"300/300 章"_s);
        QVERIFY(w.include(w.row(119))->isChecked());
        QVERIFY(w.button(u"legacyImport"_s)->isEnabled());
    }

    // An edit changes its own candidate in one publication; its row alone is recounted.
    void anEditChangesOnlyItsCandidate()
    {
        Wizard w;
        QVERIFY(w.open());
        LegacyImportSession session = sessionOf(5);
        // A no-break space stays one: only the keystroke changes the body.
        session.chapters[1].body = u"正\u00A0文2"_s;
        w.backup().legacyImportSession = session;
        const QList<LegacyImportChapterCandidate> before = w.backup().legacyImportSession().chapters;
        // Counts from here on: one change for the key in the body, one for the key in the title
        // and one for the tick, three in total.
        QSignalSpy changes(&w.backup(), &Topic::changed);
        QPlainTextEdit *editor = w.body(w.row(1));
        // Moves to the end so that the typed character is appended, as the expected body assumes.
        editor->moveCursor(QTextCursor::End);
        type(editor, u"x"_s);
        QCOMPARE(changes.size(), 1);
        QList<LegacyImportChapterCandidate> expected = before;
        // QPlainTextEdit's toPlainText() returns a no-break space as an ordinary one. A body
        // simply written back from it would lose the U+00A0 and fail this comparison.
        expected[1].body = u"正\u00A0文2x"_s;
        QCOMPARE(w.backup().legacyImportSession().chapters, expected);
        // White space separates the counted words, so "正" and "文2x" make 2, while the no-break
        // space is one of the 5 characters.
        QCOMPARE(w.volume(w.row(1)), u"体量：2 词/字 · 5 字符"_s);

        type(w.title(w.row(3)), u"！"_s);
        expected[3].title = u"回4！"_s;
        w.include(w.row(4))->click();
        expected[4].include = false;
        // Comparing whole lists also proves that the neighbours, their ids and their order are
        // untouched.
        QCOMPARE(w.backup().legacyImportSession().chapters, expected);
        QCOMPARE(w.text(u"legacyChapterCount"_s), u"4/5 章"_s);
        QCOMPARE(changes.size(), 3);
    }

    void volumeLine_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("line");
        // The words are "##", "第一章", "开端" and "他走了。". The 15 characters include the two spaces and
        // both line breaks.
        QTest::newRow("heading, blank line, sentence")
            << u"## 第一章 开端\n\n他走了。"_s << u"体量：4 词/字 · 15 字符"_s;
        QTest::newRow("empty") << QString() << u"体量：0 词/字 · 0 字符"_s;
        // The full-width space separates words as well. Characters are counted as a reader sees
        // them: 他, the wide space, e with its accent, the space, and the thumb with its skin tone
        // make 5, though the string has more code units.
        QTest::newRow("full-width space and combining marks")
            << u"他\u3000e\u0301 👍🏽"_s << u"体量：3 词/字 · 5 字符"_s;
    }
    void volumeLine()
    {
        QFETCH(QString, body);
        QFETCH(QString, line);
        Wizard w;
        QVERIFY(w.open());
        LegacyImportSession session = sessionOf(1);
        session.chapters[0].body = body;
        w.backup().legacyImportSession = session;
        QCOMPARE(w.volume(w.row(0)), line);
    }

    // A body over 200,000 characters is shown read-only, its tick and title still editable.
    void aVeryLongBodyIsReadOnly_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("readOnly");
        // The limit itself is still editable; one character more is not.
        QTest::newRow("200,000") << 200000 << false;
        QTest::newRow("200,001") << 200001 << true;
    }
    void aVeryLongBodyIsReadOnly()
    {
        QFETCH(int, length);
        QFETCH(bool, readOnly);
        Wizard w;
        QVERIFY(w.open());
        LegacyImportSession session = sessionOf(2);
        const QString body = QString(length, u'字');
        session.chapters[0].body = body;
        w.backup().legacyImportSession = session;
        LegacyChapterRow *row = w.row(0);
        QCOMPARE(row->isBodyReadOnly(), readOnly);
        QCOMPARE(w.body(row)->isReadOnly(), readOnly);
        // A read-only editor holds just the first 2000 characters, so its text must not be taken
        // for the body.
        QCOMPARE(w.body(row)->toPlainText().size(), readOnly ? 2000 : length);
        QLabel *notice = row->findChild<QLabel *>(u"chapterLongBody"_s);
        // The notice exists in both cases and is merely hidden for a body within the limit.
        QCOMPARE(notice->isVisibleTo(row), readOnly);
        if (readOnly)
            QCOMPARE(notice->text(), u"正文过长（200001 字），导入时按原文写入；需要改动请先手动分章"_s);
        type(w.title(row), u"甲"_s);
        w.include(row)->click();
        const LegacyImportChapterCandidate &stored = w.backup().legacyImportSession().chapters.constFirst();
        QCOMPARE(stored.title, u"回1甲"_s);
        QVERIFY(!stored.include);
        // The title and tick edits are stored without the shortened preview replacing the full
        // body; otherwise the import would write 2000 characters in place of 200,001.
        QCOMPARE(stored.body, body);
    }

    // A title edited, then re-split: the recognised title is back.
    void aResplitRestoresTheRecognisedTitles()
    {
        Wizard w;
        QVERIFY(w.open());
        QVERIFY(w.load(u"第一章 开端\n他走了。\n第二章 雨夜\n雨下了。\n"_s));
        QCOMPARE(w.view()->rows().size(), 2);
        type(w.title(w.row(0)), u"改"_s);
        QCOMPARE(w.backup().legacyImportSession().chapters.constFirst().title, u"开端改"_s);
        // The split starts again from the source file, so edits made to the candidates by hand are
        // dropped.
        w.button(u"legacyResplit"_s)->click();
        QVERIFY(w.waitIdle());
        QCOMPARE(w.backup().legacyImportSession().chapters.constFirst().title, u"开端"_s);
        QCOMPARE(w.title(w.row(0))->text(), u"开端"_s);
    }

    // A re-split under a row whose editor has the focus: what was typed stays
    // with the candidate it was typed into and goes with it; nothing else changes.
    void aResplitUnderAFocusedRowChangesNoOtherCandidate_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("after");
        // Of the sixty headings, the pattern fits 第1章 to 第9章, where a single digit stands before
        // 章. Nine candidates remain and row 50 disappears while its editor has the focus.
        QTest::newRow("row 50, list shrinks to 10") << 50 << u"^第[1-9]章"_s << 9;
        // An empty pattern leaves the normal recognition in place, so all 60 chapters come back
        // and the row survives.
        QTest::newRow("row 5, same list") << 5 << QString() << 60;
    }
    void aResplitUnderAFocusedRowChangesNoOtherCandidate()
    {
        QFETCH(int, row);
        QFETCH(QString, pattern);
        QFETCH(int, after);
        Wizard w;
        QVERIFY(w.open());
        const QString text = manuscript(60);
        QVERIFY(w.load(text));
        const QList<LegacyImportChapterCandidate> before = w.backup().legacyImportSession().chapters;
        QPlainTextEdit *editor = w.body(w.row(row));
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        type(editor, u"甲"_s);
        QList<LegacyImportChapterCandidate> typed = before;
        typed[row].body += u"甲"_s;
        // The key is in the session straight away, without waiting for the editor to lose the
        // focus.
        QCOMPARE(w.backup().legacyImportSession().chapters, typed);

        type(w.part<QLineEdit>(u"legacySplitPattern"_s), pattern);
        // click() does not move the focus, so the editor still has it when the rows are replaced.
        // An editor that stored its text on losing the focus could then write into the wrong
        // candidate.
        editor->setFocus();
        w.button(u"legacyResplit"_s)->click();
        QVERIFY(w.waitIdle());
        const QList<LegacyImportChapterCandidate> &now = w.backup().legacyImportSession().chapters;
        QCOMPARE(now.size(), after);
        // The expected list is a new recognition of the same text with the same pattern, so the
        // typed 甲 must be gone. Ids are dropped from both sides because they differ from one split
        // to the next.
        QCOMPARE(withoutIds(now), withoutIds(w.backup().legacyChapterCandidates(text.trimmed(), pattern).chapters));
        QCOMPARE(w.view()->rows().size(), after);
        // Typing on goes to the candidate the row shows now, by its id.
        if (row < after) {
            // Reached for row 5 alone, since row 50 no longer exists in the shorter list.
            QCOMPARE(w.body(w.row(row))->toPlainText(), now[row].body);
            type(w.body(w.row(row)), u"乙"_s);
            QCOMPARE(w.backup().legacyImportSession().chapters[row].id, now[row].id);
            QVERIFY(w.backup().legacyImportSession().chapters[row].body.contains(u"乙"_s));
            QCOMPARE(w.backup().legacyImportSession().chapters[row - 1], now[row - 1]);
        }
    }

    // After an import: the report, "完成并关闭"; reopened, the same chapters import once more.
    void importFinishReopenImportAgain()
    {
        Wizard w;
        QVERIFY(w.open());
        // The import works from the chapters in the session; the source path of this session names
        // no file.
        w.backup().legacyImportSession = sessionOf(2);
        w.button(u"legacyImport"_s)->click();
        QVERIFY(w.waitIdle());
        // Numbering continues after the vault's chapter 12, and the file name takes the
        // candidate's title.
        QVERIFY(QFileInfo::exists(w.vault.path(u"01_正文卷/013_回1_正文.md"_s)));
        QVERIFY(QFileInfo::exists(w.vault.path(u"01_正文卷/014_回2_正文.md"_s)));
        QCOMPARE(w.text(u"legacyImportStatus"_s), u"导入完成：2 章；请查看迁入报告。"_s);
        QVERIFY(w.shown(u"legacyImportReport"_s));
        QVERIFY(w.text(u"legacyImportReport"_s).contains(u"迁入报告"_s));
        QVERIFY(w.shown(u"legacyFinish"_s));
        QVERIFY(!w.shown(u"legacyImport"_s));
        // The chapters stay editable after an import, so they can be corrected before another one.
        QVERIFY(w.title(w.row(0))->isEnabled() && !w.title(w.row(0))->isReadOnly());

        w.button(u"legacyFinish"_s)->click();
        // Closing is polled for, since the sheet need not be hidden the moment click() returns.
        QTRY_VERIFY(!w.sheet()->isVisible());
        QVERIFY(!w.backup().showingLegacyImportSheet());
        // Finishing closes the sheet but keeps the session, which the second half of the test
        // relies on.
        QCOMPARE(w.backup().legacyImportSession().chapters.size(), 2);

        // Opening again puts the import button back in place of the finish button, with the same
        // two rows.
        QVERIFY(w.open());
        QVERIFY(w.shown(u"legacyImport"_s));
        QVERIFY(!w.shown(u"legacyFinish"_s));
        QCOMPARE(w.view()->rows().size(), 2);
        w.button(u"legacyImport"_s)->click();
        QVERIFY(w.waitIdle());
        // The second run counts on from the 014 of the first, so it adds files 015 and 016 and
        // does not reuse the earlier names.
        QVERIFY(QFileInfo::exists(w.vault.path(u"01_正文卷/015_回1_正文.md"_s)));
        QVERIFY(QFileInfo::exists(w.vault.path(u"01_正文卷/016_回2_正文.md"_s)));
    }

    // While the import writes, every button waits.
    void buttonsWaitWhileTheImportRuns()
    {
        Wizard w;
        QVERIFY(w.open());
        // The buttons need this session to be enabled at the end: splitting wants a source, and
        // importing wants a ticked chapter.
        w.backup().legacyImportSession = sessionOf(2);
        const QStringList names{u"legacyImportClose"_s, u"legacyChooseFile"_s, u"legacyResplit"_s,
                                u"legacyTickAll"_s,     u"legacyUntickAll"_s,  u"legacyImport"_s};
        // Set by hand, with no import behind it, so the running state lasts exactly as long as the
        // checks need.
        w.backup().isLegacyImportRunning = true;
        for (const QString &name : names)
            QVERIFY2(!w.button(name)->isEnabled(), qPrintable(name));
        // The finish button belongs to the state with a report, so it is checked apart from the
        // six named above.
        w.backup().legacyImportCompletionReport = u"迁入报告"_s;
        QVERIFY(!w.button(u"legacyFinish"_s)->isEnabled());
        // Cleared before the last loop, which expects the state with an import button again.
        w.backup().legacyImportCompletionReport = QString();
        w.backup().isLegacyImportRunning = false;
        for (const QString &name : names)
            QVERIFY2(w.button(name)->isEnabled(), qPrintable(name));
    }

    // Shown with a source and no chapters, the sheet splits once; with chapters it leaves them.
    void showingSplitsASourceWithoutChapters()
    {
        Wizard w;
        LegacyImportSession session = sessionOf(0);
        session.sourcePath = w.writeSource(u"第一章 开端\n他走了。\n"_s);
        // Must be assigned before the sheet opens, because showing it is what starts the split.
        w.backup().legacyImportSession = session;
        QVERIFY(w.open());
        QVERIFY(w.waitIdle());
        QCOMPARE(w.backup().legacyImportSession().chapters.size(), 1);
        // A split makes new ids, so finding this one again after reopening proves that no second
        // split took place.
        const QString id = w.backup().legacyImportSession().chapters.constFirst().id;
        // Leaves the sheet without importing or finishing, and the session is kept.
        w.sheet()->reject();
        QTRY_VERIFY(!w.sheet()->isVisible());
        QVERIFY(w.open());
        QVERIFY(!w.backup().isLegacyImportRunning());
        QCOMPARE(w.backup().legacyImportSession().chapters.constFirst().id, id);
    }

    // A narrow sheet stacks its header, footer and the source buttons; a wide one keeps rows.
    void narrowSheetStacks()
    {
        Wizard w;
        QVERIFY(w.open());
        w.backup().legacyImportSession = sessionOf(1);
        // A function and not a stored list, because QTRY_COMPARE has to ask the widgets again on
        // each attempt until the layout has settled.
        const auto forms = [&w] {
            return QList<bool>{w.part<AdaptiveBand>(u"legacyImportHeader"_s)->isRow(),
                               w.part<AdaptiveBand>(u"legacyImportFooter"_s)->isRow(),
                               w.part<NORVELLEAdaptiveButtonGroup>(u"legacySourceButtons"_s)->isRow()};
        };
        w.sheet()->resize(980, 820);
        QTRY_COMPARE(forms(), (QList<bool>{true, true, true}));
        // Without this, resize() would stop at the sheet's minimum size and might never reach the
        // narrow width.
        w.sheet()->setMinimumSize(0, 0);
        w.sheet()->resize(240, 700);
        QTRY_COMPARE(forms(), (QList<bool>{false, false, false}));
        // Stacked, the footer's action takes the whole width.
        QTRY_VERIFY(w.button(u"legacyImport"_s)->width() > w.part(u"legacyImportFooter"_s)->width() - 4);
    }
};

// QTEST_MAIN creates the QApplication that widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLegacyNovelImportView)
#include "tst_legacy_novel_import_view.moc"
