// The Secret Service keyring: every QtKeychain job on one thread of its own.
//
// Why a thread of its own: QtKeychain jobs need a running event loop on the
// thread that created them, and its job queue is a process-wide object that
// lives on the thread of the first job. Running every job on one long-lived
// thread keeps that queue on a thread that always runs, lets the main thread
// wait for a synchronous call without running a nested event loop (no other
// work of the application can start inside a keyring call), and lets a read
// run on a pool thread while the main thread's event loop goes on.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>
#include <QThread>
#include <qt6keychain/keychain.h>

#include "app/Redactor.h"
#include "platform/Keychain.h"

static_assert(KeychainStatus::itemNotFound == QKeychain::EntryNotFound);
static_assert(KeychainStatus::couldNotDelete == QKeychain::CouldNotDeleteEntry);
static_assert(KeychainStatus::accessDeniedByUser == QKeychain::AccessDeniedByUser);
static_assert(KeychainStatus::accessDenied == QKeychain::AccessDenied);
static_assert(KeychainStatus::noBackend == QKeychain::NoBackendAvailable);
static_assert(KeychainStatus::notImplemented == QKeychain::NotImplemented);
static_assert(KeychainStatus::otherError == QKeychain::OtherError);

namespace {

// What the keyring answered to one call.
struct Answer {
    int status = KeychainStatus::success;
    QString text;
    QString systemText;
};

// One call on its way: the waiting thread and the keyring thread meet here.
// Both hold it, so an answer that comes after the waiter gave up (or after
// the keychain object that started it is gone) lands in memory that is still
// owned, and is dropped with it.
struct PendingCall {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    bool abandoned = false;
    Answer reply;
};

// Calls whose waiter gave up and whose job has not finished yet.
std::atomic<int> g_overdueCalls{0};

void complete(const std::shared_ptr<PendingCall> &pending, Answer reply)
{
    std::lock_guard lock(pending->mutex);
    if (pending->done)
        return;
    pending->done = true;
    pending->reply = std::move(reply);
    if (pending->abandoned)
        g_overdueCalls.fetch_sub(1);
    pending->answered.notify_all();
}

class KeyringThread;
std::atomic<KeyringThread *> g_keyringThread{nullptr};

// The keyring's thread. Created with the first keychain on the main thread,
// owned by the application object and stopped when it goes, after the
// thread pool has finished (so a background read still in flight gets its
// answer). Jobs still waiting for the keyring then are left as they are:
// their answer can no longer arrive on this thread.
class KeyringThread final : public QThread
{
public:
    KeyringThread()
    {
        setObjectName(QStringLiteral("norvelle-keyring"));
        m_context.moveToThread(this);
    }
    ~KeyringThread() override
    {
        g_keyringThread.store(nullptr);
        quit();
        wait();
    }
    QObject *context() { return &m_context; }

    static void ensureStarted()
    {
        if (g_keyringThread.load() || !QCoreApplication::instance())
            return;
        Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
        qDBusRegisterMetaType<QMap<QString, QString>>();
        auto *thread = new KeyringThread;
        thread->setParent(QCoreApplication::instance());
        thread->start();
        g_keyringThread.store(thread);
    }

private:
    QObject m_context;
};

QString describedJobError(QKeychain::Error error, const QString &backendText)
{
    // The backend's wording may quote what it was given; it goes through the redactor.
    const QString detail = Redactor::redact(backendText);
    const QString suffix = detail.isEmpty() ? QString() : QStringLiteral("（") + detail + QStringLiteral("）");
    switch (error) {
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("没有可用的系统钥匙串服务") + suffix;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("钥匙串拒绝访问，可能已锁定") + suffix;
    case QKeychain::CouldNotDeleteEntry:
        return QStringLiteral("无法删除钥匙串项目") + suffix;
    case QKeychain::NotImplemented:
        return QStringLiteral("当前钥匙串不支持此操作") + suffix;
    default:
        return QStringLiteral("钥匙串操作失败") + suffix;
    }
}

Answer timedOutAnswer(int timeoutMs)
{
    return {
        KeychainStatus::timedOut, QString(),
        QStringLiteral("钥匙串在 %1 秒内没有响应（可能已锁定、正在等待解锁或服务没有响应）").arg(timeoutMs / 1000.0)};
}

enum class Operation { add, remove, read };

// Keyring thread: runs the QtKeychain job of one call.
void startJob(QObject *context, Operation operation, const QString &service, const QString &account,
              const QString &secret, const std::shared_ptr<PendingCall> &pending)
{
    QKeychain::Job *job = nullptr;
    switch (operation) {
    case Operation::add: {
        auto *write = new QKeychain::WritePasswordJob(service);
        write->setTextData(secret);
        job = write;
        break;
    }
    case Operation::remove:
        job = new QKeychain::DeletePasswordJob(service);
        break;
    case Operation::read:
        job = new QKeychain::ReadPasswordJob(service);
        break;
    }
    job->setKey(account);
    job->setAutoDelete(true);
    // A keyring that is not there is an error, never a plain file instead.
    job->setInsecureFallback(false);
    Q_ASSERT(!job->insecureFallback());
    QObject::connect(job, &QKeychain::Job::finished, context, [pending](QKeychain::Job *done) {
        Answer reply;
        if (done->error() != QKeychain::NoError) {
            reply.status = int(done->error());
            if (done->error() != QKeychain::EntryNotFound)
                reply.systemText = describedJobError(done->error(), done->errorString());
        } else if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done)) {
            reply.text = read->textData();
        }
        complete(pending, std::move(reply));
    });
    job->start();
}

