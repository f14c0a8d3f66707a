/*
 * Adds assistant items to a rich-text view's context menu and runs the "@" reference completion at
 * its caret. An assistant item first stores the view's selection in the editor session and then
 * calls an action that is given only the model. For completion, a text change leads to the partial
 * word before the caret, the offered entries and the popup; accepting an entry replaces that word.
 * A separate function inserts a chosen reference through whichever text view the editor's bridge
 * holds.
 */
#include "editor/views/RichTextAssist.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "ai/chat/AIChatScope.h"
#include "ai/chat/ChatTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/runs/AIWorkflowRecords.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "editor/EditorTopic.h"
#include "editor/ReferenceCompletion.h"
#include "intelligence/IntelligenceTopic.h"
#include "platform/widgets/RichTextDocument.h"

RichTextAssist::RichTextAssist(AppModel &model, QTextEdit *view, std::function<double()> scrollRatio,
                               bool offersCompletions)
    : QObject(view)
    , m_model(model)
    , m_view(view)
    , m_scrollRatio(std::move(scrollRatio))
{
    // A view without completions keeps a null completer and gets no event filter; the context menu
    // works all the same, and updateCompletions returns at once.
    if (!offersCompletions)
        return;
    m_completions = new QStringListModel(this);
    m_completer = new QCompleter(m_completions, this);
    m_completer->setWidget(view);
    // The entries are already chosen for the partial word when they reach the model, so the
    // completer shows the list as it is and does not filter it again.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    connect(m_completer, qOverload<const QString &>(&QCompleter::activated), this, &RichTextAssist::insertCompletion);
    // Text set while the view has no focus must not open the list, nor must the insertion of an
    // accepted entry, which would otherwise bring the list back at once.
    connect(view, &QTextEdit::textChanged, this, [this] {
        if (m_view && m_view->hasFocus() && !m_inserting)
            updateCompletions();
    });
    view->installEventFilter(this);
}

QMenu *RichTextAssist::contextMenu(QMenu *standardMenu)
{
    // With no standard menu a new one without a parent is made; either way the caller owns the
    // menu it gets back.
    QMenu *menu = standardMenu ? standardMenu : new QMenu;
    const bool enabled = m_view && m_view->textCursor().hasSelection();
    if (!menu->actions().isEmpty())
        menu->addSeparator();
    const std::pair<QString, void (RichTextAssist::*)()> items[] = {
        {QStringLiteral("发送到 AI"), &RichTextAssist::sendSelectionToAIChat},
        {QStringLiteral("向 AI 提问"), &RichTextAssist::askSelectionInAIWorkbench},
        {QStringLiteral("用 AI 改写为提案"), &RichTextAssist::rewriteSelectionToReview},
    };
    for (const auto &[title, action] : items) {
        QAction *item = menu->addAction(title);
        item->setEnabled(enabled);
        connect(item, &QAction::triggered, this, action);
    }
    return menu;
}

// Has to run before the assistant action, which takes no selection of its own. Without a selection
// the stored session stays as it was.
void RichTextAssist::persistSelectionForAIAction()
{
    if (!m_view)
        return;
    const QTextCursor cursor = m_view->textCursor();
    if (!cursor.hasSelection())
        return;
    EditorTopic &editor = m_model.editor();
    const double ratio = std::clamp(m_scrollRatio ? m_scrollRatio() : 0.0, 0.0, 1.0);
    editor.captureEditorSession(std::max(cursor.selectionStart(), 0), cursor.selectionEnd() - cursor.selectionStart(),
                                ratio);
    editor.saveEditorSession(std::nullopt, std::nullopt, std::nullopt, true);
}

void RichTextAssist::sendSelectionToAIChat()
{
    persistSelectionForAIAction();
    ::sendSelectionToAIChat(m_model);
}

void RichTextAssist::askSelectionInAIWorkbench()
{
    persistSelectionForAIAction();
    askAboutSelectionInAIChat(m_model);
}

void RichTextAssist::rewriteSelectionToReview()
{
    persistSelectionForAIAction();
    m_model.chat().aiSupervisorMode = AISupervisorMode::edit;
    m_model.chat().aiChatScope = AIChatScope::currentSelection;
    aiRewriteCurrentSelection(m_model);
}

