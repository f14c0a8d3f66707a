// The writing session of a vault (.norvelle/editor_session.json) and the main window's frame in it.

#include <algorithm>
#include <cmath>

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "editor/EditorSessionWrite.h"
#include "editor/EditorTopic.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// Frames smaller than this in either direction are neither recorded nor restored; one of exactly
// 560 × 360 still passes.
constexpr double kMinimumFrameWidth = 560;
constexpr double kMinimumFrameHeight = 360;

// Negative offsets become 0. There is no upper bound, since the length of the text is not known
// here.
int clampedOffset(int value)
{
    return value < 0 ? 0 : value;
}

double clampedRatio(double ratio)
{
    // The negated form is what catches NaN: every comparison with NaN is false, so a plain `ratio
    // <= 0` would let it through to the stored state.
    if (!(ratio > 0)) // also NaN
        return 0;
    return ratio > 1 ? 1 : ratio;
}

// Fixed notation without decimals, so a large value never turns into an exponent and two values
// that round alike give the same text.
QString wholeNumber(double value)
{
    return QString::number(value, 'f', 0);
}

// The smallest rectangle with whole-number edges that holds `frame`.
QRectF integralFrame(const QRectF &frame)
{
    // The edges are rounded, not the size. With x 10.9 and width 100.2 the right edge is 111.1, so
    // the result runs from 10 to 112, width 102; rounding the width alone would give 101 and end
    // at 111, cutting the frame off.
    const double left = std::floor(frame.left());
    const double top = std::floor(frame.top());
    const double right = std::ceil(frame.left() + frame.width());
    const double bottom = std::ceil(frame.top() + frame.height());
    return QRectF(left, top, right - left, bottom - top);
}

QString windowFrameSignature(const QRectF &frame)
{
    return QStringList{wholeNumber(frame.x()), wholeNumber(frame.y()), wholeNumber(frame.width()),
                       wholeNumber(frame.height())}
        .join(u'|');
}

// Needed besides the minimum-size tests: a NaN width is not less than the minimum and would pass
// them, and they do not look at x and y at all.
bool isFiniteFrame(const QRectF &frame)
{
    return std::isfinite(frame.x()) && std::isfinite(frame.y()) && std::isfinite(frame.width()) &&
           std::isfinite(frame.height());
}

} // namespace

// Two states with the same signature count as the same session, and the second is not written.
// `updatedAt` is left out on purpose of that test, or every capture would look like a change. The
// scroll ratio counts to five decimals (0.123456 and 0.123459 both read 0.12346), the window frame
// to whole units.
QString EditorTopic::editorSessionSignature(const EditorSessionState &state)
{
    return QStringList{QString::number(state.schemaVersion),
                       state.relativePath,
                       state.referenceRelativePath,
                       state.rightPanelMode,
                       state.editorMode,
                       state.focusModeEnabled ? QStringLiteral("1") : QStringLiteral("0"),
                       QString::number(state.selectionLocation),
                       QString::number(state.selectionLength),
                       QString::number(state.verticalScrollRatio, 'f', 5),
                       state.hasWindowFrame ? QStringLiteral("1") : QStringLiteral("0"),
                       wholeNumber(state.windowFrameX),
                       wholeNumber(state.windowFrameY),
                       wholeNumber(state.windowFrameWidth),
                       wholeNumber(state.windowFrameHeight)}
        .join(u'|');
}

// Brings the working state up to date from the live editor without publishing or writing it. An
// argument left out keeps the value already held, which is how a save for another reason preserves
// the selection and scroll position. The window frame is not touched here; recordWindowFrame sets
// it.
void EditorTopic::captureEditorSession(std::optional<int> selectionLocation, std::optional<int> selectionLength,
                                       std::optional<double> verticalScrollRatio)
{
    const VaultTopic &vault = model().vault();
    EditorSessionState &state = editorSessionWorkingState;
    state.schemaVersion = 2;
    if (selectionLocation)
        state.selectionLocation = clampedOffset(*selectionLocation);
    if (selectionLength)
        state.selectionLength = clampedOffset(*selectionLength);
    if (verticalScrollRatio)
        state.verticalScrollRatio = clampedRatio(*verticalScrollRatio);
    // With no file open the last document's path stays in the session, while an absent reference
    // is cleared below.
    if (!selectedURL().isEmpty())
        state.relativePath = vault.vaultRelativePath(selectedURL());
    state.referenceRelativePath = editorReferenceURL().isEmpty() ? QString() : vault.vaultRelativePath(editorReferenceURL());
    state.rightPanelMode = rawValue(model().shell().rightPanelMode());
    state.editorMode = rawValue(editorMode());
    state.focusModeEnabled = isFocusModeEnabled();
    state.updatedAt = displayTimestampNow();
}

