#pragma once

#include <QString>
#include <QTemporaryDir>

#include "support/TestApp.h"

// A throw-away vault folder with an AppModel pointed at it (no vault load
// runs): write the files a case needs, then call the operations.
//
//     VaultFixture vault;
//     vault.write(u"01_正文卷/第1章_开端.md"_s, "正文");
//     QCOMPARE(vault.chapters().latestChapterNumber(), 1);
class VaultFixture
{
public:
    VaultFixture();

    AppModel &model() { return m_app.model(); }
    ChaptersTopic &chapters() { return m_app->chapters(); }
    VaultTopic &vault() { return m_app->vault(); }
    EditorTopic &editor() { return m_app->editor(); }
    ScriptedUserPrompt &prompt() { return m_app.prompt(); }
    PreferenceStore &preferences() { return m_app.preferences(); }
    MemoryKeychain &keychain() { return m_app.memoryKeychain(); }
    const QString &root() const { return m_root; }
    // The absolute path of a vault-relative path.
    QString path(const QString &relative) const { return m_root + u'/' + relative; }

    // Writes a file (folders created); fails the test on error.
    void write(const QString &relative, const QByteArray &bytes = QByteArray("x"));
    void writeText(const QString &relative, const QString &text) { write(relative, text.toUtf8()); }
    void makeFolder(const QString &relative);
    // Writes `text` to `relative` and opens it in the editor; false when it did not open.
    bool openDocument(const QString &relative, const QString &text);
    // Makes `output` the pending proposal for the whole open document, as
    // "生成提案到审阅" does (its text as the base, with its hash).
    void proposeForOpenDocument(const QString &output);
    // Makes `output` the pending proposal for the open document's current
    // selection, as a selection rewrite does; false without a selection.
    bool proposeForSelection(const QString &output);
    // Whether the vault's file tree (as last refreshed) lists a file or folder of that name.
    bool treeHolds(const QString &name);
    QByteArray read(const QString &relative) const { return readTestFile(path(relative)); }
    // Sets the main outline to `relative` and writes `text` there.
    void writeMainOutline(const QString &relative, const QString &text);

private:
    QTemporaryDir m_dir;
    QString m_root;
    TestApp m_app;
};
