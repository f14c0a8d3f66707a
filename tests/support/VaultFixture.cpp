#include "support/VaultFixture.h"

#include <QDir>
#include <QTest>

#include "chapters/ChaptersTopic.h"
#include "vault/VaultTopic.h"

VaultFixture::VaultFixture()
    : m_root(QDir::cleanPath(m_dir.path() + QStringLiteral("/书稿")))
{
    QDir().mkpath(m_root);
    m_app->vault().projectRoot = m_root;
    m_app->vault().hasProjectRootConfigured = true;
}

void VaultFixture::write(const QString &relative, const QByteArray &bytes)
{
    writeTestFile(path(relative), bytes);
}

void VaultFixture::makeFolder(const QString &relative)
{
    if (!QDir().mkpath(path(relative)))
        QFAIL(qPrintable(QStringLiteral("cannot create folder ") + relative));
}

void VaultFixture::writeMainOutline(const QString &relative, const QString &text)
{
    writeText(relative, text);
    m_app->vault().mainOutlineRelativePath = relative;
}
