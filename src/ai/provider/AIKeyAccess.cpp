// API keys: which key a request uses, the timed keyring read, the
// bookkeeping of which profiles have a stored key, and the texts about it.

#include <QPointer>
#include <QTimer>

#include "ai/provider/AIBaseURL.h"
#include "ai/provider/AIConfigurationKeys.h"
#include "ai/provider/AIConnectionPack.h"
#include "ai/provider/AIProviderTopic.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/Redactor.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "platform/Keychain.h"
#include "platform/PreferenceStore.h"
#include "platform/UserPrompt.h"
#include "vault/VaultTopic.h"

namespace Keys = AIConfigurationKeys;

namespace {

// How long a request waits for the keyring.
constexpr double kRequestKeyReadTimeoutSeconds = 4.0;
// A time-out never fires earlier than this.
constexpr double kMinimumKeyReadTimeoutSeconds = 0.2;
// How much of a key's SHA-256 the fingerprints and the diagnostics show.
constexpr qsizetype kFingerprintLength = 12;

// Returns the ids from the preference as a fresh list, whatever shape the store gave back. A
// missing value or an unexpected type counts as no profile listed, so callers need no error path.
QStringList listedProfiles(const PreferenceStore &store)
{
    const QVariant stored = store.value(Keys::profilesWithAPIKey);
    // A list of one reads back from the preference file as a plain string.
    if (stored.typeId() == QMetaType::QString)
        return {stored.toString()};
    if (stored.typeId() == QMetaType::QStringList)
        return stored.toStringList();
    // A generic list is filtered entry by entry: an entry that isn't a string is dropped and the
    // others are kept.
    if (stored.typeId() == QMetaType::QVariantList) {
        QStringList ids;
        for (const QVariant &id : stored.toList()) {
            if (id.typeId() == QMetaType::QString)
                ids.append(id.toString());
        }
        return ids;
    }
    return {};
}

} // namespace

// Trims before hashing, so a key pasted with a trailing newline gets the same fingerprint as the
// bare key. The result is the first 12 hex digits, 48 bits of the digest: enough to tell keys
// apart, not to recover one.
QString profileKeyFingerprint(const QString &key)
{
    return Hashing::sha256Hex(TextUnits::trimmed(key)).left(kFingerprintLength);
}

// Calls done at most once, with the read's result or with a time-out. A time-out doesn't cancel
// the keyring read; that carries on in its task and its late result is dropped. The timer is tied
// to context, so it doesn't fire once context is destroyed.
void readAIProfileAPIKeyWithTimeout(const Keychain &keychain, const QString &profileID, double timeoutSeconds,
                                    QObject *context, std::function<void(AIKeyReadOutcome)> done)
{
    // Both endings are handed to the main thread, so the first to arrive
    // there wins without a lock; the other finds the read decided.
    auto decided = std::make_shared<bool>(false);
    // The task and the timer each hold their own copy of this lambda. The flag sits behind a
    // shared pointer so that both copies see the same decision; a plain captured bool would let
    // done run twice.
    auto finish = [decided, done = std::move(done)](AIKeyReadOutcome outcome) {
        if (*decided)
            return;
        *decided = true;
        done(std::move(outcome));
    };
    // The task works on its own copy and shares ownership of it, so the read doesn't depend on the
    // caller's keychain object still being there after a time-out.
    std::shared_ptr<Keychain> reader = keychain.detachedCopy();
    startDetachedTask<AIKeyReadOutcome>(
        context,
        [reader, profileID](const TaskHandle &) {
            AIKeyReadOutcome outcome = reader->readFirstProfileAPIKey(profileID);
            if (outcome.kind == AIKeyReadOutcome::Kind::value) {
                // A stored text of nothing but whitespace is reported as missing, so a value
                // outcome always carries text. It may still hold no key once it is parsed as a
                // connection pack; the callbacks check that themselves.
                outcome.text = TextUnits::trimmed(outcome.text);
                if (outcome.text.isEmpty())
                    outcome = AIKeyReadOutcome::missing();
            }
            return outcome;
        },
        finish, TaskPriority::userInitiated);
    // Seconds become whole milliseconds after the lower limit is applied: 4.0 gives 4000, while
    // 0.05 or a negative number gives 200.
    const int milliseconds = int(std::max(timeoutSeconds, kMinimumKeyReadTimeoutSeconds) * 1000);
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, context, [finish] { finish(AIKeyReadOutcome::timedOut()); });
}

