#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

// Gives this test process a temporary folder of its own (TMPDIR, which
// QDir::tempPath() reads on every call) for as long as it lives, so a test
// that checks what the program left in the temporary folder does not see
// the scratch of tests running beside it.
class OwnTempFolder
{
public:
    OwnTempFolder()
        : m_previous(qgetenv("TMPDIR"))
        , m_hadPrevious(qEnvironmentVariableIsSet("TMPDIR"))
    {
        if (m_folder.isValid())
            qputenv("TMPDIR", QFile::encodeName(m_folder.path()));
    }
    ~OwnTempFolder()
    {
        if (m_hadPrevious)
            qputenv("TMPDIR", m_previous);
        else
            qunsetenv("TMPDIR");
    }
    Q_DISABLE_COPY_MOVE(OwnTempFolder)

    bool isValid() const { return m_folder.isValid(); }

private:
    QByteArray m_previous;
    bool m_hadPrevious;
    QTemporaryDir m_folder;
};
