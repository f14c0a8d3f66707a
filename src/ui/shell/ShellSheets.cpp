/*
 * Keeps dialogs of the window in step with values in the model, in both directions: a change
 * reported by a topic opens or closes the matching sheet, and closing a sheet writes back to the
 * model. Seven sheets share one table and one path, in which follow() compares flag and dialog,
 * build() makes the dialog on first use and content() fills it; these dialogs are then hidden and
 * reused. Four more dialogs have their own follow method and are made anew for each showing. Both
 * directions end in the finished signal, so its handlers check the current state before writing,
 * which stops the two sides from calling each other in a loop.
 */
#include "ui/shell/ShellSheets.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "ai/review/AIReviewTopic.h"
#include "ai/review/views/AIReviewQuickSheet.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "bootstrap/views/LegacyNovelImportView.h"
#include "research/ResearchTopic.h"
#include "research/views/ResearchWorkbenchView.h"
#include "settings/views/OutlineEnrichmentPreviewDialog.h"
#include "ui/NORVELLECommands.h"
#include "ui/WindowTeardown.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/BetaOnboardingView.h"
#include "ui/shell/HelpCommandCenterView.h"
#include "ui/shell/RightPanelPages.h"
#include "ui/threadboard/ComparisonAndSnapshotViews.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"
#include "vault/views/VaultOutlinePromptView.h"

ShellSheet::ShellSheet(QWidget *window, const QString &name, bool escapeCloses)
    : QDialog(window)
    , m_escapeCloses(escapeCloses)
{
    setObjectName(name);
    setWindowModality(Qt::WindowModal);
}

// The hide QDialog's destructor makes commits nothing (a settings page would).
ShellSheet::~ShellSheet()
{
    // This body runs before QDialog's destructor, so the mark is already in place when that
    // destructor hides the dialog.
    WindowTeardown::mark(*this);
}

void ShellSheet::keyPressEvent(QKeyEvent *event)
{
    // Only a plain Escape is swallowed. Where Escape is allowed, QDialog turns it into reject(),
    // which emits finished and so updates the model.
    if (!m_escapeCloses && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ShellSheet::closeEvent(QCloseEvent *event)
{
    // QDialog's handler rejects the dialog and emits finished. Accepting the event alone just
    // hides the sheet without that signal, so the onboarding flag stays set and finishOnboarding()
    // is not run.
    if (m_escapeCloses) {
        QDialog::closeEvent(event);
        return;
    }
    event->accept();
}

ShellSheets::ShellSheets(AppModel &model, QWidget *window)
    : QObject(window)
    , m_model(model)
    , m_window(window)
{
    ShellTopic &shell = model.shell();
    AIReviewTopic &review = model.aiReview();
    // The four numbers are minimum width, ideal width, minimum height and ideal height, in that
    // order. A flag must belong to the topic in its own row, because only that topic's signal is
    // watched for it.
    m_entries = {
        {Kind::onboarding, &shell, &shell.shouldShowBetaOnboarding, QStringLiteral("小说工程引导"), 440, 920, 460, 760},
        {Kind::helpCenter, &shell, &shell.showingHelpCenter, QStringLiteral("命令中心"), 460, 820, 420, 680},
        {Kind::aiReviewQuick, &review, &review.showingAIReviewQuickSheet, QStringLiteral("快速审阅"), 520, 760, 440,
         700},
        {Kind::comparison, &review, &review.isComparisonSheetPresented, QStringLiteral("人工版本对比"), 760, 1100, 460,
         780},
        {Kind::legacyImport, &model.backup(), &model.backup().showingLegacyImportSheet, QStringLiteral("旧稿导入"), 520,
         980, 480, 820},
        {Kind::cloudWorkbench, &shell, &shell.showingCloudWorkbench, QStringLiteral("同步与迁移"), 760, 1080, 560, 820},
        {Kind::skillsWorkbench, &shell, &shell.showingSkillsWorkbench, QStringLiteral("规则库"), 760, 1080, 560, 820},
    };
    for (Entry &entry : m_entries) {
        // The handler keeps the kind and looks the entry up again on each change, so it holds no
        // reference into the list.
        const Kind kind = entry.kind;
        connect(entry.topic, &Topic::changed, this, [this, kind](const PublishedBase *property) {
            for (Entry &e : m_entries)
                if (e.kind == kind && property == e.flag)
                    follow(e);
        });
    }
    connect(&model.research(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.research().showingResearchWorkbench)
            followResearchWorkbench();
    });
    connect(&model.vault(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.vault().showingOutlineEnrichmentPreview)
            followOutlinePreview();
        else if (property == &m_model.vault().showingVaultOutlinePrompt)
            followVaultOutlinePrompt();
        else if (property == &m_model.vault().projectRoot)
            m_model.history().unopenableSnapshotFile = QString(); // another vault's file is none of this one's
    });
    connect(&model.history(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.history().unopenableSnapshotFile)
            followUnopenableFile();
    });
    // Flags already set at start (the first-run page) are shown once the window is up.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // This runs from the event loop, after the constructor has returned. As this object is
            // the context of the call, the call is dropped if the object is destroyed first.
            for (Entry &entry : m_entries)
                follow(entry);
            followOutlinePreview();
            followVaultOutlinePrompt();
        },
        Qt::QueuedConnection);
}

