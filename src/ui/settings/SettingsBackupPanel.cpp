/*
 * Builds the backup settings page as three cards and keeps them in step with the model's backup
 * and WebDAV topics. Buttons run BackupTopic operations, while checkboxes and steppers write
 * straight into its properties. Each change comes back through Topic::changed with a pointer to
 * the property that changed, and refresh compares that address to decide which labels to redraw; a
 * null pointer stands for a full redraw. The refresh code uses the card widgets without null
 * checks, so the cards must exist before the first refresh. The checkboxes and steppers are
 * matched to their properties by position in a list, so the order in which they are created is
 * part of the contract.
 */
#include "ui/settings/SettingsBackupPanel.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/ByteCount.h"
#include "backup/BackupTopic.h"
#include "ui/DesignComponents.h"
#include "ui/NORVELLECommands.h"
#include "ui/settings/SettingsChromeViews.h"
#include "vault/WebDAVTopic.h"

using namespace Qt::StringLiterals;
using namespace SettingsParts;

namespace {

// Caps the rows of one path list, not its count: the heading still gives the full number.
constexpr int kShownPaths = 5;

// The layout is installed on the widget by its constructor, so the widget owns it. Margins are
// zero because the cards and the page around it bring their own spacing.
QVBoxLayout *column(QWidget *widget, int spacing)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return layout;
}

} // namespace

SettingsBackupPanel::SettingsBackupPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"settings.backupPanel"_s);
    QVBoxLayout *outer = column(this, 16);
    // The three card builders fill the label, toggle, stepper and button members that refresh
    // reads, so they run before the connections and the first refresh.
    outer->addWidget(localSnapshotCard());
    outer->addWidget(automaticBackupRulesCard());
    outer->addWidget(restoreEntryCard());
    connect(&m_model.backup(), &Topic::changed, this, &SettingsBackupPanel::refresh);
    // WebDAV changes concern just the upload line, so they go to refreshUploadStatus; backup
    // changes reach the same method through refresh.
    connect(&m_model.webDAV(), &Topic::changed, this, &SettingsBackupPanel::refreshUploadStatus);
    refresh(nullptr);
}

// Updates the upload line in two steps. An armed page shows the line when isUploadingBackupCopy
// turns true; once shown, the line copies webDAVStatus whenever that text or the upload flag
// changes.
void SettingsBackupPanel::refreshUploadStatus(const PublishedBase *changed)
{
    BackupTopic &backup = m_model.backup();
    WebDAVTopic &webDAV = m_model.webDAV();
    if (m_uploadArmed && changed == &backup.isUploadingBackupCopy && backup.isUploadingBackupCopy())
        m_uploadStatus->show();
    // Runs after the show above, so the call that reveals the line also fills it. isHidden tests
    // the explicit hide alone: a line inside a page that is not on screen still gets its new text,
    // which isVisible would prevent.
    if (!m_uploadStatus->isHidden() && (changed == &webDAV.webDAVStatus || changed == &backup.isUploadingBackupCopy))
        m_uploadStatus->setText(webDAV.webDAVStatus());
}

AdaptiveHeader *SettingsBackupPanel::settingsCardHeader(const QString &title, const QString &symbol, QLabel *status,
                                                        QWidget *parent)
{
    auto *header = new AdaptiveHeader(title, symbol, parent);
    // A null status gives a header with a title alone, as the automatic rules card uses it.
    if (status)
        header->setTrailing(status);
    return header;
}

