#include "params/CConfigFile.h"
#include "sim/ParameterReport.h"
#include "support/EventLoopWait.h"
#include "support/PostgresServer.h"
#include "support/QtPrinters.h"
#include "support/SimulatorSession.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum class Backend { Sqlite, Postgres };

// The service record of batch runs, and --history / --export, through the
// real program against a simulated terminal; on an SQLite file and on a
// PostgreSQL server the suite starts itself.
class BatchRecordTest : public ::testing::TestWithParam<Backend> {
protected:
    static void SetUpTestSuite()
    {
        if (!testsupport::PostgresServer::Available())
            return;
        s_server = std::make_unique<testsupport::PostgresServer>();
        if (!s_server->Start(&s_serverError))
            s_server.reset();
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_session.Started());
        ASSERT_TRUE(m_dir.isValid());
        if (GetParam() == Backend::Sqlite) {
            m_database = Path("records.sqlite");
            return;
        }
        if (!testsupport::PostgresServer::Available())
            GTEST_SKIP() << "the PostgreSQL server binaries are not installed (scripts/install-deps.sh installs them)";
        ASSERT_TRUE(s_server) << s_serverError.toStdString();
        static int counter = 0;
        QString why;
        m_database = s_server->CreateDatabase(QStringLiteral("batch%1").arg(++counter), &why);
        ASSERT_FALSE(m_database.isEmpty()) << why.toStdString();
    }

    struct Result {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // Every run has an outbox of the test's own.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), Path("data"));
        return environment;
    }
    QString OutboxPath() const { return Path("data/sirenset/outbox.sqlite"); }
    // Visits waiting in the outbox for `target`.
    int OutboxVisits(const QString& target) const
    {
        int visits = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outbox"));
            db.setDatabaseName(OutboxPath());
            QSqlQuery query(db);
            if (db.open() && query.prepare(QStringLiteral("SELECT COUNT(DISTINCT visit) FROM pending WHERE target = ?"))) {
                query.addBindValue(target);
                if (query.exec() && query.next())
                    visits = query.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("outbox"));
        return visits;
    }
    // Starts the program; `Collect` gathers its output until a line is seen.
    void Start(QProcess& process, QStringList arguments)
    {
        process.setProcessEnvironment(Environment());
        process.start(QStringLiteral(SIRENSET_BINARY), arguments << QStringLiteral("--db") << m_database);
    }
    static bool Collect(QProcess& process, QString& out, const QString& text, int count = 1)
    {
        return testsupport::WaitUntil(
            [&] {
                process.waitForReadyRead(50);
                out += QString::fromUtf8(process.readAllStandardOutput());
                return out.count(text) >= count;
            },
            std::chrono::seconds(60));
    }
    QJsonArray ReportTerminals(const char* name) const
    {
        return QJsonDocument::fromJson(testsupport::ReadFileBytes(Path(name)))
            .object()[QStringLiteral("terminals")]
            .toArray();
    }

    Result Run(QStringList arguments)
    {
        arguments << QStringLiteral("--db") << m_database;
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.setProgram(QStringLiteral(SIRENSET_BINARY));
        process.setArguments(arguments);
        process.start();
        EXPECT_TRUE(process.waitForFinished(60000));
        Result result;
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    Result RunOnPort(const char* operation, const QString& file, QStringList more = {})
    {
        return Run(QStringList{QStringLiteral("--port"), m_session.DevicePath(), QString::fromLatin1(operation), file}
                   + more);
    }
    QJsonObject HistoryJson(const QString& device)
    {
        const Result result = Run({QStringLiteral("--history"), device, QStringLiteral("--json")});
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        return QJsonDocument::fromJson(result.out.toUtf8()).object();
    }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    TerminalSimulator& Sim() { return m_session.sim(); }
    static QByteArray FileOf(const TerminalParameters& parameters)
    {
        return CConfigFile::ToFileText(QByteArray::fromStdString(ParameterReport::Build(parameters)));
    }
    // The commands the terminal received that set its server address.
    std::vector<std::string> ServerCommands()
    {
        std::vector<std::string> found;
        for (const std::string& command : Sim().ReceivedCommands()) {
            if (command.find("116.62.10.20") != std::string::npos || command.find("10.0.0.5") != std::string::npos)
                found.push_back(command);
        }
        return found;
    }

    testsupport::SimulatorSession m_session;
    QTemporaryDir m_dir;
    QString m_database;
    static inline std::unique_ptr<testsupport::PostgresServer> s_server;
    static inline QString s_serverError;
};

}  // namespace

