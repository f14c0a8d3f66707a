/*
 * Lists the application's commands as searchable rows and runs the one chosen. The catalog pairs
 * each command's texts with a function that acts on the model; the view turns it into rows grouped
 * by category, and m_items, m_rows and m_searchTexts share one index. Typing filters by hiding
 * rows, and the selection is then worked out from what is left unhidden. A click, or Return in the
 * search field, ends in activate, which asks for the sheet to be closed before it runs the
 * command.
 */
#include "ui/shell/HelpCommandCenterView.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ai/chat/ChatTopic.h"
#include "ai/director/WholeChapterPipeline.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "chapters/ChapterWorkflowActions.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "memory/LongformFinalization.h"
#include "settings/SettingsNavigation.h"
#include "skills/LocalCheckTopic.h"
#include "skills/SkillsTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "ui/DesignComponents.h"
#include "ui/NORVELLECommands.h"
#include "ui/WrappedLabel.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// Everything is joined and lowered once, so a query can match the shortcut or the category as well
// as the title. The spaces keep the end of one field and the start of the next from forming a
// false match.
QString HelpCenterCommandItem::searchText() const
{
    return (title + u' ' + detail + u' ' + shortcut + u' ' + category).toLower();
}

namespace {

// The refresh says that it runs and, once the preview is in, what it found,
// in the status bar the writer is looking at.
void refreshManuscriptPreviewFromCommand(AppModel &model)
{
    // Stops before the refresh when no project is open, leaving the reason in the status bar.
    if (!model.vault().isProjectRootAvailable()) {
        model.shell().statusText = QStringLiteral("尚未打开小说项目，无法刷新手稿预览");
        return;
    }
    model.shell().statusText = QStringLiteral("正在后台刷新手稿预览…");
    model.manuscript().refreshManuscriptBuildPreview(
        true, false, [&model](const ManuscriptBuildPreview &, const std::optional<AppError> &) {
            // Read when the preview is done, so the text describes the finished state. The
            // callback holds a reference to the model, which must outlive the refresh.
            model.shell().statusText = model.manuscript().manuscriptBuildPreviewStatus();
        });
}

} // namespace

// The order is also the index of the section headers: buildRows creates them in this order and
// applyFilter looks positions up with indexOf. Every category used in the catalog must be listed
// here, or its commands get no row. A listed category without commands, as "资料" is now, just keeps
// its header hidden.
const QStringList &HelpCenter::categoryOrder()
{
    static const QStringList order{QStringLiteral("AI"),   QStringLiteral("导航"), QStringLiteral("写作"),
                                   QStringLiteral("导出"), QStringLiteral("资料"), QStringLiteral("项目"),
                                   QStringLiteral("维护"), QStringLiteral("帮助")};
    return order;
}

// "  Storygraph " becomes "storygraph", and a query of blanks becomes empty, which matches
// everything. The words are not split: a query with a space inside must occur as it stands.
QString HelpCenter::normalizedQuery(const QString &query)
{
    return query.trimmed().toLower();
}

// applyFilter applies the same rule to its cached texts, so a change here has to be made there
// too.
bool HelpCenter::matchesQuery(const HelpCenterCommandItem &item, const QString &normalized)
{
    return normalized.isEmpty() || item.searchText().contains(normalized);
}

