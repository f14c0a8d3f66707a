// The AI configuration across launches and vaults: the profile list and its
// migration from the older single-key settings, the working copy of the
// selected profile, connection packs, and the save.

#include <algorithm>

#include <QJsonDocument>

#include "ai/provider/AIBaseURL.h"
#include "ai/provider/AIConfigurationKeys.h"
#include "ai/provider/AIConnectionPack.h"
#include "ai/provider/AIProviderTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/Json.h"
#include "app/Redactor.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "platform/Keychain.h"
#include "platform/PreferenceStore.h"
#include "research/ResearchTopic.h"
#include "vault/VaultTopic.h"

namespace Keys = AIConfigurationKeys;

// What storing a key came to, in three states: verified; not saved, with saveError set; or saved
// but not found again, with saveError empty and readBack telling why. Readers must test them in
// that order, since readBack means nothing in the first two.
struct AIProviderTopic::KeyStoreResult {
    bool verified = false;
    std::optional<KeychainStoreError> saveError;
    // When the save went through but the key could not be read back: what the keyring answered.
    AIKeyReadOutcome readBack;
};

namespace {

const QString kDefaultModelName = QStringLiteral("gpt-5.2");
const QString kDefaultMaxOutputTokens = QStringLiteral("4000");

// Returns the trimmed text, whereas orDefaultWhenBlank below hands a non-blank text back with its
// outer blanks intact.
QString trimmedOr(const QString &text, const QString &fallback)
{
    const QString trimmed = TextUnits::trimmed(text);
    return trimmed.isEmpty() ? fallback : trimmed;
}

QString orDefaultWhenBlank(const QString &text, const QString &fallback)
{
    return TextUnits::isBlank(text) ? fallback : text;
}

QList<AIProviderProfile> normalizedAIProfiles(QList<AIProviderProfile> profiles)
{
    for (AIProviderProfile &profile : profiles)
        profile = normalizedAIProfile(std::move(profile));
    return profiles;
}

// The stored list as it decodes; `unreadable` when data is there but is not
// a list of profiles (an empty list only counts as absent).
struct StoredProfiles {
    // Holds at least one profile once readStoredProfiles returns, even when unreadable is set.
    QList<AIProviderProfile> profiles;
    bool unreadable = false;
};

// Tries the stored list first and falls back to one profile built from the older settings. The
// preferred name is used in that fallback alone; a list that decodes keeps its own names.
StoredProfiles readStoredProfiles(const PreferenceStore &store, const QString &preferredProfileName)
{
    StoredProfiles result;
    const QVariant stored = store.value(Keys::profiles);
    // The list may come back as bytes or as a string; a value of another type counts as absent,
    // not as unreadable.
    const QByteArray data = stored.typeId() == QMetaType::QByteArray ? stored.toByteArray()
                            : stored.typeId() == QMetaType::QString  ? stored.toString().toUtf8()
                                                                     : QByteArray();
    if (!data.isEmpty()) {
        auto decoded = json::fromJsonBytes<QList<AIProviderProfile>>(data);
        if (decoded && !decoded->isEmpty()) {
            result.profiles = normalizedAIProfiles(std::move(*decoded));
            return result;
        }
        // Reached for a failed decode and for an empty list. Only the first sets the flag, which
        // makes loadAIConfigurationDefaults put the raw data aside before it is overwritten.
        result.unreadable = !decoded;
    }

    // The single-key settings of older versions become the one profile.
    const QString name = TextUnits::trimmed(preferredProfileName);
    // Each older setting falls back on its own, so a store that holds just a model name keeps that
    // name and takes defaults for the address and the token limit.
    AIProviderProfile migrated{defaultAIProfileID(), name.isEmpty() ? QStringLiteral("默认 OpenAI") : name,
                               normalizedAIBaseURL(store.string(Keys::legacyBaseURL).value_or(openAIDefaultBaseURL())),
                               store.string(Keys::legacyModelName).value_or(kDefaultModelName),
                               store.string(Keys::legacyMaxOutputTokens).value_or(kDefaultMaxOutputTokens)};
    result.profiles = {normalizedAIProfile(std::move(migrated))};
    return result;
}

} // namespace

// Blanks are filled before the URL is normalized: normalizing an empty URL adds a scheme and then
// chops its slashes, which leaves "https:", a text that no longer counts as blank.
AIProviderProfile normalizedAIProfile(AIProviderProfile profile)
{
    profile = withBlankFieldsFilled(std::move(profile));
    profile.baseURL = normalizedAIBaseURL(profile.baseURL);
    return profile;
}