// Read, change and save, read again: the record holds both snapshots and
// the save between them; the first snapshot, exported and applied, brings
// the terminal back.
TEST_P(BatchRecordTest, ReadChangeRestoreFromTheRecord)
{
    TerminalParameters original = Sim().Parameters();
    original.deviceId = "1A2B3C4D";
    original.serverIp = "116.62.10.20";
    Sim().SetParameters(original);
    const QString device = QStringLiteral("1A2B3C4D");

    ASSERT_EQ(RunOnPort("--read", Path("first.cfg")).exitCode, 0);
    TerminalParameters changed = original;
    changed.serverIp = "10.0.0.5";
    ASSERT_TRUE(testsupport::WriteFileBytes(Path("changed.cfg"), FileOf(changed)));
    const Result apply = RunOnPort("--apply", Path("changed.cfg"), {QStringLiteral("--report"), Path("report.json")});
    ASSERT_EQ(apply.exitCode, 0) << apply.out.toStdString();
    ASSERT_EQ(Sim().Parameters().serverIp, "10.0.0.5");

    const QJsonObject history = HistoryJson(device);
    EXPECT_EQ(history[QStringLiteral("device")][QStringLiteral("visits")].toInt(), 2);
    const QJsonArray entries = history[QStringLiteral("entries")].toArray();
    // The snapshot, the change (the file's three whole-list commands and the
    // item the save wrote), the snapshot of its verification.
    ASSERT_EQ(entries.size(), 3) << QJsonDocument(history).toJson().toStdString();
    EXPECT_EQ(entries[0][QStringLiteral("trigger")].toString(), QStringLiteral("--read"));
    // The --apply's entry read equalled the --read: no second copy.
    EXPECT_EQ(entries[0][QStringLiteral("seen")].toInt(), 2);
    const QJsonValue save = entries[1];
    EXPECT_EQ(save[QStringLiteral("kind")].toString(), QStringLiteral("parameters"));
    EXPECT_EQ(save[QStringLiteral("result")].toString(), QStringLiteral("成功"));
    EXPECT_EQ(save[QStringLiteral("verify")].toString(), QStringLiteral("一致"));
    const QJsonArray items = save[QStringLiteral("items")].toArray();
    ASSERT_EQ(items.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(items[i][QStringLiteral("new")].toString().startsWith(QStringLiteral("AT+LRMSET")));
    EXPECT_EQ(items[3][QStringLiteral("old")].toString(), QStringLiteral("116.62.10.20"));
    EXPECT_EQ(items[3][QStringLiteral("new")].toString(), QStringLiteral("10.0.0.5"));
    EXPECT_TRUE(items[3][QStringLiteral("acknowledged")].toBool());
    EXPECT_EQ(entries[2][QStringLiteral("trigger")].toString(), QStringLiteral("apply-after"));
    EXPECT_EQ(entries[2][QStringLiteral("differences")].toArray().size(), 1);

    // --report names the terminal's last snapshot, as --export takes it.
    const QJsonObject report =
        QJsonDocument::fromJson(testsupport::ReadFileBytes(Path("report.json"))).object();
    EXPECT_EQ(report[QStringLiteral("terminals")][0][QStringLiteral("recordId")].toInteger(),
              entries[2][QStringLiteral("id")].toInteger());
    EXPECT_EQ(report[QStringLiteral("terminals")][0][QStringLiteral("snapshot")].toInt(), 2);
    EXPECT_FALSE(report[QStringLiteral("terminals")][0][QStringLiteral("recordPending")].toBool());
    EXPECT_TRUE(apply.out.contains(QStringLiteral("设备档案已记录：1A2B3C4D@2"))) << apply.out.toStdString();

    // The export is the --read file, byte for byte.
    const Result exported = Run({QStringLiteral("--export"), QStringLiteral("1a2b3c4d@1"), Path("restore.cfg")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_EQ(testsupport::ReadFileBytes(Path("restore.cfg")), testsupport::ReadFileBytes(Path("first.cfg")));
    EXPECT_NE(Run({QStringLiteral("--export"), QStringLiteral("1A2B3C4D@9"), Path("none.cfg")}).exitCode, 0);

    Sim().ClearLogs();
    ASSERT_EQ(RunOnPort("--apply", Path("restore.cfg")).exitCode, 0);
    EXPECT_EQ(Sim().Parameters().serverIp, "116.62.10.20");
    ASSERT_EQ(ServerCommands().size(), 1u);
    int snapshots = 0;
    for (const QJsonValue entry : HistoryJson(device)[QStringLiteral("entries")].toArray())
        snapshots += entry[QStringLiteral("type")].toString() == QStringLiteral("snapshot");
    EXPECT_EQ(snapshots, 3);

    // The device list, as text (under its header row) and as JSON.
    const Result list = Run({QStringLiteral("--history")});
    EXPECT_TRUE(list.out.section(QLatin1Char('\n'), 1).startsWith(device)) << list.out.toStdString();
    const QJsonArray devices = QJsonDocument::fromJson(
        Run({QStringLiteral("--history"), QStringLiteral("--json")}).out.toUtf8())[QStringLiteral("devices")].toArray();
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0][QStringLiteral("visits")].toInt(), 3);
}

// The --history / --export command lines: each bad form is a usage error
// (status 2) with its reason; a record that is not there is a failure
// (status 1), and stays not there.
TEST(RecordCommandLineTest, RefusesBadFormsAndNeverCreatesARecord)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.sqlite"));
    const QString deep = dir.filePath(QStringLiteral("nonexist/dir/rec.sqlite"));
    const QString file = dir.filePath(QStringLiteral("out.cfg"));
    struct Case {
        QStringList arguments;
        int status;
        QString error;
    } const cases[] = {
        {{"--export", "1A2B3C4D@0", file}, 2, "--export needs N from 1 in DEVICEID@N, not \"1A2B3C4D@0\""},
        {{"--export", "1A2B3C4D@x", file}, 2, "--export needs N from 1 in DEVICEID@N, not \"1A2B3C4D@x\""},
        {{"--export", "1A2B3C4D@-1", file}, 2, "--export needs N from 1 in DEVICEID@N, not \"1A2B3C4D@-1\""},
        {{"--export", "1A2B3C4D@", file}, 2, "--export needs N from 1 in DEVICEID@N, not \"1A2B3C4D@\""},
        {{"--export", "1A2B3C4D@+2", file}, 2, "--export needs N from 1 in DEVICEID@N, not \"1A2B3C4D@+2\""},
        {{"--export", "@1", file}, 2, "--export needs a device ID before @N, not \"@1\""},
        {{"--export", "1A2B3C4D"}, 2, "--export needs DEVICEID[@N] FILE"},
        {{"--export", "1A2B3C4D", ""}, 2, "--export needs DEVICEID[@N] FILE"},
        {{"--export", "1A2B3C4D", file, "--json"}, 2, "--json needs --history"},
        {{"--export", "1A2B3C4D", file, "extra.cfg"}, 2, "Unexpected argument: extra.cfg"},
        {{"--history", "1A2B3C4D@2"}, 2, "--history takes a device ID without @N, not \"1A2B3C4D@2\""},
        {{"--history", " "}, 2, "--history needs a device ID, not \" \""},
        {{"--history", "1A2B3C4D", "0BADF00D"}, 2, "Unexpected argument: 0BADF00D"},
        {{"--history", "--report", file}, 2,
         "--history and --export read the service record; they take only --db (and --history --json), not --report"},
        {{"--export", "1A2B3C4D", file, "--no-record"}, 2,
         "--history and --export read the service record; they take only --db (and --history --json), not "
         "--no-record"},
        {{"--history", "--export", "1A2B3C4D", file}, 2, "only one of --history and --export can be used"},
        {{"--history", "--db", ""}, 2, "--db needs a file or a postgresql:// address"},
        {{"--history", "--db", "postgresql://tech:s3/cret@host/rec"}, 2,
         "--db postgresql://…@host/rec: 地址中的“@”位置不对"},
        {{"--read", file, "--port", "/dev/null", "--db", "postgresql://tech:s3cret@host/rec?sslmod=require"}, 2,
         "--db postgresql://…@host/rec?…: 地址中的参数“sslmod”无效"},
        {{"--history", "--db", missing}, 1, "no record at " + missing},
        {{"--history", "1A2B3C4D", "--json", "--db", deep}, 1, "no record at " + deep},
        {{"--export", "1A2B3C4D@1", file, "--db", deep}, 1, "no record at " + deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QProcess process;
        process.start(QStringLiteral(SIRENSET_BINARY), c.arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitCode(), c.status);
        EXPECT_TRUE(err.startsWith(c.status == 2 ? QStringLiteral("sirenset: ") + c.error : c.error)) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("cret"))) << err.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
}

