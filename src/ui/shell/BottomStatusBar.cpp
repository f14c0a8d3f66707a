/*
 * Builds three versions of one status row up front, fills all of them from the model, and shows
 * the widest that fits the bar. Changes in the shell, task, AI run, provider, chapter and editor
 * topics lead to refresh, which rewrites the texts and then calls chooseRow; a resize calls
 * chooseRow alone. A part that a row does without stays null in its RowWidgets, and refresh tests
 * for null instead of asking which row it is filling. The counts and the work item texts are
 * free-standing and only read the model.
 */
#include "ui/shell/BottomStatusBar.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/ElidedLabel.h"
#include "tasks/TaskCenterTopic.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"

namespace {

const QString kOpenTaskCenter = QStringLiteral("打开任务中心");

// This lists what is left out, so a task kind added to the enum later counts as a failure unless
// it is named here.
bool countsAsFailure(NORVELLETaskKind kind)
{
    return kind != NORVELLETaskKind::aiGeneration && kind != NORVELLETaskKind::aiDirector &&
           kind != NORVELLETaskKind::researchAI;
}

// The symbol's name is also kept as a property, since the finished icon does not tell which symbol
// it was drawn from.
void setSymbol(QAbstractButton *button, const QString &symbol)
{
    button->setIcon(symbolIcon(symbol, NORVELLEDesignTokens::statusBarText()));
    button->setProperty("symbol", symbol);
}

// Plain text keeps characters that look like markup literal. The fixed width policy holds the
// label at its size hint, so a tight row takes space from the elided texts and not from here.
QLabel *oneLine(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return label;
}

} // namespace

StatusBarTaskCounts StatusBarTaskCounts::of(const NORVELLETaskCenterStore &store)
{
    StatusBarTaskCounts counts;
    for (const NORVELLETaskRecord &task : store.tasks) {
        // Two tasks queued or running, one failed aiDirector task and one failed task of a kind
        // that counts give running 2 and failed 1.
        if (task.status == NORVELLETaskStatus::queued || task.status == NORVELLETaskStatus::running)
            ++counts.running;
        else if (task.status == NORVELLETaskStatus::failed && countsAsFailure(task.kind))
            ++counts.failed;
        // Added for a task in whatever state, finished and failed ones included.
        counts.checkpoints += int(task.checkpoints.size());
    }
    return counts;
}

QString statusBarWorkItemText(const AppModel &model)
{
    // The first match wins: a current chapter, then the Storygraph workspace, then the selected
    // file. The badge does not look at the chapter, so in Storygraph mode the text can name a
    // chapter while the badge reads "投影".
    if (const auto &context = model.chapters().currentChapterContext())
        return context->chapterDisplayLabel();
    if (model.shell().primaryWorkspaceMode() == PrimaryWorkspaceMode::storygraph)
        return QStringLiteral("Storygraph 投影");
    const QString url = model.editor().selectedURL();
    if (url.isEmpty())
        return QStringLiteral("未打开文件");
    return QStringLiteral("当前文件：") + QFileInfo(url).fileName();
}

QString statusBarWorkItemBadge(const AppModel &model)
{
    if (model.shell().primaryWorkspaceMode() == PrimaryWorkspaceMode::storygraph)
        return QStringLiteral("投影");
    const QString url = model.editor().selectedURL();
    // The suffix is what follows the last dot: "one.md" gives "MD", "one.bak.txt" gives "TXT". No
    // file, or a name without a suffix, falls back to "UTF-8".
    const QString extension = url.isEmpty() ? QString() : QFileInfo(url).suffix();
    return extension.isEmpty() ? QStringLiteral("UTF-8") : extension.toUpper();
}

NORVELLEBottomStatusBar::NORVELLEBottomStatusBar(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("bottomStatusBar"));
    setFixedHeight(NORVELLEDesignTokens::statusBarHeight);
    QFont font = this->font();
    // Font and palette are set on the bar, so the parts of every row inherit them; only the status
    // line replaces its text colour, in buildRow.
    font.setPointSizeF(font.pointSizeF() - 1.5);
    font.setWeight(QFont::Medium);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, NORVELLEDesignTokens::statusBarText());
    palette.setColor(QPalette::ButtonText, NORVELLEDesignTokens::statusBarText());
    setPalette(palette);
    // Rows are appended in the order of the enum, because rowWidget and chooseRow use the enum's
    // value as the index into m_rows, just as m_parts is indexed.
    for (Row row : {Row::full, Row::reduced, Row::minimal})
        m_rows.append(buildRow(row, m_parts[int(row)]));

    // Properties are compared by address with the one the signal carries, so other changes of the
    // same topic cost no refresh. A new text in the bar needs the property it depends on added to
    // these lists. The list is captured by value because the handler outlives the constructor.
    const auto watch = [this](Topic &topic, QList<const PublishedBase *> properties) {
        connect(&topic, &Topic::changed, this, [this, properties](const PublishedBase *property) {
            if (properties.contains(property))
                refresh();
        });
    };
    ShellTopic &shell = m_model.shell();
    watch(shell, {&shell.statusText, &shell.primaryWorkspaceMode});
    watch(m_model.taskCenter(), {&m_model.taskCenter().taskCenter});
    AIRunsTopic &runs = m_model.aiRuns();
    watch(runs, {&runs.aiModelRuntimeState, &runs.isGenerating});
    AIProviderTopic &provider = m_model.aiProvider();
    // There is no filter here: any change of the provider topic refreshes, so the connection label
    // does not depend on a list of the properties behind it.
    connect(&provider, &Topic::changed, this, [this] { refresh(); });
    watch(m_model.chapters(), {&m_model.chapters().currentChapterContext});
    watch(m_model.editor(), {&m_model.editor().selectedURL});
    // The signals report later changes only, so the first texts and the first choice of row come
    // from this call.
    refresh();
}