// The status, folder and upload labels are created empty here and kept as members; refresh and
// refreshUploadStatus put the text in.
QWidget *SettingsBackupPanel::localSnapshotCard()
{
    QVBoxLayout *layout = nullptr;
    // card() creates the layout and hands it back through the pointer passed by reference.
    QWidget *card = SettingsParts::card(this, layout, 10);
    m_backupStatus = settingsHeaderStatus(card, u"settings.backupStatus"_s);
    layout->addWidget(settingsCardHeader(u"本地 ZIP 快照"_s, u"externaldrive.badge.timemachine"_s, m_backupStatus, card));
    m_folder = new MiddleElidedLabel(card, 2);
    m_folder->setObjectName(u"settings.backupFolder"_s);
    styleText(m_folder, ToneColor::secondary, -1);
    m_folder->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(m_folder);
    // The copy reports in the WebDAV line, which this page shows only for
    // an upload it started.
    m_uploadStatus = caption(QString(), card, -1);
    m_uploadStatus->setObjectName(u"settings.backupUploadStatus"_s);
    // The explicit hide is the state that refreshUploadStatus tests, so the line stays out of the
    // layout until an upload starts.
    m_uploadStatus->hide();
    layout->addWidget(m_uploadStatus);
    layout->addWidget(caption(
        u"备份是可回退快照：先在本地生成完整轻量 ZIP，再按需上传 WebDAV 副本；不会把正在写的 vault 当同步盘。"_s, card, -1));
    layout->addWidget(localSnapshotButtons(card));
    return card;
}

// Makes a button, ties its click to run and records it in m_actions, where action() later finds it
// by title. The lambda takes no argument, so the click's checked flag is dropped.
QPushButton *SettingsBackupPanel::addAction(QWidget *group, const QString &title, const QString &symbol, bool prominent,
                                            std::function<void()> run)
{
    QPushButton *b = button(title, symbol, group, prominent);
    connect(b, &QPushButton::clicked, this, [run = std::move(run)] { run(); });
    // The cast is unchecked: group must be a NORVELLEAdaptiveButtonGroup, although the parameter
    // type is a plain QWidget.
    static_cast<NORVELLEAdaptiveButtonGroup *>(group)->addButton(b);
    m_actions.append(b);
    return b;
}

QWidget *SettingsBackupPanel::localSnapshotButtons(QWidget *parent)
{
    auto *group = new NORVELLEAdaptiveButtonGroup(8, parent);
    BackupTopic *backup = &m_model.backup();
    addAction(group, u"选择备份文件夹"_s, u"folder"_s, false, [backup] { backup->chooseBackupFolder(); });
    addAction(group, u"立即备份"_s, u"archivebox"_s, true, [this, backup] {
        // Set before the operation starts: if it reports the upload before returning,
        // refreshUploadStatus must already find the page armed. A manual backup arms it too, since
        // it may go on to upload a copy.
        m_uploadArmed = true;
        backup->createManualBackup();
    });
    addAction(group, u"上传最近备份"_s, u"icloud.and.arrow.up"_s, false, [this, backup] {
        m_uploadArmed = true;
        backup->uploadLatestBackupCopy();
    });
    return group;
}

QWidget *SettingsBackupPanel::automaticBackupRulesCard()
{
    QVBoxLayout *layout = nullptr;
    QWidget *card = SettingsParts::card(this, layout, 10);
    layout->addWidget(settingsCardHeader(u"自动备份规则"_s, u"clock.arrow.circlepath"_s, nullptr, card));
    // The lambdas below copy this pointer and run long after this method returns, so the topic has
    // to outlive the panel.
    BackupTopic *backup = &m_model.backup();
    const auto addToggle = [&](const QString &title, std::function<void(bool)> write) {
        auto *toggle = new QCheckBox(title, card);
        // toggled fires for setChecked as well as for clicks, which is why refresh blocks signals
        // while it copies the model's values in.
        connect(toggle, &QCheckBox::toggled, this, [write = std::move(write)](bool on) { write(on); });
        layout->addWidget(toggle);
        m_toggles.append(toggle);
    };
    // The order of these three calls must match the toggles list in refresh, which pairs checkbox
    // and value by index.
    addToggle(u"启用自动备份"_s, [backup](bool on) { backup->automaticBackupsEnabled = on; });
    addToggle(u"备份后上传 WebDAV 副本"_s, [backup](bool on) { backup->uploadBackupsToWebDAV = on; });
    addToggle(u"资料库同时备份原始附件"_s, [backup](bool on) { backup->includeResearchOriginalsInBackups = on; });
    layout->addWidget(backupRuleSteppers(card));
    // What the snapshot holds, as the backup's own selection makes it: the
    // AI workflow, interaction and runtime records go in (a restore needs
    // them); the task log, the prompt history, caches and old backups do not.
    layout->addWidget(
        caption(u"默认只备份写作核心：`00_大纲与设定`、标准正文卷或现有卷目录、章节索引、Story "
                u"Bible、资料摘要和旧文件兼容版式记录；"
                u"恢复所需的 AI 工作流、交互与运行记录也会进入快照；任务日志、提示历史、缓存和旧备份不会进入快照。"_s,
                card, -1));
    return card;
}