// Without a record (--no-record), or with one that cannot be written, the
// terminal is read all the same; the latter says so once.
TEST_P(BatchRecordTest, RecordingNeverStopsARun)
{
    const Result off = RunOnPort("--read", Path("a.cfg"), {QStringLiteral("--no-record")});
    EXPECT_EQ(off.exitCode, 0);
    EXPECT_TRUE(Run({QStringLiteral("--history")}).out.isEmpty()) << "nothing recorded";

    // Databases that cannot be written: a folder that cannot be made, a
    // corrupt file, a full disk; for the server, one that is not running.
    QStringList broken;
    // Locked: another program holds the write lock through the whole run.
    std::optional<QSqlDatabase> locker;
    if (GetParam() == Backend::Sqlite) {
        // Opening it makes the file.
        locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        locker->setDatabaseName(m_database);
        ASSERT_TRUE(locker->open());
        ASSERT_TRUE(QSqlQuery(*locker).exec(QStringLiteral("BEGIN EXCLUSIVE")));
        broken << m_database;
    }
    if (GetParam() == Backend::Sqlite) {
        ASSERT_TRUE(testsupport::WriteFileBytes(Path("corrupt.sqlite"), QByteArray(8192, 'x')));
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), Path("full.sqlite")));
        broken << QStringLiteral("/proc/sirenset-records/records.sqlite") << Path("corrupt.sqlite")
               << Path("full.sqlite");
    } else {
        broken << m_database + QStringLiteral("-missing");
    }
    for (const QString& database : broken) {
        SCOPED_TRACE(database.toStdString());
        m_database = database;
        const Result result = RunOnPort("--read", Path("b.cfg"));
        EXPECT_EQ(result.exitCode, 0) << result.out.toStdString();
        EXPECT_EQ(testsupport::ReadFileBytes(Path("a.cfg")), testsupport::ReadFileBytes(Path("b.cfg")));
        EXPECT_EQ(result.out.count(QStringLiteral("设备档案无法记录")), 1) << result.out.toStdString();
        // Said on standard error too, and the visit waits in the outbox.
        EXPECT_EQ(result.err.count(QStringLiteral("设备档案无法记录")), 1) << result.err.toStdString();
        EXPECT_EQ(result.out.count(QStringLiteral("设备档案暂存待写队列")), 1) << result.out.toStdString();
        // The rest of the log is that of a run without a record.
        QStringList rest = result.out.split(QLatin1Char('\n'));
        rest.erase(std::remove_if(rest.begin(), rest.end(),
                                  [](const QString& line) {
                                      return line.startsWith(QStringLiteral("设备档案无法记录"))
                                             || line.startsWith(QStringLiteral("设备档案暂存待写队列"));
                                  }),
                   rest.end());
        EXPECT_EQ(rest, off.out.split(QLatin1Char('\n')));
    }
    if (locker) {
        locker->close();
        locker.reset();
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    }
}