// Builds a new list at each call. The actions hold a pointer to the model, which therefore has to
// outlive the items. The fourth field of every entry is left empty and filled in at the end.
QList<HelpCenterCommandItem> HelpCenter::commandCatalog(AppModel &model, const CommandShortcutLookup &shortcuts)
{
    AppModel *m = &model;
    // Makes an action that opens one right panel with a status text; mode and text are copied into
    // it, as it runs long after this function has returned.
    const auto panel = [m](RightPanelMode mode, const QString &status) {
        return [m, mode, status] { m->shell().showRightPanel(mode, status); };
    };
    // The title made from this is a snapshot; the view corrects it when the mode changes while its
    // rows exist.
    const bool focus = model.editor().isFocusModeEnabled();
    QList<HelpCenterCommandItem> items{
        {u"new-vault"_s,
         u"新建小说 Vault"_s,
         u"创建一个全新的写作工程文件夹。"_s,
         {},
         u"folder.badge.plus"_s,
         u"项目"_s,
         [m] { m->vault().createNewVault(); }},
        {u"open-vault"_s,
         u"打开已有 Vault"_s,
         u"切换到已有小说项目。"_s,
         {},
         u"folder"_s,
         u"项目"_s,
         [m] { m->vault().openVault(); }},
        {u"external-vault-import"_s,
         u"导入外部 Vault / 工程化"_s,
         u"预检外部目录，复制为新的标准 Norvelle Vault，并把外部规则放入候选区。"_s,
         {},
         u"tray.and.arrow.down"_s,
         u"项目"_s,
         [m] { m->backup().importExternalVault(); }},
        {u"legacy-import"_s,
         u"导入旧小说原稿"_s,
         u"进入旧稿导入流程（识别章节、排版保真、失败修复）。"_s,
         {},
         u"square.and.arrow.down.on.square"_s,
         u"项目"_s,
         [m] { m->backup().beginLegacyImport(); }},
        {u"save-file"_s,
         u"保存当前文件"_s,
         u"保存编辑区当前章节。"_s,
         {},
         u"square.and.arrow.down"_s,
         u"写作"_s,
         [m] { m->editor().saveCurrentFile(); }},
        {u"ask-ai-next-step"_s,
         u"问 AI 下一步写什么"_s,
         u"把项目状态、章节队列和风险交给 AI 判断，不直接写文件。"_s,
         {},
         u"sparkles"_s,
         u"AI"_s,
         [m] {
             // Shows the writing hub first, so the prompt appears in a panel the writer can see.
             // The prompt is only placed in the input; sending it is left to the writer.
             m->shell().showRightPanel(RightPanelMode::takeover, u"已打开写作中枢"_s);
             m->chat().aiSupervisorMode = AISupervisorMode::plan;
             prefillAIChat(
                 *m, u"下一步写什么"_s,
                 u"根据当前小说项目状态只读判断下一步最值得做什么：读取主纲、章节队列、最近交接、Storygraph 和 "
                 u"Memory 状态，给出目标章节、原因、风险和建议动作。只回答建议，不执行生成，不直接改正文。"_s);
             m->chat().aiChatScope = AIChatScope::projectSettings;
             // Set last, so this text replaces the one given when the panel was opened.
             m->shell().statusText = u"已把“下一步写什么”放入 AI 输入框"_s;
         }},
        {u"style-comparison"_s,
         u"人工版本对比"_s,
         u"把你亲手写的版本和一章对照：对比风格、按你的写法优化或润色，结果只进入提案差异。"_s,
         {},
         u"sparkles"_s,
         u"AI"_s,
         [m] { m->aiReview().isComparisonSheetPresented = true; }},
        {u"focus-mode"_s,
         focus ? u"退出专注模式"_s : u"进入专注模式"_s,
         u"只保留写作主界面，减少干扰。"_s,
         {},
         u"scope"_s,
         u"写作"_s,
         [m] { m->editor().toggleFocusMode(); }},
        {u"local-check"_s,
         u"本地审校当前文本"_s,
         u"离线检查当前章节结构与写作质量。"_s,
         {},
         u"text.magnifyingglass"_s,
         u"写作"_s,
         [m] {
             // Leaves the settings workspace before the check starts, then opens the review panel,
             // so the result appears beside the text and not beside the settings.
             ++m->editor().workspaceTransitionGeneration;
             m->shell().isSettingsWorkspaceVisible = false;
             m->shell().pendingAIConfigurationReturnToAssistant = false;
             m->localCheck().runLocalCheck();
             m->shell().showRightPanel(RightPanelMode::review, QString());
         }},
        {u"open-review"_s,
         u"查看提案差异"_s,
         u"处理 AI 改写、章节候选、Memory Delta 和 Storygraph Delta 的待审结果。"_s,
         {},
         u"square.split.2x1"_s,
         u"AI"_s,
         panel(RightPanelMode::aiReview, u"已打开提案差异"_s)},
        {u"chapter-finalize"_s,
         u"定稿当前章节"_s,
         u"生成本章定稿快照并推进记忆。"_s,
         {},
         u"checkmark.seal.fill"_s,
         u"写作"_s,
         [m] { finalizeChapter(*m); }},
        {u"volume-memory-finalize"_s,
         u"定稿当前卷记忆"_s,
         u"把当前卷已确认定稿的章节聚合为卷级交接记录和本书记忆。"_s,
         {},
         u"books.vertical"_s,
         u"写作"_s,
         [m] { finalizeCurrentVolumeMemory(*m); }},
        {u"book-memory-finalize"_s,
         u"定稿全书记忆"_s,
         u"把全书已确认定稿的章节聚合为全书交接记录和本书记忆。"_s,
         {},
         u"book"_s,
         u"写作"_s,
         [m] { finalizeWholeBookMemory(*m); }},
        {u"open-research"_s,
         u"打开资料面板"_s,
         u"查看当前章相关资料和资料摘要；完整资料管理仍从左侧资料库进入。"_s,
         {},
         u"book.closed"_s,
         u"导航"_s,
         [m] { openResearchPanel(*m); }},
        {u"open-task-center"_s,
         u"打开任务中心"_s,
         u"查看 AI 生成、OCR、导出等长任务状态与日志。"_s,
         {},
         u"checklist"_s,
         u"导航"_s,
         [m] { m->taskCenter().openTaskCenter(true); }},
        {u"cancel-ai"_s,
         u"停止当前 AI 请求"_s,
         u"真正取消当前 AI 任务并写入任务中心状态。"_s,
         {},
         u"stop.circle"_s,
         u"AI"_s,
         [m] { m->aiRuns().cancelActiveAIRequest(true); }},
        {u"choose-ai-context"_s,
         u"选择 AI 上下文"_s,
         u"手动授权 AI 读取指定文件或文件夹。"_s,
         {},
         u"folder.badge.gearshape"_s,
         u"AI"_s,
         [m] {
             // The chosen files are the writing hub's context: it is shown first.
             m->shell().showRightPanel(RightPanelMode::takeover, u"已打开写作中枢"_s);
             m->chat().chooseAIChatContextFiles();
         }},
        {u"run-whole-chapter-pipeline"_s,
         u"运行整章流水线…"_s,
         u"对当前打开的文件连续执行生成、去 AI 化和检查；结果进入提案差异，接受前不写入文件。"_s,
         {},
         u"wand.and.stars"_s,
         u"AI"_s,
         [m] { runWholeChapterPipeline(*m); }},
        {u"update-storygraph"_s,
         u"更新 Storygraph"_s,
         u"按正文、Story Bible 和记忆生成图谱更新提案。"_s,
         {},
         u"map"_s,
         u"AI"_s,
         [m] { m->storygraph().proposeStorygraphDelta(u"手动命令"_s, true); }},
        {u"inspect-manuscript-readiness"_s,
         u"检查成稿可导出性"_s,
         u"刷新手稿编排清单，只读检查缺章、草稿和输出风险。"_s,
         {},
         u"doc.text.magnifyingglass"_s,
         u"AI"_s,
         [m] { m->manuscript().inspectManuscriptReadiness(); }},
        {u"rebuild-overview"_s,
         u"重建项目总览"_s,
         u"刷新标签索引、引用健康和项目统计。"_s,
         {},
         u"chart.bar.doc.horizontal"_s,
         u"维护"_s,
         [m] { rebuildProjectOverview(*m); }},
        {u"open-storygraph"_s,
         u"打开 Storygraph"_s,
         u"进入全书结构投影视图。"_s,
         {},
         u"map"_s,
         u"导航"_s,
         [m] { m->storygraph().openStorygraphWorkspace(); }},
        {u"open-workflow"_s,
         u"打开写作中枢"_s,
         u"切换到右侧写作中枢，直接协作、提案和回写。"_s,
         {},
         u"bubble.left.and.bubble.right"_s,
         u"导航"_s,
         panel(RightPanelMode::takeover, u"已打开写作中枢"_s)},
        {u"open-project-overview"_s,
         u"打开项目总览"_s,
         u"查看当前书的资产、健康风险和导出状态。"_s,
         {},
         u"chart.bar.doc.horizontal"_s,
         u"导航"_s,
         [m] { openProjectOverviewPanel(*m); }},
        {u"export-manuscript"_s,
         u"导出正文手稿"_s,
         u"按当前格式导出正文手稿，默认不包含设定和资料。"_s,
         {},
         u"square.and.arrow.up"_s,
         u"导出"_s,
         [m] { m->manuscript().exportManuscript(); }},
        {u"quick-markdown-export"_s,
         u"快速导出 Markdown"_s,
         u"用 Markdown 生成一份轻量正文手稿。"_s,
         {},
         u"doc.plaintext"_s,
         u"导出"_s,
         [m] { m->manuscript().exportManuscript(ManuscriptExportFormat::markdown); }},
        {u"refresh-manuscript-preview"_s,
         u"刷新手稿预览"_s,
         u"重新计算导出会包含哪些正文和补充材料。"_s,
         {},
         u"arrow.clockwise"_s,
         u"导出"_s,
         [m] { refreshManuscriptPreviewFromCommand(*m); }},
        {u"rebuild-semantic-index"_s,
         u"刷新上下文索引"_s,
         u"后台刷新项目本地上下文索引。"_s,
         {},
         u"point.3.connected.trianglepath.dotted"_s,
         u"维护"_s,
         [m] { m->intelligence().refreshProjectSemanticIndexInBackground(u"命令中心"_s); }},
        {u"open-project-index-json"_s,
         u"打开总览明细"_s,
         u"查看项目总览的本地明细文件。"_s,
         {},
         u"curlybraces"_s,
         u"维护"_s,
         [m] { m->intelligence().openProjectIntelligenceFile(); }},
        {u"open-semantic-index-json"_s,
         u"打开上下文索引明细"_s,
         u"查看全文与上下文检索的本地明细文件。"_s,
         {},
         u"curlybraces.square"_s,
         u"维护"_s,
         [m] { m->intelligence().openProjectSemanticIndexFile(); }},
        {u"retry-latest-failed-task"_s,
         u"重试最近失败任务"_s,
         u"按任务记录中的受控 retry action 重新执行。"_s,
         {},
         u"arrow.clockwise.circle"_s,
         u"维护"_s,
         [m] { m->taskCenter().retryLatestFailedTask(); }},
        {u"clear-finished-tasks"_s,
         u"清理已结束任务"_s,
         u"只清理已成功、失败或取消的任务记录。"_s,
         {},
         u"checkmark.circle"_s,
         u"维护"_s,
         [m] { m->taskCenter().clearFinishedTasks(); }},
        {u"open-settings"_s,
         u"打开设置"_s,
         u"在中央工作区切换主题、AI 权限、运行记录和安全选项。"_s,
         {},
         u"gearshape"_s,
         u"帮助"_s,
         [m] { openSettingsPage(*m, SettingsPage::general); }},
        {u"open-onboarding"_s,
         u"打开小说工程引导"_s,
         u"快速回看新项目三步流程和入口说明。"_s,
         {},
         u"questionmark.circle"_s,
         u"帮助"_s,
         [m] { m->shell().shouldShowBetaOnboarding = true; }},
        {u"open-manual"_s,
         u"打开用户手册"_s,
         u"查看完整操作手册和常见问题。"_s,
         {},
         u"book"_s,
         u"帮助"_s,
         [m] { m->skills().openUserManual(); }},
    };
    // Shortcuts are looked up by command id. Without a lookup function, or with an empty answer,
    // the row shows "无", which is part of the search text too: typing "无" also finds the commands
    // without a shortcut.
    for (HelpCenterCommandItem &item : items) {
        const QString text = shortcuts ? shortcuts(item.id) : QString();
        item.shortcut = text.isEmpty() ? u"无"_s : text;
    }
    return items;
}

