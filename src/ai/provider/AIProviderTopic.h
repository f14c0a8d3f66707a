#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QMap>

#include "ai/provider/AIProviderRecords.h"
#include "ai/provider/ProviderCompatibility.h"
#include "app/Expected.h"
#include "app/Published.h"

class GatewayError;
class Keychain;
struct AIConnectionPack;
struct ConnectionTestResult;
struct AIKeyReadOutcome;

// Where the key of the next request comes from.
enum class AIKeySource { newInput, keychain, none };

// How the last keyring read for a request went wrong, if it did, or that the
// writer kept the stored key from a base URL it was not saved for.
enum class AIKeyReadFailure { none, failed, timedOut, declinedForOrigin };

// Called with one line at each step of a readiness check, for the caller's own view.
using AIStatusHandler = std::function<void(const QString &)>;

// The state of the connection test, derived from its last result; never stored.
enum class AIConnectionTestState { disabled, notTested, testing, needsConfiguration, succeeded, failed };

// AI provider configuration: the writer's profiles and the working copy of
// the selected one, their persistence and the migration of the older
// single-key settings (AIConfiguration.cpp), the API keys in the keyring and
// the bookkeeping of which profiles have one (AIKeyAccess.cpp), and the
// connection state behind the AI status line (AIConnectionState.cpp).
// A key lives only in the keyring and in the key field while it is typed.
class AIProviderTopic final : public Topic
{
    Q_OBJECT

public:
    explicit AIProviderTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(AIProviderTopic)

    // ---- configuration (AIConfiguration.cpp)

    // Start-up: profiles (migrated from the older settings when there are
    // none), the selected profile, preset, web search provider; an older
    // plain key is moved into the keyring here.
    void loadAIConfigurationDefaults();
    // Vault open and return to the foreground: re-reads the profiles and the
    // selection, keeping a key being typed.
    void restoreSelectedAIProfile();
    // The stored profile list, or the one built from the older settings; changes no state.
    QList<AIProviderProfile> loadAIProfiles() const;
    void persistAIProfiles();
    // Takes an AI configuration brought from another machine: the profiles
    // normalized (the built-in one when there are none), the selected id
    // (the first profile's when it is not among them), the preset and the
    // web search provider, all stored; then the key fields are emptied and
    // no profile is listed as having a stored key (the keyring itself is
    // neither read nor changed), and the selected profile is applied.
    void takeImportedAIConfiguration(QList<AIProviderProfile> profiles, const QString &selectedID,
                                     AIProviderPreset preset, WebSearchProvider webSearch);
    // Copies the selected profile into the working copy (the key field is
    // emptied); falls back to the built-in profile when it is not in the list.
    void applySelectedAIProfile();
    // Copies the working copy's URL, model and limit into the selected profile and stores the list.
    void commitAIProfileEdits();
    // The position of the first profile whose id is the selected one.
    std::optional<qsizetype> selectedAIProfileIndex(const QList<AIProviderProfile> &profiles) const;
    // Applies a pack's base URL and model; true when anything changed.
    bool applyAIConnectionPack(const AIConnectionPack &pack);
    // Parses the key field, applies the pack, returns it with its key trimmed.
    AIConnectionPack apiKeyFieldConnectionPack();
    // Saves everything; with `storeKey` a typed key goes into the keyring and
    // is verified by reading it back. True on full success.
    bool saveAIConfiguration(bool storeKey);

    // ---- keys (AIKeyAccess.cpp); the presence checks and texts never touch the keyring