// Two programs with three ports each record at the same time: every
// terminal's visit and snapshot is there.
TEST_P(BatchRecordTest, TwoProgramsWithThreePortsEachLoseNothing)
{
    std::vector<std::unique_ptr<testsupport::SimulatorSession>> sessions;
    QStringList ports[2];
    for (int i = 0; i < 6; ++i) {
        auto session = std::make_unique<testsupport::SimulatorSession>();
        ASSERT_TRUE(session->Started());
        TerminalParameters parameters = session->sim().Parameters();
        parameters.deviceId = "0000AA0" + std::to_string(i);
        session->sim().SetParameters(parameters);
        ports[i % 2] << QStringLiteral("--port") << session->DevicePath();
        sessions.push_back(std::move(session));
    }
    QProcess programs[2];
    for (int p = 0; p < 2; ++p) {
        programs[p].setProgram(QStringLiteral(SIRENSET_BINARY));
        programs[p].setArguments(ports[p] + QStringList{QStringLiteral("--read"), Path(p == 0 ? "p0.cfg" : "p1.cfg"),
                                                        QStringLiteral("--db"), m_database});
        programs[p].start();
    }
    std::string consoles;
    for (QProcess& program : programs) {
        ASSERT_TRUE(program.waitForFinished(60000));
        const std::string console = program.readAllStandardOutput().toStdString();
        EXPECT_EQ(program.exitCode(), 0) << console;
        consoles += console;
    }
    const QJsonArray devices = QJsonDocument::fromJson(
        Run({QStringLiteral("--history"), QStringLiteral("--json")}).out.toUtf8())[QStringLiteral("devices")].toArray();
    ASSERT_EQ(devices.size(), 6) << consoles;
    for (int i = 0; i < 6; ++i) {
        const QString device = QStringLiteral("0000AA0%1").arg(i);
        const QJsonObject history = HistoryJson(device);
        EXPECT_EQ(history[QStringLiteral("device")][QStringLiteral("visits")].toInt(), 1) << device.toStdString();
        ASSERT_EQ(history[QStringLiteral("entries")].toArray().size(), 1) << device.toStdString();
        EXPECT_EQ(history[QStringLiteral("entries")][0][QStringLiteral("trigger")].toString(), QStringLiteral("--read"));
    }
}

