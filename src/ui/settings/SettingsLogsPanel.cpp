/*
 * Builds the records and safety page as four stacked cards and keeps their labels in step with the
 * model. The constructor creates the widgets, wires the buttons to the history, preferences,
 * editor and shell topics, and then fills the labels through three refresh methods. A button press
 * sets a status or starts work in a topic; the topic's changed signal then names the member that
 * changed, and the matching refresh method reads it again. Two buttons hand their work to the
 * shell with a delay, so their callbacks hold the model and a guarded view pointer rather than the
 * page.
 */
#include "ui/settings/SettingsLogsPanel.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "ui/DesignComponents.h"
#include "ui/settings/SettingsChromeViews.h"
#include "ui/settings/SettingsView.h"
#include "vault/HistoryTopic.h"
#include "vault/PreferencesTopic.h"

using namespace SettingsParts;

namespace {

QString sampleLine(const EditorPerformanceSample &sample)
{
    return sample.name + QStringLiteral("：avg ") + QString::asprintf("%.2f", sample.averageMS) +
           QStringLiteral("ms · p95 ") + QString::asprintf("%.2f", sample.p95MS) + QStringLiteral("ms · max ") +
           QString::asprintf("%.2f", sample.maxMS) + QStringLiteral("ms");
}

} // namespace