// ---------------------------------------------------------------- presence and texts

bool AIProviderTopic::isProfileListedWithAPIKey(const QString &profileID) const
{
    return listedProfiles(model().preferenceStore()).contains(profileID);
}

// Answers from the input field and the stored list without touching the keyring, so it costs no
// keyring wait. A listed key may therefore turn out to be gone; applyReadOutcomeForRequest takes
// it off the list when a request finds that.
bool AIProviderTopic::hasUsableAPIKey() const
{
    return !parseAIConnectionPack(apiKey()).apiKey.isEmpty() || isProfileListedWithAPIKey(selectedAIProfileID());
}

AIKeySource AIProviderTopic::apiKeySource() const
{
    // Typed text is checked before the list, the same precedence resolveAPIKeyForRequest uses.
    // Change both together, or the source line names a key other than the one sent.
    if (!parseAIConnectionPack(apiKey()).apiKey.isEmpty())
        return AIKeySource::newInput;
    return isProfileListedWithAPIKey(selectedAIProfileID()) ? AIKeySource::keychain : AIKeySource::none;
}

QString AIProviderTopic::apiKeyFieldHint() const
{
    const AIConnectionPack pack = parseAIConnectionPack(apiKey());
    const bool listed = isProfileListedWithAPIKey(selectedAIProfileID());
    if (!pack.apiKey.isEmpty()) {
        // A pack is reported before the question of a saved key comes up, because it brings an
        // address and a model along with the key.
        if (pack.hasConnectionDetails)
            return QStringLiteral("检测到连接包。保存或测试时会自动抽取 Key、Base URL 和模型名。");
        return listed ? QStringLiteral("检测到新 Key。点击保存或测试时，会先替换当前配置里已保存的 Key。")
                      : QStringLiteral("检测到新 Key。点击保存或测试时，会保存到当前 API 配置。");
    }
    if (!listed)
        return QStringLiteral("填写 OpenAI-compatible API Key。");
    // The saved key goes only to the address it was saved for; another one is asked about first.
    const QString owner = savedKeyOrigin(selectedAIProfileID());
    const QString current = aiBaseURLOrigin(baseURL());
    // The warning needs both origins. A key with no recorded owner, or a Base URL that yields no
    // origin, gets the general hint below instead.
    if (!owner.isEmpty() && !current.isEmpty() && owner != current)
        return QStringLiteral("已保存 Key 绑定 ") + aiOriginLabel(owner) + QStringLiteral("；Base URL 现在指向 ") +
               aiOriginLabel(current) +
               QStringLiteral("，发送前会先询问是否把已保存 Key 发到新地址。也可以在这里为新地址填入 Key。");
    return QStringLiteral("已保存 Key。输入框留空会继续使用已保存 Key；填入新 Key 才会替换。");
}

QString AIProviderTopic::apiKeySourceLine() const
{
    switch (apiKeySource()) {
    case AIKeySource::newInput:
        return QStringLiteral("当前鉴权来源：新输入（本轮优先使用，并尝试保存）");
    case AIKeySource::keychain:
        return QStringLiteral("当前鉴权来源：Norvelle 钥匙串");
    case AIKeySource::none:
        break;
    }
    return QStringLiteral("当前鉴权来源：未找到 API Key");
}

bool AIProviderTopic::hasBraveSearchAPIKey() const
{
    return !TextUnits::isBlank(braveSearchAPIKey());
}

QString AIProviderTopic::webSearchStatusLine() const
{
    const bool brave = hasBraveSearchAPIKey();
    switch (webSearchProvider()) {
    case WebSearchProvider::automatic:
        // In automatic mode the Brave key alone decides the text: with one, Brave Search is named;
        // without one, the OpenAI search, which needs the AI connection.
        return brave ? QStringLiteral("联网检索：自动（当前优先 Brave Search，不要求 AI Key）")
                     : QStringLiteral("联网检索：自动（未配置 Brave Key 时使用 OpenAI web_search，需要 AI 连接）");
    case WebSearchProvider::brave:
        return brave ? QStringLiteral("联网检索：Brave Search 已配置，不要求 AI Key")
                     : QStringLiteral("联网检索：Brave Search 未配置 API Key");
    case WebSearchProvider::openAI:
        break;
    }
    return QStringLiteral("联网检索：OpenAI web_search，需要当前 AI 连接已测试通过");
}