// The server goes away after the first of three terminals of a --repeat
// and comes back before the third: the second waits in the outbox and is
// written before the third; each terminal's log and --report entry say
// what became of its own record.
TEST_P(BatchRecordTest, AServerStoppedAndStartedDuringARepeatLosesNothing)
{
    if (GetParam() != Backend::Postgres)
        GTEST_SKIP() << "the server is stopped and started";
    struct Terminal {
        const char* id;
        bool serverUp;
        QString recordLine;
    } const terminals[] = {
        {"0000C001", true, QStringLiteral("设备档案已记录：0000C001@1")},
        {"0000C002", false, QStringLiteral("设备档案暂存待写队列（%1），%2 可用时自动写入")},
        {"0000C003", true, QStringLiteral("设备档案已记录：0000C003@1")},
    };
    const QString next = QStringLiteral("请接上下一台设备并重新上电，正在等待设备上电后进入配置状态...");
    QProcess process;
    QString out;
    for (int i = 0; i < 3; ++i) {
        const Terminal& terminal = terminals[i];
        SCOPED_TRACE(terminal.id);
        if (i > 0)
            ASSERT_TRUE(Collect(process, out, next, i)) << out.toStdString();
        QString why;
        if (i > 0 && terminal.serverUp != terminals[i - 1].serverUp)
            ASSERT_TRUE(terminal.serverUp ? s_server->Restart(&why) : s_server->Stop(&why)) << why.toStdString();
        Sim().ModifyParameters([&](TerminalParameters& p) { p.deviceId = terminal.id; });
        if (i == 0)
            Start(process, {QStringLiteral("--port"), m_session.DevicePath(), QStringLiteral("--read"), Path("site.cfg"),
                            QStringLiteral("--repeat"), QStringLiteral("--report"), Path("report.json")});
        else
            Sim().PowerOn();
        const QString line = terminal.recordLine.contains(QLatin1String("%1"))
                                 ? terminal.recordLine.arg(QDir::toNativeSeparators(OutboxPath()), m_database)
                                 : terminal.recordLine;
        ASSERT_TRUE(Collect(process, out, line)) << out.toStdString();
    }
    EXPECT_EQ(out.count(QStringLiteral("待写队列中的 1 次访问已写入设备档案（%1）").arg(m_database)), 1)
        << out.toStdString();
    ASSERT_TRUE(Collect(process, out, next, 3)) << out.toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    out += QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_EQ(process.exitCode(), 0) << out.toStdString();
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()).count(QStringLiteral("设备档案无法记录")), 1);

    // All three, in the order they were read, and nothing left waiting.
    EXPECT_EQ(OutboxVisits(m_database), 0);
    const QJsonArray report = ReportTerminals("report.json");
    ASSERT_EQ(report.size(), 3) << out.toStdString();
    qint64 previous = 0;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(terminals[i].id);
        const QJsonObject history = HistoryJson(QString::fromLatin1(terminals[i].id));
        ASSERT_EQ(history[QStringLiteral("entries")].toArray().size(), 1);
        const qint64 snapshot = history[QStringLiteral("entries")][0][QStringLiteral("id")].toInteger();
        EXPECT_GT(snapshot, previous);
        previous = snapshot;
        const QJsonObject entry = report[i].toObject();
        EXPECT_EQ(entry[QStringLiteral("deviceId")].toString(), QString::fromLatin1(terminals[i].id));
        EXPECT_EQ(entry[QStringLiteral("recordId")].toInteger(), snapshot);
        EXPECT_EQ(entry[QStringLiteral("snapshot")].toInt(), 1);
        EXPECT_FALSE(entry[QStringLiteral("recordPending")].toBool());
    }
}

