// --history and --export read the record only: a read-only file is read, a
// missing one is never made, a newer schema is refused and an older one read
// as it is; the text is for people.
#include "records/CRecordStore.h"
#include "records/RecordCommands.h"
#include "records/RecordSchema.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include "RecordReports.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

using recordreports::Report;

namespace {

// What a reader printed and returned.
struct Output {
    int status = -1;
    QString out;
    QString err;
};

QString Drained(std::FILE* file)
{
    std::rewind(file);
    QByteArray bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, static_cast<qsizetype>(n));
    std::fclose(file);
    return QString::fromUtf8(bytes);
}

Output Run(const std::function<int(std::FILE*, std::FILE*)>& reader)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Output output;
    output.status = reader(out, err);
    output.out = Drained(out);
    output.err = Drained(err);
    return output;
}

Output History(const QString& location, const QString& device = {}, bool json = false)
{
    return Run([&](std::FILE* out, std::FILE* err) { return PrintHistory(location, device, json, out, err); });
}

Output Export(const QString& location, const QString& snapshot, const QString& file)
{
    return Run([&](std::FILE*, std::FILE* err) { return ExportSnapshot(location, snapshot, file, err); });
}

qint64 At(int hour, int minute)
{
    return QDateTime(QDate(2026, 3, 2), QTime(hour, minute)).toMSecsSinceEpoch();
}

// Runs SQL on the file through a connection of the test's own.
bool Execute(const QString& path, const QString& statement)
{
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(path);
        done = db.open() && QSqlQuery(db).exec(statement);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return done;
}

// For the file system this thread is an ordinary user while the object
// lives (root passes over permissions otherwise).
// (The group too: root's group would otherwise grant its bits.)
class OrdinaryUser {
public:
    OrdinaryUser()
        : m_uid(static_cast<uid_t>(setfsuid(geteuid() == 0 ? kNobody : geteuid()))),
          m_gid(static_cast<gid_t>(setfsgid(getegid() == 0 ? kNoGroup : getegid())))
    {
    }
    ~OrdinaryUser()
    {
        setfsgid(m_gid);
        setfsuid(m_uid);
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

private:
    static constexpr uid_t kNobody = 65534;
    static constexpr gid_t kNoGroup = 65534;
    uid_t m_uid;
    gid_t m_gid;
};

constexpr QFile::Permissions kReadOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
constexpr QFile::Permissions kOpenFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                           | QFile::WriteOther | QFile::ExeOther;
constexpr QFile::Permissions kClosedFolder =
    QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;

class RecordReadersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A small record: two snapshots of one terminal with a save
        // between them, the second seen again.
        CRecordStore store(Path());
        ASSERT_TRUE(store.Open()) << store.LastError().toStdString();
        const auto read = [&](const QByteArray& report, const char* trigger, qint64 atMs) {
            ReportEvent event;
            event.trigger = QString::fromLatin1(trigger);
            event.report = report;
            event.atMs = atMs;
            event.context = {QStringLiteral("COM3"), QStringLiteral("workshop-1"), QStringLiteral("tech")};
            ASSERT_TRUE(store.RecordReport(event)) << store.LastError().toStdString();
        };
        read(Report("1A2B3C4D"), RecordTrigger::Entry, At(9, 0));
        ChangeEvent save;
        save.kind = QString::fromLatin1(ChangeKind::Parameters);
        save.items = {{QStringLiteral("服务器IP"), QStringLiteral("116.62.10.20"), QStringLiteral("10.0.0.5"), true},
                      {QStringLiteral("服务器端口"), QStringLiteral("5001"), QStringLiteral("6001"), false}};
        save.result = QStringLiteral("失败");
        save.atMs = At(9, 1);
        ASSERT_TRUE(store.RecordChange(save)) << store.LastError().toStdString();
        read(Report("1A2B3C4D", "13912345678", "10.0.0.5"), RecordTrigger::Verify, At(9, 2));
        read(Report("1A2B3C4D", "13912345678", "10.0.0.5"), RecordTrigger::ReadRun, At(11, 30));
    }
    QString Path(const char* name = "records.sqlite") const { return m_dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_dir;
};

}  // namespace

