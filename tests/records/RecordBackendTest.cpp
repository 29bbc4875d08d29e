#include "records/CRecordOutbox.h"
#include "records/CRecordStore.h"
#include "records/CVisitRecorder.h"
#include "records/RecordCommands.h"
#include "records/RecordSchema.h"
#include "records/RecordValues.h"
#include "support/PostgresServer.h"
#include "support/QtPrinters.h"

#include "RecordReports.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using recordreports::Report;

namespace {

// The same store tests on both databases: an SQLite file, and a
// PostgreSQL server the suite starts for itself.
enum class Backend { Sqlite, Postgres };

class RecordBackendTest : public ::testing::TestWithParam<Backend> {
protected:
    static void SetUpTestSuite()
    {
        if (!testsupport::PostgresServer::Available())
            return;
        s_server = std::make_unique<testsupport::PostgresServer>();
        s_server->ListenOnLoopback();
        if (!s_server->Start(&s_serverError))
            s_server.reset();
    }
    static void TearDownTestSuite() { s_server.reset(); }

    // A fresh, empty database of the test's backend ("" after a skip).
    QString NewDatabase()
    {
        static int counter = 0;
        const QString name = QStringLiteral("records%1").arg(++counter);
        if (GetParam() == Backend::Sqlite)
            return m_dir.filePath(name + QStringLiteral(".sqlite"));
        QString why;
        const QString url = s_server->CreateDatabase(name, &why);
        EXPECT_FALSE(url.isEmpty()) << why.toStdString();
        return url;
    }
    void SetUp() override
    {
        if (GetParam() != Backend::Postgres)
            return;
        if (!testsupport::PostgresServer::Available()) {
            GTEST_SKIP() << "the PostgreSQL server binaries are not installed (scripts/install-deps.sh installs them)";
        }
        ASSERT_TRUE(s_server) << s_serverError.toStdString();
    }

    static ReportEvent Entry(const QByteArray& report, qint64 atMs, const QString& port)
    {
        ReportEvent event;
        event.trigger = QString::fromLatin1(RecordTrigger::Entry);
        event.report = report;
        event.atMs = atMs;
        event.context.port = port;
        return event;
    }

    // A recorder as a controller would drive it, with an outbox of the
    // test's own; its log lines are gathered.
    std::unique_ptr<CVisitRecorder> Recorder(const QString& location, const QString& port = QStringLiteral("COM7"))
    {
        return std::make_unique<CVisitRecorder>(
            location, port,
            [this](const QString& line) {
                std::lock_guard guard(m_logLock);
                m_log << line;
            },
            RecordTiming{}, OutboxPath());
    }
    QString OutboxPath() const { return m_dir.filePath(QStringLiteral("outbox.sqlite")); }
    // Runs `work` on a thread of its own, as a controller's worker drives
    // its recorder. (Also: ThreadSanitizer does not follow the locks of a
    // thread that has started a child through QProcess, as the suite's
    // set-up does to start the server.)
    static void OnWorker(const std::function<void()>& work)
    {
        std::thread worker(work);
        worker.join();
    }
    QStringList LogLines()
    {
        std::lock_guard guard(m_logLock);
        return m_log;
    }
    // The device's history through a store of the test's own.
    std::optional<DeviceHistory> History(const QString& location, const QString& key)
    {
        CRecordStore store(location);
        EXPECT_TRUE(store.Open()) << store.LastError().toStdString();
        const auto history = store.History(key);
        EXPECT_TRUE(history) << key.toStdString() << ": " << store.LastError().toStdString();
        return history;
    }
    static IVisitRecorder::SentItem Item(const char* label, const char* from, const char* to, bool acknowledged = true)
    {
        return {QString::fromUtf8(label), QString::fromUtf8(from), QString::fromUtf8(to), acknowledged};
    }

    QTemporaryDir m_dir;
    std::mutex m_logLock;
    QStringList m_log;
    static inline std::unique_ptr<testsupport::PostgresServer> s_server;
    static inline QString s_serverError;
};

}  // namespace