// The older API key is kept as plain text in the preferences, so its entry must not travel in a
// package.
QStringList preferencesLeftOutOfMigrationPackages()
{
    return {Keys::legacyAPIKey};
}

// Drops the unreadable flag, so a damaged list looks here like a migrated one;
// loadAIConfigurationDefaults reads the flag itself to keep the old data.
QList<AIProviderProfile> AIProviderTopic::loadAIProfiles() const
{
    return readStoredProfiles(model().preferenceStore(), model().vault().projectPreferredModelProfile()).profiles;
}

// Normalizes the list in memory too, so that it equals what the next load returns;
// restoreSelectedAIProfile relies on that when it compares the two. If encoding fails the stored
// value stays as it was. The value is only set here: syncing to disk is left to the caller.
void AIProviderTopic::persistAIProfiles()
{
    aiProfiles = normalizedAIProfiles(aiProfiles());
    auto encoded = json::toJsonValue(aiProfiles());
    if (!encoded)
        return;
    model().preferenceStore().setValue(Keys::profiles,
                                       QJsonDocument(encoded->toArray()).toJson(QJsonDocument::Compact));
}

// Replaces the whole configuration with an imported one. Typed keys are cleared and saved keys
// unlisted, so nothing entered for the former profiles stays beside the imported ones. The list
// and the selection are set before anything is stored, because persistAIProfiles and the stored ID
// read them back from the topic.
void AIProviderTopic::takeImportedAIConfiguration(QList<AIProviderProfile> profiles, const QString &selectedID,
                                                  AIProviderPreset preset, WebSearchProvider webSearch)
{
    profiles = normalizedAIProfiles(std::move(profiles));
    if (profiles.isEmpty())
        profiles = {defaultAIProviderProfile()};
    // An imported selection may name a profile that is not in the list. The first profile then
    // takes its place; without this, applySelectedAIProfile would replace the whole list by the
    // default profile.
    const bool known = std::any_of(profiles.cbegin(), profiles.cend(),
                                   [&selectedID](const AIProviderProfile &profile) { return profile.id == selectedID; });
    aiProfiles = profiles;
    selectedAIProfileID = known ? selectedID : profiles.first().id;
    selectedAIProviderPreset = preset;
    webSearchProvider = webSearch;
    apiKey = QString();
    braveSearchAPIKey = QString();
    unlistAllSavedAPIKeys();

    PreferenceStore &store = model().preferenceStore();
    store.setValue(Keys::selectedProfileID, selectedAIProfileID());
    store.setValue(Keys::providerPreset, rawValue(preset));
    store.setValue(Keys::webSearchProvider, rawValue(webSearch));
    persistAIProfiles();
    store.sync();
    applySelectedAIProfile();
}

// Searches the list passed in for the current selection; the first match counts if an ID occurs
// twice. Callers use the index on the same list at once, since a changed list would make it stale.
std::optional<qsizetype> AIProviderTopic::selectedAIProfileIndex(const QList<AIProviderProfile> &profiles) const
{
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        if (profiles.at(i).id == selectedAIProfileID())
            return i;
    }
    return std::nullopt;
}

// Copies the selected profile into the working fields that the settings edit. If the selection is
// not in the list, the whole list gives way to one default profile, so callers settle on a valid
// ID first. Unsaved edits in the fields are lost, and so is a typed key, which
// restoreSelectedAIProfile therefore sets aside.
void AIProviderTopic::applySelectedAIProfile()
{
    std::optional<qsizetype> index = selectedAIProfileIndex(aiProfiles());
    if (!index) {
        aiProfiles = QList<AIProviderProfile>{defaultAIProviderProfile()};
        selectedAIProfileID = defaultAIProfileID();
        index = 0;
    }
    const AIProviderProfile profile = aiProfiles().at(*index);
    baseURL = normalizedAIBaseURL(profile.baseURL);
    modelName = profile.modelName;
    maxOutputTokens = profile.maxOutputTokens;
    model().vault().projectPreferredModelProfile = profile.name;
    apiKey = QString();
    // The key a confirmation was made with belongs to its profile only.
    if (selectedAIProfileID() != m_confirmedAPIKeyProfileID)
        forgetConfirmedAPIKey();
}

