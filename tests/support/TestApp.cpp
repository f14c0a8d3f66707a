#include "support/TestApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

TestApp::TestApp(const Prepare &prepare, Keychain *keychain)
    : m_keychain(keychain ? keychain : &m_memoryKeychain)
{
    m_preferences = std::make_unique<PreferenceStore>(m_temp.filePath(QStringLiteral("preferences.ini")));
    if (prepare)
        prepare(*m_preferences);
    m_model = restart();
}

std::unique_ptr<AppModel> TestApp::restart()
{
    return std::make_unique<AppModel>(AppModel::Services{m_preferences.get(), &m_prompt, m_keychain});
}

QByteArray readTestFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeTestFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        QFAIL(qPrintable(QStringLiteral("cannot write test file ") + path));
}