// A database made by every earlier schema version is migrated when opened,
// its records kept; the schema's own statements run on either database.
TEST_P(RecordBackendTest, MigratesFromEveryEarlierVersion)
{
    for (int from = 1; from < RecordSchema::LatestVersion(); ++from) {
        SCOPED_TRACE(from);
        const QString location = NewDatabase();
        {
            CRecordStore old(location);
            ASSERT_TRUE(old.Open(from)) << old.LastError().toStdString();
            EXPECT_EQ(old.SchemaVersion(), from);
            ASSERT_TRUE(old.RecordReport(Entry(Report("1A2B3C4D"), 1000, QStringLiteral("COM1"))))
                << old.LastError().toStdString();
        }
        CRecordStore store(location);
        ASSERT_TRUE(store.Open()) << store.LastError().toStdString();
        EXPECT_EQ(store.SchemaVersion(), RecordSchema::LatestVersion());
        EXPECT_EQ(store.SnapshotReport(QStringLiteral("1A2B3C4D")), Report("1A2B3C4D"));
        ASSERT_TRUE(store.RecordReport(Entry(Report("1A2B3C4D", "1"), 2000, QStringLiteral("COM1"))));
        const auto history = store.History(QStringLiteral("1A2B3C4D"));
        ASSERT_TRUE(history) << store.LastError().toStdString();
        EXPECT_EQ(history->entries.size(), 2u);
        EXPECT_EQ(history->device.visits, 2);
        const auto found = store.ListDevices(QStringLiteral("13912345678"));
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->empty()) << "only the latest report is searched";
    }
}

// Three ports record at once, each on a connection of its own, into one
// device and into one device each: nothing is lost, nothing doubled.
TEST_P(RecordBackendTest, PortsRecordingAtOnceLoseNothing)
{
    const QString location = NewDatabase();
    {
        // The schema exists before the ports start, as after a first run.
        CRecordStore first(location);
        ASSERT_TRUE(first.Open()) << first.LastError().toStdString();
    }
    constexpr int kPorts = 3;
    constexpr int kVisits = 25;
    std::vector<std::thread> ports;
    std::vector<QString> errors(kPorts);
    for (int port = 0; port < kPorts; ++port) {
        ports.emplace_back([&, port] {
            CRecordStore store(location);
            if (!store.Open()) {
                errors[port] = store.LastError();
                return;
            }
            for (int visit = 0; visit < kVisits; ++visit) {
                const std::string server = "10.0." + std::to_string(port) + "." + std::to_string(visit);
                const std::string own = "0000000" + std::to_string(port + 1);
                for (const QByteArray& report : {Report("00SHARED", "1", server), Report(own, "1", server)}) {
                    // "00SHARED" is no hex ID: it files under its SIM number.
                    if (!store.RecordReport(Entry(report, visit, QStringLiteral("COM%1").arg(port)))) {
                        errors[port] = store.LastError();
                        return;
                    }
                }
            }
        });
    }
    for (std::thread& port : ports)
        port.join();
    for (const QString& error : errors)
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    CRecordStore store(location);
    ASSERT_TRUE(store.Open());
    const auto shared = store.History(QStringLiteral("SIM:1"));
    ASSERT_TRUE(shared) << store.LastError().toStdString();
    EXPECT_EQ(shared->device.visits, kPorts * kVisits);
    EXPECT_EQ(shared->entries.size(), static_cast<std::size_t>(kPorts * kVisits));
    for (int port = 1; port <= kPorts; ++port) {
        const auto own = store.History(QStringLiteral("0000000%1").arg(port));
        ASSERT_TRUE(own);
        EXPECT_EQ(own->device.visits, kVisits);
        EXPECT_EQ(own->entries.size(), static_cast<std::size_t>(kVisits));
    }
    const auto devices = store.ListDevices();
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices->size(), static_cast<std::size_t>(kPorts + 1));
}