// ---------------------------------------------------------------- bookkeeping

void AIProviderTopic::setProfileHasSavedAPIKey(bool hasKey, const std::optional<QString> &profileID)
{
    // No id means the selected profile. Callbacks of a keyring read pass the id explicitly, since
    // the selection may have changed while the read ran.
    const QString id = profileID.value_or(selectedAIProfileID());
    if (TextUnits::trimmed(id).isEmpty())
        return;
    PreferenceStore &store = model().preferenceStore();
    QStringList ids = listedProfiles(store);
    // The id is taken out first in both cases, so listing a profile that is already listed leaves
    // one entry.
    ids.removeAll(id);
    // Listing only adds the id; the fingerprint and the origin are separate records that the
    // caller sets. Unlisting clears both, and the remembered confirmed key if it came from this
    // profile, so nothing about the old key is applied to a later one.
    if (hasKey) {
        ids.append(id);
    } else {
        updateProfileKeyFingerprint(QString(), id);
        bindSavedKeyOrigin(QString(), id);
        if (id == m_confirmedAPIKeyProfileID)
            forgetConfirmedAPIKey();
    }
    ids.removeDuplicates();
    // Sorting makes the stored value depend only on which profiles are listed, not on the order in
    // which they were added.
    std::sort(ids.begin(), ids.end());
    store.setValue(Keys::profilesWithAPIKey, ids);
}

void AIProviderTopic::unlistAllSavedAPIKeys()
{
    PreferenceStore &store = model().preferenceStore();
    // The loop runs over a copy of the list, so the rewriting of the preference in each round
    // doesn't disturb it. Going through setProfileHasSavedAPIKey also clears the fingerprints and
    // origins.
    for (const QString &id : listedProfiles(store))
        setProfileHasSavedAPIKey(false, id);
    // The call above ignores blank ids and would leave them listed; this write empties the list
    // whatever it held.
    store.setValue(Keys::profilesWithAPIKey, QStringList());
}

QMap<QString, QString> AIProviderTopic::loadProfileKeyFingerprints() const
{
    const QVariant stored = model().preferenceStore().value(Keys::profileKeyFingerprints);
    if (stored.typeId() != QMetaType::QVariantMap)
        return {};
    QMap<QString, QString> fingerprints;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // One value that isn't a string discards the whole map, not just that entry. The next
        // updateProfileKeyFingerprint then starts from an empty map.
        if (it.value().typeId() != QMetaType::QString)
            return {};
        fingerprints.insert(it.key(), it.value().toString());
    }
    return fingerprints;
}

// Sets one profile's fingerprint, or removes it when the given text is blank. The whole map is
// read, changed and written back, so the other profiles' entries go through the shortening below
// too.
void AIProviderTopic::updateProfileKeyFingerprint(const QString &fingerprint, const std::optional<QString> &profileID)
{
    const QString id = profileID.value_or(selectedAIProfileID());
    if (TextUnits::trimmed(id).isEmpty())
        return;
    QMap<QString, QString> fingerprints = loadProfileKeyFingerprints();
    const QString value = TextUnits::trimmed(fingerprint);
    if (value.isEmpty())
        fingerprints.remove(id);
    else
        fingerprints.insert(id, value);
    // Whole digests an earlier version wrote are cut to the same short prefix.
    QVariantMap stored;
    for (auto it = fingerprints.cbegin(); it != fingerprints.cend(); ++it)
        stored.insert(it.key(), it.value().left(kFingerprintLength));
    model().preferenceStore().setValue(Keys::profileKeyFingerprints, stored);
}