// Returns the notice to show. The plain key leaves the preferences only after the keyring has
// given it back, so a failed save cannot lose it. The selected profile and its base URL must be in
// place, since the key is stored under that profile and bound to that address.
QString AIProviderTopic::migrateLegacyPlainAPIKey(const QString &legacyKey)
{
    const KeyStoreResult stored = storeProfileKeyAndVerify(legacyKey, selectedAIProfileID());
    if (stored.verified) {
        PreferenceStore &store = model().preferenceStore();
        store.remove(Keys::legacyAPIKey);
        store.sync();
        return QStringLiteral("旧版 API Key 已迁移到钥匙串");
    }
    // The keyring could not take it: the key stays in the field (and in the
    // older preference) until a save with key storing moves it.
    apiKey = legacyKey;
    return QStringLiteral("检测到旧版 API Key；使用 AI、测试连接或保存设置时再迁移到钥匙串");
}

// Builds the whole configuration at start, and the order carries meaning. The profiles come before
// the selection, the selection before the working copy, and the working copy before the key
// migration, because applySelectedAIProfile clears apiKey and would wipe an older key that had
// just been put into the field.
void AIProviderTopic::loadAIConfigurationDefaults()
{
    PreferenceStore &store = model().preferenceStore();
    const QString legacyKey = TextUnits::trimmed(store.string(Keys::legacyAPIKey).value_or(QString()));
    if (!legacyKey.isEmpty())
        Redactor::rememberSecret(legacyKey);

    const StoredProfiles stored = readStoredProfiles(store, model().vault().projectPreferredModelProfile());
    aiProfiles = stored.profiles;
    // An unknown or missing value leaves webSearchProvider as it was.
    if (const std::optional<QString> raw = store.string(Keys::webSearchProvider)) {
        if (const auto provider = enumFromRawValue<WebSearchProvider>(*raw))
            webSearchProvider = *provider;
    }
    webSearchConfigStatus = webSearchStatusLine();

    // Read before the ID is resolved: a stored ID may be missing, or name a profile that is gone.
    const QString storedID = store.string(Keys::selectedProfileID).value_or(QString());
    const std::optional<QString> storedPreset = store.string(Keys::providerPreset);
    selectedAIProfileID = resolveAIProfileID(storedID);
    applySelectedAIProfile();
    const std::optional<AIProviderPreset> preset =
        storedPreset ? enumFromRawValue<AIProviderPreset>(*storedPreset) : std::nullopt;
    // A stored choice wins; an absent or unrecognized one is replaced by inference, which must
    // wait until the working copy is filled.
    selectedAIProviderPreset = preset.value_or(inferAIProviderPreset());

    QStringList notices;
    if (stored.unreadable) {
        // Kept aside before the list below replaces it, as a damaged store is.
        const QString aside = Keys::profiles + QStringLiteral(".unreadable-") + fileStampNow();
        store.setValue(aside, store.value(Keys::profiles));
        notices.append(QStringLiteral("API 配置列表无法读取，已改用默认配置；原数据另存为 ") + aside);
    }
    // A plain key in the preferences would be copied into every migration
    // package and backup of them: it moves into the keyring now.
    if (!legacyKey.isEmpty())
        notices.append(migrateLegacyPlainAPIKey(legacyKey));

    persistAIProfiles();
    bindUnboundSavedKeyOrigins();
    // Before the status line, so that a confirmed connection reads as confirmed.
    restoreAIConnectionConfirmation();
    refreshAIConfigStatus();
    // Put in front of the status line only now, because refreshAIConfigStatus above writes that
    // line anew and would drop the notices.
    if (!notices.isEmpty())
        aiStatus = notices.join(QStringLiteral("；")) + QStringLiteral(" · ") + aiStatus();
    recognizeSavedProfileKeys();
    readConfirmedAPIKeyInBackground();
}

// Brings the topic back in line with the stored list and selection. When neither differs it
// returns early, which leaves unsaved edits in the fields alone; otherwise the fields are filled
// again from the profile.
void AIProviderTopic::restoreSelectedAIProfile()
{
    const QList<AIProviderProfile> loaded = normalizedAIProfiles(loadAIProfiles());
    const bool listChanged = loaded != aiProfiles();
    if (listChanged) {
        aiProfiles = loaded;
        bindUnboundSavedKeyOrigins();
    }
    const QString resolved =
        resolveAIProfileID(model().preferenceStore().string(Keys::selectedProfileID).value_or(QString()));
    if (resolved == selectedAIProfileID() && !listChanged)
        return;
    if (resolved != selectedAIProfileID())
        selectedAIProfileID = resolved;
    // applySelectedAIProfile clears the field, so a key the writer has typed but not saved is
    // carried across the call. A blank one is not restored.
    const QString typedKey = apiKey();
    applySelectedAIProfile();
    selectedAIProviderPreset = inferAIProviderPreset();
    if (!TextUnits::isBlank(typedKey))
        apiKey = typedKey;
    refreshAIConfigStatus();
    readConfirmedAPIKeyInBackground();
}