void EditorTopic::saveEditorSession(std::optional<int> selectionLocation, std::optional<int> selectionLength,
                                    std::optional<double> verticalScrollRatio, bool reportStatus)
{
    captureEditorSession(selectionLocation, selectionLength, verticalScrollRatio);
    // The state just captured includes whatever the delayed save was going to write, so that save
    // is dropped.
    editorSessionPersistTask.cancel();
    editorSessionPersistTask = {};
    const QString signature = editorSessionSignature(editorSessionWorkingState);
    if (signature == lastPersistedEditorSessionSignature) {
        // The quiet save wrote this state without publishing it; a reported
        // save publishes it now, so the AI actions read the current selection.
        if (reportStatus && editorSessionSignature(editorSessionState()) != signature)
            editorSessionState = editorSessionWorkingState;
        return;
    }
    // The default projects folder is only a placeholder until a vault is
    // chosen; it gets no session of its own.
    const QString root = model().vault().projectRoot();
    // The capture above still stands in the working state; only the write and the publication are
    // skipped.
    if (!model().vault().hasProjectRootConfigured())
        return;
    const QString path = ProjectVaultPaths(root).editorSessionFile();
    // A save handed to the background writer lands first, not over this one.
    BackgroundWriter::flush(path);
    auto written = writeJSONFile(editorSessionWorkingState, path);
    if (!written) {
        // The signature stays behind, so the next save tries again.
        if (reportStatus)
            editorSessionStatus = QStringLiteral("写作会话状态保存失败：") + written.error().message;
        return;
    }
    // Moved on only after a successful write. A quiet save stops here, so the published session
    // may lag behind the file until a reported save or publishReportedEditorSession catches it up.
    lastPersistedEditorSessionSignature = signature;
    if (reportStatus) {
        editorSessionState = editorSessionWorkingState;
        editorSessionStatus = QStringLiteral("已保存写作会话状态") + keptCopyNote(*written);
    }
}

// Takes the same steps as saveEditorSession, but moves the signature and the published session on
// before the write has finished; the callback then corrects the signature if the write fails.
void handEditorSessionToWriter(EditorTopic &editor, std::optional<int> selectionLocation,
                               std::optional<int> selectionLength, std::optional<double> verticalScrollRatio)
{
    editor.captureEditorSession(selectionLocation, selectionLength, verticalScrollRatio);
    editor.editorSessionPersistTask.cancel();
    editor.editorSessionPersistTask = {};
    const QString signature = EditorTopic::editorSessionSignature(editor.editorSessionWorkingState);
    if (signature == editor.lastPersistedEditorSessionSignature) {
        // Already written or handed over, though perhaps by a quiet save, so the session may still
        // have to be published.
        if (EditorTopic::editorSessionSignature(editor.editorSessionState()) != signature)
            editor.editorSessionState = editor.editorSessionWorkingState;
        return;
    }
    VaultTopic &vault = editor.model().vault();
    if (!vault.hasProjectRootConfigured())
        return;
    const QString root = vault.projectRoot();
    // Counted as written from now on, so that the same state is not handed
    // over twice; a failed write forgets it again, so the next save retries.
    editor.lastPersistedEditorSessionSignature = signature;
    editor.editorSessionState = editor.editorSessionWorkingState;
    BackgroundWriter::replaceJSONFile(
        ProjectVaultPaths(root).editorSessionFile(), editor.editorSessionWorkingState, &editor,
        [&editor, root, signature](const BackgroundWriter::Outcome &written) {
            // The vault may have changed while the write was under way. Its outcome then says
            // nothing about the session now open, so neither the status line nor the signature may
            // follow it.
            if (editor.model().vault().projectRoot() != root)
                return;
            if (!written) {
                // Only this write's own signature is forgotten. If a later save has put another
                // one there, clearing it would make an already stored state look unsaved.
                if (editor.lastPersistedEditorSessionSignature == signature)
                    editor.lastPersistedEditorSessionSignature.clear();
                editor.editorSessionStatus = QStringLiteral("写作会话状态保存失败：") + written.error().message;
                return;
            }
            editor.editorSessionStatus = QStringLiteral("已保存写作会话状态") + keptCopyNote(*written);
        });
}