// Creates the three steppers in the order that intervalStepper, thresholdStepper and
// retentionStepper look up, as indices 0, 1 and 2. The values list in refresh follows the same
// order.
QWidget *SettingsBackupPanel::backupRuleSteppers(QWidget *parent)
{
    auto *group = new NORVELLEAdaptiveButtonGroup(8, parent);
    BackupTopic *backup = &m_model.backup();
    const auto addStepper = [&](const QString &symbol, double minimum, double maximum, double step,
                                std::function<QString(double)> label, std::function<void(int)> write) {
        auto *stepper = new SettingsStepper(symbol, minimum, maximum, step, std::move(label), group);
        // valueStepped comes from a button press and not from setValue, so a refresh does not
        // write back. The stepper works in doubles and the properties take whole numbers, hence
        // the rounding.
        connect(stepper, &SettingsStepper::valueStepped, this,
                [write = std::move(write)](double value) { write(qRound(value)); });
        group->addControl(stepper);
        m_steppers.append(stepper);
    };
    // The interval runs from 15 minutes to 1440, which is one day, in quarter hours.
    addStepper(
        u"timer"_s, 15, 1440, 15, [](double v) -> QString { return u"最小间隔 "_s + QString::number(qRound(v)) + u" 分钟"_s; },
        [backup](int v) { backup->backupIntervalMinutes = v; });
    addStepper(
        u"text.word.spacing"_s, 1000, 500000, 1000,
        [](double v) -> QString { return u"累计变化 "_s + QString::number(qRound(v)) + u" 字"_s; },
        [backup](int v) { backup->backupChangedCharacterThreshold = v; });
    // The lower bound of 1 means the stepper cannot ask for zero retained backups.
    addStepper(
        u"tray.full"_s, 1, 100, 1, [](double v) -> QString { return u"保留最近 "_s + QString::number(qRound(v)) + u" 个自动备份"_s; },
        [backup](int v) { backup->backupRetentionCount = v; });
    return group;
}

QWidget *SettingsBackupPanel::restoreEntryCard()
{
    QVBoxLayout *layout = nullptr;
    QWidget *card = SettingsParts::card(this, layout, 10);
    // Kept so that refreshPreview can append the preview later, below the divider that ends the
    // card.
    m_restoreLayout = layout;
    m_restoreStatus = settingsHeaderStatus(card, u"settings.restoreStatus"_s);
    layout->addWidget(settingsCardHeader(u"恢复入口"_s, u"arrow.counterclockwise.circle"_s, m_restoreStatus, card));
    layout->addWidget(restoreEntryButtons(card));
    // Starts without a preview under it; refreshPreview sets its visibility in the first refresh.
    m_divider = hairlineDivider(card);
    layout->addWidget(m_divider);
    return card;
}

QWidget *SettingsBackupPanel::restoreEntryButtons(QWidget *parent)
{
    auto *group = new NORVELLEAdaptiveButtonGroup(8, parent);
    AppModel *model = &m_model;
    struct Entry {
        QString title, symbol, help;
        bool prominent;
    };
    const QList<Entry> entries{
        {u"预览备份"_s, u"doc.text.magnifyingglass"_s, u"先查看这份备份会新增、修改或移出哪些核心写作文件。"_s, false},
        {u"恢复为新项目"_s, u"folder.badge.plus"_s, u"最安全的恢复方式：创建一个新的 vault，不覆盖当前项目。"_s, false},
        {u"覆盖当前项目（先备份）"_s, u"exclamationmark.arrow.triangle.2.circlepath"_s,
         u"会先生成覆盖前备份，再按备份快照覆盖当前写作核心。"_s, false},
        {u"恢复单章/文件到审阅"_s, u"rectangle.split.2x1"_s, u"把备份版本放入提案差异；接受前不会直接覆盖当前文件。"_s, true},
    };
    // Runs parallel to entries: the action at an index belongs to the entry at that index. A new
    // entry needs its action in the same place, or the loop below reads past the end or ties a
    // button to the wrong operation.
    const QList<void (BackupTopic::*)()> actions{
        &BackupTopic::previewBackupArchive, &BackupTopic::restoreBackupAsNewProject,
        &BackupTopic::overwriteProjectFromBackup, &BackupTopic::restoreBackupFileToReview};
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries.at(i);
        // The member pointer is copied into the lambda, and the topic is fetched from the model at
        // the click.
        QPushButton *b = addAction(group, entry.title, entry.symbol, entry.prominent,
                                   [model, action = actions.at(i)] { (model->backup().*action)(); });
        b->setToolTip(entry.help);
        // Also listed apart from m_actions, so a running restore disables these four buttons and
        // leaves the snapshot buttons usable.
        m_restoreButtons.append(b);
    }
    return group;
}