// Writes the edited fields into the selected profile and stores the list, without touching any key
// or the profile's name. A URL that carries credentials stops everything, so the stored profile
// keeps its former values while the field still shows what was typed.
void AIProviderTopic::commitAIProfileEdits()
{
    const std::optional<qsizetype> index = selectedAIProfileIndex(aiProfiles());
    if (!index)
        return;
    const QString problem = aiBaseURLCredentialProblem(baseURL());
    if (!problem.isEmpty()) {
        aiStatus = QStringLiteral("API 配置未保存：") + problem;
        return;
    }
    aiProfiles.modify([&](QList<AIProviderProfile> &profiles) {
        AIProviderProfile &profile = profiles[*index];
        // Only trimmed here; persistAIProfiles normalizes the stored copy. baseURL() itself is not
        // rewritten, so the text in the field does not change under the writer.
        profile.baseURL = TextUnits::trimmed(baseURL());
        profile.modelName = trimmedOr(modelName(), kDefaultModelName);
        profile.maxOutputTokens = trimmedOr(maxOutputTokens(), kDefaultMaxOutputTokens);
    });
    selectedAIProviderPreset = inferAIProviderPreset();
    persistAIProfiles();
    refreshAIConfigStatus();
}

// Takes the address and the model from a pack and returns whether either one changed. The key in
// the pack is not stored here; callers handle it. A refused address does not keep the model from
// being taken.
bool AIProviderTopic::applyAIConnectionPack(const AIConnectionPack &pack)
{
    bool changed = false;
    // A URL with a user name or password in it is not taken from a pack.
    if (pack.baseURL && aiBaseURLCredentialProblem(*pack.baseURL).isEmpty()) {
        // Normalized before comparing, so a pack that writes the same address with a trailing
        // slash counts as unchanged.
        const QString url = normalizedAIBaseURL(*pack.baseURL);
        if (url != baseURL()) {
            baseURL = url;
            changed = true;
        }
    }
    if (pack.modelName) {
        const QString name = normalizeAIModelName(*pack.modelName);
        if (name != modelName()) {
            modelName = name;
            changed = true;
        }
    }
    // With nothing changed, the connection confirmed earlier still holds and must not be cleared.
    if (!changed)
        return false;

    if (const std::optional<qsizetype> index = selectedAIProfileIndex(aiProfiles())) {
        aiProfiles.modify([&](QList<AIProviderProfile> &profiles) {
            AIProviderProfile &profile = profiles[*index];
            profile.baseURL = baseURL();
            profile.modelName = orDefaultWhenBlank(modelName(), kDefaultModelName);
            profile.maxOutputTokens = orDefaultWhenBlank(maxOutputTokens(), kDefaultMaxOutputTokens);
        });
    }
    selectedAIProviderPreset = inferAIProviderPreset();
    // Unlike commitAIProfileEdits, this also stores the preset.
    model().preferenceStore().setValue(Keys::providerPreset, rawValue(selectedAIProviderPreset()));
    persistAIProfiles();
    // The endpoint or the model changed: what was confirmed no longer applies,
    // and the pack's key replaces the one remembered.
    forgetConfirmedAPIKey();
    clearAIConnectionConfirmation();
    return true;
}

// The key field accepts a whole connection pack, not just a key. Address and model take effect
// right away, while the field itself keeps its text; the returned pack carries the trimmed key for
// the caller to use.
AIConnectionPack AIProviderTopic::apiKeyFieldConnectionPack()
{
    AIConnectionPack pack = parseAIConnectionPack(apiKey());
    applyAIConnectionPack(pack);
    pack.apiKey = TextUnits::trimmed(pack.apiKey);
    return pack;
}