// ---------------------------------------------------------------- row

HelpCommandRow::HelpCommandRow(const HelpCenterCommandItem &item, QWidget *parent)
    : QAbstractButton(parent)
{
    // Named by command id, which stays the same when the title changes, as it does for the focus
    // command.
    setObjectName(QStringLiteral("helpCenter.row.") + item.id);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by Tab only, so a click on a row does not take it from the search field.
    setFocusPolicy(Qt::TabFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(10);
    QLabel *icon = symbolLabel(item.icon, ToneColor::accent, 18, this);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = toneLabel(item.title, ToneColor::primary, 1, true, this, QStringLiteral("helpCenter.row.title"));
    // One layout pass of the list asks each detail line its height several
    // times: the label keeps what it measured.
    QLabel *detail = new WrappedLabel(item.detail, this);
    styleText(detail, ToneColor::secondary, 0, false);
    texts->addWidget(m_title);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    m_shortcut =
        toneLabel(item.shortcut, ToneColor::secondary, 0, false, this, QStringLiteral("helpCenter.row.shortcut"));
    QFont mono = m_shortcut->font();
    mono.setFamily(QStringLiteral("monospace"));
    // Where no font family has that name, the hint still leads to one of fixed width.
    mono.setStyleHint(QFont::Monospace);
    m_shortcut->setFont(mono);
    row->addWidget(m_shortcut, 0, Qt::AlignTop);
    // The labels let the mouse through, so hovering and clicking anywhere on the row belong to the
    // button.
    for (QLabel *label : {icon, m_title, detail, m_shortcut})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The texts are in labels and the button's own text is empty, so a screen reader has to be
    // given the name here.
    setAccessibleName(item.title);
}

// Label and accessible name change together, so what is read aloud matches what is shown.
void HelpCommandRow::setTitle(const QString &title)
{
    m_title->setText(title);
    setAccessibleName(title);
}

QString HelpCommandRow::title() const
{
    return m_title->text();
}

QString HelpCommandRow::shortcutText() const
{
    return m_shortcut->text();
}

QSize HelpCommandRow::sizeHint() const
{
    // The content is in the child labels, so the layout, not the button, knows the size.
    return layout()->sizeHint();
}

QSize HelpCommandRow::minimumSizeHint() const
{
    return layout()->minimumSize();
}

void HelpCommandRow::setSelected(bool selected)
{
    // select calls this on every row, so only rows whose state really changes are repainted.
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void HelpCommandRow::keyPressEvent(QKeyEvent *event)
{
    // Goes through click, so the keyboard and the mouse reach the command by the same signal.
    // Other keys, Space among them, are left to the button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void HelpCommandRow::paintEvent(QPaintEvent *)
{
    // An idle row paints nothing, and the list's background shows through.
    if (!underMouse() && !isDown() && !hasFocus() && !m_selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Hover, focus and selection share the weaker tint; only a pressed row gets the stronger one.
    painter.setBrush(withOpacity(palette().color(QPalette::Highlight), isDown() ? 0.18 : 0.10));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

// ---------------------------------------------------------------- view

HelpCommandCenterView::HelpCommandCenterView(AppModel &model, QWidget *parent, CommandShortcutLookup shortcuts)
    : QWidget(parent)
    , m_model(model)
    , m_shortcuts(std::move(shortcuts))
{
    setObjectName(QStringLiteral("helpCommandCenter"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(16, 16, 16, 16);
    headerLayout->setSpacing(10);
    auto *line = new QHBoxLayout;
    line->addWidget(symbolLabel(QStringLiteral("command"), ToneColor::primary, 20, header));
    line->addWidget(toneLabel(QStringLiteral("命令中心"), ToneColor::primary, 2, true, header));
    line->addStretch(1);
    m_count = toneLabel(QString(), ToneColor::secondary, 0, false, header, QStringLiteral("helpCenter.count"));
    line->addWidget(m_count);
    headerLayout->addLayout(line);
    m_search = new QLineEdit(header);
    m_search->setObjectName(QStringLiteral("helpCenter.search"));
    m_search->setPlaceholderText(QStringLiteral("搜索命令、快捷键或直接输入意图"));
    m_search->setClearButtonEnabled(true);
    headerLayout->addWidget(m_search);
    layout->addWidget(header);
    auto divider = [this] {
        auto *frame = new QFrame(this);
        frame->setFrameShape(QFrame::HLine);
        frame->setFrameShadow(QFrame::Plain);
        return frame;
    };
    layout->addWidget(divider());

    auto *scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *results = new QWidget(scroll);
    m_resultsLayout = new QVBoxLayout(results);
    m_resultsLayout->setContentsMargins(12, 8, 12, 8);
    m_list = new QWidget(results);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(2);
    // The list and the empty state share this layout and applyFilter shows one of them at a time;
    // the stretch below keeps either at the top.
    m_resultsLayout->addWidget(m_list);
    m_empty = new NORVELLEEmptyState(QStringLiteral("没有匹配项"),
                                     QStringLiteral("试试输入“下一步”“导出”“Storygraph”或快捷键。"),
                                     QStringLiteral("magnifyingglass"), toneColor(ToneColor::secondary), results);
    m_empty->setObjectName(QStringLiteral("helpCenter.empty"));
    m_resultsLayout->addWidget(m_empty);
    m_resultsLayout->addStretch(1);
    scroll->setWidget(results);
    layout->addWidget(scroll, 1);
    layout->addWidget(divider());

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 10, 16, 10);
    QLabel *hint =
        toneLabel(QStringLiteral("输入自然语言或关键词，找到动作后直接执行。"), ToneColor::secondary, 0, false, this);
    hint->setWordWrap(true);
    footer->addWidget(hint, 1);
    footer->addSpacing(12);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("helpCenter.close"));
    // In a dialog an auto-default button could be pressed by Return, which here has to run the
    // selected command.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &HelpCommandCenterView::dismissRequested);
    footer->addWidget(close);
    layout->addLayout(footer);

    // The signal also comes when the text is set by code, so setQuery needs no filtering of its
    // own.
    connect(m_search, &QLineEdit::textChanged, this, &HelpCommandCenterView::applyFilter);
    m_search->installEventFilter(this);
    // Focus stays in the search field, so Return acts on the row marked by select. When nothing
    // matches the id is empty and Return does nothing.
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        if (const QString id = selectedCommandID(); !id.isEmpty())
            activate(id);
    });
    connect(&m_model.editor(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property != &m_model.editor().isFocusModeEnabled)
            return;
        // The focus command's title follows the mode while the sheet is open.
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (m_items[i].id != u"focus-mode")
                continue;
            m_items[i].title =
                m_model.editor().isFocusModeEnabled() ? QStringLiteral("退出专注模式") : QStringLiteral("进入专注模式");
            // The cached search text contains the title, so it has to be renewed along with it;
            // otherwise "退出" would not find the command in focus mode.
            m_searchTexts[i] = m_items[i].searchText();
            m_rows[i]->setTitle(m_items[i].title);
        }
        // The new title may match or miss the current query. Filtering again also moves the
        // selection back to the first row shown.
        applyFilter();
    });
    // Comes last, as it uses the search field, the count label, the list and the empty state made
    // above.
    buildRows();
}

void HelpCommandCenterView::buildRows()
{
    // Deleting a widget also takes it out of its layout, so the list is empty before new rows are
    // added.
    qDeleteAll(m_rows);
    qDeleteAll(m_sectionHeaders);
    m_rows.clear();
    m_sectionHeaders.clear();
    m_searchTexts.clear();
    // Fetched anew at each build, so shortcuts and the focus title are current.
    m_items = HelpCenter::commandCatalog(m_model, m_shortcuts);
    for (const QString &category : HelpCenter::categoryOrder()) {
        QLabel *header = toneLabel(category, ToneColor::secondary, 0, true, m_list);
        header->setObjectName(QStringLiteral("helpCenter.section.") + category);
        header->setContentsMargins(10, 8, 0, 2);
        m_sectionHeaders.append(header);
        m_listLayout->addWidget(header);
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (m_items[i].category != category)
                continue;
            auto *row = new HelpCommandRow(m_items[i], m_list);
            // The click handler takes a copy of the id, not an index or a reference, since m_items
            // is replaced at the next build.
            const QString id = m_items[i].id;
            connect(row, &QAbstractButton::clicked, this, [this, id] { activate(id); });
            m_listLayout->addWidget(row);
            // Rows are made category by category but stored at their item's index. "AI" comes
            // first, and its first command is item 5, so the list grows to six with nulls at 0 to
            // 4; later categories fill those in. No null is left as long as each item's category
            // is listed in categoryOrder.
            while (m_rows.size() <= i)
                m_rows.append(nullptr);
            m_rows[i] = row;
        }
    }
    // Filled in catalog order, so it lines up with m_items and m_rows, and before applyFilter
    // reads it.
    for (const HelpCenterCommandItem &item : m_items)
        m_searchTexts.append(item.searchText());
    // The total number of commands; it does not follow the filter.
    m_count->setText(QStringLiteral("共 ") + QString::number(m_items.size()) + QStringLiteral(" 项"));
    applyFilter();
}