// The button refuses focus, so a click on it does not take the keyboard away from the text being
// written. The identifier is empty for the minimal row, whose buttons get their object names in
// refresh.
QToolButton *NORVELLEBottomStatusBar::taskButton(QWidget *parent, const QString &identifier)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(identifier);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(12, 12));
    button->setToolTip(kOpenTaskCenter);
    button->setAccessibleDescription(kOpenTaskCenter);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral("QToolButton { padding: 0px 2px; border: none; }"));
    connect(button, &QToolButton::clicked, this, [this] { m_model.taskCenter().openTaskCenter(true); });
    return button;
}

QWidget *NORVELLEBottomStatusBar::buildRow(Row row, RowWidgets &parts)
{
    // Indexed by the enum's value, so the order must stay full, reduced, minimal.
    static const char *const names[] = {"statusBar.fullRow", "statusBar.reducedRow", "statusBar.minimalRow"};
    auto *widget = new QWidget(this);
    widget->setObjectName(QString::fromLatin1(names[int(row)]));
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(10, 0, 10, 1);
    layout->setSpacing(row == Row::full ? 12 : row == Row::reduced ? 10 : 8);

    // The minimal row has icons alone; refresh puts the words in their tool tips and accessible
    // names. The running and checkpoints buttons, the runtime labels, the connection and the work
    // item stay null here.
    if (row == Row::minimal) {
        parts.runtimeButton = taskButton(widget, QString());
        parts.runtimeButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
        parts.runtimeButton->setFixedSize(16, 16);
        layout->addWidget(parts.runtimeButton);
        parts.failed = taskButton(widget, QString());
        parts.failed->setToolButtonStyle(Qt::ToolButtonIconOnly);
        parts.failed->setFixedSize(16, 16);
        layout->addWidget(parts.failed);
    } else {
        auto *runtime = new QWidget(widget);
        auto *runtimeLayout = new QHBoxLayout(runtime);
        runtimeLayout->setContentsMargins(0, 0, 0, 0);
        runtimeLayout->setSpacing(4);
        parts.runtimeIcon = oneLine(runtime);
        parts.runtimeIcon->setObjectName(QStringLiteral("status.runtime.icon"));
        parts.runtimeText = oneLine(runtime);
        parts.runtimeText->setObjectName(QStringLiteral("status.runtime"));
        runtimeLayout->addWidget(parts.runtimeIcon);
        runtimeLayout->addWidget(parts.runtimeText);
        layout->addWidget(runtime);
        // The loop runs over the addresses of the fields so that it can fill them in. The reduced
        // row skips the checkpoints, and that field stays null.
        for (QToolButton **button : {&parts.running, &parts.failed, &parts.checkpoints}) {
            if (row == Row::reduced && button == &parts.checkpoints)
                continue;
            static const QString ids[] = {QStringLiteral("status.task.running"), QStringLiteral("status.task.failed"),
                                          QStringLiteral("status.task.checkpoints")};
            // The index comes from the field and not from a loop counter, so each button keeps its
            // own identifier even when one is skipped.
            const int index = button == &parts.running ? 0 : button == &parts.failed ? 1 : 2;
            *button = taskButton(widget, ids[index]);
            (*button)->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            layout->addWidget(*button);
        }
    }
    parts.status = new ElidedLabel(Qt::ElideRight, widget);
    parts.status->setObjectName(QStringLiteral("statusLine"));
    parts.status->setMirrorsToolTip(false);
    QPalette secondary = parts.status->palette();
    secondary.setColor(QPalette::WindowText, NORVELLEDesignTokens::statusBarSecondaryText());
    parts.status->setPalette(secondary);
    parts.status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The stretch gives the status line the width the other parts leave over, which pushes what
    // follows to the right edge.
    layout->addWidget(parts.status, 1);
    if (row == Row::full) {
        parts.connection = oneLine(widget);
        parts.connection->setObjectName(QStringLiteral("status.aiConnection"));
        layout->addWidget(parts.connection);
        parts.workItem = new ElidedLabel(Qt::ElideMiddle, widget);
        parts.workItem->setObjectName(QStringLiteral("status.workItem"));
        layout->addWidget(parts.workItem);
    }
    parts.badge = oneLine(widget);
    parts.badge->setObjectName(QStringLiteral("status.badge"));
    layout->addWidget(parts.badge);
    // Stays hidden until chooseRow picks it; otherwise rows could lie on top of each other.
    widget->hide();
    return widget;
}