// Walks back from the caret within its own paragraph. For the line "see @fig" with the caret at
// the end, column 8, it passes "fig" and stops after the "@", giving the paragraph's position plus
// 5 and a length of 3. Right after a space or an "@" the length is 0.
std::pair<int, int> RichTextAssist::partialWordRange() const
{
    const QTextCursor cursor = m_view->textCursor();
    const QTextBlock block = cursor.block();
    const QString line = block.text();
    const int caret = cursor.position() - block.position();
    int start = caret;
    while (start > 0 && line[start - 1] != u'@' && !TextUnits::isWhitespace(line[start - 1].unicode()))
        --start;
    return {block.position() + start, caret - start};
}

void RichTextAssist::updateCompletions()
{
    if (!m_completer || !m_view || m_view->isReadOnly())
        return;
    const auto [location, length] = partialWordRange();
    // The document's plain text counts its block ends as one unit each, as the cursor does.
    const QString text = m_view->document()->toPlainText();
    const QStringList offered =
        referenceCompletionsAt(text, location, length, m_model.intelligence().referenceCompletionCache);
    if (offered.isEmpty()) {
        m_completer->popup()->hide();
        return;
    }
    m_completions->setStringList(offered);
    QRect caret = m_view->cursorRect();
    // The popup takes its width from this rectangle: at least 260 pixels, more when the widest
    // entry needs it.
    caret.setWidth(std::max(260, m_completer->popup()->sizeHintForColumn(0) + 24));
    m_completer->complete(caret);
    // The first entry is made current so that Return or Tab can accept it without an arrow key.
    m_completer->popup()->setCurrentIndex(m_completions->index(0));
}

void RichTextAssist::insertCompletion(const QString &completion)
{
    if (!m_view)
        return;
    auto [location, length] = partialWordRange();
    // The entries carry their own "@": the one typed before the word goes.
    const QString text = m_view->document()->toPlainText();
    // For "see @fig" at the start of the text the range grows from position 5, length 3, to
    // position 4, length 4, so "@fig" is replaced as a whole and no second "@" is left.
    if (completion.startsWith(u'@') && location > 0 && text.at(location - 1) == u'@') {
        --location;
        ++length;
    }
    QTextCursor cursor = m_view->textCursor();
    cursor.setPosition(location);
    cursor.setPosition(location + length, QTextCursor::KeepAnchor);
    m_inserting = true;
    cursor.insertText(completion);
    m_inserting = false;
    m_view->setTextCursor(cursor);
}

bool RichTextAssist::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: events of a view being destroyed reach the filter too,
    // and comparing with the guarded pointer would cast that half-destroyed object.
    if (event->type() == QEvent::KeyPress && watched == m_view && m_completer && m_completer->popup()->isVisible()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            // The key is consumed even when no entry is current, so the key that closes the list
            // does not also put a line break or tab into the text.
            if (const QModelIndex current = m_completer->popup()->currentIndex(); current.isValid())
                insertCompletion(current.data().toString());
            m_completer->popup()->hide();
            return true;
        case Qt::Key_Escape:
            m_completer->popup()->hide();
            return true;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void insertReferenceCompletion(AppModel &model, const ProjectReferenceCompletion &completion)
{
    RichTextEditorBridge &bridge = model.editor().richTextBridge;
    // The cast gives null for a missing view as well as for one that is not a QTextEdit, so both
    // end here with the status text unchanged.
    auto *view = qobject_cast<QTextEdit *>(bridge.textView.data());
    if (!view || !bridge.hasEditingSurface())
        return;
    // Taken before the insertion, to tell afterwards whether the view reported the edit to the
    // bridge itself.
    const quint64 before = bridge.contentGeneration();
    QTextCursor cursor = view->textCursor();
    cursor.beginEditBlock();
    cursor.insertText(completion.insertText);
    cursor.endEditBlock();
    view->setTextCursor(cursor);
    // A view that does not report its own edits (read-only while it was
    // set up) still leaves the insertion in the bridge, so a save keeps it.
    if (bridge.contentGeneration() == before)
        bridge.setContentFromEditor(RichText::attributedTextFromDocument(*view->document()));
    model.shell().statusText = QStringLiteral("已插入引用：") + completion.insertText;
}