// The history for people: a header row, Chinese words, the empty record
// said so; the JSON keeps its fields and names the ids apart.
TEST_F(RecordReadersTest, PrintsTheHistoryForPeople)
{
    const QString header = QStringLiteral(
        "设备ID                SIM卡号          首次                 最近                 次数  上次结果  上次校验\n");
    const QString device = QStringLiteral(
        "1A2B3C4D              13912345678      2026-03-02 09:00:00  2026-03-02 11:30:00     2  失败      -\n");
    const Output list = History(Path());
    EXPECT_EQ(list.status, 0) << list.err.toStdString();
    EXPECT_EQ(list.out, header + device);

    const Output one = History(Path(), QStringLiteral("1a2b3c4d"));
    EXPECT_EQ(one.status, 0) << one.err.toStdString();
    EXPECT_EQ(one.out,
              header + device
                  + QStringLiteral("\n"
                                   "2026-03-02 09:00:00  快照 #1 进入配置  COM3 workshop-1\n"
                                   "2026-03-02 09:01:00  参数修改 失败  COM3 workshop-1\n"
                                   "      服务器IP：116.62.10.20 → 10.0.0.5\n"
                                   "      服务器端口：5001 → 6001（未确认）\n"
                                   "2026-03-02 09:02:00  快照 #2 保存后校验  COM3 workshop-1"
                                   "（已见 2 次，最近 2026-03-02 11:30:00）\n"
                                   "      Server's Ip：116.62.10.20 → 10.0.0.5\n"));

    const QJsonArray entries =
        QJsonDocument::fromJson(History(Path(), QStringLiteral("1A2B3C4D"), true).out.toUtf8())[QStringLiteral("entries")]
            .toArray();
    ASSERT_EQ(entries.size(), 3);
    for (const QJsonValue entry : entries) {
        const bool snapshot = entry[QStringLiteral("type")].toString() == QStringLiteral("snapshot");
        const QString own = snapshot ? QStringLiteral("snapshotId") : QStringLiteral("changeId");
        const QString other = snapshot ? QStringLiteral("changeId") : QStringLiteral("snapshotId");
        EXPECT_EQ(entry[own].toInteger(), entry[QStringLiteral("id")].toInteger());
        EXPECT_GT(entry[own].toInteger(), 0);
        EXPECT_TRUE(entry[other].isUndefined());
    }
    EXPECT_EQ(entries[0][QStringLiteral("trigger")].toString(), QStringLiteral("entry"));

    const Output unknown = History(Path(), QStringLiteral("0BADF00D"));
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, QStringLiteral("设备档案中没有“0BADF00D”\n"));
    const Output noSnapshot = Export(Path(), QStringLiteral("1A2B3C4D@3"), Path("x.cfg"));
    EXPECT_EQ(noSnapshot.status, 1);
    EXPECT_EQ(noSnapshot.err, QStringLiteral("设备档案中没有“1A2B3C4D”的快照 3\n"));

    // A record without a device yet.
    {
        CRecordStore empty(Path("empty.sqlite"));
        ASSERT_TRUE(empty.Open());
    }
    const Output none = History(Path("empty.sqlite"));
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, QStringLiteral("设备档案中还没有设备（%1）\n").arg(Path("empty.sqlite")));
}

// A copy that may not be written (the file, and with it or not its folder)
// is listed, shown and exported, and left as it was.
TEST_F(RecordReadersTest, BrowsesARecordThatMayNotBeWritten)
{
    QTemporaryDir exports;
    QFile::setPermissions(exports.path(), kOpenFolder);
    for (const bool folderWritable : {true, false}) {
        SCOPED_TRACE(folderWritable ? "file read-only" : "file and folder read-only");
        QTemporaryDir copy;
        const QString path = copy.filePath(QStringLiteral("records.sqlite"));
        ASSERT_TRUE(QFile::copy(Path(), path));
        ASSERT_TRUE(QFile::setPermissions(path, kReadOnly));
        ASSERT_TRUE(QFile::setPermissions(copy.path(), folderWritable ? kOpenFolder : kClosedFolder));
        const QByteArray before = testsupport::ReadFileBytes(path);
        const QString exported = QDir(exports.path()).filePath(folderWritable ? QStringLiteral("a.cfg")
                                                                              : QStringLiteral("b.cfg"));
        {
            OrdinaryUser user;
            ASSERT_FALSE(QFile(path).open(QIODevice::ReadWrite)) << "the file must not be writable for this test";
            const Output list = History(path);
            EXPECT_EQ(list.status, 0) << list.err.toStdString();
            EXPECT_TRUE(list.out.contains(QStringLiteral("1A2B3C4D"))) << list.out.toStdString();
            const Output one = History(path, QStringLiteral("1A2B3C4D"));
            EXPECT_EQ(one.status, 0) << one.err.toStdString();
            EXPECT_TRUE(one.out.contains(QStringLiteral("快照 #2"))) << one.out.toStdString();
            const Output file = Export(path, QStringLiteral("1A2B3C4D@1"), exported);
            EXPECT_EQ(file.status, 0) << file.err.toStdString();
        }
        EXPECT_TRUE(QFile::exists(exported));
        EXPECT_EQ(testsupport::ReadFileBytes(path), before);
        QFile::setPermissions(copy.path(), kOpenFolder);
    }
}

