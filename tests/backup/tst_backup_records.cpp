/*
 * Checks the wording and the JSON form of the backup records. One builder supplies a fresh valid
 * manifest, and each test changes only the part it is about. A manifest must come back equal from
 * a round trip through JSON, and one with a field missing, unknown or of another type must not
 * decode at all.
 */
#include <QTest>

#include "backup/BackupRecords.h"

using namespace Qt::StringLiterals;

class TestBackupRecords : public QObject
{
    Q_OBJECT

    static NORVELLEBackupManifest manifest()
    {
        NORVELLEBackupManifest m;
        m.projectName = u"长夜"_s;
        m.projectID = u"ID"_s;
        m.createdAt = u"2026-12-16 10:00"_s;
        m.appVersion = u"Norvelle 0.1.0 (1)"_s;
        m.fileCount = 120;
        m.estimatedCoreCharacters = 800;
        m.scope.excludesAIHistoryAndCaches = true;
        m.files.append(NORVELLEBackupManifestFile{u"01_正文卷/第1章.md"_s, 42, u"ab"_s});
        return m;
    }

private Q_SLOTS:
    void summaryLines()
    {
        NORVELLEBackupManifest m = manifest();
        QCOMPARE(
            m.summaryLine(),
            u"手动备份 · 120 个文件 · 约 800 字 · 写作核心 / Story Bible / 资料摘要；不含资料原件；不含完整 AI 历史和缓存"_s);
        // Only the kind differs from the line above, so the leading words must come from it.
        m.backupKind = NORVELLEBackupKind::preflight;
        QVERIFY(m.summaryLine().startsWith(u"覆盖前备份 · "_s));
        // A default scope leaves the history flag off, which turns the last part from "不含" to
        // "包含".
        QCOMPARE(NORVELLEBackupScopeSnapshot{}.summaryLine(),
                 u"写作核心 / Story Bible / 资料摘要；不含资料原件；包含 AI 历史"_s);
        QCOMPARE(NORVELLEBackupRestorePreview{}.changeSummaryLine(),
                 u"新增 0 个，修改 0 个，当前将移出核心范围 0 个"_s);
    }

    void manifestRoundTrip()
    {
        const NORVELLEBackupManifest m = manifest();
        auto json = json::toJsonObject(m);
        QVERIFY(json.hasValue());
        // The kind is stored as its Chinese label, so a changed label would no longer match
        // manifests already written.
        QCOMPARE(json->value(u"backupKind"_s).toString(), u"手动"_s);
        auto back = json::fromJsonValue<NORVELLEBackupManifest>(*json);
        QVERIFY(back.hasValue());
        QCOMPARE(*back, m);
    }

    void unreadableManifests_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("value");
        // Only a placeholder: a dotted path makes the test remove the key, and this value is not
        // used.
        QTest::newRow("scope lacks a flag") << u"scope.includesStoryBible"_s << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("unknown backup kind") << u"backupKind"_s << QJsonValue(u"每日"_s);
        QTest::newRow("count as text") << u"fileCount"_s << QJsonValue(u"120"_s);
    }

    void unreadableManifests()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        QJsonObject object = *json::toJsonObject(manifest());
        const QStringList keys = path.split(u'.');
        if (keys.size() == 2) {
            QJsonObject inner = object.value(keys[0]).toObject();
            inner.remove(keys[1]);
            // value() returned a copy, so the shortened object has to be put back.
            object.insert(keys[0], inner);
        } else {
            object.insert(keys[0], value);
        }
        QVERIFY(!json::fromJsonValue<NORVELLEBackupManifest>(object).hasValue());
    }
};

QTEST_GUILESS_MAIN(TestBackupRecords)
#include "tst_backup_records.moc"