void HelpCommandCenterView::reset()
{
    // Cleared before the rebuild, so the new rows meet an empty query: all are shown and the first
    // is selected.
    m_search->clear();
    buildRows();
}

void HelpCommandCenterView::setQuery(const QString &query)
{
    // Goes through the field, so the text shown and the filter cannot differ. Setting the text it
    // already has emits nothing and keeps the selection.
    m_search->setText(query);
}

void HelpCommandCenterView::applyFilter()
{
    const QString normalized = HelpCenter::normalizedQuery(m_search->text());
    QList<bool> sectionHas(HelpCenter::categoryOrder().size(), false);
    int shown = 0;
    // Qt lays out the layouts above a widget it shows at once, so showing the
    // rows one by one would lay the whole list out after each. The list's
    // layouts are off while rows come and go, and lay it out once afterwards.
    m_listLayout->setEnabled(false);
    m_resultsLayout->setEnabled(false);
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        // Compares with texts prepared in buildRows, so a keystroke does not join and lower every
        // command's fields again.
        const bool match = normalized.isEmpty() || m_searchTexts[i].contains(normalized);
        m_rows[i]->setVisible(match);
        if (match) {
            ++shown;
            // Marks the category as having a match; headers left unmarked are hidden below, so no
            // title stands over an empty section.
            sectionHas[HelpCenter::categoryOrder().indexOf(m_items[i].category)] = true;
        }
    }
    for (qsizetype s = 0; s < m_sectionHeaders.size(); ++s)
        m_sectionHeaders[s]->setVisible(sectionHas[s]);
    m_list->setVisible(shown > 0);
    m_empty->setVisible(shown == 0);
    m_listLayout->setEnabled(true);
    m_resultsLayout->setEnabled(true);
    // Must follow the hiding of rows and headers, because the ids are read back from their hidden
    // state. The first match is selected after every change of the query, whatever was selected
    // before.
    const QStringList shownIDs = visibleCommandIDs();
    select(shownIDs.isEmpty() ? QString() : shownIDs.constFirst());
}