// Lists paths up to the cap and sums up the remainder. With 7 paths the heading says 7, five rows
// follow and the last line counts 2 more; with exactly 5 there is no last line.
QWidget *SettingsBackupPanel::restorePreviewPathList(const QString &title, const QStringList &paths, QWidget *parent)
{
    auto *list = new QWidget(parent);
    list->setObjectName(u"settings.restorePaths"_s);
    QVBoxLayout *layout = column(list, 3);
    layout->addWidget(toneLabel(title + u"："_s + QString::number(paths.size()), ToneColor::primary, -1, true, list));
    for (qsizetype i = 0; i < qMin<qsizetype>(paths.size(), kShownPaths); ++i) {
        auto *path = new MiddleElidedLabel(list, 1);
        styleText(path, ToneColor::secondary, -2);
        path->setFullText(paths.at(i));
        layout->addWidget(path);
    }
    if (paths.size() > kShownPaths)
        layout->addWidget(toneLabel(u"另有 "_s + QString::number(paths.size() - kShownPaths) + u" 项"_s,
                                    ToneColor::secondary, -2, false, list));
    return list;
}

// Builds a fresh widget from the preview's values and uses no panel state, so it can be static. A
// new preview gets a new widget instead of an update of the old one.
QWidget *SettingsBackupPanel::restorePreviewSummary(const NORVELLEBackupRestorePreview &preview, QWidget *parent)
{
    auto *summary = new QWidget(parent);
    summary->setObjectName(u"settings.restorePreview"_s);
    QVBoxLayout *layout = column(summary, 6);
    QLabel *title = toneLabel(preview.archiveName + u" · "_s + preview.projectName, ToneColor::primary, -1, true, summary);
    title->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(toneLabel(preview.createdAt + u" · "_s + rawValue(preview.backupKind) + u" · "_s +
                                    QString::number(preview.fileCount) + u" 个文件 · "_s +
                                    formattedByteCount(preview.totalBytes),
                                ToneColor::secondary, -1, false, summary));
    if (!preview.manifestSummaryLine.isEmpty())
        layout->addWidget(symbolText(u"list.clipboard"_s, preview.manifestSummaryLine, summary, -1));
    QString changes = preview.changeSummaryLine();
    // The comparison note goes in brackets behind the change summary, and is left out with its
    // brackets when empty.
    if (const QString compared = preview.comparedAtLine(); !compared.isEmpty())
        changes += u"（"_s + compared + u"）"_s;
    layout->addWidget(symbolText(u"lock.shield"_s, changes + u"；"_s + preview.localFirstTrustLine, summary, -1));
    const auto addList = [&](const QString &heading, const QStringList &paths) {
        // An empty list gets no heading either, so a restore that adds nothing shows no zero
        // count.
        if (!paths.isEmpty())
            layout->addWidget(restorePreviewPathList(heading, paths, summary));
    };
    addList(u"将新增"_s, preview.addedPaths);
    addList(u"将修改"_s, preview.modifiedPaths);
    addList(u"当前多出的核心文件"_s, preview.removedPaths);
    return summary;
}