// A closed sheet is kept for reuse, so a non-null result does not mean that it is visible.
ShellSheet *ShellSheets::sheet(Kind kind) const
{
    for (const Entry &entry : m_entries)
        if (entry.kind == kind)
            return entry.dialog;
    return nullptr;
}

// Brings one sheet in line with its flag. Calling it again with nothing changed neither resizes
// nor reopens a visible sheet, so extra notifications do no harm to its place on screen.
void ShellSheets::follow(Entry &entry)
{
    const bool wanted = (*entry.flag)();
    if (wanted) {
        ShellSheet *dialog = entry.dialog ? entry.dialog : build(entry);
        // The command center is reset on every notification with the flag set, even while it is
        // visible; the comparison below is prepared only when it is about to appear.
        if (entry.kind == Kind::helpCenter)
            dialog->findChild<HelpCommandCenterView *>()->reset();
        if (entry.kind == Kind::comparison && !dialog->isVisible())
            dialog->findChild<ComparisonView *>()->prepare();
        // Each showing starts at the page asked for (the project page unless
        // an entry asked for the backup page), as a sheet made afresh would.
        if (entry.kind == Kind::cloudWorkbench && !dialog->isVisible()) {
            // The page is read at this moment, so whoever asks for the backup page must have set
            // it by the time the flag's change arrives here.
            dialog->findChild<SettingsView *>()->setInitialPage(m_model.shell().cloudWorkbenchPage);
            m_model.shell().cloudWorkbenchPage = SettingsPage::project;
        }
        if (!dialog->isVisible()) {
            // The ideal size is cut to the window less 40 pixels, but never below the minimum. For
            // the onboarding in an 800 by 600 window, the width is max(440, min(920, 760)) = 760
            // and the height max(460, min(760, 560)) = 560.
            const QSize room = m_window->size();
            dialog->resize(qMax(entry.minWidth, qMin(entry.idealWidth, room.width() - 40)),
                           qMax(entry.minHeight, qMin(entry.idealHeight, room.height() - 40)));
            dialog->open();
        }
    } else if (entry.dialog && entry.dialog->isVisible()) {
        // The finished handler set up in build() finds the flag already false and returns, so a
        // flag cleared elsewhere does not finish the onboarding.
        entry.dialog->done(QDialog::Rejected);
    }
}

OutlineEnrichmentPreviewDialog *ShellSheets::outlinePreview() const
{
    // The guarded pointer turns null by itself when the dialog is deleted, and casting null gives
    // null.
    return qobject_cast<OutlineEnrichmentPreviewDialog *>(m_outlinePreview.data());
}