// Leaves out the category name at the head of each section. The ids come in the order seen on
// screen, not in catalog order, which is what moveSelection needs.
QStringList HelpCommandCenterView::visibleCommandIDs() const
{
    QStringList ids;
    for (const QStringList &section : visibleSections())
        ids += section.mid(1);
    return ids;
}

// An empty id clears the selection: no row matches it, and nothing is scrolled. Otherwise the row
// is brought into view with a margin of 8 above and below.
void HelpCommandCenterView::select(const QString &id)
{
    m_selected = id;
    for (qsizetype i = 0; i < m_items.size(); ++i)
        m_rows[i]->setSelected(m_items[i].id == id);
    if (HelpCommandRow *shown = row(id))
        m_scroll->ensureWidgetVisible(shown, 0, 8);
}

QString HelpCommandCenterView::selectedCommandID() const
{
    return m_selected;
}

void HelpCommandCenterView::moveSelection(int step)
{
    const QStringList ids = visibleCommandIDs();
    if (ids.isEmpty())
        return;
    const qsizetype at = ids.indexOf(m_selected);
    // The ends hold and do not wrap: with three rows, a step down from index 2 gives 3, which is
    // held at 2. If the selected id is not among those shown, either arrow goes to the first row.
    const qsizetype to = std::clamp<qsizetype>(at < 0 ? 0 : at + step, 0, ids.size() - 1);
    select(ids.at(to));
}

