#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include <QMap>
#include <QPair>
#include <QSet>

#include "app/AppError.h"
#include "platform/Keychain.h"

// A keyring kept in memory, for tests that are not about the real one.
// Thread-safe: a timed read runs its calls on a pool thread, through a
// detached copy that shares the items. A scripted failure makes every call
// fail like a locked keyring would; a locked item answers reads with
// `interactionRequired`; held reads wait until released, so a read can
// lose its race against a time-out.
class MemoryKeychain final : public Keychain
{
public:
    using ItemKey = QPair<QString, QString>; // service, account

    MemoryKeychain()
        : m_state(std::make_shared<State>())
    {}
    ~MemoryKeychain() override
    {
        // A held read of a copy must not outlive the keyring the test held it on.
        if (m_owner)
            releaseReads();
    }

    std::optional<QString> item(const QString &service, const QString &account) const
    {
        std::lock_guard lock(m_state->mutex);
        const auto it = m_state->items.constFind(ItemKey{service, account});
        return it == m_state->items.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    void setItem(const QString &service, const QString &account, const QString &secret)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->items.insert(ItemKey{service, account}, secret);
    }
    void removeItem(const QString &service, const QString &account)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->items.remove(ItemKey{service, account});
    }
    QList<ItemKey> itemKeys() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->items.keys();
    }
    // Every following call fails with `error` until cleared with std::nullopt.
    void failWith(std::optional<AppError> error)
    {
        std::lock_guard lock(m_state->mutex);
        if (!error) {
            m_state->failure.reset();
            return;
        }
        int status = KeychainStatus::otherError;
        if (error->code == AppError::Code::PermissionDenied)
            status = KeychainStatus::accessDenied;
        else if (error->code == AppError::Code::TimedOut)
            status = KeychainStatus::timedOut;
        m_state->failure = Reply{status, QString(), error->message};
    }
    // Every following call fails with this status and text until cleared.
    void failWithStatus(int status, const QString &text = QString())
    {
        std::lock_guard lock(m_state->mutex);
        m_state->failure = Reply{status, QString(), text};
    }
    // Every following call on `service` fails with this status and text
    // (`success` ends that).
    void failService(const QString &service, int status, const QString &text = QString())
    {
        std::lock_guard lock(m_state->mutex);
        if (status == KeychainStatus::success)
            m_state->failingServices.remove(service);
        else
            m_state->failingServices.insert(service, Reply{status, QString(), text});
    }
    // Every following read fails with this status; writes and deletes still work.
    void failReads(int status)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->readFailure = Reply{status, QString(), QString()};
    }
    // Writes report success but store `text` instead (nothing at all when it is empty).
    void writeInstead(std::optional<QString> text)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->writeOverride = std::move(text);
    }
    // Reads of the item answer `interactionRequired`.
    void lockItem(const QString &service, const QString &account)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->locked.insert(ItemKey{service, account});
    }
    // Reads wait until releaseReads().
    void holdReads()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->holding = true;
    }
    void releaseReads()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->holding = false;
        m_state->released.notify_all();
    }
    int calls() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->calls;
    }
    // Reads that have returned.
    int finishedReads() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->finishedReads;
    }

    std::shared_ptr<Keychain> detachedCopy() const override
    {
        return std::shared_ptr<Keychain>(new MemoryKeychain(m_state));
    }

protected:
    Reply addItem(const QString &service, const QString &account, const QString &secret) override
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->calls;
        if (const std::optional<Reply> failed = m_state->failureFor(service))
            return *failed;
        const QString stored = m_state->writeOverride.value_or(secret);
        if (!stored.isEmpty())
            m_state->items.insert(ItemKey{service, account}, stored);
        return {};
    }
    Reply deleteItem(const QString &service, const QString &account) override
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->calls;
        if (const std::optional<Reply> failed = m_state->failureFor(service))
            return *failed;
        if (!m_state->items.remove(ItemKey{service, account}))
            return Reply{KeychainStatus::itemNotFound, QString(), QString()};
        return {};
    }
    Reply readItem(const QString &service, const QString &account) override
    {
        std::unique_lock lock(m_state->mutex);
        ++m_state->calls;
        m_state->released.wait(lock, [this] { return !m_state->holding; });
        ++m_state->finishedReads;
        if (const std::optional<Reply> failed = m_state->failureFor(service))
            return *failed;
        if (m_state->readFailure)
            return *m_state->readFailure;
        if (m_state->locked.contains(ItemKey{service, account}))
            return Reply{KeychainStatus::interactionRequired, QString(), QString()};
        const auto it = m_state->items.constFind(ItemKey{service, account});
        if (it == m_state->items.constEnd())
            return Reply{KeychainStatus::itemNotFound, QString(), QString()};
        return Reply{KeychainStatus::success, *it, QString()};
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable released;
        QMap<ItemKey, QString> items;
        QSet<ItemKey> locked;
        std::optional<Reply> failure;
        QMap<QString, Reply> failingServices;
        std::optional<Reply> readFailure;
        std::optional<QString> writeOverride;
        bool holding = false;
        int calls = 0;
        int finishedReads = 0;

        std::optional<Reply> failureFor(const QString &service) const
        {
            if (failure)
                return failure;
            const auto it = failingServices.constFind(service);
            return it == failingServices.constEnd() ? std::nullopt : std::optional<Reply>(*it);
        }
    };

    explicit MemoryKeychain(std::shared_ptr<State> state)
        : m_state(std::move(state))
        , m_owner(false)
    {}

    std::shared_ptr<State> m_state;
    bool m_owner = true;
};
