#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// Apache's mod_dav on 127.0.0.1 and a free port, run in the foreground from
// its own configuration in a temporary folder: one collection "dav" below
// the document root, basic authorisation against its own password file,
// optionally TLS with a self-signed certificate. Every request is logged as
// "METHOD path status", so a test can read what arrived. Stopped by its
// process id when the object goes.
class WebDAVServer
{
public:
    struct Options {
        QString username = QStringLiteral("writer");
        QString password = QStringLiteral("dav-secret");
        bool tls = false;
    };

    WebDAVServer();
    explicit WebDAVServer(const Options &options);
    ~WebDAVServer();
    WebDAVServer(const WebDAVServer &) = delete;
    WebDAVServer &operator=(const WebDAVServer &) = delete;

    // Whether apache2 exists here (the package apache2-bin).
    static bool isAvailable();

    // Starts the server; false (with `error()`) when it did not come up.
    bool start();
    QString error() const { return m_error; }

    // "http(s)://127.0.0.1:<port>/dav".
    QUrl baseURL() const;
    // The file that a remote path below the collection ("Norvelle/Backups/a.zip") is stored in.
    QString storedFile(const QString &remotePath) const;
    // "METHOD path status" of every request so far, in order.
    QStringList requestLog() const;

private:
    bool writeConfiguration(quint16 port);

    Options m_options;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
