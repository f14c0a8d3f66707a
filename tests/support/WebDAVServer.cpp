/*
 * Runs an Apache of its own for a test: start() picks a port, writes the configuration, launches
 * the process and waits until that very process holds the port and takes a connection. The files
 * it writes and serves lie below m_dir, which ties configuration, stored uploads and request log
 * together. baseURL() depends on the port chosen by start(), so it is meaningful only afterwards.
 * The destructor ends the process before the folder is deleted.
 */
#include "support/WebDAVServer.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

// Paths as Debian's Apache packages lay them out; the www-data account used below belongs to the
// same layout.
const QString kApache = QStringLiteral("/usr/sbin/apache2");
const QString kModules = QStringLiteral("/usr/lib/apache2/modules/");

// Truncates, because start() may write the same files again for another port. A short write counts
// as a failure.
bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A port the system handed out a moment ago.
quint16 freePort()
{
    // Port 0 lets the system choose. The probe closes on return, which frees the number for
    // Apache; a result of 0 means that no port was had.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// As root Apache's workers run as www-data, which must own what they write.
void giveToWorkers(const QString &path)
{
    // Without root, Apache runs as the user of the test, who owns these files already, and chown
    // to another account would be refused.
    if (::geteuid() != 0)
        return;
    if (const passwd *user = ::getpwnam("www-data"))
        (void)::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid);
}

} // namespace

WebDAVServer::WebDAVServer()
    : WebDAVServer(Options{})
{}

WebDAVServer::WebDAVServer(const Options &options)
    : m_options(options)
{}

WebDAVServer::~WebDAVServer()
{
    // Runs before the members are destroyed, so Apache is stopped before m_dir deletes the folder
    // it works in. SIGTERM lets the parent process end its workers; SIGKILL follows only after
    // five seconds.
    if (m_process.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(5000)) {
            ::kill(pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished(2000);
        }
    }
}

bool WebDAVServer::isAvailable()
{
    return QFileInfo(kApache).isExecutable() && QFileInfo::exists(kModules + QStringLiteral("mod_dav_fs.so"));
}

QUrl WebDAVServer::baseURL() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/dav").arg(m_options.tls ? u"https" : u"http").arg(m_port));
}

QString WebDAVServer::storedFile(const QString &remotePath) const
{
    // The document root is "data", so the URL path /dav/a.zip is the file data/dav/a.zip. The
    // remote path is given without a leading slash.
    return m_dir.filePath(QStringLiteral("data/dav/") + remotePath);
}

