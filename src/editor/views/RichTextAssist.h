#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

class AppModel;
class QCompleter;
class QMenu;
class QStringListModel;
class QTextEdit;
struct ProjectReferenceCompletion;

// Puts a reference completion's text over the rich-text editing view's
// selection and says "已插入引用：…", when a view is on screen; the bridge
// holds the new content afterwards. Without a view nothing happens.
void insertReferenceCompletion(AppModel &model, const ProjectReferenceCompletion &completion);

// The rich-text view's assistant items and its "@" reference completion.
// Attached to a text view by the view itself; lives as its child.
class RichTextAssist final : public QObject
{
    Q_OBJECT

public:
    // `scrollRatio` gives the view's scrolled part of its scrollable height.
    RichTextAssist(AppModel &model, QTextEdit *view, std::function<double()> scrollRatio, bool offersCompletions);
    Q_DISABLE_COPY_MOVE(RichTextAssist)

    // The view's own context menu with the three AI items appended (after a
    // separator when it has items); the items are enabled only with a selection.
    QMenu *contextMenu(QMenu *standardMenu);

    void sendSelectionToAIChat();
    void askSelectionInAIWorkbench();
    void rewriteSelectionToReview();

    QCompleter *completer() const { return m_completer; }
    // Recomputes the completions at the caret and shows or hides the list.
    void updateCompletions();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void persistSelectionForAIAction();
    void insertCompletion(const QString &completion);
    // The partial word before the caret: after the last "@" of the line, or
    // the characters since the last white space.
    std::pair<int, int> partialWordRange() const;

    AppModel &m_model;
    QPointer<QTextEdit> m_view;
    std::function<double()> m_scrollRatio;
    QCompleter *m_completer = nullptr;
    QStringListModel *m_completions = nullptr;
    bool m_inserting = false;
};