// Matches the visible title exactly and returns the first hit, or null when no button has it.
// Changing a button's text therefore changes what callers must pass.
QPushButton *SettingsBackupPanel::action(const QString &title) const
{
    for (QPushButton *b : m_actions)
        if (b->text() == title)
            return b;
    return nullptr;
}

QCheckBox *SettingsBackupPanel::toggle(const QString &title) const
{
    for (QCheckBox *t : m_toggles)
        if (t->text() == title)
            return t;
    return nullptr;
}

// Redraws the parts that depend on the changed property, or everything for null. Toggles and
// steppers are cheap to compare, so they are synced on each call whatever changed.
void SettingsBackupPanel::refresh(const PublishedBase *changed)
{
    BackupTopic &backup = m_model.backup();
    const bool all = changed == nullptr;
    if (all || changed == &backup.backupStatus)
        m_backupStatus->setText(backup.backupStatus());
    if (all || changed == &backup.restoreStatus)
        m_restoreStatus->setText(backup.restoreStatus());
    // An empty path is replaced by a prompt, so the line is never blank.
    if (all || changed == &backup.backupFolderPath)
        m_folder->setFullText(backup.backupFolderPath().isEmpty() ? u"尚未选择备份文件夹"_s : backup.backupFolderPath());
    const QList<bool> toggles{backup.automaticBackupsEnabled(), backup.uploadBackupsToWebDAV(),
                              backup.includeResearchOriginalsInBackups()};
    for (qsizetype i = 0; i < m_toggles.size(); ++i) {
        // Without the blocker, setChecked would emit toggled and write the value back into the
        // topic in the middle of its own change notice.
        const QSignalBlocker blocker(m_toggles.at(i));
        m_toggles.at(i)->setChecked(toggles.at(i));
    }
    const QList<int> values{backup.backupIntervalMinutes(), backup.backupChangedCharacterThreshold(),
                            backup.backupRetentionCount()};
    for (qsizetype i = 0; i < m_steppers.size(); ++i)
        if (m_steppers.at(i)->value() != values.at(i))
            m_steppers.at(i)->setValue(values.at(i));
    if (all || changed == &backup.backupRestorePreview)
        refreshPreview();
    if (all || changed == &backup.isRestoreRunning)
        refreshRestoreProgress();
    // Null does not match here, so the first full refresh leaves the upload line hidden.
    if (changed == &backup.isUploadingBackupCopy)
        refreshUploadStatus(changed);
}

// Locks the restore buttons and shows a busy dialog while isRestoreRunning is true, then undoes
// both. It can be called repeatedly in either state.
void SettingsBackupPanel::refreshRestoreProgress()
{
    const bool running = m_model.backup().isRestoreRunning();
    for (QPushButton *b : std::as_const(m_restoreButtons))
        b->setEnabled(!running);
    if (!running) {
        if (m_progress)
            m_progress->deleteLater();
        // deleteLater leaves the object alive until the event loop runs, so the pointer is cleared
        // now; otherwise a restore starting before that would find the old dialog and open none.
        m_progress = nullptr;
        return;
    }
    // Keeps a dialog that is already up, and opens none when this page is not on screen.
    if (m_progress || !isVisible())
        return;
    // Nothing else starts while a backup is unpacked or copied.
    m_progress = new QProgressDialog(u"正在恢复备份..."_s, QString(), 0, 0, window());
    // The dialog's 0 to 0 range makes it a busy indicator without a percentage, and it blocks
    // input to the settings window.
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setCancelButton(nullptr);
    // Removes the default delay before the dialog appears. No progress value is ever set here, so
    // the show below is what brings it up.
    m_progress->setMinimumDuration(0);
    m_progress->show();
}

void SettingsBackupPanel::refreshPreview()
{
    // Deleted at once, so the layout drops the old preview before a new one is added. On the first
    // call the pointer is null, which delete accepts.
    delete m_preview;
    m_preview = nullptr;
    const auto &preview = m_model.backup().backupRestorePreview();
    m_divider->setVisible(preview.has_value());
    if (!preview)
        return;
    // The divider's parent is the restore card, the same widget that m_restoreLayout arranges.
    m_preview = restorePreviewSummary(*preview, m_divider->parentWidget());
    m_restoreLayout->addWidget(m_preview);
}