// Keyring thread: a read first asks the Secret Service whether the item sits
// only in a locked collection. Reading it through QtKeychain would then ask
// the keyring to unlock it, which shows the writer a password prompt; such a
// read answers `interactionRequired` instead. The search itself never
// prompts. When the service cannot be asked, QtKeychain's read reports why.
void startRead(QObject *context, const QString &service, const QString &account,
               const std::shared_ptr<PendingCall> &pending)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        startJob(context, Operation::read, service, account, QString(), pending);
        return;
    }
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // The attributes QtKeychain gives its items.
    const QMap<QString, QString> attributes{{QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")},
                                            {QStringLiteral("server"), service},
                                            {QStringLiteral("user"), account}};
    search << QVariant::fromValue(attributes);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(search), context);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, context,
        [context, service, account, pending](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
            const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> found = *finished;
            if (found.isError()) {
                if (found.error().type() == QDBusError::NoReply || found.error().type() == QDBusError::Timeout) {
                    complete(pending, {KeychainStatus::timedOut, QString(), QStringLiteral("钥匙串服务没有响应")});
                    return;
                }
            } else if (found.argumentAt<0>().isEmpty() && !found.argumentAt<1>().isEmpty()) {
                complete(pending, {KeychainStatus::interactionRequired, QString(),
                                   QStringLiteral("钥匙串已锁定，读取需要解锁")});
                return;
            }
            startJob(context, Operation::read, service, account, QString(), pending);
        });
}

Answer call(Operation operation, const QString &service, const QString &account, const QString &secret, int timeoutMs)
{
    KeyringThread *thread = g_keyringThread.load();
    if (!thread)
        return {KeychainStatus::noBackend, QString(), QStringLiteral("钥匙串服务没有启动")};
    Q_ASSERT(QThread::currentThread() != thread);
    if (g_overdueCalls.load() > 0)
        return {KeychainStatus::timedOut, QString(), QStringLiteral("钥匙串还没有回应上一次请求")};

    auto pending = std::make_shared<PendingCall>();
    QObject *context = thread->context();
    QMetaObject::invokeMethod(
        context,
        [context, operation, service, account, secret, pending] {
            if (operation == Operation::read)
                startRead(context, service, account, pending);
            else
                startJob(context, operation, service, account, secret, pending);
        },
        Qt::QueuedConnection);

    std::unique_lock lock(pending->mutex);
    if (!pending->answered.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pending->done; })) {
        pending->abandoned = true;
        g_overdueCalls.fetch_add(1);
        return timedOutAnswer(timeoutMs);
    }
    return pending->reply;
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(int timeoutMs)
    : m_timeoutMs(timeoutMs)
{
    KeyringThread::ensureStarted();
}

std::shared_ptr<Keychain> SecretServiceKeychain::detachedCopy() const
{
    return std::make_shared<SecretServiceKeychain>(m_timeoutMs);
}

Keychain::Reply SecretServiceKeychain::addItem(const QString &service, const QString &account, const QString &secret)
{
    Answer answer = call(Operation::add, service, account, secret, m_timeoutMs);
    return {answer.status, std::move(answer.text), std::move(answer.systemText)};
}

Keychain::Reply SecretServiceKeychain::deleteItem(const QString &service, const QString &account)
{
    Answer answer = call(Operation::remove, service, account, QString(), m_timeoutMs);
    return {answer.status, std::move(answer.text), std::move(answer.systemText)};
}

Keychain::Reply SecretServiceKeychain::readItem(const QString &service, const QString &account)
{
    Answer answer = call(Operation::read, service, account, QString(), m_timeoutMs);
    return {answer.status, std::move(answer.text), std::move(answer.systemText)};
}