namespace {

// A TCP listener that takes connections into its backlog and never says a
// word: a database server that hangs.
class SilentListener {
public:
    SilentListener()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_socket, 16) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    int Port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

}  // namespace

// A server that accepts the connection and never answers: the run does its
// work and ends, its visit waiting in the outbox; a SIGTERM mid-way ends it
// at once all the same. --history names what waits and where it goes.
TEST_P(BatchRecordTest, AServerThatNeverAnswersHoldsUpNothing)
{
    if (GetParam() != Backend::Postgres)
        GTEST_SKIP() << "the listener stands in for a server";
    SilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    m_database = QStringLiteral("postgresql://sirenset@127.0.0.1:%1/records").arg(listener.Port());
    ASSERT_EQ(RunOnPort("--read", Path("reference.cfg"), {QStringLiteral("--no-record")}).exitCode, 0);

    const Result result = RunOnPort("--read", Path("a.cfg"), {QStringLiteral("--report"), Path("report.json")});
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString();
    EXPECT_EQ(testsupport::ReadFileBytes(Path("a.cfg")), testsupport::ReadFileBytes(Path("reference.cfg")));
    EXPECT_TRUE(result.out.contains(QStringLiteral("设备档案暂存待写队列（%1），%2 可用时自动写入")
                                        .arg(QDir::toNativeSeparators(OutboxPath()), m_database)))
        << result.out.toStdString();
    ASSERT_EQ(ReportTerminals("report.json").size(), 1);
    const QJsonObject entry = ReportTerminals("report.json")[0].toObject();
    EXPECT_TRUE(entry[QStringLiteral("recordPending")].toBool());
    EXPECT_TRUE(entry[QStringLiteral("recordId")].isNull());
    EXPECT_TRUE(entry[QStringLiteral("snapshot")].isNull());
    EXPECT_EQ(OutboxVisits(m_database), 1);

    // SIGTERM once the terminal is caught, in a batch run and in the window
    // (which closes as the user would close it).
    const struct {
        const char* name;
        QStringList arguments;
    } runs[] = {
        {"batch", {QStringLiteral("--read"), Path("b.cfg")}},
        {"window", {QStringLiteral("--log-stdout")}},
    };
    int visits = 1;
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        QProcess process;
        QString out;
        Start(process, QStringList{QStringLiteral("--port"), m_session.DevicePath()} + run.arguments);
        ASSERT_TRUE(Collect(process, out, QStringLiteral("参数加载完成..."))) << out.toStdString();
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        const bool ended = process.waitForFinished(10000);
        const qint64 endedMs = sinceSignal.elapsed();
        std::printf("the %s run ended %lld ms after SIGTERM\n", run.name, static_cast<long long>(endedMs));
        if (!ended)
            process.kill();
        ASSERT_TRUE(ended) << "still running 10 s after SIGTERM";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(OutboxVisits(m_database), ++visits);
    }

    const QString address = m_database;
    m_database = Path("other.sqlite");
    const Result history = Run({QStringLiteral("--history")});
    EXPECT_TRUE(history.out.startsWith(QStringLiteral("待写队列（%1）中有 3 次访问等待写入 %2\n")
                                           .arg(QDir::toNativeSeparators(OutboxPath()), address)))
        << history.out.toStdString();
}

// ------------------------------------------------------------ --compliance