// An empty result means that no owner is recorded. keyClearedForCurrentOrigin takes that as a key
// not yet bound, not as a mismatch.
QString AIProviderTopic::savedKeyOrigin(const QString &profileID) const
{
    const QVariant stored = model().preferenceStore().value(Keys::profileKeyOrigins);
    if (stored.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant origin = stored.toMap().value(profileID);
    return origin.typeId() == QMetaType::QString ? origin.toString() : QString();
}

// Records the address a profile's saved key belongs to; an empty origin removes the record. This
// decides whether keyClearedForCurrentOrigin asks before sending, so bind only when the key was
// saved for that address or the user agreed to it.
void AIProviderTopic::bindSavedKeyOrigin(const QString &origin, const QString &profileID)
{
    if (TextUnits::trimmed(profileID).isEmpty())
        return;
    PreferenceStore &store = model().preferenceStore();
    const QVariant stored = store.value(Keys::profileKeyOrigins);
    QVariantMap origins = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
    if (origin.isEmpty())
        origins.remove(profileID);
    else
        origins.insert(profileID, origin);
    // When the last binding goes, the preference itself is removed instead of being left as an
    // empty map. savedKeyOrigin returns an empty string in either case.
    if (origins.isEmpty())
        store.remove(Keys::profileKeyOrigins);
    else
        store.setValue(Keys::profileKeyOrigins, origins);
}

// Uses the address stored in the profile, not the Base URL currently in effect, so it also works
// for profiles that aren't selected. An unknown id gives an empty string.
QString AIProviderTopic::storedProfileOrigin(const QString &profileID) const
{
    for (const AIProviderProfile &profile : aiProfiles()) {
        if (profile.id == profileID)
            return aiBaseURLOrigin(profile.baseURL);
    }
    return {};
}

void AIProviderTopic::bindUnboundSavedKeyOrigins()
{
    for (const AIProviderProfile &profile : aiProfiles()) {
        // Only listed keys without an owner are bound; an existing binding is never overwritten
        // here, as that would skip the question about a new address. If a profile's address yields
        // no origin, the key stays unbound.
        if (isProfileListedWithAPIKey(profile.id) && savedKeyOrigin(profile.id).isEmpty())
            bindSavedKeyOrigin(aiBaseURLOrigin(profile.baseURL), profile.id);
    }
}

QString AIProviderTopic::savedKeyOriginRefusalReason() const
{
    return QStringLiteral("已保存的 API Key 属于 ") + aiOriginLabel(savedKeyOrigin(selectedAIProfileID())) +
           QStringLiteral("，当前 Base URL 指向 ") + aiOriginLabel(aiBaseURLOrigin(baseURL())) +
           QStringLiteral("，本轮 AI 未发送。请为新地址输入 Key 后保存，或在询问时选择发送。");
}

// Returns the key that may go to the current Base URL, or an empty string when the user declines.
// It must be called for the selected profile: the address comes from baseURL() and the refusal
// text from the selected profile's binding.
QString AIProviderTopic::keyClearedForCurrentOrigin(const QString &savedKey, const QString &profileID)
{
    const QString current = aiBaseURLOrigin(baseURL());
    const QString owner = savedKeyOrigin(profileID);
    if (owner.isEmpty()) {
        // Listed by a step that records no origin (a migration package
        // lists none, a stored key is found later): the key belongs to the
        // address it is first sent to.
        bindSavedKeyOrigin(current, profileID);
        return savedKey;
    }
    if (owner == current)
        return savedKey;

    const QString host = aiOriginLabel(current);
    UserPrompt &prompt = model().userPrompt();
    UserPrompt::Alert question;
    question.title = QStringLiteral("把已保存的 API Key 发送到 ") + host + QStringLiteral("？");
    question.message = QStringLiteral("当前 API 配置的 Key 是为 ") + aiOriginLabel(owner) +
                       QStringLiteral(" 保存的，Base URL 现在指向 ") + host +
                       QStringLiteral("。只在信任这个地址时发送；发送后这个 Key 改为属于 ") + host +
                       QStringLiteral("。也可以为它输入另一个 Key。");
    question.buttons = {QStringLiteral("发送"), QStringLiteral("输入新 Key"), QStringLiteral("不发送")};
    question.style = UserPrompt::AlertStyle::Warning;
    // The answer is the index into the buttons above: 0 sends, 1 asks for another key, and
    // anything else ends in the refusal at the bottom. Reordering the buttons means changing these
    // comparisons.
    const int answer = prompt.alert(question);
    if (answer == 0) {
        // Consent moves the binding, so the next request to this address passes without a
        // question. Going back to the earlier address then asks again.
        bindSavedKeyOrigin(current, profileID);
        return savedKey;
    }
    if (answer == 1) {
        UserPrompt::TextFieldAlert ask;
        ask.title = QStringLiteral("为 ") + host + QStringLiteral(" 输入 API Key");
        ask.message = QStringLiteral("新 Key 保存后替换当前 API 配置里已保存的 Key，并且只发送到 ") + host +
                      QStringLiteral("。");
        ask.placeholder = QStringLiteral("sk-...");
        ask.buttons = {QStringLiteral("使用这个 Key"), QStringLiteral("取消")};
        ask.secret = true;
        const UserPrompt::TextFieldAnswer typed = prompt.askText(ask);
        const QString key = TextUnits::trimmed(typed.text);
        // Cancelling and confirming a blank field both fall through to the refusal, so the saved
        // key isn't sent by default.
        if (typed.button == 0 && !key.isEmpty()) {
            // The redactor learns the key before it goes into the field and on to a request, so
            // that it is known by the time later texts could contain it.
            Redactor::rememberSecret(key);
            // The new key is only put into the field here. The saved key and its binding stay as
            // they are until a save replaces them.
            apiKey = key;
            return apiKeyFieldConnectionPack().apiKey;
        }
    }
    // The caller gets the same empty string as for a key that isn't there. This value is what
    // tells a refusal apart from a missing key.
    lastAPIKeyReadFailure = AIKeyReadFailure::declinedForOrigin;
    connectionTestResult = QStringLiteral("需要配置：") + savedKeyOriginRefusalReason();
    return QString();
}

QStringList AIProviderTopic::storedAPIKeyCandidates(const QString &profileID) const
{
    // Each stored text is parsed on its own, since it may be a whole pack or a bare key. Texts
    // without a key are skipped; order and duplicates are kept.
    QStringList keys;
    for (const QString &text : model().keychain().readAllProfileAPIKeys(profileID)) {
        const QString key = TextUnits::trimmed(parseAIConnectionPack(text).apiKey);
        if (!key.isEmpty())
            keys.append(key);
    }
    return keys;
}

// ---------------------------------------------------------------- keys for requests

void AIProviderTopic::resolveAPIKeyForRequest(std::function<void(QString)> done)
{
    // Cleared first, so a failure left by an earlier request isn't taken for this one's. An empty
    // key together with none means that no key was found.
    lastAPIKeyReadFailure = AIKeyReadFailure::none;
    const AIConnectionPack typed = apiKeyFieldConnectionPack();
    // A typed key wins and is handed over before this method returns, as is the empty key for an
    // unlisted profile below. Only the keyring path answers later, so callers must cope with both.
    if (!typed.apiKey.isEmpty()) {
        Redactor::rememberSecret(typed.apiKey);
        done(typed.apiKey);
        return;
    }
    const QString profileID = selectedAIProfileID();
    if (!isProfileListedWithAPIKey(profileID)) {
        done(QString());
        return;
    }
    // The id is captured now and passed on, because another profile may be selected before the
    // keyring answers. applyReadOutcomeForRequest compares it with the selection at that time.
    readAIProfileAPIKeyWithTimeout(model().keychain(), profileID, kRequestKeyReadTimeoutSeconds, this,
                                   [this, profileID, done = std::move(done)](const AIKeyReadOutcome &outcome) {
                                       applyReadOutcomeForRequest(profileID, outcome, done);
                                   });
}

// Turns the outcome into state, status texts and exactly one call of done. Only a usable key gives
// a non-empty result; every other path reaches the empty one at the end.
void AIProviderTopic::applyReadOutcomeForRequest(const QString &profileID, const AIKeyReadOutcome &outcome,
                                                 const std::function<void(QString)> &done)
{
    ShellTopic &shell = model().shell();
    switch (outcome.kind) {
    case AIKeyReadOutcome::Kind::failed:
    case AIKeyReadOutcome::Kind::interactionRequired:
        lastAPIKeyReadFailure = AIKeyReadFailure::failed;
        break;
    case AIKeyReadOutcome::Kind::timedOut:
        lastAPIKeyReadFailure = AIKeyReadFailure::timedOut;
        break;
    case AIKeyReadOutcome::Kind::value:
    case AIKeyReadOutcome::Kind::missing:
        lastAPIKeyReadFailure = AIKeyReadFailure::none;
        break;
    }
    AIConnectionPack pack;
    if (outcome.kind == AIKeyReadOutcome::Kind::value)
        pack = parseAIConnectionPack(outcome.text);
    const QString key = TextUnits::trimmed(pack.apiKey);

    switch (outcome.kind) {
    case AIKeyReadOutcome::Kind::value:
        if (!key.isEmpty()) {
            // The pack's URL and model belong to the profile that was read:
            // they are not put into another one selected meanwhile.
            if (profileID == selectedAIProfileID())
                applyAIConnectionPack(pack);
            // The key replaces the pack in the keyring, so the next read returns a bare key and
            // doesn't apply the pack's address and model again over later edits.
            if (pack.hasConnectionDetails) {
                // A whole pack was stored: keep only its key (best effort).
                (void)model().keychain().saveProfileAPIKey(key, profileID);
                setProfileHasSavedAPIKey(true, profileID);
                updateProfileKeyFingerprint(profileKeyFingerprint(key), profileID);
            }
            refreshAIConfigStatus();
            // Another profile selected meanwhile: the callers refuse to send it.
            if (profileID != selectedAIProfileID()) {
                done(key);
                return;
            }
            // The origin check comes after the pack has been applied, so it compares against the
            // address in effect for this request.
            done(keyClearedForCurrentOrigin(key, profileID));
            return;
        }
        // A stored text that holds no key is handled like a missing one: it can't serve a request,
        // so the profile is unlisted as well.
        [[fallthrough]];
    case AIKeyReadOutcome::Kind::missing:
        // Unlisting also drops the fingerprint and the origin. The next request then ends at the
        // list check without another keyring read. The failed, interaction and time-out cases
        // leave the list alone, because the key may still be there and a retry can find it.
        setProfileHasSavedAPIKey(false, profileID);
        apiKey = QString();
        aiStatus = QStringLiteral("旧 API Key 记录已失效，请输入新 Key");
        connectionTestResult =
            QStringLiteral("没有找到当前 API 配置的旧 Key。请输入新 Key 后保存；新 Key 会替换当前配置。");
        shell.statusText = QStringLiteral("API Key 记录已失效，等待重新配置");
        break;
    case AIKeyReadOutcome::Kind::failed:
        aiStatus = QStringLiteral("钥匙串读取失败");
        connectionTestResult =
            QStringLiteral("钥匙串读取失败（%1）：本轮 AI 请求已停止。请打开 AI 服务设置，重新输入 Key "
                           "后保存并测试；本地写作不受影响。")
                .arg(outcome.status);
        shell.statusText = QStringLiteral("钥匙串读取失败，AI 未发送");
        break;
    case AIKeyReadOutcome::Kind::interactionRequired:
        aiStatus = QStringLiteral("钥匙串需要重新授权");
        connectionTestResult =
            QStringLiteral("钥匙串无法静默读取已保存的 API Key：本轮 AI 请求已停止，避免系统弹窗卡住右侧 "
                           "AI。请打开 AI 服务设置，重新输入 Key 后保存并测试。");
        shell.statusText = QStringLiteral("钥匙串需要重新授权，AI 未发送");
        break;
    case AIKeyReadOutcome::Kind::timedOut:
        aiStatus = QStringLiteral("钥匙串读取超时");
        connectionTestResult = QStringLiteral("钥匙串读取超过 %1 秒：本轮 AI 请求已停止，避免右侧 AI "
                                              "一直等待。请稍后重试，或在 AI 服务设置里重新输入 Key。")
                                   .arg(int(kRequestKeyReadTimeoutSeconds));
        shell.statusText = QStringLiteral("钥匙串读取超时，AI 未发送");
        break;
    }
    done(QString());
}

// Returns only a typed key and never reads the keyring, so it can't wait on it. For a saved key it
// sets the status text and returns an empty string, which here doesn't mean that there is no key.
QString AIProviderTopic::typedAPIKeyOrSavedKeyHint()
{
    const AIConnectionPack typed = apiKeyFieldConnectionPack();
    if (!typed.apiKey.isEmpty())
        return typed.apiKey;
    if (isProfileListedWithAPIKey(selectedAIProfileID()))
        aiStatus = QStringLiteral("已保存 Key；需要模型时再读取钥匙串");
    return QString();
}

void AIProviderTopic::recognizeSavedProfileKeys()
{
    if (!onlineAIEnabled())
        return;
    QStringList ids;
    for (const AIProviderProfile &profile : aiProfiles()) {
        // Listed profiles are left out, so keyring reads are spent only on those whose key isn't
        // known yet.
        if (!TextUnits::isBlank(profile.id) && !isProfileListedWithAPIKey(profile.id))
            ids.append(profile.id);
    }
    if (ids.isEmpty())
        return;
    startTask(this, [this, ids] { recognizeSavedProfileKeysFrom(ids); });
}

void AIProviderTopic::readConfirmedAPIKeyInBackground()
{
    const QString profileID = selectedAIProfileID();
    // Reads only when the result could be used: AI is on, no read is running, no key is remembered
    // yet, the profile is listed, and the confirmed configuration is still the current one.
    // Without the last check a changed setup would cause a read for a confirmation that no longer
    // applies.
    if (!onlineAIEnabled() || isReadingConfirmedAPIKey || !rememberedAPIKey().isEmpty() ||
        !isProfileListedWithAPIKey(profileID) || lastConfirmedAIConnectionSignature().isEmpty() ||
        lastConfirmedAIConfigurationSignature() != aiConfigurationSignature())
        return;
    isReadingConfirmedAPIKey = true;
    readAIProfileAPIKeyWithTimeout(model().keychain(), profileID, kRequestKeyReadTimeoutSeconds, this,
                                   [this, profileID](const AIKeyReadOutcome &outcome) {
                                       // Reset before any of the early returns, so a failed or
                                       // timed-out read doesn't block later attempts.
                                       isReadingConfirmedAPIKey = false;
                                       // The conditions are checked again, since the profile may
                                       // have changed or a key may have been remembered during the
                                       // read. Failures end silently: this is a background read,
                                       // and the status texts belong to requests.
                                       if (outcome.kind != AIKeyReadOutcome::Kind::value ||
                                           profileID != selectedAIProfileID() || !rememberedAPIKey().isEmpty())
                                           return;
                                       const QString key =
                                           TextUnits::trimmed(parseAIConnectionPack(outcome.text).apiKey);
                                       // Only the key the confirmation was made with stands in.
                                       if (key.isEmpty() || !isAIConnectionConfirmedForKey(key))
                                           return;
                                       Redactor::rememberSecret(key);
                                       rememberConfirmedAPIKey(key);
                                   });
}

// One id after the other; the task ends with the topic (the reads are bound to it).
void AIProviderTopic::recognizeSavedProfileKeysFrom(QStringList profileIDs)
{
    // Ids listed since the queue was built, for example by a save during an earlier read, are
    // skipped without a read.
    while (!profileIDs.isEmpty() && isProfileListedWithAPIKey(profileIDs.first()))
        profileIDs.removeFirst();
    if (profileIDs.isEmpty())
        return;
    const QString id = profileIDs.takeFirst();
    // The next id starts only when this one has answered or timed out. Five profiles that all time
    // out take about 5 × 4 = 20 seconds, spread over callbacks instead of blocking the main
    // thread.
    readAIProfileAPIKeyWithTimeout(model().keychain(), id, kRequestKeyReadTimeoutSeconds, this,
                                   [this, id, rest = std::move(profileIDs)](const AIKeyReadOutcome &outcome) {
                                       if (outcome.kind == AIKeyReadOutcome::Kind::value) {
                                           const QString key =
                                               TextUnits::trimmed(parseAIConnectionPack(outcome.text).apiKey);
                                           if (!key.isEmpty()) {
                                               setProfileHasSavedAPIKey(true, id);
                                               updateProfileKeyFingerprint(profileKeyFingerprint(key), id);
                                               // An existing binding is kept. A new one takes the
                                               // address stored in that profile, since the Base URL
                                               // in effect may belong to a different, selected
                                               // profile.
                                               if (savedKeyOrigin(id).isEmpty())
                                                   bindSavedKeyOrigin(storedProfileOrigin(id), id);
                                               if (id == selectedAIProfileID())
                                                   refreshAIConfigStatus(QStringLiteral("已识别本机已保存 Key"));
                                           }
                                       }
                                       // Runs for every outcome, so one unreadable or missing key
                                       // doesn't keep the remaining profiles from being looked at.
                                       recognizeSavedProfileKeysFrom(rest);
                                   });
}

// ---------------------------------------------------------------- diagnostics and clearing

QString AIProviderTopic::apiKeyDiagnosticsLine(const QString &keyText) const
{
    const QString raw = TextUnits::trimmed(keyText);
    const AIConnectionPack pack = parseAIConnectionPack(raw);
    const QString key = TextUnits::trimmed(pack.apiKey);

    static const QRegularExpression bareKey(QStringLiteral(R"(^sk-[A-Za-z0-9_\-]{20,}$)"));
    static const QRegularExpression url(QStringLiteral(R"(https?://)"));
    QString shape;
    // Comparing the key with the raw text keeps a key cut out of a pack from counting as bare. The
    // pattern needs at least 23 characters, sk- and 20 more; anything shorter ends up as an
    // ordinary token unless another shape fits.
    if (bareKey.match(key).hasMatch() && key == raw)
        shape = QStringLiteral("纯 API Key");
    else if (pack.hasConnectionDetails)
        shape = QStringLiteral("已解析连接包");
    else if (raw.contains(u'{') || url.match(raw).hasMatch())
        shape = QStringLiteral("疑似混入连接信息");
    else
        shape = QStringLiteral("普通 token");

    QString label = selectedAIProfileID();
    // The profile's name is shown when it has one; otherwise the id stands in for it.
    if (const std::optional<qsizetype> index = selectedAIProfileIndex(aiProfiles())) {
        const QString name = TextUnits::trimmed(aiProfiles().at(*index).name);
        if (!name.isEmpty())
            label = name;
    }
    const QString source = apiKeySourceLine();
    // The line carries lengths and a 12-digit fingerprint, not the key itself. A raw length above
    // the key length shows that other text surrounded the key: 90 against 51 means 39 extra
    // characters. The source describes the field and the list, not the text passed in.
    return QStringLiteral("Key 诊断：来源=") + source + QStringLiteral("；配置=") + label +
           QStringLiteral("；Profile ID=") + selectedAIProfileID() + QStringLiteral("；Key 长度=") +
           QString::number(TextUnits::graphemeCount(key)) + QStringLiteral("；原始长度=") +
           QString::number(TextUnits::graphemeCount(raw)) + QStringLiteral("；Key 指纹=") +
           Hashing::sha256Hex(key).left(kFingerprintLength) + QStringLiteral("；形态=") + shape +
           QStringLiteral("；Base URL=") + normalizedAIBaseURL(baseURL()) + QStringLiteral("；模型=") +
           TextUnits::trimmed(modelName()) + QStringLiteral("；Endpoint=") +
           preferredAIEndpointPath().value_or(QStringLiteral("自动"));
}

void AIProviderTopic::clearSavedAPIKey()
{
    ShellTopic &shell = model().shell();
    // The keyring is cleared before any bookkeeping. If that fails, the profile stays listed with
    // its fingerprint and origin, which matches a key that may still be stored.
    const KeychainWrite cleared = model().keychain().clearProfileAPIKeys(selectedAIProfileID());
    if (!cleared) {
        aiStatus = QStringLiteral("清除 API Key 失败");
        connectionTestResult = QStringLiteral("钥匙串删除失败：") + cleared.error().description();
        shell.statusText = QStringLiteral("API Key 清除失败");
        return;
    }
    setProfileHasSavedAPIKey(false);
    apiKey = QString();
    clearAIConnectionConfirmation();
    connectionTestResult = QString();
    refreshAIConfigStatus(QStringLiteral("已清除当前 API 配置的 Key"));
    shell.statusText = QStringLiteral("已清除已保存 API Key");
}

// ---------------------------------------------------------------- the profile in effect

QString AIProviderTopic::resolveAIProfileID(const QString &requestedID) const
{
    // The project's preferred name beats the requested id when exactly one profile bears it. If
    // two profiles share that name, an existing requested id wins, and the first of the two is
    // used only when that id is unknown. With no name match and no known id, the first profile is
    // taken, or the default id when there are no profiles.
    const QString &preferred = model().vault().projectPreferredModelProfile();
    QList<const AIProviderProfile *> named;
    bool requestedExists = false;
    for (const AIProviderProfile &profile : aiProfiles()) {
        if (profile.name == preferred)
            named.append(&profile);
        requestedExists |= profile.id == requestedID;
    }
    if (named.size() == 1)
        return named.first()->id;
    if (requestedExists)
        return requestedID;
    if (named.isEmpty())
        return aiProfiles().isEmpty() ? defaultAIProfileID() : aiProfiles().first().id;
    return named.first()->id;
}
