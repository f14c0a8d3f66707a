#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "app/TaskHandle.h"

class AppModel;
struct ReferenceCompletionsPayload;

// What the bridge needs of the editor page: running a script, with or
// without its answer. The view implements it over its web page; tests over a recorder.
class SourceEditorScripts
{
public:
    virtual ~SourceEditorScripts() = default;
    virtual void evaluate(const QString &script) = 0;
    virtual void evaluate(const QString &script, std::function<void(const QVariant &)> answer) = 0;
};

// The host side of the writing editor page: keeps the page's text and the
// host's in step without echoes, pushes the completion list, the
// appearance and the remembered caret and scroll position, reports the
// page's positions to the editor session and hands selections to the
// assistant. Main thread.
class SourceEditorBridge final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kSessionReportDelay{320};

    // How the bridge reads and writes the editor text; by default the open
    // document's text as the editor surface binds it.
    struct TextBinding {
        std::function<QString()> read;
        std::function<void(const QString &)> write;
        // A single edit of the page; false when it does not fit the text.
        std::function<bool(qint64 from, qint64 to, const QString &insert, std::optional<qint64> textLength)> patch;
    };
    static TextBinding modelBinding(AppModel &model);

    SourceEditorBridge(AppModel &model, SourceEditorScripts &scripts, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(SourceEditorBridge)
    ~SourceEditorBridge() override;

    void setBinding(TextBinding binding) { m_binding = std::move(binding); }
    // A view update: content, completions, appearance, session position and a
    // moved selection, in that order. No completions: none are pushed.
    void update(const std::shared_ptr<const ReferenceCompletionsPayload> &completions);
    void navigationFinished();
    // One message of the page (its handler name already checked).
    void receive(const QJsonObject &body);

    void pushContent(const QString &text);
    // The page is given the list when it holds another: the splice alone
    // when it holds the list before, else the whole list; a list in parts
    // gets its first part now and one more each turn after.
    void pushReferenceCompletions(const std::shared_ptr<const ReferenceCompletionsPayload> &completions);
    void pushAppearance();
    void restoreSessionStateIfNeeded();
    // A selection the program moved (EditorTopic::selectEditorRange) since the last push.
    void pushSelectionMoveIfNeeded();
    void requestFullContent();

    bool isReady() const { return m_ready; }
    const QString &lastKnownText() const { return m_lastKnownText; }

private:
    void sendNextCompletionPart();
    void dropCompletionsInFlight();
    void scheduleSessionReport(qint64 location, qint64 length, double ratio);
    bool applySelectionFromMessage(const QJsonObject &body);

    AppModel &m_model;
    SourceEditorScripts &m_scripts;
    TextBinding m_binding;
    bool m_ready = false;
    QString m_lastKnownText;
    // The editor's document revision (moved on by every load) the page's undo
    // history belongs to.
    int m_loadGeneration = 0;
    // The completion list the page holds (revision 0: the empty list it starts with).
    int m_pageCompletionsRevision = 0;
    bool m_pageCompletionsEmpty = true;
    // A list whose later parts are still to go; a newer list or a page
    // loaded anew moves the sequence on, which stops them.
    struct CompletionsInFlight {
        int revision = 0;
        bool empty = true;
        QStringList scripts;
        qsizetype next = 0;
    };
    std::optional<CompletionsInFlight> m_completionsInFlight;
    int m_completionsSequence = 0;
    QString m_lastRestoredSessionKey;
    // The editor's selection moves the page has been given.
    int m_pushedSelectionMoves = 0;
    QString m_lastAppearanceModeCommand;
    QString m_lastSessionPayloadSignature;
    struct PendingPosition {
        qint64 location = 0;
        qint64 length = 0;
        double ratio = 0;
        // The document the position belongs to: a report that outlives a
        // file switch must not become the next file's caret.
        QString relativePath;
    };
    std::optional<PendingPosition> m_pendingSession;
    TaskHandle m_sessionTask;
};
