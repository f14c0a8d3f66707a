/*
 * Exercises the form that edits one Story Bible item, in both directions. An edit in a control
 * goes into the draft of the settings topic at once and leaves the store file alone; a draft or
 * selection changed elsewhere is rendered back into the controls. List fields are rewritten in
 * their normal form only when they lose focus, so that typing is not disturbed. Controls are
 * looked up by their visible label, which makes the label strings part of what is tested.
 */
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTest>

#include "settings/NovelSettingsTopic.h"
#include "settings/views/SettingItemEditor.h"
#include "support/StoryBibleFixture.h"

using namespace Qt::StringLiterals;

// The kind is used as a test data column, and QTest stores and fetches such values through the
// meta-type system.
Q_DECLARE_METATYPE(NovelSettingKind)

namespace {

const QString kStore = StoryBibleFixture::storePath;

// A vault whose Story Bible holds one character and one place.
QList<NovelSettingItem> heroAndCity()
{
    NovelSettingItem hero;
    hero.id = u"C1"_s;
    hero.kind = NovelSettingKind::characters;
    hero.title = u"林舟"_s;
    hero.status = u"已确认"_s;
    hero.aliases = {u"舟哥"_s};
    hero.stateHistory = {{u"第1章"_s, u"觉醒"_s}};
    hero.updatedAt = u"2025-01-01 09:00"_s;
    // Copied from the hero for its status and date; the alias and the history must then be
    // cleared, or the place would carry the hero's.
    NovelSettingItem city = hero;
    city.id = u"W1"_s;
    city.kind = NovelSettingKind::world;
    city.title = u"雾城"_s;
    city.aliases = {};
    city.stateHistory = {};
    return {hero, city};
}

// A test that selects no kind starts on the hero, 林舟.
struct Harness : StoryBibleFixture {
    Harness()
        : StoryBibleFixture(heroAndCity())
    {}
};

// Gives null when the label is unknown or belongs to a single-line field. Callers use the result
// unchecked, so the label must match exactly.
QPlainTextEdit *textField(const SettingItemEditor &editor, const QString &label)
{
    return qobject_cast<QPlainTextEdit *>(editor.field(label));
}

// Types `text` as one key press (QTest's key clicks take ASCII only).
void type(QWidget *control, const QString &text)
{
    // The whole text travels in one event with no real key code, so the control inserts it at the
    // cursor as typed input. sendEvent returns after delivery, and the result can be checked at
    // once.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QCoreApplication::sendEvent(control, &press);
}

// Delivers the event directly, so the editor need not be shown or hold the focus.
void loseFocus(QWidget *control)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(control, &out);
}

} // namespace

