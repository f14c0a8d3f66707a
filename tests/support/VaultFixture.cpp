/*
 * Puts files into a temporary vault folder and drives the topics of one AppModel over it, so a
 * case can go from text on disk to an open document to a pending proposal. The proposal helpers
 * read the editor's state at the moment of the call, so a document has to be open first, and
 * proposeForSelection needs a selection too.
 */
#include "support/VaultFixture.h"

#include <QDir>
#include <QTest>

#include "ai/review/AIReviewTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "app/Hashing.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "vault/VaultTopic.h"

// m_root is derived from m_dir, so m_dir must stay declared before it. The non-ASCII folder name
// puts such characters into each absolute path.
VaultFixture::VaultFixture()
    : m_root(QDir::cleanPath(m_dir.path() + QStringLiteral("/书稿")))
{
    QDir().mkpath(m_root);
    // Set once the model exists, so its start-up ran without this root.
    m_app->vault().projectRoot = m_root;
    m_app->vault().hasProjectRootConfigured = true;
}

void VaultFixture::write(const QString &relative, const QByteArray &bytes)
{
    writeTestFile(path(relative), bytes);
}

bool VaultFixture::openDocument(const QString &relative, const QString &text)
{
    writeText(relative, text);
    return m_app->editor().openFile(path(relative));
}

void VaultFixture::proposeForOpenDocument(const QString &output)
{
    AIGenerationReviewInput input;
    input.sourceAction = QStringLiteral("生成提案到审阅");
    input.baseText = m_app->editor().currentEditorPlainText();
    input.output = output;
    // Hashed from the same string as baseText, the editor's text, not from the file's bytes.
    input.baseDocumentHash = Hashing::sha256Hex(input.baseText);
    input.targetFilePath = m_app->vault().vaultRelativePath(m_app->editor().selectedURL());
    m_app->aiReview().prepareAIGenerationReview(input);
}

bool VaultFixture::proposeForSelection(const QString &output)
{
    const std::optional<EditorSelectionSnapshot> snapshot = currentEditorSelectionSnapshot(m_app.model());
    if (!snapshot)
        return false;
    AIGenerationReviewInput input;
    input.sourceAction = QStringLiteral("AI 选区改写");
    input.baseText = snapshot->text;
    input.output = output;
    input.selectionTarget = snapshot;
    m_app->aiReview().prepareAIGenerationReview(input);
    return true;
}

namespace {

bool holds(const QList<FileNode> &nodes, const QString &name)
{
    for (const FileNode &node : nodes) {
        // Depth first by bare name: a match in any subfolder counts.
        if (node.name == name || holds(node.children, name))
            return true;
    }
    return false;
}

} // namespace

bool VaultFixture::treeHolds(const QString &name)
{
    return holds(m_app->vault().tree(), name);
}

void VaultFixture::makeFolder(const QString &relative)
{
    // An existing folder counts as success. QFAIL returns from this helper only; the calling test
    // function goes on.
    if (!QDir().mkpath(path(relative)))
        QFAIL(qPrintable(QStringLiteral("cannot create folder ") + relative));
}

void VaultFixture::writeMainOutline(const QString &relative, const QString &text)
{
    writeText(relative, text);
    m_app->vault().mainOutlineRelativePath = relative;
}
