#include "records/CRecordStore.h"
#include "records/RecordSchema.h"
#include "support/PostgresServer.h"
#include "support/QtPrinters.h"

#include "RecordReports.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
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

    QTemporaryDir m_dir;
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
