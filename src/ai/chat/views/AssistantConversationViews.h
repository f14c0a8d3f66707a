#pragma once

// The conversation area of the assistant: one bubble per chat message, the
// idle card while there is nothing to show, and the card of the pending
// proposal. Every text from the model or the writer is shown as plain text.

#include <QWidget>

#include "app/SessionRecords.h"

class AppModel;
class MiddleElidedLabel;
class QLabel;
class QPushButton;
class QTextEdit;
class QToolButton;
class SurfaceFrame;

class AssistantMessageBubble final : public QWidget
{
    Q_OBJECT

public:
    AssistantMessageBubble(AppModel &model, const AIChatMessage &message, QWidget *parent = nullptr);
    const AIChatMessage &message() const { return m_message; }
    bool isLong() const { return m_long; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

Q_SIGNALS:
    // The whole message, never the excerpt shown.
    void proposeRequested(const AIChatMessage &message);
    void placeRequested(const AIChatMessage &message);

private:
    void refreshBody();

    AIChatMessage m_message;
    bool m_long = false;
    bool m_localReport = false;
    bool m_expanded = false;
    QString m_foldedText;
    QLabel *m_text = nullptr;
    QTextEdit *m_expandedText = nullptr;
    QLabel *m_longLabel = nullptr;
    QPushButton *m_expand = nullptr;
};

class AssistantIdlePromptCard final : public QWidget
{
    Q_OBJECT

public:
    explicit AssistantIdlePromptCard(AppModel &model, QWidget *parent = nullptr);
    void refresh();

private:
    AppModel &m_model;
    MiddleElidedLabel *m_binding = nullptr;
};

class AssistantPendingReviewCard final : public QWidget
{
    Q_OBJECT

public:
    explicit AssistantPendingReviewCard(AppModel &model, QWidget *parent = nullptr);
    void refresh();

private:
    AppModel &m_model;
    QLabel *m_title = nullptr;
    QLabel *m_detail = nullptr;
    QPushButton *m_accept = nullptr;
};