// The address's parameters reach libpq: over TCP, sslmode=require against
// a server without SSL is refused as psql refuses it; a reader reads.
TEST_P(RecordBackendTest, HandsTheAddressParametersToLibpq)
{
    if (GetParam() != Backend::Postgres)
        GTEST_SKIP() << "a server's parameters";
    const QString socketAddress = NewDatabase();
    {
        CRecordStore writer(socketAddress);
        ASSERT_TRUE(writer.Open()) << writer.LastError().toStdString();
        ASSERT_TRUE(writer.RecordReport(Entry(Report("1A2B3C4D"), 1000, QStringLiteral("COM1"))));
    }
    const QString database = socketAddress.section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0);
    const QString tcp =
        QStringLiteral("postgresql://sirenset@127.0.0.1:%1/%2").arg(s_server->LoopbackPort()).arg(database);
    struct Case {
        const char* query;
        bool opens;
        const char* reason;
    } const cases[] = {
        {"?sslmode=require", false, "服务器不支持 SSL，而地址要求 SSL"},
        {"?sslmode=verify-full&sslrootcert=/nonexistent/root.crt", false, "服务器不支持 SSL"},
        {"?sslmode=prefer&application_name=bench", true, ""},
        {"?sslmode=disable", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        CRecordStore store(tcp + QString::fromLatin1(c.query));
        EXPECT_EQ(store.OpenForReading(), c.opens) << store.LastError().toStdString();
        if (c.opens) {
            EXPECT_EQ(store.SnapshotReport(QStringLiteral("1A2B3C4D")), Report("1A2B3C4D"));
            // Its transactions are read-only.
            EXPECT_FALSE(store.RecordReport(Entry(Report("1A2B3C4D", "2"), 2000, QStringLiteral("COM1"))));
            EXPECT_TRUE(store.LastError().contains(QStringLiteral("只读"))) << store.LastError().toStdString();
        } else {
            EXPECT_TRUE(store.LastError().contains(QString::fromUtf8(c.reason))) << store.LastError().toStdString();
        }
    }
}