// The range is saved before the counter goes up, so whatever reacts to the counter finds the new
// range in the session. The counter rises even when the range is the one already held.
void EditorTopic::selectEditorRange(int location, int length)
{
    saveEditorSession(clampedOffset(location), clampedOffset(length), editorSessionWorkingState.verticalScrollRatio,
                      true);
    editorSelectionMoves = editorSelectionMoves() + 1;
}

// Takes the view's report of its selection and scroll position. The values are clamped before they
// are compared, because the working state holds clamped ones; a raw -1 would otherwise differ from
// the stored 0 on every report.
void EditorTopic::noteEditorSessionChange(int selectionLocation, int selectionLength, double verticalScrollRatio)
{
    const int location = clampedOffset(selectionLocation);
    const int length = clampedOffset(selectionLength);
    const double ratio = clampedRatio(verticalScrollRatio);
    const EditorSessionState &state = editorSessionWorkingState;
    // Scroll changes under 0.002 are ignored without moving the stored ratio, so slow scrolling
    // still adds up: from 0.5000 a report of 0.5015 is dropped, and a following 0.5025 is taken.
    if (location == state.selectionLocation && length == state.selectionLength &&
        std::abs(ratio - state.verticalScrollRatio) < 0.002)
        return;
    // Must be worked out before the capture: `state` refers to the working state, which the
    // capture overwrites, and afterwards the two would always be equal. Scrolling alone does not
    // emit the signal.
    const bool selectionMoved = location != state.selectionLocation || length != state.selectionLength;
    captureEditorSession(location, length, ratio);
    scheduleEditorSessionSave();
    if (selectionMoved)
        Q_EMIT reportedSelectionChanged();
}

// Publishes the working state without touching the file, and assigns only when the signatures
// differ, so a newer timestamp alone is no reason to publish.
void EditorTopic::publishReportedEditorSession()
{
    if (editorSessionSignature(editorSessionState()) != editorSessionSignature(editorSessionWorkingState))
        editorSessionState = editorSessionWorkingState;
}

// The delayed save passes no values of its own and so writes the selection the working state holds
// when it runs. It is a quiet one: neither the status line nor the published session changes.
void EditorTopic::scheduleEditorSessionSave()
{
    restartDelayedTask(editorSessionPersistTask, this, kSessionSaveDelay,
                       [this] { saveEditorSession(std::nullopt, std::nullopt, std::nullopt, false); });
}