// A reader never makes a record: not the file, not its folder.
TEST_F(RecordReadersTest, NeverCreatesARecord)
{
    const QString missingFile = Path("missing.sqlite");
    const QString missingFolder = Path("nonexist/dir/rec.sqlite");
    for (const QString& location : {missingFile, missingFolder}) {
        SCOPED_TRACE(location.toStdString());
        const QString expected = QStringLiteral("no record at %1（没有设备档案，未新建）\n").arg(location);
        for (const Output& output : {History(location), History(location, QStringLiteral("1A2B3C4D")),
                                     Export(location, QStringLiteral("1A2B3C4D"), Path("x.cfg"))}) {
            EXPECT_EQ(output.status, 1);
            EXPECT_EQ(output.err, expected);
        }
    }
    EXPECT_FALSE(QFile::exists(missingFile));
    EXPECT_FALSE(QFile::exists(Path("nonexist")));
    EXPECT_FALSE(QFile::exists(Path("x.cfg")));

    // A writer makes the file, but no folder of a path it was given.
    CRecordStore writer(missingFolder);
    EXPECT_FALSE(writer.Open());
    EXPECT_EQ(writer.LastError(), QStringLiteral("文件夹“%1”不存在，设备档案只在已有的文件夹中新建")
                                      .arg(QFileInfo(missingFolder).absolutePath()));
    EXPECT_FALSE(QFile::exists(Path("nonexist")));
    CRecordStore fresh(missingFile);
    EXPECT_TRUE(fresh.Open()) << fresh.LastError().toStdString();
}

// Readers never migrate: an older schema is read as it stands; a newer one
// is refused, by writers too.
TEST_F(RecordReadersTest, ReadsOlderSchemasAndRefusesNewerOnes)
{
    {
        CRecordStore old(Path("old.sqlite"));
        ASSERT_TRUE(old.Open(1));
        ReportEvent event;
        event.trigger = QString::fromLatin1(RecordTrigger::Entry);
        event.report = Report("0000BEEF");
        event.atMs = At(8, 0);
        ASSERT_TRUE(old.RecordReport(event));
    }
    const Output old = History(Path("old.sqlite"), QStringLiteral("0000BEEF"));
    EXPECT_EQ(old.status, 0) << old.err.toStdString();
    EXPECT_TRUE(old.out.contains(QStringLiteral("快照 #1 进入配置"))) << old.out.toStdString();
    CRecordStore reader(Path("old.sqlite"));
    ASSERT_TRUE(reader.OpenForReading());
    EXPECT_EQ(reader.SchemaVersion(), 1) << "read, not migrated";

    const int newer = RecordSchema::LatestVersion() + 1;
    ASSERT_TRUE(Execute(Path(), QStringLiteral("INSERT INTO schema_version VALUES (%1, 0)").arg(newer)));
    const QString refusal = QStringLiteral("设备档案“%1”：%2\n").arg(Path(), RecordSchema::NewerVersionText(newer));
    EXPECT_EQ(History(Path()).err, refusal);
    EXPECT_EQ(Export(Path(), QStringLiteral("1A2B3C4D"), Path("x.cfg")).err, refusal);
    CRecordStore writer(Path());
    EXPECT_FALSE(writer.Open());
    EXPECT_EQ(writer.LastError(), RecordSchema::NewerVersionText(newer));
}

// A server that takes the connection and never answers: the reader ends,
// saying why.
TEST_F(RecordReadersTest, EndsWhenTheServerNeverAnswers)
{
    // The kernel completes the connection; nobody ever reads it.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const QString location =
        QStringLiteral("postgresql://tech:s3cret@127.0.0.1:%1/records?connect_timeout=2").arg(ntohs(address.sin_port));
    for (const Output& output :
         {History(location), Export(location, QStringLiteral("1A2B3C4D"), Path("x.cfg"))}) {
        EXPECT_EQ(output.status, 1);
        EXPECT_TRUE(output.err.contains(QStringLiteral("连接数据库服务器超时"))) << output.err.toStdString();
        EXPECT_FALSE(output.err.contains(QStringLiteral("s3cret"))) << output.err.toStdString();
    }
    close(listener);
}