// A change is in the record from before its first command: begun it is
// 未完成, each item is added as it goes, the end sets result and
// verification. One cut short (the recorder gone before its end, as when
// the port is lost or the program killed) stays 未完成 with its items so far.
TEST_P(RecordBackendTest, ChangesAreRecordedAsTheyGo)
{
    using Kind = IVisitRecorder::ChangeKind;
    struct Case {
        const char* name;
        bool begun;
        std::vector<IVisitRecorder::SentItem> sent;  // by ChangeItemSent
        std::optional<IVisitRecorder::Change> done;
        const char* result;
        const char* verify;
        int items;
        int acknowledged;
    };
    const auto done = [](Kind kind, std::vector<IVisitRecorder::SentItem> items, bool succeeded, const char* verify) {
        IVisitRecorder::Change change;
        change.kind = kind;
        change.items = std::move(items);
        change.succeeded = succeeded;
        change.verify = QString::fromUtf8(verify);
        change.startedMs = QDateTime::currentMSecsSinceEpoch();
        return change;
    };
    const auto server = Item("Server's Ip", "116.62.10.20", "10.0.0.5");
    const auto port = Item("Server's Port", "5001", "6001");
    const auto refused = Item("Server's Port", "5001", "6001", false);
    const Case cases[] = {
        {"done", true, {server, port}, done(Kind::Parameters, {server, port}, true, "一致"), "成功", "一致", 2, 2},
        {"an item refused", true, {server, refused}, done(Kind::Parameters, {server, refused}, false, ""), "失败", "", 2, 1},
        {"items given at the end only", true, {server}, done(Kind::Parameters, {server, port}, true, ""), "成功", "", 2, 2},
        {"cut short", true, {server}, std::nullopt, "未完成", "", 1, 1},
        {"begun only", true, {}, std::nullopt, "未完成", "", 0, 0},
        {"whole at once", false, {}, done(Kind::Clock, {Item("RTC", "", "AT+EXCCLK=...")}, true, ""), "成功", "", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString location = NewDatabase();
        OnWorker([&] {
            auto recorder = Recorder(location);
            recorder->ReportRead(IVisitRecorder::ReportTrigger::Entry, Report("1A2B3C4D"));
            if (c.begun)
                recorder->ChangeBegun(Kind::Parameters, QDateTime::currentMSecsSinceEpoch());
            for (const auto& item : c.sent)
                recorder->ChangeItemSent(item);
            if (c.done) {
                IVisitRecorder::Change change = *c.done;
                if (!c.begun)
                    change.startedMs = QDateTime::currentMSecsSinceEpoch();
                recorder->ChangeDone(change);
            }
            ASSERT_TRUE(recorder->Flush(30000));
            EXPECT_FALSE(recorder->HasFailed()) << LogLines().join(QLatin1Char('\n')).toStdString();
        });
        const auto history = History(location, QStringLiteral("1A2B3C4D"));
        ASSERT_TRUE(history);
        ASSERT_EQ(history->entries.size(), 2u);
        const HistoryEntry& change = history->entries[1];
        EXPECT_EQ(change.result, QString::fromUtf8(c.result));
        EXPECT_EQ(change.verify, QString::fromUtf8(c.verify));
        ASSERT_EQ(change.items.size(), static_cast<std::size_t>(c.items));
        EXPECT_EQ(std::count_if(change.items.begin(), change.items.end(), [](const ChangeItem& i) { return i.acknowledged; }),
                  c.acknowledged);
        if (c.items > 0) {
            EXPECT_EQ(change.items[0].newValue, c.begun ? QStringLiteral("10.0.0.5") : QStringLiteral("AT+EXCCLK=..."));
        }
        EXPECT_EQ(history->device.lastResult, QString::fromUtf8(c.result));
        EXPECT_TRUE(HistoryEntryText(change).contains(QString::fromUtf8(c.result))) << HistoryEntryText(change).toStdString();
    }
}

// A save that gives the terminal another ID: the change stays on the visit
// and the ID it began on; the verification is a snapshot of the new ID; both
// histories show the rename. Also when the save is recorded whole at its end.
TEST_P(RecordBackendTest, ARenameIsFiledUnderTheTerminalAsCaught)
{
    for (const bool begun : {true, false}) {
        SCOPED_TRACE(begun ? "recorded as it goes" : "recorded at its end");
        const QString location = NewDatabase();
        OnWorker([&] {
            auto recorder = Recorder(location);
            recorder->ReportRead(IVisitRecorder::ReportTrigger::Entry, Report("0000AAAA"));
            const auto renamed = Item("设备ID号码(固定8位)", "0000AAAA", "0000BBBB");
            const qint64 started = QDateTime::currentMSecsSinceEpoch();
            if (begun) {
                recorder->ChangeBegun(IVisitRecorder::ChangeKind::Parameters, started);
                recorder->ChangeItemSent(renamed);
            }
            // The verification comes a moment after the save began (times
            // order the history).
            QThread::msleep(2);
            recorder->ReportRead(IVisitRecorder::ReportTrigger::Verify, Report("0000BBBB"));
            IVisitRecorder::Change change;
            change.items = {renamed};
            change.succeeded = true;
            change.verify = QStringLiteral("一致");
            change.startedMs = started;
            recorder->ChangeDone(change);
            ASSERT_TRUE(recorder->Flush(30000));
        });
        const auto old = History(location, QStringLiteral("0000AAAA"));
        const auto now = History(location, QStringLiteral("0000BBBB"));
        ASSERT_TRUE(old && now);
        QStringList oldKinds;
        for (const HistoryEntry& entry : old->entries)
            oldKinds << (entry.type == HistoryEntry::Type::Snapshot ? QStringLiteral("snapshot") : entry.kind);
        EXPECT_EQ(oldKinds, (QStringList{QStringLiteral("snapshot"), QStringLiteral("parameters"), QStringLiteral("rename")}));
        EXPECT_EQ(old->entries[1].result, QStringLiteral("成功"));
        EXPECT_EQ(old->entries[1].verify, QStringLiteral("一致"));
        EXPECT_EQ(old->device.lastResult, QStringLiteral("成功"));
        ASSERT_EQ(now->entries.size(), 2u);
        EXPECT_EQ(now->entries[0].trigger, QStringLiteral("verify"));
        EXPECT_EQ(now->entries[1].kind, QStringLiteral("rename"));
        for (const auto* history : {&*old, &*now}) {
            const HistoryEntry& rename = history->entries.back();
            ASSERT_EQ(rename.items.size(), 1u);
            EXPECT_EQ(rename.items[0].oldValue, QStringLiteral("0000AAAA"));
            EXPECT_EQ(rename.items[0].newValue, QStringLiteral("0000BBBB"));
            EXPECT_LE(history->device.firstSeenMs, history->device.lastSeenMs);
        }
    }
}

// "Last seen" never moves back, whatever order the steps come in (a change
// is dated from its start; a step replayed late from the outbox); "first
// seen" never after it.
TEST_P(RecordBackendTest, LastSeenNeverMovesBack)
{
    const QString location = NewDatabase();
    CRecordStore store(location);
    ASSERT_TRUE(store.Open()) << store.LastError().toStdString();
    const QString visit = NewRecordUid();
    const QString change = NewRecordUid();
    const auto step = [&](RecordEvent::Type type, qint64 atMs, const QByteArray& report = {}) {
        RecordEvent event;
        event.type = type;
        event.uid = NewRecordUid();
        event.visitUid = visit;
        event.atMs = atMs;
        event.report = report;
        event.trigger = QString::fromLatin1(RecordTrigger::ReadRun);
        event.changeUid = change;
        event.deviceKey = QStringLiteral("1A2B3C4D");
        event.kind = QString::fromLatin1(ChangeKind::Parameters);
        event.result = QStringLiteral("成功");
        return event;
    };
    struct Row {
        RecordEvent event;
        qint64 firstSeen;
        qint64 lastSeen;
    } const rows[] = {
        {step(RecordEvent::Type::Report, 5000, Report("1A2B3C4D")), 5000, 5000},
        {step(RecordEvent::Type::ChangeBegun, 1000), 5000, 5000},
        {step(RecordEvent::Type::ChangeDone, 7000), 5000, 7000},
        {step(RecordEvent::Type::Report, 6000, Report("1A2B3C4D")), 5000, 7000},
        {step(RecordEvent::Type::Report, 4000, Report("1A2B3C4D", "1")), 4000, 7000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event.atMs);
        ASSERT_TRUE(store.StoreStep(row.event)) << store.LastError().toStdString();
        const auto history = store.History(QStringLiteral("1A2B3C4D"));
        ASSERT_TRUE(history);
        EXPECT_EQ(history->device.firstSeenMs, row.firstSeen);
        EXPECT_EQ(history->device.lastSeenMs, row.lastSeen);
    }
}

// Visits that cannot be written wait in the outbox, and go to their
// database in order, before the next visit's, once it can be reached; a
// step that reached the database before a stall and is replayed is stored
// once. The port is kept as its canonical device path.
TEST_P(RecordBackendTest, TheOutboxIsWrittenOutInOrderAndOnce)
{
    // Unreachable first: a file whose folder is a file; a database that
    // does not exist yet.
    QString location;
    const auto makeReachable = [&]() -> bool {
        // A typed folder is never made: the technician makes it.
        if (GetParam() == Backend::Sqlite)
            return QFile::remove(m_dir.filePath(QStringLiteral("blocked"))) && QDir(m_dir.path()).mkdir(QStringLiteral("blocked"));
        QString why;
        return !s_server->CreateDatabase(QStringLiteral("outboxed"), &why).isEmpty();
    };
    if (GetParam() == Backend::Sqlite) {
        QFile blocker(m_dir.filePath(QStringLiteral("blocked")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        location = m_dir.filePath(QStringLiteral("blocked/records.sqlite"));
    } else {
        location = s_server->Address(QStringLiteral("outboxed"));
    }
    const QString target = CRecordOutbox::TargetOf(location);
    const QString linked = m_dir.filePath(QStringLiteral("ttyLinked"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), linked));
    const auto visit = [](CVisitRecorder& recorder, const char* id) {
        recorder.ReportRead(IVisitRecorder::ReportTrigger::Entry, Report(id));
        recorder.ChangeBegun(IVisitRecorder::ChangeKind::Parameters, QDateTime::currentMSecsSinceEpoch());
        recorder.ChangeItemSent(Item("Server's Ip", "116.62.10.20", "10.0.0.5"));
        IVisitRecorder::Change change;
        change.succeeded = true;
        recorder.ChangeDone(change);
    };
    OnWorker([&] {
        auto recorder = Recorder(location, linked);
        visit(*recorder, "0000000A");
        visit(*recorder, "0000000B");
        ASSERT_TRUE(recorder->Flush(30000));
        EXPECT_TRUE(recorder->HasFailed());
        EXPECT_FALSE(recorder->Outcome(recorder->CurrentVisit(), recorder->Mark()).snapshotId);
    });
    EXPECT_EQ(LogLines().filter(QStringLiteral("设备档案无法记录")).size(), 1) << LogLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(CRecordOutbox::WaitingNotice(OutboxPath()),
              QStringLiteral("待写队列（%1）中有 2 次访问等待写入 %2\n").arg(OutboxPath(), target));
    // A copy, to replay what will have been written.
    ASSERT_TRUE(QFile::copy(OutboxPath(), m_dir.filePath(QStringLiteral("outbox-copy.sqlite"))));

    ASSERT_TRUE(makeReachable());
    OnWorker([&] {
        auto recorder = Recorder(location, QStringLiteral("/dev/../dev/null"));
        visit(*recorder, "0000000C");
        ASSERT_TRUE(recorder->Flush(30000));
        EXPECT_FALSE(recorder->HasFailed());
        const CRecordWriter::Outcome outcome = recorder->Outcome(recorder->CurrentVisit(), recorder->Mark());
        EXPECT_FALSE(outcome.pending);
        EXPECT_EQ(outcome.deviceKey, QStringLiteral("0000000C"));
        EXPECT_EQ(outcome.snapshotNumber, 1);
    });
    EXPECT_EQ(LogLines().filter(QStringLiteral("待写队列中的 2 次访问已写入设备档案（%1）").arg(target)).size(), 1)
        << LogLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(CRecordOutbox::WaitingNotice(OutboxPath()), QString());

    // Everything once more from the copy: nothing is stored twice.
    ASSERT_TRUE(QFile::remove(OutboxPath()));
    QFile::remove(OutboxPath() + QStringLiteral("-wal"));
    QFile::remove(OutboxPath() + QStringLiteral("-shm"));
    ASSERT_TRUE(QFile::copy(m_dir.filePath(QStringLiteral("outbox-copy.sqlite")), OutboxPath()));
    OnWorker([&] {
        auto recorder = Recorder(location);
        recorder->Wake();
        ASSERT_TRUE(recorder->Flush(30000));
    });
    EXPECT_EQ(CRecordOutbox::WaitingNotice(OutboxPath()), QString());
    qint64 previous = 0;
    for (const char* id : {"0000000A", "0000000B", "0000000C"}) {
        SCOPED_TRACE(id);
        const auto history = History(location, QString::fromLatin1(id));
        ASSERT_TRUE(history);
        EXPECT_EQ(history->device.visits, 1);
        ASSERT_EQ(history->entries.size(), 2u);
        EXPECT_EQ(history->entries[0].seen, 1);
        EXPECT_EQ(history->entries[0].port, QStringLiteral("/dev/null"));
        EXPECT_GT(history->entries[0].id, previous) << "in the order they were read";
        previous = history->entries[0].id;
        ASSERT_EQ(history->entries[1].items.size(), 1u);
        EXPECT_EQ(history->entries[1].result, QStringLiteral("成功"));
    }
}

namespace {

// Rows of `table` in the record at `location`, through a connection of the
// test's own.
int CountRows(const QString& location, const char* table)
{
    int count = -1;
    {
        const bool server = RecordLocation::IsServerAddress(location);
        QSqlDatabase db = QSqlDatabase::addDatabase(server ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"),
                                                    QStringLiteral("count"));
        QString why;
        if (server)
            RecordLocation::Parse(location, &why)->Configure(db, {}, true, &why);
        else
            db.setDatabaseName(location);
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)) && query.next())
            count = query.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return count;
}

}  // namespace