void ShellSheets::followOutlinePreview()
{
    // This refers to the topic's own member, so the handler below can capture it by reference and
    // still use it after this method has returned.
    Published<bool> &flag = m_model.vault().showingOutlineEnrichmentPreview;
    if (!flag()) {
        if (m_outlinePreview)
            m_outlinePreview->done(QDialog::Rejected);
        return;
    }
    if (m_outlinePreview)
        return;
    auto *dialog = new OutlineEnrichmentPreviewDialog(m_model, m_window);
    // Stored before open(), so that a further notification finds the dialog and does not make a
    // second one.
    m_outlinePreview = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QSize room = m_window->size();
    dialog->resize(qMax(560, qMin(980, room.width() - 40)), qMax(500, qMin(760, room.height() - 40)));
    // However it closes (关闭, 取消, Escape), the flag follows.
    connect(dialog, &QDialog::finished, this, [&flag] {
        // When the dialog closes because the flag was cleared, there is nothing left to write.
        if (flag())
            flag = false;
    });
    dialog->open();
}

VaultOutlinePromptView *ShellSheets::vaultOutlinePrompt() const
{
    return qobject_cast<VaultOutlinePromptView *>(m_vaultOutlinePrompt.data());
}

// Follows the same cycle as the outline preview: one dialog at a time, deleted on close, with the
// flag cleared from finished.
void ShellSheets::followVaultOutlinePrompt()
{
    Published<bool> &flag = m_model.vault().showingVaultOutlinePrompt;
    if (!flag()) {
        if (m_vaultOutlinePrompt)
            m_vaultOutlinePrompt->done(QDialog::Rejected);
        return;
    }
    if (m_vaultOutlinePrompt)
        return;
    auto *dialog = new VaultOutlinePromptView(m_model, m_window);
    m_vaultOutlinePrompt = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QSize room = m_window->size();
    // The minimum wins over the window: at 400 by 300 the available 360 by 260 is raised to 420 by
    // 320, larger than the window itself.
    dialog->resize(qMax(420, qMin(620, room.width() - 40)), qMax(320, qMin(420, room.height() - 40)));
    // However it closes (a button, Escape), the flag follows; the prompt keeps its content.
    connect(dialog, &QDialog::finished, this, [&flag] {
        if (flag())
            flag = false;
    });
    dialog->open();
}

ResearchWorkbenchView *ShellSheets::researchWorkbench() const
{
    return qobject_cast<ResearchWorkbenchView *>(m_researchWorkbench.data());
}

// Same cycle again, but no size is worked out here; the view's own size applies.
void ShellSheets::followResearchWorkbench()
{
    Published<bool> &flag = m_model.research().showingResearchWorkbench;
    if (!flag()) {
        if (m_researchWorkbench)
            m_researchWorkbench->done(QDialog::Rejected);
        return;
    }
    if (m_researchWorkbench)
        return;
    auto *dialog = new ResearchWorkbenchView(m_model, m_window);
    m_researchWorkbench = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // However it closes ("关闭", Escape), the flag follows.
    connect(dialog, &QDialog::finished, this, [&flag] {
        if (flag())
            flag = false;
    });
    dialog->open();
}

SnapshotRestoreView *ShellSheets::unopenableFileSnapshots() const
{
    return qobject_cast<SnapshotRestoreView *>(m_unopenableFileSnapshots.data());
}