// Loads the vault's session file, then applies it to the editor and the shell. A missing or
// unreadable file changes nothing but the status line.
void EditorTopic::restoreEditorSession()
{
    AppModel &app = model();
    ShellTopic &shell = app.shell();
    const QString root = app.vault().projectRoot();
    const auto read = readJsonStore<EditorSessionState>(ProjectVaultPaths(root).editorSessionFile());
    if (read.missing()) {
        editorSessionStatus = QStringLiteral("没有可恢复的写作会话状态");
        return;
    }
    if (read.unreadable()) {
        editorSessionStatus = QStringLiteral("恢复写作会话状态失败：") + read.error.message;
        return;
    }
    const EditorSessionState &state = read.value;
    // The working state is the file's, so a window that comes back to what the
    // file holds (the same default place on the same screen) writes nothing.
    editorSessionWorkingState = state;
    lastPersistedEditorSessionSignature = editorSessionSignature(state);
    editorSessionState = state;
    const bool dropsFrame = shell.shouldResetWindowFrameForLayoutMigration;
    if (dropsFrame) {
        // This launch applies no saved frame; the file keeps it until the
        // window records its own.
        EditorSessionState published = state;
        published.hasWindowFrame = false;
        editorSessionState = published;
        shell.shouldResetWindowFrameForLayoutMigration = false;
    }
    // A mode name that is not recognised leaves the current mode in place.
    if (auto mode = enumFromRawValue<RichEditorMode>(state.editorMode))
        editorMode = *mode;
    isFocusModeEnabled = state.focusModeEnabled;
    focusModeStatus = state.focusModeEnabled ? QStringLiteral("已恢复专注模式") : QStringLiteral("已恢复普通模式");
    // A dropped frame counts as already restored, which makes restoreWindowFrameIfNeeded return at
    // once; otherwise the flag is lowered so that this session's frame can still be applied.
    shell.hasRestoredWindowFrameThisLaunch = dropsFrame;
    // An earlier session's frame must not suppress the first recordWindowFrame after this one.
    // saveEditorSession still skips the write if the frame matches the file.
    shell.lastPersistedWindowFrameSignature.clear();

    // Stored paths are used only while they stay inside the vault.
    const auto storedFile = [&root](const QString &relative) {
        if (TextUnits::trimmed(relative).isEmpty())
            return QString();
        const QString path = resolveStoredVaultPath(root, relative);
        // A file that no longer exists gives an empty path and is passed over instead of being
        // opened.
        return !path.isEmpty() && QFileInfo(path).exists() ? path : QString();
    };
    // `state` refers to the value read from the file, not to the working state, so the reference
    // path below is still the stored one whatever opening the document does to the session.
    if (const QString document = storedFile(state.relativePath); !document.isEmpty())
        openFile(document);
    if (const QString reference = storedFile(state.referenceRelativePath); !reference.isEmpty())
        pinEditorReference(reference);
    // The stored panel mode is not applied; outside focus mode the panel starts in takeover.
    if (!isFocusModeEnabled())
        shell.rightPanelMode = RightPanelMode::takeover;
    editorSessionStatus = QStringLiteral("已恢复写作会话状态");
}

// Two checks keep window moves from causing needless writes: the shell's signature stops a repeat
// of the last frame, and saveEditorSession stops a frame the file already holds.
void EditorTopic::recordWindowFrame(const QRectF &frame)
{
    if (!isFiniteFrame(frame) || frame.width() < kMinimumFrameWidth || frame.height() < kMinimumFrameHeight)
        return;
    const QRectF integral = integralFrame(frame);
    const QString signature = windowFrameSignature(integral);
    ShellTopic &shell = model().shell();
    if (signature == shell.lastPersistedWindowFrameSignature)
        return;
    // Set before the save, so a failed write is not tried again for the same frame. The working
    // state keeps the frame, and the next save of any kind carries it.
    shell.lastPersistedWindowFrameSignature = signature;
    EditorSessionState &state = editorSessionWorkingState;
    state.hasWindowFrame = true;
    state.windowFrameX = integral.x();
    state.windowFrameY = integral.y();
    state.windowFrameWidth = integral.width();
    state.windowFrameHeight = integral.height();
    saveEditorSession(std::nullopt, std::nullopt, std::nullopt, true);
}

// `frame` is the content's rectangle and `decoration` the margins the window adds around it. The
// result is again a content rectangle, or nothing when the window is not too large for its screen.
std::optional<QRect> EditorTopic::fittedWindowFrame(const QRectF &frame, const QMarginsF &decoration,
                                                   const QList<QRectF> &screenVisibleFrames)
{
    if (screenVisibleFrames.isEmpty())
        return std::nullopt;
    const QRectF outer = frame.marginsAdded(decoration);
    const auto overlap = [&outer](const QRectF &screen) {
        const QRectF shared = screen.intersected(outer);
        return shared.width() * shared.height();
    };
    // The screen sharing the largest area with the window is used. Equal areas go to the earlier
    // screen, so a window that touches none is measured against the first.
    const QRectF &screen =
        *std::max_element(screenVisibleFrames.begin(), screenVisibleFrames.end(),
                          [&overlap](const QRectF &a, const QRectF &b) { return overlap(a) < overlap(b); });
    // Only the size is tested: a window that fits but hangs over an edge is left where it is.
    if (outer.width() <= screen.width() && outer.height() <= screen.height())
        return std::nullopt;
    // The room the content has once the decoration is inside the screen.
    const QRectF room = screen.marginsRemoved(decoration);
    const double width = std::min(frame.width(), room.width());
    const double height = std::min(frame.height(), room.height());
    // The size is already cut to the room, which keeps the clamp bounds in order. On a 1440 × 900
    // screen at the origin with a top decoration of 30, a 1600 × 1000 frame at (200, 100) becomes
    // 1440 × 870 at (0, 30).
    const double x = std::clamp(frame.x(), room.left(), room.left() + room.width() - width);
    const double y = std::clamp(frame.y(), room.top(), room.top() + room.height() - height);
    return integralFrame(QRectF(x, y, width, height)).toRect();
}

