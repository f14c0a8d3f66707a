/*
 * Builds the general settings card: preference and focus mode toggles, the genre choice, status
 * lines and a group of actions. Controls assign straight to the preferences and editor topics, and
 * refresh copies the topics' values back into the widgets with signals blocked, so showing a value
 * does not write it again. A focus mode change is handled when the editor topic reports it,
 * whether it came from this page or elsewhere; the panel then sets the status text and saves the
 * editor session. The lambdas refer to the model and its topics, so these have to outlive the
 * panel.
 */
#include "ui/settings/SettingsGeneralPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/GenreGuardrails.h"
#include "skills/SkillsTopic.h"
#include "ui/DesignComponents.h"
#include "ui/settings/SettingsChromeViews.h"
#include "vault/PreferencesTopic.h"

using namespace SettingsParts;

namespace {

// The backquoted part is turned into inline code by inlineCodeHtml when refresh shows the note.
const QString kFullRecordNote = QStringLiteral("完整记录方便复盘，但会把 AI 上下文保存在当前 vault 的 `.norvelle` 内。");
const QString kPrivacyRecordNote = QStringLiteral("隐私模式只保存任务摘要，不保存正文上下文和 AI 输出全文。");

} // namespace

SettingsGeneralPanel::SettingsGeneralPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("settings.generalPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *layout = nullptr;
    // The local variable hides the function of the same name, even within its own initializer, so
    // the call needs the namespace in front.
    SurfaceFrame *card = SettingsParts::card(this, layout, 12);
    outer->addWidget(card);
    layout->addWidget(cardHeader(QStringLiteral("通用"), QStringLiteral("gearshape"), card));

    PreferencesTopic &preferences = m_model.preferences();
    EditorTopic &editor = m_model.editor();
    // The order of the addToggle calls is the order of m_toggles, and refresh pairs it by index
    // with its list of values. The handler listens to toggled, which also fires when code changes
    // the box, so refresh has to block signals.
    const auto addToggle = [&](const QString &title, std::function<void(bool)> write) {
        auto *toggle = new QCheckBox(title, card);
        toggle->setObjectName(QStringLiteral("settings.toggle.") + title);
        connect(toggle, &QCheckBox::toggled, this, [write = std::move(write)](bool on) { write(on); });
        layout->addWidget(toggle);
        m_toggles.append(toggle);
    };
    addToggle(QStringLiteral("启动时恢复上次打开的章节"), [&preferences](bool on) { preferences.openLastFileOnLaunch = on; });
    addToggle(QStringLiteral("AI 替换或改写前保留备份"), [&preferences](bool on) { preferences.preserveAIBackups = on; });
    addToggle(QStringLiteral("内测简洁工具栏"), [&preferences](bool on) { preferences.simplifiedBetaToolbar = on; });
    addToggle(QStringLiteral("保存完整 AI 运行记录（包含 prompt、输入和输出）"),
              [&preferences](bool on) { preferences.preserveFullAIHistory = on; });
    layout->addWidget(symbolText(QStringLiteral("checkmark.seal"),
                                 QStringLiteral("AI 生成固定先进入提案差异；确认后才会写入正文"), card));
    // Writes to the editor topic, unlike the four toggles above. The status text and the session
    // save are left to the topic's change handler, so they also happen when focus mode is switched
    // somewhere else.
    addToggle(QStringLiteral("专注模式"), [&editor](bool on) { editor.isFocusModeEnabled = on; });

    auto *genreRow = new QHBoxLayout;
    genreRow->addWidget(new QLabel(QStringLiteral("题材护栏"), card));
    m_genre = new QComboBox(card);
    m_genre->setObjectName(QStringLiteral("settings.genreProfile"));
    // Items follow allCases, so the index picked below can be looked up in the same list. Sorting
    // or inserting items here would select the wrong profile.
    for (NORVELLEGenreProfile profile : allCases<NORVELLEGenreProfile>())
        m_genre->addItem(rawValue(profile));
    // activated is sent for a choice by the user and not when code sets the current item, so
    // refresh does not write the profile back.
    connect(m_genre, &QComboBox::activated, this, [&preferences](int index) {
        preferences.selectedGenreProfile = allCases<NORVELLEGenreProfile>().value(index);
    });
    genreRow->addWidget(m_genre);
    genreRow->addStretch(1);
    layout->addLayout(genreRow);

    m_summary = caption(QString(), card);
    m_summary->setObjectName(QStringLiteral("settings.genreGuardrailSummary"));
    m_recordNote = caption(QString(), card);
    // refresh gives this label HTML through setText, so the format is fixed instead of being
    // guessed from the text. The privacy note has no code span to reveal it.
    m_recordNote->setTextFormat(Qt::RichText);
    m_focusStatus = caption(QString(), card);
    m_sessionStatus = caption(QString(), card);
    m_performanceStatus = caption(QString(), card);
    for (QLabel *label : {m_summary, m_recordNote, m_focusStatus, m_sessionStatus, m_performanceStatus})
        layout->addWidget(label);

    auto *actions = new NORVELLEAdaptiveButtonGroup(8, card);
    actions->setObjectName(QStringLiteral("settings.generalPageActions"));
    auto *chapter = new QWidget(actions);
    auto *chapterLayout = new QHBoxLayout(chapter);
    chapterLayout->setContentsMargins(0, 0, 0, 0);
    chapterLayout->setSpacing(4);
    chapterLayout->addWidget(symbolLabel(QStringLiteral("scope"), ToneColor::secondary, 16, chapter));
    m_chapter = caption(QString(), chapter);
    // Captions wrap by default; here the chapter name stays on one line beside its icon, as one
    // control among the buttons.
    m_chapter->setWordWrap(false);
    chapterLayout->addWidget(m_chapter);
    actions->addControl(chapter);
    const auto addAction = [&](const QString &title, const QString &symbol, std::function<void()> run) {
        QPushButton *b = button(title, symbol, actions);
        connect(b, &QPushButton::clicked, this, [run = std::move(run)] { run(); });
        actions->addButton(b);
        m_actions.append(b);
    };
    // A plain pointer the callbacks can copy. They ask the model for the topic when pressed, not
    // when the page is built.
    AppModel *m = &m_model;
    addAction(QStringLiteral("保存偏好"), QStringLiteral("square.and.arrow.down"), [m] { m->preferences().savePreferences(); });
    addAction(QStringLiteral("打开内测引导"), QStringLiteral("questionmark.circle"),
              [m] { m->shell().shouldShowBetaOnboarding = true; });
    addAction(QStringLiteral("打开用户手册"), QStringLiteral("book"), [m] { m->skills().openUserManual(); });
    addAction(QStringLiteral("恢复写作会话"), QStringLiteral("arrow.counterclockwise"),
              [m] { m->editor().restoreEditorSession(); });
    addAction(QStringLiteral("性能剖析"), QStringLiteral("speedometer"),
              [m] { m->editor().startEditorPerformanceBaseline(); });
    layout->addWidget(actions);

    // Taken before the signals are connected, so the first report is compared with the real state
    // and an unchanged value does not count as a switch.
    m_focusShown = editor.isFocusModeEnabled();
    connect(&preferences, &Topic::changed, this, [this] { refresh(); });
    connect(&m_model.chapters(), &Topic::changed, this, [this](const PublishedBase *p) {
        if (p == &m_model.chapters().currentChapterContext)
            refresh();
    });
    connect(&editor, &Topic::changed, this, [this](const PublishedBase *p) {
        EditorTopic &e = m_model.editor();
        if (p == &e.isFocusModeEnabled && e.isFocusModeEnabled() != m_focusShown) {
            // Remembered before focusModeDidChange runs, because that method changes the same
            // topic again. A report arriving in the middle then finds the switch already handled.
            m_focusShown = e.isFocusModeEnabled();
            focusModeDidChange();
        }
        if (p == &e.isFocusModeEnabled || p == &e.focusModeStatus || p == &e.editorSessionStatus ||
            p == &e.editorPerformanceStatus)
            refresh();
    });
    refresh();
}