bool HelpCommandCenterView::eventFilter(QObject *watched, QEvent *event)
{
    // The search field keeps the focus while ↑ and ↓ walk the rows.
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            moveSelection(key == Qt::Key_Down ? 1 : -1);
            // Reports the key as handled, so the search field does not act on it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString HelpCommandCenterView::countText() const
{
    return m_count->text();
}

QList<QStringList> HelpCommandCenterView::visibleSections() const
{
    QList<QStringList> sections;
    for (qsizetype s = 0; s < m_sectionHeaders.size(); ++s) {
        // isHidden looks at the widget's own flag, while isVisible would also be false as long as
        // the sheet itself is not on screen. The constructor already filters and selects before
        // that, so the first selection depends on this choice.
        if (m_sectionHeaders[s]->isHidden())
            continue;
        // Each section starts with its category name and goes on with the ids of its unhidden
        // rows.
        QStringList section{HelpCenter::categoryOrder().at(s)};
        for (qsizetype i = 0; i < m_items.size(); ++i)
            if (m_items[i].category == section.first() && !m_rows[i]->isHidden())
                section.append(m_items[i].id);
        sections.append(section);
    }
    return sections;
}

int HelpCommandCenterView::visibleRowCount() const
{
    // Counts by each row's own hidden flag too, so the number is right before the view is shown.
    return int(
        std::count_if(m_rows.cbegin(), m_rows.cend(), [](const HelpCommandRow *row) { return !row->isHidden(); }));
}

bool HelpCommandCenterView::showsEmptyState() const
{
    return !m_empty->isHidden();
}

// Null for an unknown or empty id, so callers have to test the result.
HelpCommandRow *HelpCommandCenterView::row(const QString &id) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i].id == id)
            return m_rows[i];
    return nullptr;
}

void HelpCommandCenterView::activate(const QString &id)
{
    // An id that is not in the catalog does nothing, and the sheet stays open.
    for (const HelpCenterCommandItem &item : std::as_const(m_items)) {
        if (item.id != id)
            continue;
        // The sheet closes first, so what the command opens is not under it.
        const std::function<void()> action = item.action;
        // Runs the copy taken above, because whoever receives this signal may call reset, which
        // replaces m_items and would leave the loop's item dangling. For the same reason the item
        // is not touched again after this line.
        Q_EMIT dismissRequested();
        action();
        return;
    }
}