// Gives out a frame at most once until restoreEditorSession lowers the flag again. Every way past
// the first check raises it, also when there is nothing to restore.
std::optional<QRect> EditorTopic::restoreWindowFrameIfNeeded(const QList<QRectF> &screenVisibleFrames)
{
    ShellTopic &shell = model().shell();
    if (shell.hasRestoredWindowFrameThisLaunch)
        return std::nullopt;
    const EditorSessionState &state = editorSessionState();
    const QRectF saved(state.windowFrameX, state.windowFrameY, state.windowFrameWidth, state.windowFrameHeight);
    if (!state.hasWindowFrame || !isFiniteFrame(saved) || saved.width() < kMinimumFrameWidth ||
        saved.height() < kMinimumFrameHeight) {
        shell.hasRestoredWindowFrameThisLaunch = true;
        return std::nullopt;
    }
    QRectF frame = saved;
    // Any real overlap counts, however small; merely touching an edge does not.
    const bool onSomeScreen = std::any_of(screenVisibleFrames.begin(), screenVisibleFrames.end(),
                                          [&saved](const QRectF &screen) { return screen.intersects(saved); });
    if (!onSomeScreen) {
        if (screenVisibleFrames.isEmpty()) {
            shell.hasRestoredWindowFrameThisLaunch = true;
            return std::nullopt;
        }
        // Its screen is gone: the saved size, at least 720 × 480 but never
        // larger than the main screen, centred there.
        const QRectF &main = screenVisibleFrames.first();
        // On a 1280 × 800 main screen at the origin, a saved 600 × 400 grows to 720 × 480 and
        // lands at (280, 160).
        const double width = std::min(main.width(), std::max(saved.width(), 720.0));
        const double height = std::min(main.height(), std::max(saved.height(), 480.0));
        frame = integralFrame(QRectF(main.center().x() - width / 2, main.center().y() - height / 2, width, height));
    } else if (const std::optional<QRect> fitted = fittedWindowFrame(saved, QMarginsF(), screenVisibleFrames)) {
        // Saved on a larger screen: as stored, the frame would run past this
        // one and leave the side panels and the status bar out of reach.
        frame = QRectF(*fitted);
    }
    shell.hasRestoredWindowFrameThisLaunch = true;
    // The window reporting this same place back is then no news to recordWindowFrame and causes no
    // save.
    shell.lastPersistedWindowFrameSignature = windowFrameSignature(frame);
    editorSessionStatus = QStringLiteral("已恢复写作会话状态（含窗口位置）");
    return frame.toRect();
}

// Drafts are written only where something is unsaved, the preferences in any case. The session
// goes last and is written directly, which also cancels a delayed save still waiting.
void EditorTopic::flushPendingWritingState()
{
    AppModel &app = model();
    if (!selectedURL().isEmpty() && hasUnsavedWork())
        writeAutosaveDraft(selectedURL());
    if (app.research().hasUnsavedResearchDraftChanges())
        app.research().saveResearchDraft();
    if (app.novelSettings().hasUnsavedNovelSettingDraft())
        app.novelSettings().saveNovelSettingDraft();
    app.preferences().savePreferences();
    saveEditorSession(std::nullopt, std::nullopt, std::nullopt, true);
}