// The order inside matters: widgets first, then the topic connections, then the three refresh
// calls. The refresh methods use the label, checkbox and sample pointers without a null check, so
// none of them may run before the cards exist.
SettingsLogsPanel::SettingsLogsPanel(AppModel &model, SettingsView &view, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_view(view)
{
    setObjectName(QStringLiteral("settings.logsPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);
    HistoryTopic &history = m_model.history();
    // A QPointer turns null when the view is destroyed. The handlers copy it and test it before
    // use, because a delayed callback can run after the settings have closed.
    const QPointer<SettingsView> guardedView(&view);
    AppModel *m = &m_model;

    // Card 1: the AI run records.
    QVBoxLayout *layout = nullptr;
    // card() returns the frame and hands back its inner layout through the reference argument. The
    // same two variables, layout and c, are reassigned for each card, so the lines after a call to
    // card() always refer to the newest one.
    outer->addWidget(card(this, layout, 10));
    QWidget *c = layout->parentWidget();
    m_historyStatus = settingsWrapLabel(QString(), ToneColor::secondary, 0, c, QStringLiteral("settings.historyStatus"));
    layout->addWidget(cardHeader(QStringLiteral("AI 运行记录"), QStringLiteral("list.bullet.rectangle"), m_historyStatus, c));
    m_explanation = caption(QString(), c);
    // The text comes from inlineCodeHtml, so the format is set to rich text outright instead of
    // leaving QLabel to detect it.
    m_explanation->setTextFormat(Qt::RichText);
    layout->addWidget(m_explanation);
    auto *buttons = new NORVELLEAdaptiveButtonGroup(8, c);
    // Makes a button, connects it and records it in m_actions so that action() can find it. With a
    // group the button joins that group; with a null group it gets the current card as parent and
    // the caller must place it in a layout. The captures are references, so c is read at the time
    // of the call, which puts the button in the card being built. The connection keeps only its
    // own copy of run, so nothing refers to these locals after the constructor returns.
    const auto addAction = [&](NORVELLEAdaptiveButtonGroup *group, const QString &title, const QString &symbol,
                               bool prominent, std::function<void()> run) {
        QPushButton *b = button(title, symbol, group ? static_cast<QWidget *>(group) : c, prominent);
        connect(b, &QPushButton::clicked, this, [run = std::move(run)] { run(); });
        if (group)
            group->addButton(b);
        m_actions.append(b);
        return b;
    };
    addAction(buttons, QStringLiteral("查看记录"), QStringLiteral("list.bullet.rectangle"), true, [m, guardedView] {
        if (guardedView)
            guardedView->setShowingPromptHistory(true);
        m->history().historyStatus = QStringLiteral("正在加载 AI 运行记录...");
    });
    addAction(buttons, QStringLiteral("刷新记录"), QStringLiteral("arrow.clockwise"), false, [m] {
        m->history().historyStatus = QStringLiteral("正在刷新 AI 运行记录...");
        // The load waits 30 ms behind the shell's scheduler, so the status set just above can be
        // painted first. At most kHistoryLimit records are asked for.
        m->shell().scheduleAfterWorkspaceTransition(false, std::chrono::milliseconds(30),
                                                    [m] { m->history().loadPromptHistory(kHistoryLimit); });
    });
    addAction(buttons, QStringLiteral("打开记录文件"), QStringLiteral("doc.text.magnifyingglass"), false,
              [m] { m->history().openPromptHistoryFile(); });
    QPushButton *clear = addAction(buttons, QStringLiteral("清空记录"), QStringLiteral("trash"), false,
                                   [m] { m->history().clearPromptHistory(); });
    // The selector limits the red text to the button itself; name() supplies the colour as a
    // "#rrggbb" string that the style sheet can read.
    clear->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(toneColor(ToneColor::red).name()));
    layout->addWidget(buttons);

    // Card 2: snapshots.
    outer->addWidget(card(this, layout, 10));
    c = layout->parentWidget();
    m_snapshotStatus = settingsWrapLabel(QString(), ToneColor::secondary, 0, c, QStringLiteral("settings.snapshotStatus"));
    layout->addWidget(cardHeader(QStringLiteral("快照"), QStringLiteral("clock.arrow.circlepath"), m_snapshotStatus, c));
    layout->addWidget(caption(QStringLiteral("AI 改写和人工替换前可以保留备份；关闭备份会更干净，但不适合试错阶段。"), c));
    layout->addWidget(symbolText(QStringLiteral("lock.shield"),
                                 QStringLiteral("快照和恢复都先进入提案差异；接受前不覆盖正文，应用前会再保留恢复前快照。"), c,
                                 -1));
    m_backups = new QCheckBox(QStringLiteral("AI 替换或改写前保留备份"), c);
    // A user's click writes straight to the preference. The opposite direction runs through
    // refreshSnapshots, which blocks this signal while it sets the box.
    connect(m_backups, &QCheckBox::toggled, this, [m](bool on) { m->preferences().preserveAIBackups = on; });
    layout->addWidget(m_backups);
    layout->addWidget(addAction(nullptr, QStringLiteral("刷新当前文件快照"), QStringLiteral("arrow.clockwise"), false,
                                [m, guardedView] {
                                    m->history().snapshotStatus = QStringLiteral("正在刷新当前文件快照...");
                                    m->shell().scheduleAfterWorkspaceTransition(
                                        false, std::chrono::milliseconds(80), [m, guardedView] {
                                            // Two things may have changed during the 80 ms: the
                                            // view may be gone, and the user may have moved to
                                            // another page. The pointer test covers the first and
                                            // runIfSettingsPageVisible the second, so the
                                            // snapshots are not reread for a page nobody is
                                            // looking at.
                                            if (guardedView)
                                                guardedView->runIfSettingsPageVisible(SettingsPage::logs, [m] {
                                                    m->history().refreshFileSnapshots(true);
                                                });
                                        });
                                }),
                      0, Qt::AlignLeft);
    layout->addWidget(addAction(nullptr, QStringLiteral("打开快照恢复"), QStringLiteral("clock.arrow.circlepath"), true,
                                [m, guardedView] {
                                    if (guardedView)
                                        guardedView->setShowingSnapshotRestore(true);
                                    m->history().snapshotStatus = QStringLiteral("正在加载当前文件快照...");
                                }),
                      0, Qt::AlignLeft);

    // Card 3: the editing baseline.
    outer->addWidget(card(this, layout, 10));
    c = layout->parentWidget();
    m_verdict = settingsWrapLabel(QString(), ToneColor::secondary, 0, c, QStringLiteral("settings.performanceVerdict"));
    layout->addWidget(cardHeader(QStringLiteral("输入性能剖析"), QStringLiteral("speedometer"), m_verdict, c));
    m_note = caption(QString(), c);
    layout->addWidget(m_note);
    m_samples = new QWidget(c);
    m_samplesLayout = new QVBoxLayout(m_samples);
    m_samplesLayout->setContentsMargins(0, 0, 0, 0);
    m_samplesLayout->setSpacing(2);
    layout->addWidget(m_samples);
    layout->addWidget(addAction(nullptr, QStringLiteral("重新运行剖析"), QStringLiteral("arrow.clockwise"), false,
                                [m] { m->editor().startEditorPerformanceBaseline(); }),
                      0, Qt::AlignLeft);

    // Card 4: the safety boundary.
    outer->addWidget(card(this, layout, 10));
    c = layout->parentWidget();
    layout->addWidget(cardHeader(QStringLiteral("安全边界"), QStringLiteral("lock.shield"), c));
    const QList<QPair<QString, QString>> statements{
        {QStringLiteral("API Key 只保存在本机钥匙串，不写入迁移包。"), QStringLiteral("key")},
        {QStringLiteral("AI 对话只读取你授权的上下文范围。"), QStringLiteral("checkmark.shield")},
        {QStringLiteral("项目迁移包含正文、.norvelle、设定库和本书规则包。"), QStringLiteral("shippingbox")},
        {QStringLiteral("软件迁移包含 App 通用规则、成长队列、偏好和 AI 配置元数据。"), QStringLiteral("macwindow.badge.plus")},
        {QStringLiteral("Codex 的 .codex/skills 不读取、不打包；有用规则必须进入 App 通用规则或当前 vault。"),
         QStringLiteral("puzzlepiece.extension")},
    };
    // The pairs hold the text first and the symbol second, while symbolText takes the symbol
    // first, hence the swapped arguments.
    for (const auto &[text, symbol] : statements)
        layout->addWidget(symbolText(symbol, text, c));

    // The signal passes the address of the changed member, and comparing addresses selects the
    // card to update. Other members of the history topic leave both cards untouched.
    connect(&history, &Topic::changed, this, [this](const PublishedBase *p) {
        if (p == &m_model.history().historyStatus)
            refreshHistory();
        else if (p == &m_model.history().snapshotStatus)
            refreshSnapshots();
    });
    // Both cards depend on preferences: the first chooses its explanation by
    // preserveFullAIHistory, the second shows preserveAIBackups in its checkbox. The changed
    // member is not examined, so any preference change rereads both.
    connect(&m_model.preferences(), &Topic::changed, this, [this] {
        refreshHistory();
        refreshSnapshots();
    });
    connect(&m_model.editor(), &Topic::changed, this, [this](const PublishedBase *p) {
        if (p == &m_model.editor().editorPerformanceReport)
            refreshPerformance();
    });
    refreshHistory();
    refreshSnapshots();
    refreshPerformance();
}

// Compares the whole visible title, so a renamed button is no longer found under its old text. The
// result is null when nothing matches.
QPushButton *SettingsLogsPanel::action(const QString &title) const
{
    for (QPushButton *b : m_actions)
        if (b->text() == title)
            return b;
    return nullptr;
}

// Reads the texts back from the labels on screen rather than from the report, so it returns what
// refreshPerformance last built. The list is empty when the report holds no samples.
QStringList SettingsLogsPanel::sampleLines() const
{
    QStringList lines;
    for (const QLabel *label : m_samples->findChildren<QLabel *>())
        lines.append(label->text());
    return lines;
}

void SettingsLogsPanel::refreshHistory()
{
    m_historyStatus->setText(m_model.history().historyStatus());
    m_explanation->setText(inlineCodeHtml(
        m_model.preferences().preserveFullAIHistory()
            ? QStringLiteral("AI 调用会记录任务、输入、输出和错误，方便回看生成过程。记录保存在当前项目的 `.norvelle` 内。")
            : QStringLiteral("AI 调用默认只记录任务摘要和错误提示，方便内测反馈，同时尽量减少正文上下文落盘。")));
}

void SettingsLogsPanel::refreshSnapshots()
{
    m_snapshotStatus->setText(m_model.history().snapshotStatus());
    // Without the blocker, setChecked would emit toggled and the handler would write the
    // preference again while its own change is still being announced.
    const QSignalBlocker blocker(m_backups);
    m_backups->setChecked(m_model.preferences().preserveAIBackups());
}

void SettingsLogsPanel::refreshPerformance()
{
    const EditorPerformanceReport &report = m_model.editor().editorPerformanceReport();
    m_verdict->setText(report.passed16msTarget ? QStringLiteral("通过") : QStringLiteral("待优化"));
    styleText(m_verdict, report.passed16msTarget ? ToneColor::accent : ToneColor::secondary, 0);
    m_note->setText(report.note.isEmpty() ? QStringLiteral("尚未运行剖析。") : report.note);
    // The old rows are deleted at once and not with deleteLater, so sampleLines() never sees old
    // and new rows together. Deleting a widget also takes it out of its layout.
    qDeleteAll(m_samples->findChildren<QLabel *>(Qt::FindDirectChildrenOnly));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const EditorPerformanceSample &sample : report.samples) {
        QLabel *line = toneLabel(sampleLine(sample), ToneColor::secondary, -1, false, m_samples);
        QFont f = mono;
        // The system's fixed font brings its own size; taking the size from the label keeps the
        // rows at the scale toneLabel gave them while the digits line up.
        f.setPointSizeF(line->font().pointSizeF());
        line->setFont(f);
        m_samplesLayout->addWidget(line);
    }
}