// The "当前条目" editor over a real Story Bible.
class TestSettingItemEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTheSelectedItem()
    {
        Harness h;
        SettingItemEditor editor(h.vault.model());
        QCOMPARE(qobject_cast<QLineEdit *>(editor.field(u"名称"_s))->text(), u"林舟"_s);
        QCOMPARE(textField(editor, u"别名（每行一个）"_s)->toPlainText(), u"舟哥"_s);
        QCOMPARE(textField(editor, u"成长 / 状态历史（每行：章节 | 状态摘要）"_s)->toPlainText(), u"第1章 | 觉醒"_s);
        QCOMPARE(editor.trustLabel()->text(), u"林舟 · 状态 已确认 · 可信来源待补"_s);
    }

    // The trust line follows every keystroke in the name within its two
    // lines: a long unbroken name neither widens the editor nor moves it.
    void theTrustLineKeepsItsRoom()
    {
        Harness h;
        SettingItemEditor editor(h.vault.model());
        const QSize before = editor.minimumSizeHint();
        const int height = editor.trustLabel()->height();
        // The keys land after the existing name, giving 林舟 followed by 200 letters with no place
        // to break. The check on the text below proves that the line really received them before
        // its size is compared.
        QTest::keyClicks(qobject_cast<QLineEdit *>(editor.field(u"名称"_s)), QString(200, u'a'));
        QVERIFY(editor.trustLabel()->text().startsWith(u"林舟aaaa"_s));
        QCOMPARE(editor.minimumSizeHint(), before);
        QCOMPARE(editor.trustLabel()->height(), height);
    }

    void aListIsStoredAtOnceAndNormalisedOnFocusOut()
    {
        Harness h;
        SettingItemEditor editor(h.vault.model());
        QPlainTextEdit *aliases = textField(editor, u"别名（每行一个）"_s);
        // Holds a blank line, a padded line and a duplicate. The draft drops the blank and trims 乙
        // but keeps the second 甲.
        aliases->setPlainText(u"甲\n\n  乙  \n甲"_s);
        QCOMPARE(h.settings.novelSettingDraft().aliases, (QStringList{u"甲"_s, u"乙"_s, u"甲"_s}));
        // The box still shows the raw text although the draft is already normalised; it is
        // rewritten from the draft on focus out.
        QCOMPARE(aliases->toPlainText(), u"甲\n\n  乙  \n甲"_s);
        loseFocus(aliases);
        QCOMPARE(aliases->toPlainText(), u"甲\n乙\n甲"_s);
        // Editing alone writes nothing.
        QVERIFY(!h.vault.read(kStore).contains("乙"));
    }

    void enterAtTheEndKeepsTheNewLine()
    {
        Harness h;
        SettingItemEditor editor(h.vault.model());
        QPlainTextEdit *aliases = textField(editor, u"别名（每行一个）"_s);
        aliases->moveCursor(QTextCursor::End);
        // The blank last line is not an entry, so the draft still equals 舟哥 alone. If the box were
        // redrawn from it, the new line would vanish and the next name would run on as 舟哥阿舟.
        QTest::keyClick(aliases, Qt::Key_Return);
        QCOMPARE(aliases->toPlainText(), u"舟哥\n"_s);
        type(aliases, u"阿舟"_s);
        QCOMPARE(aliases->toPlainText(), u"舟哥\n阿舟"_s);
        QCOMPARE(h.settings.novelSettingDraft().aliases, (QStringList{u"舟哥"_s, u"阿舟"_s}));
    }

    void historyLinesAreReadAsTheyAreTyped()
    {
        Harness h;
        SettingItemEditor editor(h.vault.model());
        QPlainTextEdit *history = textField(editor, u"成长 / 状态历史（每行：章节 | 状态摘要）"_s);
        // Three shapes of line: without a bar the whole line is the chapter, with several bars
        // only the first one splits, and with a leading bar the chapter is empty.
        history->setPlainText(u"第12章\n第3章 | 受伤 | 失忆\n| 只有摘要"_s);
        const QList<NovelStateHistoryEntry> expected{
            {u"第12章"_s, QString()}, {u"第3章"_s, u"受伤 | 失忆"_s}, {QString(), u"只有摘要"_s}};
        QCOMPARE(h.settings.novelSettingDraft().stateHistory, expected);
        loseFocus(history);
        // The normal form puts a spaced bar into each line, even where one side is empty, so 第12章
        // gains a trailing bar.
        QCOMPARE(history->toPlainText(), u"第12章 | \n第3章 | 受伤 | 失忆\n | 只有摘要"_s);
    }

    void theWorldSourceUpdatesTheTrustLineBeforeSaving()
    {
        Harness h;
        h.settings.selectNovelSettingKind(NovelSettingKind::world);
        SettingItemEditor editor(h.vault.model());
        QCOMPARE(editor.trustLabel()->text(), u"雾城 · 状态 已确认 · 可信来源待补"_s);
        auto *source = qobject_cast<QLineEdit *>(editor.field(u"当前可信来源"_s));
        QVERIFY(source);
        // The fixture leaves the source empty, so this input turns 可信来源待补 into the named source.
        type(source, u"第2章"_s);
        QCOMPARE(editor.trustLabel()->text(), u"雾城 · 状态 已确认 · 可信来源 第2章"_s);
        // Editing must not touch the time stamp, just as it does not touch the store.
        QCOMPARE(h.settings.novelSettingDraft().updatedAt, u"2025-01-01 09:00"_s);
        QVERIFY(!h.vault.read(kStore).contains("第2章"));
    }

    // A hook type the model wrote shows as its Chinese label; a label typed
    // is stored as the model's value, any other text as typed.
    void hookTypesShowTheirLabels()
    {
        Harness h;
        h.settings.selectNovelSettingKind(NovelSettingKind::foreshadows);
        NovelSettingItem hook;
        hook.kind = NovelSettingKind::foreshadows;
        hook.title = u"旧信"_s;
        hook.hookType = u"desire"_s;
        // The store holds no foreshadows item, so the draft is set directly, before the editor is
        // built.
        h.settings.novelSettingDraft = hook;
        SettingItemEditor editor(h.vault.model());
        auto *field = qobject_cast<QLineEdit *>(editor.field(u"钩子类型"_s));
        QVERIFY(field);
        QCOMPARE(field->text(), u"欲望"_s);

        // Cleared first because typed text is inserted at the cursor and would otherwise join the
        // old label.
        field->clear();
        type(field, u"悬念"_s);
        QCOMPARE(h.settings.novelSettingDraft().hookType, u"mystery"_s);
        // The field keeps the label the user typed while the draft holds mystery; the stored value
        // must not show through.
        QCOMPARE(field->text(), u"悬念"_s);
        field->clear();
        type(field, u"身世"_s);
        QCOMPARE(h.settings.novelSettingDraft().hookType, u"身世"_s);
    }

    void kindBlocksFollowTheSelectedKind_data()
    {
        QTest::addColumn<NovelSettingKind>("kind");
        // Three kinds share the label 参与人物（每行一个）, so finding a control by label does not prove
        // that the right page is up; the test also requires the control to lie inside the current
        // page.
        QTest::addColumn<QString>("first");
        QTest::newRow("characters") << NovelSettingKind::characters << u"别名（每行一个）"_s;
        QTest::newRow("relationships") << NovelSettingKind::relationships << u"人物 A"_s;
        QTest::newRow("foreshadows") << NovelSettingKind::foreshadows << u"钩子类型"_s;
        QTest::newRow("main arcs") << NovelSettingKind::mainArcs << u"参与人物（每行一个）"_s;
        QTest::newRow("sub arcs") << NovelSettingKind::subArcs << u"参与人物（每行一个）"_s;
        QTest::newRow("timeline") << NovelSettingKind::timeline << u"参与人物（每行一个）"_s;
        QTest::newRow("world") << NovelSettingKind::world << u"设定类型（地点 / 组织 / 制度 / 技术 / 物件 / 世界规则）"_s;
    }
    void kindBlocksFollowTheSelectedKind()
    {
        QFETCH(NovelSettingKind, kind);
        QFETCH(QString, first);
        Harness h;
        SettingItemEditor editor(h.vault.model());
        // Selected after the editor exists, so the blocks have to switch in place.
        h.settings.selectNovelSettingKind(kind);
        QWidget *control = editor.field(first);
        QVERIFY(control);
        QVERIFY(editor.kindBlocks()->currentWidget()->isAncestorOf(control));
        // For the other kinds field() gives null here, so the trusted source can be reached only
        // while world is selected.
        QCOMPARE(editor.field(u"当前可信来源"_s) != nullptr, kind == NovelSettingKind::world);
    }

    void anOutsideChangeReplacesWhatIsShown()
    {
        Harness h;
        SettingItemEditor editor(h.vault.model());
        QPlainTextEdit *aliases = textField(editor, u"别名（每行一个）"_s);
        // The trailing newline makes the box differ from its normal form, as in the middle of
        // typing, and no focus out follows.
        aliases->setPlainText(u"甲\n"_s);
        // Puts a new item with the default title and no aliases into the draft, so the half-typed
        // text must give way to an empty box.
        h.settings.addNovelSetting();
        QCOMPARE(qobject_cast<QLineEdit *>(editor.field(u"名称"_s))->text(), u"新人物"_s);
        QCOMPARE(aliases->toPlainText(), QString());
    }
};

QTEST_MAIN(TestSettingItemEditor)
#include "tst_setting_item_editor.moc"
