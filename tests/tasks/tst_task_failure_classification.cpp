#include <QTest>

#include "ai/provider/AIProviderTopic.h"
#include "support/TestApp.h"
#include "tasks/TaskCenterTopic.h"
#include "tasks/TaskFailureClassification.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(NORVELLETaskFailureCategory)

// Sorting failure messages into categories, and masking secrets.
class TestTaskFailureClassification : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void categories_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<NORVELLETaskFailureCategory>("category");
        QTest::addColumn<QString>("hint");
        using C = NORVELLETaskFailureCategory;
        // The writer reads these sentences in the task center; they are
        // written out here so that a changed word shows up as a failure.
        const QString network = u"优先检查网络、Base URL 是否可访问，以及服务商是否临时不可用；适合稍后直接重试。"_s;
        const QString auth = u"检查 API Key、账户额度、限流和模型访问权限；修复配置后再重试。"_s;
        const QString configuration = u"检查模型名、Base URL、接口兼容性和最大输出 token。"_s;
        const QString input = u"检查输入文件、章节识别规则、资料正文或必要字段是否存在；先修复输入再重试。"_s;
        const QString artifact = u"检查 vault 路径、文件权限、磁盘空间和导出目标；必要时换一个可写目录。"_s;
        const QString cancelled = u"任务被主动停止；如果不是你手动取消，检查是否有新的 AI 请求覆盖了旧请求。"_s;
        const QString unknown = u"暂时无法自动归类；可复制日志给我继续定位，或从关联文件/产物开始排查。"_s;
        QTest::newRow("timed out beats 429") << u"Request timed out after 429 retries"_s << C::network << network;
        QTest::newRow("cancelled beats timed out and model")
            << u"cancelled: timed out, model busy"_s << C::cancelled << cancelled;
        QTest::newRow("API Key in any case") << u"Invalid API KEY provided"_s << C::auth << auth;
        QTest::newRow("api_key with missing") << u"api_key missing"_s << C::input << input;
        QTest::newRow("404 and model") << u"HTTP 404: model does not exist"_s << C::configuration << configuration;
        QTest::newRow("only 文件") << u"文件已损坏"_s << C::artifact << artifact;
        QTest::newRow("没有读到 beats 文件") << u"没有读到文件正文"_s << C::input << input;
        QTest::newRow("连接 beats base url") << u"base url 连接被拒绝"_s << C::network << network;
        QTest::newRow("digits inside a longer number") << u"error code 4011"_s << C::auth << auth;
        QTest::newRow("URL-loading code") << u"NSURLErrorDomain -1009"_s << C::network << network;
        QTest::newRow("Chinese cancel") << u"用户取消了导出"_s << C::cancelled << cancelled;
        QTest::newRow("empty") << QString() << C::unknown << unknown;
        QTest::newRow("nothing known") << u"意外错误"_s << C::unknown << unknown;
    }

    void categories()
    {
        QFETCH(QString, message);
        QFETCH(NORVELLETaskFailureCategory, category);
        QFETCH(QString, hint);
        const TaskFailureClassification result = classifyTaskFailure(message);
        QCOMPARE(result.category, category);
        QCOMPARE(result.hint, hint);
    }

    void redaction_data()
    {
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<QString>("braveKey");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        QTest::newRow("trimmed key, also inside words")
            << u"  k3y-value  "_s << QString() << u"a k3y-value b xk3y-valuex"_s
            << u"a [已脱敏密钥] b x[已脱敏密钥]x"_s;
        QTest::newRow("brave key") << QString() << u"BSAxyz123"_s << u"token BSAxyz123"_s << u"token [已脱敏密钥]"_s;
        QTest::newRow("Bearer with twelve characters")
            << QString() << QString() << u"header Bearer abc.def_ghi="_s << u"header Bearer [已脱敏密钥]"_s;
        QTest::newRow("sk- token") << QString() << QString() << u"key sk-abcdefghijkl end"_s
                                   << u"key sk-[已脱敏] end"_s;
        QTest::newRow("a task id is no sk- key")
            << QString() << QString() << u"task-4f2a9c1e-0b7d-4e5a-9c3b-2d8e6f1a7b90"_s
            << u"task-4f2a9c1e-0b7d-4e5a-9c3b-2d8e6f1a7b90"_s;
        QTest::newRow("short sk- and upper SK- stay")
            << QString() << QString() << u"sk-abc SK-abcdefghijklmnop"_s << u"sk-abc SK-abcdefghijklmnop"_s;
        QTest::newRow("a key that looks like sk- is replaced whole")
            << u"sk-abcdefghijklmnop"_s << QString() << u"use sk-abcdefghijklmnop now"_s << u"use [已脱敏密钥] now"_s;
        // The shared redactor covers what the two patterns miss.
        QTest::newRow("lower-case bearer")
            << QString() << QString() << u"bearer abcdefghijklmnopq"_s << u"bearer [已隐藏]"_s;
        QTest::newRow("no secret") << QString() << QString() << u"导出失败：磁盘已满"_s << u"导出失败：磁盘已满"_s;
    }

    void redaction()
    {
        QFETCH(QString, apiKey);
        QFETCH(QString, braveKey);
        QFETCH(QString, text);
        QFETCH(QString, masked);
        TestApp app;
        app->aiProvider().apiKey = apiKey;
        app->aiProvider().braveSearchAPIKey = braveKey;
        QCOMPARE(app->taskCenter().redactSecrets(text), masked);
    }
};

QTEST_GUILESS_MAIN(TestTaskFailureClassification)
#include "tst_task_failure_classification.moc"
