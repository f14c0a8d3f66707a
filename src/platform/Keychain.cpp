#include "platform/Keychain.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include "app/Redactor.h"
#include "app/TextUnits.h"

Status Keychain::saveKeychainSecret(const QString &secret, const QString &service, const QString &account)
{
    const QString cleaned = TextUnits::trimmed(secret);
    if (cleaned.isEmpty())
        return deleteItem(service, account);
    Redactor::rememberSecret(cleaned);
    return writeItem(service, account, cleaned);
}

Result<std::optional<QString>> Keychain::readKeychainSecret(const QString &service, const QString &account)
{
    auto read = readItem(service, account);
    if (read && read->has_value())
        Redactor::rememberSecret(**read);
    return read;
}

namespace {

// What a finished job reported, copied out while the job still exists.
struct JobAnswer {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString textData;
};

// Runs `job` and waits for it on a local event loop, at most `timeoutMs`. The
// job deletes itself once it finished, also when that happens after we
// stopped waiting; nothing here touches it after it started.
JobAnswer runAndWait(QKeychain::Job *job, int timeoutMs)
{
    JobAnswer answer;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&loop, &answer](QKeychain::Job *done) {
        answer.finished = true;
        answer.error = done->error();
        answer.errorString = done->errorString();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done))
            answer.textData = read->textData();
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->start();
    if (!answer.finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return answer;
}

AppError timeoutError(int timeoutMs)
{
    return AppError{AppError::Code::TimedOut,
                    QStringLiteral("钥匙串在 %1 秒内没有响应（可能已锁定或正在等待解锁）").arg(timeoutMs / 1000.0)};
}

AppError jobError(const JobAnswer &answer)
{
    // The backend's own wording may quote what it was given; it goes through the redactor.
    const QString detail = Redactor::redact(answer.errorString);
    const QString suffix = detail.isEmpty() ? QString() : QStringLiteral("（") + detail + QStringLiteral("）");
    switch (answer.error) {
    case QKeychain::NoBackendAvailable:
        return AppError{AppError::Code::NotFound, QStringLiteral("没有可用的系统钥匙串服务") + suffix};
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return AppError{AppError::Code::PermissionDenied, QStringLiteral("钥匙串拒绝访问，可能已锁定") + suffix};
    case QKeychain::CouldNotDeleteEntry:
        return AppError{AppError::Code::Io, QStringLiteral("无法删除钥匙串项目") + suffix};
    case QKeychain::NotImplemented:
        return AppError{AppError::Code::Other, QStringLiteral("当前钥匙串不支持此操作") + suffix};
    default:
        return AppError{AppError::Code::Other, QStringLiteral("钥匙串操作失败") + suffix};
    }
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(int timeoutMs)
    : m_timeoutMs(timeoutMs)
{}

Status SecretServiceKeychain::writeItem(const QString &service, const QString &account, const QString &secret)
{
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    job->setTextData(secret);
    const JobAnswer answer = runAndWait(job, m_timeoutMs);
    if (!answer.finished)
        return failure(timeoutError(m_timeoutMs));
    if (answer.error != QKeychain::NoError)
        return failure(jobError(answer));
    return {};
}

Status SecretServiceKeychain::deleteItem(const QString &service, const QString &account)
{
    auto *job = new QKeychain::DeletePasswordJob(service);
    job->setKey(account);
    const JobAnswer answer = runAndWait(job, m_timeoutMs);
    if (!answer.finished)
        return failure(timeoutError(m_timeoutMs));
    if (answer.error != QKeychain::NoError && answer.error != QKeychain::EntryNotFound)
        return failure(jobError(answer));
    return {};
}

Result<std::optional<QString>> SecretServiceKeychain::readItem(const QString &service, const QString &account)
{
    auto *job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    const JobAnswer answer = runAndWait(job, m_timeoutMs);
    if (!answer.finished)
        return failure(timeoutError(m_timeoutMs));
    if (answer.error == QKeychain::EntryNotFound)
        return std::optional<QString>{};
    if (answer.error != QKeychain::NoError)
        return failure(jobError(answer));
    return std::optional<QString>{answer.textData};
}