// The device list pages newest first, by last seen and then row id, also
// across devices seen at the same moment; "which terminals have ITEM =
// VALUE" looks at the latest snapshots only; the pass over the fleet gives
// every device's latest snapshot, as reports and as parsed values.
TEST_P(RecordBackendTest, FleetQueriesPageAndFindTheLatestValues)
{
    struct Visit {
        const char* id;
        qint64 atMs;
        const char* server;
    } const visits[] = {
        {"0000000A", 5, "10.0.0.5"}, {"0000000B", 5, "10.0.0.6"}, {"0000000C", 5, "10.0.0.5"},
        {"0000000D", 3, "10.0.0.5"}, {"0000000E", 9, "10.0.0.6"}, {"0000000F", 1, "10.0.0.5"},
        {"00000010", 3, "10.0.0.7"}, {"00000011", 2, "10.0.0.5"}, {"00000011", 4, "10.0.0.6"},
    };
    const QString location = NewDatabase();
    CRecordStore store(location);
    ASSERT_TRUE(store.Open()) << store.LastError().toStdString();
    for (const Visit& visit : visits)
        ASSERT_TRUE(store.RecordReport(Entry(Report(visit.id, "13912345678", visit.server), visit.atMs, QStringLiteral("COM1"))));
    const QStringList newestFirst{"0000000E", "0000000C", "0000000B", "0000000A", "00000011",
                                  "00000010", "0000000D", "0000000F"};
    const QStringList onOldServer{"0000000C", "0000000A", "0000000D", "0000000F"};
    for (const int limit : {1, 2, 3, 100}) {
        SCOPED_TRACE(limit);
        QStringList all;
        QStringList old;
        for (DevicePageKey after;;) {
            const auto page = store.DevicePage(QString(), after, limit);
            ASSERT_TRUE(page) << store.LastError().toStdString();
            for (const DeviceRow& row : *page)
                all << row.key;
            if (static_cast<int>(page->size()) < limit)
                break;
            after = DevicePageKey::After(page->back());
        }
        for (DevicePageKey after;;) {
            const auto page = store.DevicesWithValue(QStringLiteral("GPRS主中心地址"), QStringLiteral("10.0.0.5"), after, limit);
            ASSERT_TRUE(page) << store.LastError().toStdString();
            for (const DeviceRow& row : *page)
                old << row.key;
            if (static_cast<int>(page->size()) < limit)
                break;
            after = DevicePageKey::After(page->back());
        }
        EXPECT_EQ(all, newestFirst);
        EXPECT_EQ(old, onOldServer);
    }
    EXPECT_FALSE(store.DevicesWithValue(QStringLiteral("没有这一项"), QStringLiteral("1")));

    QStringList keys;
    std::vector<QByteArray> reports;
    ASSERT_TRUE(store.ForEachLatestSnapshot([&](const LatestSnapshot& latest) {
        keys << latest.device.key;
        reports.push_back(latest.report);
        return true;
    }));
    QStringList sorted = newestFirst;
    sorted.sort();
    ASSERT_EQ(keys, sorted);
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(reports[static_cast<std::size_t>(i)], store.SnapshotReport(keys[i]).value_or(QByteArray())) << i;
    // Every report's values first, then the pass that hands them out (one
    // result at a time on a PostgreSQL connection).
    std::map<QString, std::vector<RecordedItem>> expected;
    for (const QString& key : keys)
        expected[key] = ParseRecordValues(*store.SnapshotReport(key)).items;
    int passed = 0;
    ASSERT_TRUE(store.ForEachLatestValues([&](const LatestValues& latest) {
        const std::vector<RecordedItem>& items = expected[latest.device.key];
        EXPECT_EQ(latest.unitId, latest.device.key);
        EXPECT_TRUE(std::equal(items.begin(), items.end(), latest.values->begin(), latest.values->end(),
                               [](const RecordedItem& a, const RecordedItem& b) { return a.item == b.item && a.value == b.value; }))
            << latest.device.key.toStdString();
        return ++passed < 3;
    }));
    EXPECT_EQ(passed, 3) << "stops when asked";
}