    bool hasUsableAPIKey() const;
    AIKeySource apiKeySource() const;
    // "当前鉴权来源：…" for the key source.
    QString apiKeySourceLine() const;
    // The help line under the key field.
    QString apiKeyFieldHint() const;
    bool hasBraveSearchAPIKey() const;
    QString webSearchStatusLine() const;
    // Whether the profile is listed as having a key in the keyring.
    bool isProfileListedWithAPIKey(const QString &profileID) const;
    // Lists or unlists a profile (none: the selected one); unlisting drops its fingerprint.
    void setProfileHasSavedAPIKey(bool hasKey, const std::optional<QString> &profileID = std::nullopt);
    // Stores or (with an empty text) removes a profile's key fingerprint.
    void updateProfileKeyFingerprint(const QString &fingerprint,
                                     const std::optional<QString> &profileID = std::nullopt);
    QMap<QString, QString> loadProfileKeyFingerprints() const;
    // Unlists every profile (tovi.ai.profilesWithAPIKey becomes empty).
    void unlistAllSavedAPIKeys();
    // The origin (aiBaseURLOrigin) a profile's stored key was saved for;
    // empty when none is recorded. A stored key is sent to that origin only,
    // unless the writer agrees to another one.
    QString savedKeyOrigin(const QString &profileID) const;
    // Records (an empty origin: removes) the origin of a profile's stored key.
    void bindSavedKeyOrigin(const QString &origin, const QString &profileID);
    // Why the selected profile's stored key was not sent to the current base
    // URL, after the writer said no.
    QString savedKeyOriginRefusalReason() const;
    // The key for an online request: the typed one, else the selected
    // profile's stored key read within 4 s. `done` runs once on the main
    // thread (at once when the keyring is not read) with the key, or with
    // the empty text after the reason was put into the status lines.
    void resolveAPIKeyForRequest(std::function<void(QString)> done);
    // The typed key without any keyring access; empty otherwise.
    QString typedAPIKeyOrSavedKeyHint();
    // After start-up: looks for stored keys of profiles not listed yet, in the background.
    void recognizeSavedProfileKeys();
    // Start-up and vault open: while a confirmation restored from the
    // preferences holds for the selected profile, its stored key is read in
    // the background and kept as the confirmed key (memory only), so the
    // synchronous gate hands out the readiness the status line shows. A read
    // that fails changes nothing; the gates report it when they read.
    void readConfirmedAPIKeyInBackground();
    // The keys stored for a profile (connection packs reduced to their key).
    QStringList storedAPIKeyCandidates(const QString &profileID) const;
    // One line of key diagnostics that holds neither the key nor any part of it.
    QString apiKeyDiagnosticsLine(const QString &keyText) const;
    void clearSavedAPIKey();
    // The profile in effect for a requested id and the vault's preferred profile name.
    QString resolveAIProfileID(const QString &requestedID) const;

    // ---- connection state (AIConnectionState.cpp)

    // Rewrites aiStatus from the selected profile, the key and the connection
    // state, behind `prefix` when one is given.
    void refreshAIConfigStatus(const QString &prefix = QString());
    AIProviderPreset inferAIProviderPreset() const;
    bool usesOfficialOpenAIEndpoint() const;
    // The endpoint path every model request prefers; none lets the client try /responses first.
    std::optional<QString> preferredAIEndpointPath() const;
    QString aiConfigurationSignature() const;
    QString aiConnectionSignature(const QString &key) const;
    bool isAIConnectionConfirmed() const;
    AIConnectionTestState aiConnectionTestState() const;
    QString aiConnectionShortLabel() const;
    void clearAIConnectionConfirmation();
    void restoreAIConnectionConfirmation();

    // ---- diagnostics (ProviderDiagnostics.cpp, ProviderErrors.cpp)

    // The report of the current configuration. An empty `endpointPath`
    // stands for the confirmed one; `errorText` (a provider error message)
    // decides the verdict when it names a cause, and `networkFailure` says
    // that the error was a failed connection; `status` is the starting
    // verdict (compatible when none), `fixSuggestion` replaces the advice
    // of the verdict unless blank.
    ProviderCompatibilityReport
    makeProviderCompatibilityReport(const QString &endpointPath = {}, const QString &errorText = {},
                                    std::optional<ProviderCompatibilityStatus> status = std::nullopt,
                                    const QString &fixSuggestion = {}, bool networkFailure = false) const;
    // Which endpoint a request tries first, and the confirmed one.
    QString aiEndpointExplanation() const;
    // Ends the active runtime request with `error` (which may start the rate
    // limit cooldown), then gives the writer's sentence for it.
    QString describeAIProviderError(const GatewayError &error);
    // Makes the report the vault's latest (its texts redacted) and saves the interaction log.
    void storeProviderCompatibilityReport(ProviderCompatibilityReport report);

    // ---- the connection test (AIConnectionTest.cpp)

    // The user-started test: returns at once, the test goes on in a task. It
    // tests the configuration as it stands when started; a change meanwhile
    // confirms nothing. A second test while one runs is refused.
    void testAIConnection();
    // The key field read as a connection pack, trimmed; none when empty.
    std::optional<QString> currentTypedAPIKey() const;
    bool isAIConnectionConfirmedForKey(const QString &key) const;
    void recordAIConnectionConfirmation(const QString &key, const QString &endpointPath);
    QString aiConnectionSummary() const;
    std::optional<QString> aiConnectionFailureLine() const;
    QString aiConnectionStateLine() const;
    QString aiConnectionHeadline() const;

    // ---- readiness of online AI (AIReadiness.cpp)
    //
    // Every AI feature asks one of the gates before it sends. A gate hands
    // back the key to use (trimmed) or refuses; a refusal leaves status
    // texts, a compatibility report and an interaction event that say what
    // is missing, and never touches local work.

