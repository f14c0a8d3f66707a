/*
 * Couples the text editor of a web page to the model: page messages come in through receive, and
 * scripts go out through the pushes. Every push does nothing until the ready message sets m_ready,
 * and compares with what the page was last given, so a repeated update sends nothing new. Page
 * edits are recorded in m_lastKnownText as well as written to the model, which keeps them from
 * coming back as pushes. Long completion lists and caret reports run on as tasks of this object,
 * and both check when they run that their list or document is still the current one.
 */
#include "editor/SourceEditorBridge.h"

#include <cmath>
#include <limits>

#include <QJsonValue>
#include <QPointer>

#include "ai/chat/AIChatScope.h"
#include "ai/chat/ChatTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/runs/AIWorkflowRecords.h"
#include "ai/supervisor/SupervisorLocalChecks.h"
#include "app/AppModel.h"
#include "app/TaskStarter.h"
#include "editor/EditorTopic.h"
#include "editor/SourceEditorPage.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

namespace {

// An integer member: a whole or fractional number (cut toward zero); NaN,
// a value beyond 64 bits or anything else counts as missing.
std::optional<qint64> integerMember(const QJsonObject &body, QStringView key)
{
    const QJsonValue value = body.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = std::trunc(value.toDouble());
    // The bounds are -2^63, which fits, and 2^63, which is one too many, hence "<" below and ">="
    // above. The test must precede the cast, which is undefined for a double out of range. 12.9
    // gives 12, and 1e19 gives none.
    if (std::isnan(number) || number < -9.2233720368547758e18 || number >= 9.2233720368547758e18)
        return std::nullopt;
    return qint64(number);
}

std::optional<double> ratioMember(const QJsonObject &body, QStringView key)
{
    const QJsonValue value = body.value(key);
    // NaN is refused here because std::clamp would hand it on unchanged; a ratio merely outside 0
    // to 1 passes and is clamped by the callers.
    if (!value.isDouble() || std::isnan(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}

double clampedScrollRatio(double ratio)
{
    return std::clamp(ratio, 0.0, 1.0);
}

int clampedInt(qint64 value)
{
    // -5 becomes 0 and 3000000000 becomes 2147483647, where a plain cast would change the value.
    return int(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
}

QString appearanceCommand(NORVELLEAppearanceMode mode)
{
    switch (mode) {
    case NORVELLEAppearanceMode::system:
        return QStringLiteral("system");
    case NORVELLEAppearanceMode::dark:
        return QStringLiteral("dark");
    case NORVELLEAppearanceMode::glass:
    case NORVELLEAppearanceMode::light:
        break;
    }
    return QStringLiteral("light");
}

} // namespace

SourceEditorBridge::TextBinding SourceEditorBridge::modelBinding(AppModel &model)
{
    // The three functions hold the model by reference, so it must outlive the binding.
    TextBinding binding;
    binding.read = [&model] { return model.editor().currentEditorPlainText(); };
    binding.write = [&model](const QString &text) { model.editor().editorSourceTextDidChange(text); };
    binding.patch = [&model](qint64 from, qint64 to, const QString &insert, std::optional<qint64> textLength) {
        constexpr qint64 limit = std::numeric_limits<int>::max();
        // Checked in 64 bits before the casts to int, which would turn 4294967297 into 1. `from`
        // needs no upper test of its own, since it is at most `to`. A missing text length is
        // allowed and passed on as missing.
        if (from < 0 || to < from || to > limit || (textLength && (*textLength < 0 || *textLength > limit)))
            return false;
        std::optional<int> length;
        if (textLength)
            length = int(*textLength);
        return model.editor().applyLiveEditorPatch(int(from), int(to), insert, length);
    };
    return binding;
}

SourceEditorBridge::SourceEditorBridge(AppModel &model, SourceEditorScripts &scripts, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_scripts(scripts)
    , m_binding(modelBinding(model))
{}

SourceEditorBridge::~SourceEditorBridge() = default;

void SourceEditorBridge::update(const std::shared_ptr<const ReferenceCompletionsPayload> &completions)
{
    pushContent(m_binding.read());
    pushReferenceCompletions(completions);
    pushAppearance();
    restoreSessionStateIfNeeded();
    pushSelectionMoveIfNeeded();
}

void SourceEditorBridge::navigationFinished()
{
    pushContent(m_binding.read());
    pushAppearance();
    restoreSessionStateIfNeeded();
}

void SourceEditorBridge::pushContent(const QString &text)
{
    // Returning before m_lastKnownText changes matters: the text must not count as delivered while
    // no page can take it.
    if (!m_ready)
        return;
    // A document loaded since the last push (or its whole text replaced from
    // outside) starts the page's undo history anew, so undo never goes back
    // before the loaded text.
    const int generation = m_model.editor().richTextDocumentRevision();
    const bool loaded = generation != m_loadGeneration;
    m_loadGeneration = generation;
    // The page already holds this text, often because the edit came from it; sending it again
    // would be an echo. A newly loaded document with the same text still needs its own undo
    // history.
    if (text == m_lastKnownText) {
        if (loaded)
            m_scripts.evaluate(QStringLiteral("window.norvelleResetHistory();"));
        return;
    }
    m_lastKnownText = text;
    m_scripts.evaluate(QStringLiteral("window.norvelleSetContent(") + javaScriptStringLiteral(text) +
                       (loaded ? QStringLiteral(", true);") : QStringLiteral(");")));
    // The new document's caret and scroll position can only be applied once its text is in the
    // page.
    restoreSessionStateIfNeeded();
}

void SourceEditorBridge::pushReferenceCompletions(const std::shared_ptr<const ReferenceCompletionsPayload> &completions)
{
    if (!m_ready || !completions)
        return;
    const ReferenceCompletionsPayload &list = *completions;
    // While parts are going out, m_pageCompletionsRevision still names the old list, so the list
    // under way has to be compared separately. The same revision is left to finish.
    if (m_completionsInFlight) {
        if (list.revision == m_completionsInFlight->revision)
            return;
        // A newer list: the parts still to come go; the page holds the list
        // it had before them.
        dropCompletionsInFlight();
    } else if (list.revision == m_pageCompletionsRevision) {
        return;
    }
    // A splice only fits the list directly before it. A page at revision 4 takes the splice of 5,
    // but needs the whole list of 7; it also needs the whole list of 6 if 5 was dropped halfway.
    const bool follows = list.revision == m_pageCompletionsRevision + 1;
    // Empty to empty changes nothing in the page, but the revision moves on so that the next list
    // can still go as a splice.
    if (m_pageCompletionsEmpty && list.empty) {
        m_pageCompletionsRevision = list.revision;
        return;
    }
    const QStringList &scripts = follows ? list.splice : list.wholeList;
    if (scripts.isEmpty())
        return;
    m_scripts.evaluate(scripts.first());
    if (scripts.size() == 1) {
        m_pageCompletionsRevision = list.revision;
        m_pageCompletionsEmpty = list.empty;
        return;
    }
    // Each part is copied into a message to the page on this thread: one a
    // turn, so a long list never holds the window.
    m_completionsInFlight = CompletionsInFlight{list.revision, list.empty, scripts, 1};
    sendNextCompletionPart();
}

void SourceEditorBridge::sendNextCompletionPart()
{
    // The sequence is captured by value: a task that was queued for a dropped list sees another
    // number and ends without sending.
    startTask(this, [this, sequence = m_completionsSequence] {
        if (sequence != m_completionsSequence || !m_completionsInFlight || !m_ready)
            return;
        CompletionsInFlight &sending = *m_completionsInFlight;
        m_scripts.evaluate(sending.scripts.at(sending.next++));
        if (sending.next < sending.scripts.size()) {
            sendNextCompletionPart();
            return;
        }
        // Only the last part makes the page take the list, so the revision is recorded here and
        // not earlier. Both values are read before the reset destroys what `sending` refers to.
        m_pageCompletionsRevision = sending.revision;
        m_pageCompletionsEmpty = sending.empty;
        m_completionsInFlight.reset();
    });
}

void SourceEditorBridge::dropCompletionsInFlight()
{
    // The reset alone would not be enough: a task still queued for the old list could find a newer
    // one in its place and advance that as well.
    ++m_completionsSequence;
    m_completionsInFlight.reset();
}

void SourceEditorBridge::pushAppearance()
{
    if (!m_ready)
        return;
    const QString command = appearanceCommand(m_model.preferences().appearanceMode());
    if (command == m_lastAppearanceModeCommand)
        return;
    m_lastAppearanceModeCommand = command;
    m_scripts.evaluate(QStringLiteral("window.norvelleSetAppearance(") + javaScriptStringLiteral(command) +
                       QStringLiteral(");"));
}

void SourceEditorBridge::restoreSessionStateIfNeeded()
{
    EditorTopic &editor = m_model.editor();
    if (!m_ready || editor.selectedURL().isEmpty())
        return;
    const QString key = m_model.vault().vaultRelativePath(editor.selectedURL());
    const EditorSessionState &state = editor.editorSessionState();
    // The session state may still describe another document; then nothing is marked as restored
    // and a later call tries again. Since just the last key is kept, going from A to B and back to
    // A restores A a second time, while repeated updates of A leave the caret alone.
    if (key != state.relativePath || key == m_lastRestoredSessionKey)
        return;
    m_lastRestoredSessionKey = key;
    // The restored position is the session's latest, moves included.
    m_pushedSelectionMoves = editor.editorSelectionMoves();
    // Out-of-range values are brought into range first: a location of -1 is sent as 0 and a ratio
    // of 1.4 as 1.0.
    m_scripts.evaluate(QStringLiteral("window.norvelleRestoreSessionState(%1, %2, %3);")
                           .arg(std::max(state.selectionLocation, 0))
                           .arg(std::max(state.selectionLength, 0))
                           .arg(javaScriptNumberLiteral(clampedScrollRatio(state.verticalScrollRatio))));
}

void SourceEditorBridge::pushSelectionMoveIfNeeded()
{
    EditorTopic &editor = m_model.editor();
    if (!m_ready || editor.editorSelectionMoves() == m_pushedSelectionMoves || editor.selectedURL().isEmpty())
        return;
    const EditorSessionState &state = editor.editorSessionState();
    // The move is not marked as pushed here, so it goes out once session and open document agree.
    if (state.relativePath != m_model.vault().vaultRelativePath(editor.selectedURL()))
        return;
    m_pushedSelectionMoves = editor.editorSelectionMoves();
    // After the content push of the same update: the range is one of the new text.
    m_scripts.evaluate(QStringLiteral("window.norvelleSelectRange(%1, %2);")
                           .arg(std::max(state.selectionLocation, 0))
                           .arg(std::max(state.selectionLength, 0)));
}

void SourceEditorBridge::requestFullContent()
{
    if (!m_ready)
        return;
    // The answer may arrive after the bridge is gone, so the callback holds a guarded pointer
    // instead of `this`.
    QPointer<SourceEditorBridge> self(this);
    m_scripts.evaluate(QStringLiteral("window.norvelleGetContent();"), [self](const QVariant &answer) {
        if (!self || answer.typeId() != QMetaType::QString)
            return;
        const QString text = answer.toString();
        // Recorded before the write, so a push that the write sets off finds the text already
        // known and does not send it back to the page.
        self->m_lastKnownText = text;
        if (self->m_binding.read() != text)
            self->m_binding.write(text);
    });
}

void SourceEditorBridge::receive(const QJsonObject &body)
{
    if (!body.value(u"type").isString())
        return;
    const QString type = body.value(u"type").toString();
    if (type == u"ready") {
        // Must be set before the pushes below, which return at once while it is false.
        m_ready = true;
        // The page starts with an empty history of its own.
        m_loadGeneration = m_model.editor().richTextDocumentRevision();
        pushContent(m_binding.read());
        // A page loaded anew has none of the parts sent earlier. Revision 0 and empty describe the
        // list it is given here, so a list of revision 1 can follow as a splice and a later one
        // goes whole.
        dropCompletionsInFlight();
        m_pageCompletionsRevision = 0;
        m_pageCompletionsEmpty = true;
        m_scripts.evaluate(QStringLiteral("window.norvelleSetReferenceCompletions([]);"));
        pushAppearance();
        restoreSessionStateIfNeeded();
        return;
    }
    if (type == u"change") {
        if (!body.value(u"text").isString())
            return;
        const QString text = body.value(u"text").toString();
        m_lastKnownText = text;
        if (m_binding.read() != text)
            m_binding.write(text);
        return;
    }
    if (type == u"changePatch") {
        const auto from = integerMember(body, u"from");
        const auto to = integerMember(body, u"to");
        const QJsonValue insert = body.value(u"insert");
        // An edit that cannot be read or applied would leave the two texts apart, so the page is
        // asked for its whole text instead. A missing textLength alone does not refuse the edit.
        if (!from || !to || !insert.isString()) {
            requestFullContent();
            return;
        }
        const QString inserted = insert.toString();
        if (!m_binding.patch(*from, *to, inserted, integerMember(body, u"textLength"))) {
            requestFullContent();
            return;
        }
        // The page's text moves on by the same edit, in place: holding the
        // host's text instead would make the next keystroke copy all of it.
        if (*to <= m_lastKnownText.size())
            m_lastKnownText.replace(*from, *to - *from, inserted);
        else
            m_lastKnownText = m_binding.read();
        return;
    }
    if (type == u"session") {
        const auto location = integerMember(body, u"selectionLocation");
        const auto length = integerMember(body, u"selectionLength");
        const auto ratio = ratioMember(body, u"verticalScrollRatio");
        if (location && length && ratio)
            scheduleSessionReport(*location, *length, *ratio);
        return;
    }
    static const QStringList actions{QStringLiteral("sendSelectionToAIChat"), QStringLiteral("askSelectionInWorkbench"),
                                     QStringLiteral("rewriteSelectionToReview"), QStringLiteral("inlineAskSelection"),
                                     QStringLiteral("inlineRewriteSelection")};
    if (!actions.contains(type))
        return;
    // Runs before the task starts, so the action finds the selection sent with the message. If a
    // position member is missing, the session keeps its earlier selection and the action still
    // goes ahead.
    applySelectionFromMessage(body);
    const QString prompt = body.value(u"inlinePrompt").isString() ? body.value(u"inlinePrompt").toString() : QString();
    AppModel *model = &m_model;
    QPointer<SourceEditorBridge> self(this);
    startTask(this, [self, model, type, prompt] {
        if (type == u"sendSelectionToAIChat") {
            sendSelectionToAIChat(*model);
        } else if (type == u"askSelectionInWorkbench") {
            askAboutSelectionInAIChat(*model);
        } else if (type == u"rewriteSelectionToReview") {
            model->chat().aiSupervisorMode = AISupervisorMode::edit;
            model->chat().aiChatScope = AIChatScope::currentSelection;
            aiRewriteCurrentSelection(*model);
        } else {
            // Without a selection the action is refused: the writer's
            // question goes back into the page's box instead of being lost.
            const bool refused = !hasEditorSelection(*model);
            askAboutEditorSelection(*model, prompt, type == u"inlineRewriteSelection");
            if (refused && self && self->m_ready)
                self->m_scripts.evaluate(QStringLiteral("window.norvelleKeepInlinePrompt();"));
        }
    });
}

bool SourceEditorBridge::applySelectionFromMessage(const QJsonObject &body)
{
    const auto location = integerMember(body, u"selectionLocation");
    const auto length = integerMember(body, u"selectionLength");
    const auto ratio = ratioMember(body, u"verticalScrollRatio");
    if (!location || !length || !ratio)
        return false;
    EditorTopic &editor = m_model.editor();
    editor.captureEditorSession(clampedInt(*location), clampedInt(*length), clampedScrollRatio(*ratio));
    editor.saveEditorSession(std::nullopt, std::nullopt, std::nullopt, true);
    return true;
}

void SourceEditorBridge::scheduleSessionReport(qint64 location, qint64 length, double ratio)
{
    ratio = clampedScrollRatio(ratio);
    // The ratio counts in thousandths: 0.50012 and 0.5004 both give 500, so such a small scroll is
    // no new report and does not restart the delay.
    const QString signature =
        QStringLiteral("%1|%2|%3").arg(location).arg(length).arg(qint64(std::llround(ratio * 1000)));
    if (signature == m_lastSessionPayloadSignature)
        return;
    m_lastSessionPayloadSignature = signature;
    EditorTopic &editor = m_model.editor();
    const QString path =
        editor.selectedURL().isEmpty() ? QString() : m_model.vault().vaultRelativePath(editor.selectedURL());
    // A newer report replaces the waiting one and restarts the delay, so a run of caret moves
    // reaches the editor session as its last position only.
    m_pendingSession = PendingPosition{location, length, ratio, path};
    restartDelayedTask(m_sessionTask, this, kSessionReportDelay, [this] {
        if (!m_pendingSession)
            return;
        const PendingPosition position = *m_pendingSession;
        m_pendingSession.reset();
        m_sessionTask = {};
        EditorTopic &current = m_model.editor();
        const QString open =
            current.selectedURL().isEmpty() ? QString() : m_model.vault().vaultRelativePath(current.selectedURL());
        if (open != position.relativePath)
            return;
        current.noteEditorSessionChange(clampedInt(position.location), clampedInt(position.length), position.ratio);
    });
}