// A profile check's result waits in the outbox while the database is away,
// goes to it with the visit's report, and a replay stores nothing twice.
TEST_P(RecordBackendTest, AProfileCheckWaitsInTheOutboxAndIsStoredOnce)
{
    QString location;
    if (GetParam() == Backend::Sqlite) {
        QFile blocker(m_dir.filePath(QStringLiteral("blocked")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        location = m_dir.filePath(QStringLiteral("blocked/records.sqlite"));
    } else {
        location = s_server->Address(QStringLiteral("checked"));
    }
    RecordedProfileCheck check;
    check.profileName = QStringLiteral("县应急广播二期");
    check.profileVersion = QStringLiteral("3");
    check.profileDigest = QString(64, QLatin1Char('a'));
    check.day = QStringLiteral("2027-02-01");
    check.conformed = false;
    check.countingDeviations = 1;
    check.deviationLines = {QStringLiteral("GPRS主中心地址：设备“116.62.10.20”，规范要求“10.0.0.6”"),
                            QStringLiteral("模块版本：设备“REV 0.9”，规范要求匹配“REV 1\\.[0-9]+”（待整改，2027-03-01起计入）")};
    OnWorker([&] {
        auto recorder = Recorder(location);
        recorder->ProfileChecked(check);  // before any terminal: nothing to file it under
        recorder->ReportRead(IVisitRecorder::ReportTrigger::Entry, Report("0000000A"));
        recorder->ProfileChecked(check);
        ASSERT_TRUE(recorder->Flush(30000));
        EXPECT_TRUE(recorder->HasFailed());
    });
    ASSERT_TRUE(QFile::copy(OutboxPath(), m_dir.filePath(QStringLiteral("outbox-copy.sqlite"))));
    if (GetParam() == Backend::Sqlite) {
        ASSERT_TRUE(QFile::remove(m_dir.filePath(QStringLiteral("blocked"))));
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("blocked")));
    } else {
        QString why;
        ASSERT_FALSE(s_server->CreateDatabase(QStringLiteral("checked"), &why).isEmpty()) << why.toStdString();
    }
    for (const char* outbox : {"", "outbox-copy.sqlite"}) {
        if (*outbox) {
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(OutboxPath() + QLatin1String(suffix));
            ASSERT_TRUE(QFile::copy(m_dir.filePath(QLatin1String(outbox)), OutboxPath()));
        }
        OnWorker([&] {
            auto recorder = Recorder(location);
            recorder->Wake();
            ASSERT_TRUE(recorder->Flush(30000));
            EXPECT_FALSE(recorder->HasFailed());
        });
    }
    EXPECT_EQ(CountRows(location, "profile_checks"), 1);
    CRecordStore store(location);
    ASSERT_TRUE(store.OpenForReading()) << store.LastError().toStdString();
    std::vector<StoredProfileCheck> stored;
    for (const QString& name : {QString(), check.profileName, QStringLiteral("另一规范")}) {
        ASSERT_TRUE(store.ForEachLatestProfileCheck(
            [&](const StoredProfileCheck& latest) {
                stored.push_back(latest);
                return true;
            },
            name));
    }
    ASSERT_EQ(stored.size(), 2u);
    for (const StoredProfileCheck& latest : stored) {
        EXPECT_EQ(latest.deviceKey, QStringLiteral("0000000A"));
        EXPECT_EQ(latest.check.profileName, check.profileName);
        EXPECT_EQ(latest.check.profileVersion, check.profileVersion);
        EXPECT_EQ(latest.check.profileDigest, check.profileDigest);
        EXPECT_EQ(latest.check.day, check.day);
        EXPECT_FALSE(latest.check.conformed);
        EXPECT_EQ(latest.check.countingDeviations, 1);
        EXPECT_EQ(latest.check.deviationLines, check.deviationLines);
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, RecordBackendTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::Sqlite ? std::string("Sqlite") : std::string("Postgres");
                         });

// The password of an address is never shown.
TEST(RecordLocationTest, DescribesAnAddressWithoutItsPassword)
{
    CRecordStore store(QStringLiteral("postgresql://tech:s3cret@127.0.0.1:1/records"));
    EXPECT_EQ(store.Describe(), QStringLiteral("postgresql://tech@127.0.0.1:1/records"));
    EXPECT_FALSE(store.Open());
    EXPECT_FALSE(store.LastError().contains(QStringLiteral("s3cret"))) << store.LastError().toStdString();
    EXPECT_FALSE(store.LastError().isEmpty());
}

// The record names the account when $USER is not set (services, cron).
TEST(RecordContextTest, TheUserFallsBackToTheAccountName)
{
    const QByteArray user = qgetenv("USER");
    const QByteArray userName = qgetenv("USERNAME");
    qunsetenv("USER");
    qunsetenv("USERNAME");
    const QString fallback = CVisitRecorder::UserName();
    qputenv("USER", user);
    if (!userName.isEmpty())
        qputenv("USERNAME", userName);
    const passwd* account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(fallback, QString::fromLocal8Bit(account->pw_name));
}