// The fleet against a profile from the record alone: three terminals, one
// with the old server address, one with a module outside the policy. Putting
// the first right sends only its server command; the record then shows it
// conforms.
TEST_P(BatchRecordTest, ComplianceNamesEachDeviatingTerminalAndConformPutsOneRight)
{
    const QString profile = Path("profile.json");
    ASSERT_TRUE(testsupport::WriteFileBytes(
        profile, QStringLiteral(R"j({"name": "县应急广播二期", "version": 3, "rules": [
            {"item": "GPRS主中心地址", "equals": "10.0.0.6"},
            {"item": "设备ID号码(固定8位)", "perUnit": true},
            {"module": {"pattern": "LRM-200"}}]})j")
                     .toUtf8()));
    struct Terminal {
        const char* id;
        const char* server;
        const char* module;
    } terminals[] = {
        {"0000000A", "10.0.0.5", "SIRENSET-SIM LRM-200 GSM/GPRS"},
        {"0000000B", "10.0.0.6", "SIRENSET-SIM LRM-100 GSM"},
        {"0000000C", "10.0.0.6", "SIRENSET-SIM LRM-200 GSM/GPRS"},
    };
    const TerminalParameters base = Sim().Parameters();
    const TerminalIdentity identity = Sim().Identity();
    const auto becomes = [&](const Terminal& terminal) {
        TerminalParameters parameters = base;
        parameters.deviceId = terminal.id;
        parameters.serverIp = terminal.server;
        Sim().SetParameters(parameters);
        TerminalIdentity module = identity;
        module.moduleType = terminal.module;
        Sim().SetIdentity(module);
    };
    for (const Terminal& terminal : terminals) {
        becomes(terminal);
        ASSERT_EQ(RunOnPort("--read", Path("read.cfg"), {QStringLiteral("--profile"), profile}).exitCode, 0);
    }

    const auto compliance = [&](QStringList more = {}) {
        return Run(QStringList{QStringLiteral("--profile"), profile, QStringLiteral("--compliance")} + more);
    };
    const Result text = compliance();
    EXPECT_EQ(text.exitCode, 3) << text.err.toStdString();
    const QStringList lines = text.out.split(QLatin1Char('\n'));
    const auto lineOf = [&](const QString& start) {
        for (const QString& line : lines)
            if (line.startsWith(start))
                return line.simplified();
        return QString();
    };
    EXPECT_TRUE(lineOf(QStringLiteral("0000000A")).endsWith(QStringLiteral("不符合 1 项"))) << text.out.toStdString();
    EXPECT_TRUE(lineOf(QStringLiteral("0000000B")).endsWith(QStringLiteral("不符合 1 项")));
    EXPECT_TRUE(lineOf(QStringLiteral("0000000C")).endsWith(QStringLiteral("符合 -")));
    EXPECT_TRUE(lines.contains(QStringLiteral("    GPRS主中心地址：设备“10.0.0.5”，规范要求“10.0.0.6”")));
    EXPECT_TRUE(lines.contains(QStringLiteral("    模块版本：设备“SIRENSET-SIM LRM-100 GSM”，规范要求符合“LRM-200”")));
    EXPECT_TRUE(lines.contains(QStringLiteral("按状态：符合 1 台，不符合 2 台，待整改 0 台，过期 0 台，无快照 0 台")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  第1条 GPRS主中心地址：不符合 1 台")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  第3条 模块版本：不符合 1 台")));
    EXPECT_EQ(lineOf(QStringLiteral("  SIRENSET-SIM LRM-200")), QStringLiteral("SIRENSET-SIM LRM-200 GSM/GPRS 2 台"));

    const Result json = compliance({QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 3);
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QStringList states;
    for (const QJsonValue terminal : object[QStringLiteral("terminals")].toArray())
        states << terminal[QStringLiteral("deviceId")].toString() + QLatin1Char(' ')
                      + terminal[QStringLiteral("state")].toString();
    EXPECT_EQ(states, (QStringList{QStringLiteral("0000000A 不符合"), QStringLiteral("0000000B 不符合"),
                                   QStringLiteral("0000000C 符合")}));
    EXPECT_EQ(object[QStringLiteral("summary")][QStringLiteral("states")][QStringLiteral("不符合")].toInt(), 2);
    EXPECT_EQ(object[QStringLiteral("profile")][QStringLiteral("version")].toString(), QStringLiteral("3"));

    const Result csv = compliance({QStringLiteral("--csv")});
    const QStringList rows = csv.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 4) << csv.out.toStdString();
    EXPECT_EQ(rows[0], QStringLiteral("设备ID,SIM卡号,最近连接,状态,模块版本,偏差数,偏差"));
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("0000000A,"))) << rows[1].toStdString();
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral(",不符合,SIRENSET-SIM LRM-200 GSM/GPRS,1,"
                                                "GPRS主中心地址：设备“10.0.0.5”，规范要求“10.0.0.6”")))
        << rows[1].toStdString();

    // The first terminal on the cable again: only its server command goes.
    becomes(terminals[0]);
    Sim().ClearLogs();
    const Result conform = Run({QStringLiteral("--port"), m_session.DevicePath(), QStringLiteral("--conform"),
                                QStringLiteral("--profile"), profile});
    EXPECT_EQ(conform.exitCode, 0) << conform.out.toStdString();
    const std::vector<std::string> commands = Sim().ReceivedCommands();
    const auto entry = std::find(commands.rbegin(), commands.rend(), "at+show");
    ASSERT_NE(entry, commands.rend());
    EXPECT_EQ(std::vector<std::string>(entry.base(), commands.end()),
              (std::vector<std::string>{"at+ipad=10.0.0.6", "AT+SHOW"}));
    const Result after = compliance({QStringLiteral("--json")});
    EXPECT_EQ(after.exitCode, 3);
    const QJsonArray judged = QJsonDocument::fromJson(after.out.toUtf8()).object()[QStringLiteral("terminals")].toArray();
    ASSERT_EQ(judged.size(), 3);
    EXPECT_EQ(judged[0][QStringLiteral("state")].toString(), QStringLiteral("符合"));
    EXPECT_EQ(judged[1][QStringLiteral("state")].toString(), QStringLiteral("不符合"));

    // Every check made on the cable is kept with the profile it was made
    // with: first the deviation, last the terminal put right.
    if (GetParam() != Backend::Sqlite)
        return;
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(testsupport::ReadFileBytes(profile), QCryptographicHash::Sha256).toHex());
    QStringList checks;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("checks"));
        db.setDatabaseName(m_database);
        QSqlQuery query(db);
        EXPECT_TRUE(db.open() && query.exec(QStringLiteral(
                                     "SELECT p.profile_name, p.profile_version, p.profile_digest, p.conformed, p.deviations"
                                     " FROM profile_checks p JOIN devices d ON d.id = p.device_id"
                                     " WHERE d.device_key = '0000000A' ORDER BY p.id")))
            << query.lastError().text().toStdString();
        while (query.next())
            checks << QStringList{query.value(0).toString(), query.value(1).toString(),
                                  query.value(2).toString() == digest ? QStringLiteral("digest") : query.value(2).toString(),
                                  query.value(3).toString(), query.value(4).toString()}
                          .join(QLatin1Char(' '));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("checks"));
    ASSERT_GE(checks.size(), 2) << checks.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(checks.first(), QStringLiteral("县应急广播二期 3 digest 0 1"));
    EXPECT_EQ(checks.last(), QStringLiteral("县应急广播二期 3 digest 1 0"));
}