// A save that reports success is not trusted until the key is read back. The comparison is exact,
// so the key must come in already trimmed. Listing, fingerprint and bound address are updated only
// after a match, so they do not describe a key that failed the check.
AIProviderTopic::KeyStoreResult AIProviderTopic::storeProfileKeyAndVerify(const QString &key, const QString &profileID)
{
    Keychain &keychain = model().keychain();
    const KeychainWrite saved = keychain.saveProfileAPIKey(key, profileID);
    if (!saved)
        return {false, saved.error(), {}};
    if (storedAPIKeyCandidates(profileID).contains(key)) {
        setProfileHasSavedAPIKey(true, profileID);
        updateProfileKeyFingerprint(profileKeyFingerprint(key), profileID);
        // The key belongs to the address it is saved with (the selected profile's working copy).
        bindSavedKeyOrigin(aiBaseURLOrigin(baseURL()), profileID);
        return {true, std::nullopt, {}};
    }
    // The save went through but the new key is not among those read; a further read records why,
    // for the message in saveAIConfiguration.
    return {false, std::nullopt, keychain.readFirstProfileAPIKey(profileID)};
}

// Saves the key, the Brave key, the profile and the preferences, in that order. A refused URL ends
// the save before anything is written. A failed API key lets the rest be saved and still returns
// false, so that the caller does not go on to test with an older key. With storeKey false a typed
// key stays in the field.
bool AIProviderTopic::saveAIConfiguration(bool storeKey)
{
    ShellTopic &shell = model().shell();
    const AIConnectionPack pack = parseAIConnectionPack(apiKey());

    // A user name or password in the base URL would be stored in the clear
    // and sent with every request: nothing is saved.
    for (const QString &url : {pack.baseURL.value_or(QString()), baseURL()}) {
        // The pack's address is tested as well as the field's, because applyAIConnectionPack would
        // skip a refused one without telling the writer.
        const QString problem = url.isEmpty() ? QString() : aiBaseURLCredentialProblem(url);
        if (problem.isEmpty())
            continue;
        aiStatus = QStringLiteral("API 配置未保存：Base URL 含用户名或密码");
        connectionTestResult = QStringLiteral("需要配置：") + problem + QStringLiteral("。配置未保存。");
        shell.statusText = QStringLiteral("AI 配置未保存：Base URL 含用户名或密码");
        return false;
    }

    // Must come before the key is stored: it may change the base URL, and storeProfileKeyAndVerify
    // binds the key to the address that is current then.
    applyAIConnectionPack(pack);
    baseURL = normalizedAIBaseURL(baseURL());
    modelName = normalizeAIModelName(modelName());
    const QString key = TextUnits::trimmed(pack.apiKey);
    const QString braveKey = TextUnits::trimmed(braveSearchAPIKey());

    // Remembered instead of returning at once, so that address, model and other settings are still
    // saved below.
    bool keySaveFailed = false;
    if (storeKey && !key.isEmpty()) {
        // Registered before the first attempt to store it, so that the redactor knows the key
        // whatever the outcome.
        Redactor::rememberSecret(key);
        // Checked before the keyring is touched, so a malformed key cannot replace a working one.
        const QString shapeProblem = apiKeyShapeProblem(key);
        if (!shapeProblem.isEmpty()) {
            keySaveFailed = true;
            connectionTestResult =
                QStringLiteral("需要配置：") + shapeProblem + QStringLiteral("。新 Key 未保存；旧 Key 不会被覆盖。");
            shell.statusText = QStringLiteral("API Key 保存失败，等待重新输入或重试");
        } else if (const KeyStoreResult stored = storeProfileKeyAndVerify(key, selectedAIProfileID());
                   stored.verified) {
            // The new key replaces the plain one of older versions, which would otherwise be
            // migrated again at the next start.
            model().preferenceStore().remove(Keys::legacyAPIKey);
            // Once the keyring holds the key the field is emptied. The earlier confirmation goes
            // too, because it was made with another key or before this save.
            apiKey = QString();
            forgetConfirmedAPIKey();
            clearAIConnectionConfirmation();
            connectionTestResult = QString();
        } else if (stored.saveError) {
            keySaveFailed = true;
            setProfileHasSavedAPIKey(false);
            connectionTestResult = QStringLiteral("钥匙串保存失败：") + stored.saveError->description() +
                                   QStringLiteral("。新 Key 未保存，本次不会继续测试；旧 Key 不会被覆盖。");
            shell.statusText = QStringLiteral("API Key 保存失败，等待重新输入或重试");
        } else {
            keySaveFailed = true;
            setProfileHasSavedAPIKey(false);
            // Reached when the save was accepted but the new key was not found again. Each answer
            // of the keyring gets its own advice.
            switch (stored.readBack.kind) {
            // A value here is not a success: the new key was already missed among the candidates,
            // so what was read counts as a different key.
            case AIKeyReadOutcome::Kind::value:
                connectionTestResult = QStringLiteral(
                    "钥匙串保存校验失败：保存后读回的 Key 与新输入不一致。本次不会继续测试，避免继续使用旧 "
                    "Key；请重新输入 "
                    "Key 后保存，若仍失败请在系统钥匙串（Secret Service）中删除旧的 Norvelle AI Key 后再试。");
                shell.statusText = QStringLiteral("API Key 保存校验失败，等待重新输入");
                break;
            case AIKeyReadOutcome::Kind::failed:
                connectionTestResult =
                    QStringLiteral("钥匙串保存校验失败（%1）：Norvelle 无法确认新 Key 已保存，本次不会继续测试。")
                        .arg(stored.readBack.status);
                shell.statusText = QStringLiteral("钥匙串保存校验失败");
                break;
            // Both mean that the keyring gave no answer without the writer's help, so they share
            // one message.
            case AIKeyReadOutcome::Kind::interactionRequired:
            case AIKeyReadOutcome::Kind::timedOut:
                connectionTestResult = QStringLiteral(
                    "钥匙串保存后无法静默读回：Norvelle 无法确认新 Key 已保存，本次不会继续测试。请重新输入 Key "
                    "后保存，必要时允许系统钥匙串（Secret Service）访问。");
                shell.statusText = QStringLiteral("钥匙串需要授权，AI 未测试");
                break;
            case AIKeyReadOutcome::Kind::missing:
                connectionTestResult = QStringLiteral(
                    "钥匙串保存失败：保存后没有读到当前配置的 API Key。本次不会继续测试；请重新输入 Key 后再保存。");
                shell.statusText = QStringLiteral("API Key 保存后无法读取");
                break;
            }
        }
    }

    // An empty field leaves a stored Brave key as it is; clearing the field does not delete it.
    // The key is saved whatever storeKey says.
    if (!braveKey.isEmpty()) {
        const KeychainWrite saved = model().keychain().saveKeychainSecret(braveKey, KeychainItems::braveSearchService(),
                                                                          KeychainItems::braveSearchAccount());
        // Ends the save before the profile and the preferences below are written; an API key
        // stored above stays in the keyring.
        if (!saved) {
            model().research().researchStatus =
                QStringLiteral("Brave Search Key 保存失败：") + saved.error().description();
            connectionTestResult = saved.error().description();
            return false;
        }
    }

    VaultTopic &vault = model().vault();
    if (const std::optional<qsizetype> index = selectedAIProfileIndex(aiProfiles())) {
        aiProfiles.modify([&](QList<AIProviderProfile> &profiles) {
            AIProviderProfile &profile = profiles[*index];
            // The vault's preferred name renames the selected profile. If it is blank the profile
            // keeps its name, and the line after this block copies that name to the vault, so both
            // agree in either case.
            const QString preferred = TextUnits::trimmed(vault.projectPreferredModelProfile());
            if (!preferred.isEmpty())
                profile.name = preferred;
            profile.baseURL = baseURL();
            profile.modelName = trimmedOr(modelName(), kDefaultModelName);
            profile.maxOutputTokens = trimmedOr(maxOutputTokens(), kDefaultMaxOutputTokens);
        });
        vault.projectPreferredModelProfile = aiProfiles().at(*index).name;
    }

    PreferenceStore &store = model().preferenceStore();
    // Set together with the list before the background sync is started, so that one write covers
    // all of them.
    store.setValue(Keys::selectedProfileID, selectedAIProfileID());
    store.setValue(Keys::providerPreset, rawValue(selectedAIProviderPreset()));
    store.setValue(Keys::webSearchProvider, rawValue(webSearchProvider()));
    webSearchConfigStatus = webSearchStatusLine();
    persistAIProfiles();
    // Written on the background writer's thread: the settings page's commit
    // waits for no disk.
    store.syncInBackground(this, {});
    // The vault records its profile's name; the preferences are handed over already.
    (void)vault.saveProjectMetadata(false);

    // Asked last, after the other settings were handed over. The messages set where the key failed
    // stay, and the status line says that the new key did not replace the old one.
    if (keySaveFailed) {
        aiStatus = QStringLiteral("API Key 保存失败，新 Key 未替换");
        return false;
    }
    refreshAIConfigStatus(QStringLiteral("AI 配置已保存"));
    return true;
}