// Driven by a file name instead of a flag: empty means no sheet, and a different name replaces the
// sheet on show.
void ShellSheets::followUnopenableFile()
{
    Published<QString> &file = m_model.history().unopenableSnapshotFile;
    if (m_unopenableFileSnapshots && m_unopenableFileSnapshots->property("file").toString() != file()) {
        // The pointer is cleared before done(), so the old dialog's finished handler sees that it
        // is no longer current and returns. Otherwise, on a change from file A to file B, closing
        // A's sheet would wipe out B's name before its sheet was made.
        QDialog *left = m_unopenableFileSnapshots;
        m_unopenableFileSnapshots = nullptr;
        left->done(QDialog::Rejected);
    }
    if (file().isEmpty() || m_unopenableFileSnapshots)
        return;
    auto *dialog = new SnapshotRestoreView(m_model, m_window, file());
    // Remembered on the dialog so that the next change can tell whether it already shows that
    // file.
    dialog->setProperty("file", file());
    m_unopenableFileSnapshots = dialog;
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumSize(440, 400);
    const QSize room = m_window->size();
    dialog->resize(qMax(440, qMin(760, room.width() - 40)), qMax(400, qMin(560, room.height() - 40)));
    // However it closes, the file is no longer offered; opening it again offers it again.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (m_unopenableFileSnapshots != dialog)
            return;
        // Cleared before the name, so that the change this causes finds neither a dialog nor a
        // file and does nothing.
        m_unopenableFileSnapshots = nullptr;
        m_model.history().unopenableSnapshotFile = QString();
    });
    dialog->open();
}

ShellSheet *ShellSheets::build(Entry &entry)
{
    // Indexed by the value of Kind, so the order must match the enum: comparison is 3 and gives
    // "comparisonSheet". A new kind needs its name at the same position.
    static const char *const names[] = {"onboardingSheet",     "helpCenterSheet",   "aiReviewQuickSheet",
                                        "comparisonSheet",     "legacyImportSheet", "cloudWorkbenchSheet",
                                        "skillsWorkbenchSheet"};
    auto *dialog =
        new ShellSheet(m_window, QString::fromLatin1(names[int(entry.kind)]), entry.kind != Kind::onboarding);
    dialog->setWindowTitle(entry.title);
    dialog->setMinimumSize(entry.minWidth, entry.minHeight);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content(entry.kind, dialog));
    // The handler captures the flag's address, which outlasts this call, and not the entry
    // reference.
    Published<bool> *flag = entry.flag;
    // However it closes, the flag follows; the onboarding's closing finishes it.
    connect(dialog, &QDialog::finished, this, [this, flag, kind = entry.kind] {
        if (!(*flag)())
            return;
        if (kind == Kind::onboarding)
            m_model.vault().finishOnboarding();
        else
            *flag = false;
    });
    // A plain pointer is enough: the dialog is not deleted on close and lives as a child of the
    // window.
    entry.dialog = dialog;
    return dialog;
}

// Makes the view for a sheet. Apart from the onboarding, each view is given a way to close that
// ends in done(), and so in the finished handler of build().
QWidget *ShellSheets::content(Kind kind, ShellSheet *dialog)
{
    switch (kind) {
    case Kind::onboarding:
        return new BetaOnboardingView(m_model, dialog);
    case Kind::helpCenter: {
        QWidget *window = m_window;
        // The top-level window is looked up each time a shortcut text is asked for, not once when
        // the view is made.
        auto *view = new HelpCommandCenterView(m_model, dialog, [window](const QString &id) {
            return NORVELLECommands::shortcutText(window->window(), id);
        });
        connect(view, &HelpCommandCenterView::dismissRequested, dialog, [dialog] { dialog->done(QDialog::Rejected); });
        return view;
    }
    case Kind::aiReviewQuick:
        return new AIReviewQuickSheet(m_model, [dialog] { dialog->done(QDialog::Rejected); }, dialog);
    case Kind::comparison:
        return new ComparisonView(
            m_model, [dialog] { dialog->done(QDialog::Rejected); }, dialog);
    case Kind::cloudWorkbench:
        return new SettingsView(m_model, SettingsPage::project, {SettingsPage::project, SettingsPage::backup},
                                [dialog] { dialog->done(QDialog::Rejected); }, dialog);
    case Kind::skillsWorkbench:
        return new SettingsView(
            m_model, SettingsPage::personalization, {SettingsPage::personalization},
            [dialog] { dialog->done(QDialog::Rejected); }, dialog);
    case Kind::legacyImport:
        return new LegacyNovelImportView(m_model, [dialog] { dialog->done(QDialog::Rejected); }, dialog);
    }
    // Every kind returns above; this is reached only by a value outside the enum.
    return nullptr;
}