    // For features that may wait: reads the saved key when none is typed,
    // saves the configuration, checks the open file, and runs the automatic
    // connection test when the configuration is not confirmed yet. `done`
    // runs once on the main thread.
    void ensureAIConnectionReady(const QString &operationName, AIStatusHandler handler,
                                 std::function<void(std::optional<QString>)> done);
    // The same checks without waiting: an unconfirmed configuration is
    // refused. Without a typed key it uses the key of the last successful
    // test or readiness check of this process while it still applies.
    std::optional<QString> preflightOnlineAIRequest(const QString &operationName, const AIStatusHandler &handler);
    // The cheap first gate: online AI on and a usable key. True when it refused.
    bool refuseIfAIUnavailable(const QString &operationName, const AIStatusHandler &handler);
    // The configuration-needed state of an operation that cannot go on
    // (online AI off or no usable key): the refusal's lines, event and
    // outcome, then the question "需要 AI 连接" with "打开 AI 服务" (the AI
    // settings) and "暂不配置，继续本地写作". Nothing when AI is usable.
    void showAIConfigurationNeeded(const QString &operationName, const AIStatusHandler &handler);
    // The status-only notice of a refusal.
    void markAINotReady(const QString &operationName, const QString &reason, const AIStatusHandler &handler);
    void openAIConfigurationFromAssistant();
    // After a successful user-started test: back to the assistant when the
    // settings were opened from there.
    void returnToAssistantAfterAIConfirmation();
    // The Brave Search key for web research: the field, else the keyring (may be empty).
    QString braveSearchAPIKeyForRequest();

    NV_PUBLISHED(bool, onlineAIEnabled, true);
    NV_PUBLISHED(QString, apiKey);
    NV_PUBLISHED(QString, baseURL, openAIDefaultBaseURL());
    NV_PUBLISHED(QString, modelName, QStringLiteral("gpt-5.2"));
    NV_PUBLISHED(QString, maxOutputTokens, QStringLiteral("4000"));
    NV_PUBLISHED(QList<AIProviderProfile>, aiProfiles);
    NV_PUBLISHED(QString, selectedAIProfileID, QStringLiteral("default-openai"));
    NV_PUBLISHED(AIProviderPreset, selectedAIProviderPreset, AIProviderPreset::openAI);
    NV_PUBLISHED(bool, isTestingAIConnection);
    NV_PUBLISHED(QString, aiStatus, QStringLiteral("AI 未配置"));
    NV_PUBLISHED(QString, connectionTestResult);
    NV_PUBLISHED(QString, lastConfirmedAIConnectionSignature);
    NV_PUBLISHED(QString, lastConfirmedAIConfigurationSignature);
    NV_PUBLISHED(QString, lastConfirmedAIEndpointPath);
    NV_PUBLISHED(WebSearchProvider, webSearchProvider, WebSearchProvider::automatic);
    NV_PUBLISHED(QString, braveSearchAPIKey);
    NV_PUBLISHED(QString, webSearchConfigStatus, QStringLiteral("联网检索未配置"));