QStringList WebDAVServer::requestLog() const
{
    QFile log(m_dir.filePath(QStringLiteral("access.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // Logged as the request line ("PUT /dav/a.zip HTTP/1.1") and the status.
    QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // "PUT /dav/a.zip HTTP/1.1 201" becomes "PUT /dav/a.zip 201".
    for (QString &line : lines)
        line.replace(QRegularExpression(QStringLiteral(" HTTP/[0-9.]+ ")), QStringLiteral(" "));
    return lines;
}

bool WebDAVServer::writeConfiguration(quint16 port)
{
    const QString root = m_dir.path();
    // mkpath also succeeds for folders that exist, so a further attempt can come through here
    // again.
    for (const char *folder : {"data/dav", "lock", "run"}) {
        if (!QDir(root).mkpath(QString::fromLatin1(folder))) {
            m_error = QStringLiteral("cannot make ") + QString::fromLatin1(folder);
            return false;
        }
    }
    // QTemporaryDir makes its folder for the owner alone; workers running under another account
    // must be able to pass through it to reach "data".
    QFile::setPermissions(root, QFile::permissions(root) | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                    QFile::ExeGroup);
    // "run" is left out: the pid file is written by the parent process, which keeps the starting
    // user.
    for (const char *folder : {"data", "data/dav", "lock"})
        giveToWorkers(m_dir.filePath(QString::fromLatin1(folder)));

    // mod_authn_file reads "{SHA}" + Base64 of the SHA-1 of the password.
    const QByteArray digest =
        QCryptographicHash::hash(m_options.password.toUtf8(), QCryptographicHash::Sha1).toBase64();
    if (!writeText(m_dir.filePath(QStringLiteral("passwd")), m_options.username.toUtf8() + ":{SHA}" + digest + "\n")) {
        m_error = QStringLiteral("cannot write the password file");
        return false;
    }

    QByteArray tls;
    if (m_options.tls) {
        QProcess openssl;
        // "-nodes" leaves the key without a passphrase, so Apache can start with nobody there to
        // type one.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-keyout"), m_dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                       m_dir.filePath(QStringLiteral("cert.pem"))});
        // waitForFinished is also false when openssl could not be started at all.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            m_error = QStringLiteral("openssl could not make a certificate");
            return false;
        }
        tls = "LoadModule ssl_module " + kModules.toUtf8() + "mod_ssl.so\n" + "SSLEngine on\n" +
              "SSLCertificateFile " + m_dir.filePath(QStringLiteral("cert.pem")).toUtf8() + "\n" +
              "SSLCertificateKeyFile " + m_dir.filePath(QStringLiteral("key.pem")).toUtf8() + "\n";
    }

    const QByteArray r = root.toUtf8();
    const QByteArray m = kModules.toUtf8();
    // Pid file, runtime folder, lock and logs all get paths below this root, so several servers
    // can run side by side.
    QByteArray conf = "ServerRoot " + r + "\nServerName 127.0.0.1\nListen 127.0.0.1:" + QByteArray::number(port) +
                      "\nPidFile " + r + "/run/httpd.pid\nDefaultRuntimeDir " + r + "/run\nErrorLog " + r +
                      "/error.log\nLogLevel warn\n";
    // Each name gives both parts of its line: "dav_fs" becomes "dav_fs_module" from
    // "mod_dav_fs.so". The TLS module is added separately, only when asked for.
    for (const char *module : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic",
                               "dav", "dav_fs", "dir", "autoindex"}) {
        conf += "LoadModule " + QByteArray(module) + "_module " + m + "mod_" + QByteArray(module) + ".so\n";
    }
    if (::geteuid() == 0)
        conf += "User www-data\nGroup www-data\n";
    // requestLog() relies on this shape: the request line, a space, then the final status.
    conf += "LogFormat \"%r %>s\" plain\nCustomLog " + r + "/access.log plain\n";
    conf += "DocumentRoot " + r + "/data\nDavLockDB " + r + "/lock/DavLock\n";
    conf += tls;
    conf += "<Directory " + r + "/data>\n  Options Indexes\n  Dav On\n  AuthType Basic\n  AuthName dav\n"
                                "  AuthUserFile " +
            r + "/passwd\n  Require valid-user\n</Directory>\n";
    if (!writeText(m_dir.filePath(QStringLiteral("httpd.conf")), conf)) {
        m_error = QStringLiteral("cannot write httpd.conf");
        return false;
    }
    return true;
}

bool WebDAVServer::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // Another program may take the port between the probe and the start:
    // then Apache exits at once and the next port is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The port is written into the configuration, so both are made anew for each attempt.
        m_port = freePort();
        if (m_port == 0 || !writeConfiguration(m_port))
            return false;
        // Start errors go to standard error; merged, they end up in the readAll() that fills
        // m_error.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // FOREGROUND keeps Apache from detaching, so the process id known here is the one in its
        // pid file.
        m_process.start(kApache, {QStringLiteral("-f"), m_dir.filePath(QStringLiteral("httpd.conf")),
                                  QStringLiteral("-DFOREGROUND")});
        if (!m_process.waitForStarted(5000)) {
            m_error = m_process.errorString();
            return false;
        }
        // A connection alone may reach whoever took the port first (another
        // test's server) while this Apache is still failing to bind it. Apache
        // writes its pid file only once it holds its listener, so the port is
        // this server's when the file names this process.
        const QByteArray ownPid = QByteArray::number(m_process.processId());
        const QString pidFile = m_dir.filePath(QStringLiteral("run/httpd.pid"));
        const QDeadlineTimer deadline(10000);
        // Ends early when the process exits, so a lost port costs no ten-second wait. A pid file
        // left by an earlier attempt names another process and is passed over.
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            QFile pid(pidFile);
            if (pid.open(QIODevice::ReadOnly) && pid.readAll().trimmed() == ownPid) {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, m_port);
                if (socket.waitForConnected(200))
                    return true;
            }
            QThread::msleep(20);
        }
        m_error = QString::fromLocal8Bit(m_process.readAll());
        // Still running after the deadline is not a port conflict, so it is stopped and no other
        // port is tried. A process that has exited leads to the next attempt, five in all, with
        // its output kept in m_error.
        if (m_process.state() == QProcess::Running) {
            ::kill(pid_t(m_process.processId()), SIGTERM);
            m_process.waitForFinished(5000);
            return false;
        }
    }
    return false;
}