// --compliance's usage: each refused before the record is opened.
TEST_P(BatchRecordTest, ComplianceOptionsOutOfPlaceAreUsageErrors)
{
    const QString profile = Path("profile.json");
    ASSERT_TRUE(testsupport::WriteFileBytes(
        profile, QByteArray(R"({"name": "P", "version": 1, "rules": [{"item": "无线网络APN", "equals": "CMIOT"}]})")));
    const struct {
        QStringList arguments;
        int exitCode;
        const char* error;
    } rows[] = {
        {{QStringLiteral("--compliance")}, 2, "--compliance needs --profile FILE"},
        {{QStringLiteral("--profile"), profile, QStringLiteral("--compliance"), QStringLiteral("--json"),
          QStringLiteral("--csv")},
         2, "only one of --json and --csv can be used"},
        {{QStringLiteral("--profile"), profile, QStringLiteral("--compliance"), QStringLiteral("--stale-days"),
          QStringLiteral("0")},
         2, "--stale-days needs a number of days from 1 to 36500, not \"0\""},
        {{QStringLiteral("--csv"), QStringLiteral("--history")}, 2, "not --csv"},
        {{QStringLiteral("--profile"), profile, QStringLiteral("--check"), profile, QStringLiteral("--csv")}, 2,
         "--csv needs --compliance"},
        {{QStringLiteral("--profile"), profile, QStringLiteral("--compliance"), QStringLiteral("--port"),
          m_session.DevicePath()},
         2, "--compliance takes only --profile, --db, --stale-days and --json or --csv, not --port"},
    };
    for (const auto& row : rows) {
        const Result result = Run(row.arguments);
        EXPECT_EQ(result.exitCode, row.exitCode) << row.error;
        EXPECT_TRUE(result.err.contains(QString::fromUtf8(row.error))) << result.err.toStdString();
    }
    EXPECT_TRUE(Sim().ReceivedBytes().empty());
}

INSTANTIATE_TEST_SUITE_P(Databases, BatchRecordTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::Sqlite ? std::string("Sqlite") : std::string("Postgres");
                         });