void NORVELLEBottomStatusBar::refresh()
{
    // The values are read once and written to all three rows, hidden ones too, because chooseRow
    // measures hidden rows and needs their current texts.
    const StatusBarTaskCounts counts = StatusBarTaskCounts::of(m_model.taskCenter().taskCenter());
    const AIRunsTopic &runs = m_model.aiRuns();
    const QString runtimeLine = runs.aiRuntimeStatusLine();
    const QString runtimeIcon = runs.aiRuntimeStatusSymbolName();
    const QString status = m_model.shell().statusText();
    const QString badge = statusBarWorkItemBadge(m_model);
    const QString failedTitle = QStringLiteral("失败 ") + QString::number(counts.failed);
    for (Row row : {Row::full, Row::reduced, Row::minimal}) {
        RowWidgets &parts = m_parts[int(row)];
        if (parts.runtimeText) {
            parts.runtimeText->setText(runtimeLine);
            parts.runtimeIcon->setPixmap(symbolIcon(runtimeIcon, NORVELLEDesignTokens::statusBarText()).pixmap(12, 12));
            parts.runtimeIcon->setProperty("symbol", runtimeIcon);
        }
        if (parts.runtimeButton) {
            setSymbol(parts.runtimeButton, runtimeIcon);
            parts.runtimeButton->setToolTip(runtimeLine);
            parts.runtimeButton->setAccessibleName(runtimeLine);
            // The object name follows the text and changes with it, so a lookup by name has to use
            // the current runtime line. The failure button below does the same.
            parts.runtimeButton->setObjectName(QStringLiteral("status.icon.") + runtimeLine);
        }
        if (parts.running) {
            const QString title = QStringLiteral("任务 ") + QString::number(counts.running);
            parts.running->setText(title);
            parts.running->setAccessibleName(title);
            setSymbol(parts.running, QStringLiteral("arrow.triangle.2.circlepath"));
        }
        if (parts.checkpoints) {
            const QString title = QStringLiteral("检查点 ") + QString::number(counts.checkpoints);
            parts.checkpoints->setText(title);
            parts.checkpoints->setAccessibleName(title);
            setSymbol(parts.checkpoints, QStringLiteral("flag"));
        }
        if (parts.failed) {
            // The full row keeps the failure button at zero, with a check mark; the others hide
            // it. With 0 failures the full row shows "失败 0" and the reduced row nothing; with 2,
            // each row shows the triangle.
            const bool always = row == Row::full;
            parts.failed->setVisible(always || counts.failed > 0);
            parts.failed->setAccessibleName(failedTitle);
            setSymbol(parts.failed, always && counts.failed == 0 ? QStringLiteral("checkmark.circle")
                                                                 : QStringLiteral("exclamationmark.triangle"));
            if (row == Row::minimal) {
                parts.failed->setToolTip(failedTitle);
                parts.failed->setObjectName(QStringLiteral("status.icon.") + failedTitle);
            } else {
                parts.failed->setText(failedTitle);
            }
        }
        parts.status->setFullText(status);
        if (parts.connection)
            parts.connection->setText(m_model.aiProvider().aiConnectionShortLabel());
        if (parts.workItem)
            parts.workItem->setFullText(statusBarWorkItemText(m_model));
        parts.badge->setText(badge);
    }
    // Comes last, since the new texts may have changed which row fits.
    chooseRow();
}

// Tries the rows from wide to narrow and stops at the first that fits. In a bar 700 wide, hints of
// 820 for full and 640 for reduced choose reduced. Minimal is never measured, so some row is shown
// however narrow the bar is.
void NORVELLEBottomStatusBar::chooseRow()
{
    Row chosen = Row::minimal;
    for (Row row : {Row::full, Row::reduced}) {
        QWidget *widget = m_rows.at(int(row));
        if (widget->layout()->sizeHint().width() <= width()) {
            chosen = row;
            break;
        }
    }
    m_row = chosen;
    for (int i = 0; i < m_rows.size(); ++i) {
        QWidget *widget = m_rows.at(i);
        // Hidden rows get the bar's rectangle as well, so a row is already in place when its turn
        // comes.
        widget->setGeometry(rect());
        widget->setVisible(i == int(chosen));
    }
}

void NORVELLEBottomStatusBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new size changes only which row fits, not the texts, so nothing is read from the model.
    chooseRow();
}

void NORVELLEBottomStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), NORVELLEDesignTokens::statusBarBackground());
    // Drawn after the background, which would otherwise cover this one-pixel line at the top.
    painter.fillRect(QRect(0, 0, width(), 1), NORVELLEDesignTokens::statusBarRule());
}