    // Plain state. The idle time-out of the automatic connection test.
    double automaticConnectionTestTimeoutSeconds = 15;
    // How the last keyring read of resolveAPIKeyForRequest failed (none: it did not).
    AIKeyReadFailure lastAPIKeyReadFailure = AIKeyReadFailure::none;
    // The background read of readConfirmedAPIKeyInBackground is under way.
    bool isReadingConfirmedAPIKey = false;

private:
    using ConnectionTestOutcome = Expected<ConnectionTestResult, GatewayError>;
    // Sends the test request with `key` and the working copy; `done` runs on the main thread.
    void sendAIConnectionTest(const QString &key, std::optional<double> timeoutSeconds,
                              std::function<void(const ConnectionTestOutcome &)> done);
    QString connectionTestSuccessText(const ConnectionTestResult &result, const ProviderCompatibilityReport &report,
                                      const QString &saveWarning, bool automatic) const;
    // A passed test (user-started or automatic): confirmed for `key` and the
    // endpoint that answered; the stored report.
    ProviderCompatibilityReport acceptPassedConnectionTest(const QString &key, const ConnectionTestResult &result);
    // A failed test: the confirmation cleared, the writer's message, the
    // stored report and the failure text in connectionTestResult.
    struct FailedConnectionTest {
        QString message;
        ProviderCompatibilityReport report;
    };
    FailedConnectionTest recordFailedConnectionTest(const GatewayError &error, const QString &diagnostics);
    // The user-started test once its key is known (empty: none could be read).
    void continueAIConnectionTest(const QString &key, const QString &saveWarning, const QString &signature);
    // A test whose configuration changed while it ran confirms nothing.
    void finishChangedConnectionTest();
    // One refusal of a readiness gate: what it shows, reports and records.
    struct AIRefusal {
        std::optional<QString> aiStatus;   // unchanged when none
        std::optional<QString> statusText; // unchanged when none
        QString handlerText;
        std::optional<ProviderCompatibilityStatus> reportStatus;
        QString fixSuggestion;
        QString errorText;
        bool networkFailure = false;
        QString titleSuffix;
        QString reason;
        // The notice's reason is followed by the report's fix suggestion.
        bool reasonWithFix = false;
    };
    void refuseAIRequest(const QString &operationName, const AIRefusal &refusal, const AIStatusHandler &handler);
    static AIRefusal onlineAIOffRefusal();
    static AIRefusal notSavedRefusal();
    static AIRefusal noKeyRefusal(const QString &aiStatusText);
    // The writer did not let the stored key go to the current base URL.
    AIRefusal declinedOriginRefusal();
    AIRefusal noConfirmationAfterChange();
    void continueAIConnectionReadiness(const QString &operationName, const AIStatusHandler &handler,
                                       const std::function<void(std::optional<QString>)> &done, const QString &key,
                                       bool typed);
    // The typed key, else the confirmed key of this process, else none.
    QString keyForSynchronousRequest();
    // Whether the key and base URL may go out even though the save failed.
    bool sendableKeyAndURL(const QString &key) const;
    // A confirmed key is handed out: remembered, and a fresh report stored.
    void acceptConfirmedKey(const QString &key);
    // Decided from what this topic wrote, not from searching the result text.
    bool lastConnectionTestFailed() const;
    QString m_failedConnectionTestResult;

    // The key of the last successful test or readiness check in this
    // process, for the synchronous readiness check (never stored). It
    // belongs to its profile and is dropped when the profile changes or its
    // key does (a verified save, an applied pack, a removed key).
    void rememberConfirmedAPIKey(const QString &key);
    void forgetConfirmedAPIKey();
    // The remembered key while its profile is selected and has a saved key; else empty.
    QString rememberedAPIKey() const;
    QString m_confirmedAPIKey;
    QString m_confirmedAPIKeyProfileID;

    // How storing a key for a profile and reading it back went.
    struct KeyStoreResult;
    KeyStoreResult storeProfileKeyAndVerify(const QString &key, const QString &profileID);
    // Start-up: an older plain key moves into the keyring; the status line's notice.
    QString migrateLegacyPlainAPIKey(const QString &legacyKey);
    void recognizeSavedProfileKeysFrom(QStringList profileIDs);
    void applyReadOutcomeForRequest(const QString &profileID, const AIKeyReadOutcome &outcome,
                                    const std::function<void(QString)> &done);

    // The origin of a profile's stored base URL (empty: no such profile).
    QString storedProfileOrigin(const QString &profileID) const;
    // Keys stored before origins were recorded belong to their profile's base
    // URL as it was loaded (before any edit of this process).
    void bindUnboundSavedKeyOrigins();
    // Before the profile's stored key `savedKey` goes out: the key that may
    // go to the current base URL. A key saved for another origin is sent
    // only when the writer agrees (it then belongs to the new origin); the
    // writer may type a key for the new origin instead (it goes into the key
    // field and is answered). Empty when the writer kept the key back; the
    // reason is then in the result text and lastAPIKeyReadFailure.
    QString keyClearedForCurrentOrigin(const QString &savedKey, const QString &profileID);
};

// A key's fingerprint as the preferences keep it: the start of the SHA-256 of
// the trimmed key, enough to tell the keys of profiles apart.
QString profileKeyFingerprint(const QString &key);

// The preferences a migration package leaves out: the plain key an older
// version kept (it is moved into the keyring at start-up, but stays where
// the keyring could not take it).
QStringList preferencesLeftOutOfMigrationPackages();

// The timed keyring read of a profile's key: the read runs on the thread
// pool against a single-shot timer of max(timeout, 0.2) seconds, and the
// first of the two to finish gives `done` its outcome on the main thread;
// the other is dropped (a read that lost is not stopped: it runs to its end
// on a detached copy of the keyring). Nothing is delivered once `context` is gone.
void readAIProfileAPIKeyWithTimeout(const Keychain &keychain, const QString &profileID, double timeoutSeconds,
                                    QObject *context, std::function<void(AIKeyReadOutcome)> done);