// Looks a toggle up by its exact title and returns null if none has it; action does the same for
// the buttons.
QCheckBox *SettingsGeneralPanel::toggle(const QString &title) const
{
    for (QCheckBox *toggle : m_toggles)
        if (toggle->text() == title)
            return toggle;
    return nullptr;
}

QPushButton *SettingsGeneralPanel::action(const QString &title) const
{
    for (QPushButton *b : m_actions)
        if (b->text() == title)
            return b;
    return nullptr;
}

void SettingsGeneralPanel::focusModeDidChange()
{
    EditorTopic &editor = m_model.editor();
    editor.focusModeStatus =
        editor.isFocusModeEnabled() ? QStringLiteral("专注模式已开启") : QStringLiteral("已退出专注模式");
    editor.saveEditorSession(std::nullopt, std::nullopt, std::nullopt, true);
}

void SettingsGeneralPanel::refresh()
{
    const PreferencesTopic &preferences = m_model.preferences();
    const EditorTopic &editor = m_model.editor();
    // Same order as the addToggle calls, with focus mode last. A new toggle needs its value at the
    // matching position, since the loop runs over the toggles and would read past the end of a
    // shorter array.
    const bool values[] = {preferences.openLastFileOnLaunch(), preferences.preserveAIBackups(),
                           preferences.simplifiedBetaToolbar(), preferences.preserveFullAIHistory(),
                           editor.isFocusModeEnabled()};
    for (qsizetype i = 0; i < m_toggles.size(); ++i) {
        // Without the blocker, setChecked would emit toggled, the handler would assign the topic,
        // and its report could start another refresh.
        const QSignalBlocker blocker(m_toggles[i]);
        m_toggles[i]->setChecked(values[i]);
    }
    {
        const QSignalBlocker blocker(m_genre);
        m_genre->setCurrentText(rawValue(preferences.selectedGenreProfile()));
    }
    m_summary->setText(genreGuardrailSummary(preferences.selectedGenreProfile()));
    m_recordNote->setText(inlineCodeHtml(preferences.preserveFullAIHistory() ? kFullRecordNote : kPrivacyRecordNote));
    m_focusStatus->setText(editor.focusModeStatus());
    m_sessionStatus->setText(editor.editorSessionStatus());
    m_performanceStatus->setText(editor.editorPerformanceStatus());
    // The context is empty while no chapter is open, so it is tested before its label is read.
    const auto &context = m_model.chapters().currentChapterContext();
    m_chapter->setText(context ? context->chapterDisplayLabel() : QStringLiteral("未打开章节"));
}
