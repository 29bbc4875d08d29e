// Record locations: what libpq is given for an address, and what is shown
// or kept of it (never a password).
#include "records/RecordLocation.h"
#include "support/QtPrinters.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

QString Joined(const RecordLocation::Parameters& parameters)
{
    QStringList pairs;
    for (const auto& [keyword, value] : parameters)
        pairs << keyword + QLatin1Char('=') + value;
    return pairs.join(QLatin1Char(' '));
}

}  // namespace

// Addresses that parse: libpq's parameters (as libpq's own URI reading
// gives them) and the text shown.
TEST(RecordLocationTest, ReadsAnAddressAsLibpqDoes)
{
    struct Case {
        const char* address;
        const char* parameters;
        const char* shown;
    } const cases[] = {
        {"postgresql://tech:s3cret@db.example:5433/records",
         "user=tech password=s3cret host=db.example port=5433 dbname=records",
         "postgresql://tech@db.example:5433/records"},
        // Percent-encoded / # ? @ : in the password.
        {"postgresql://tech:a%2Fb%23c%3Fd%40e%3Af@host/rec", "user=tech password=a/b#c?d@e:f host=host dbname=rec",
         "postgresql://tech@host/rec"},
        // libpq ends the userinfo at its first '@' only: # ? : may stand bare.
        {"postgresql://tech:pa#ss?w:d@host/rec", "user=tech password=pa#ss?w:d host=host dbname=rec",
         "postgresql://tech@host/rec"},
        {"postgresql://tech@host/rec?password=s3cret&sslmode=require",
         "user=tech host=host dbname=rec password=s3cret sslmode=require", "postgresql://tech@host/rec?sslmode=require"},
        {"postgresql://t%C3%A9ch@host/rec?password=a%26b&application_name=bench%20pc",
         "user=téch host=host dbname=rec password=a&b application_name=bench pc",
         "postgresql://t%C3%A9ch@host/rec?application_name=bench%20pc"},
        {"postgres://u@h1:5432,h2,[::1]:5434/rec?target_session_attrs=read-write",
         "user=u host=h1,h2,::1 port=5432,,5434 dbname=rec target_session_attrs=read-write",
         "postgres://u@h1:5432,h2,[::1]:5434/rec?target_session_attrs=read-write"},
        // A socket folder: in the query (over the host), or encoded as the host.
        {"postgresql://sirenset@localhost/rec?host=/tmp/sspg-x", "user=sirenset host=/tmp/sspg-x dbname=rec",
         "postgresql://sirenset@localhost/rec?host=/tmp/sspg-x"},
        {"postgresql://%2Fvar%2Frun%2Fpostgresql/rec", "host=/var/run/postgresql dbname=rec",
         "postgresql://%2Fvar%2Frun%2Fpostgresql/rec"},
        {"postgresql:///rec?ssl=true&connect_timeout=3&sslrootcert=%2Fetc%2Fca.pem",
         "dbname=rec sslmode=require connect_timeout=3 sslrootcert=/etc/ca.pem",
         "postgresql:///rec?ssl=true&connect_timeout=3&sslrootcert=%2Fetc%2Fca.pem"},
        {"postgresql://", "", "postgresql://"},
    };
    for (const Case& c : cases) {
        const QString address = QString::fromUtf8(c.address);
        SCOPED_TRACE(c.address);
        QString why;
        const std::optional<RecordLocation> location = RecordLocation::Parse(address, &why);
        ASSERT_TRUE(location) << why.toStdString();
        EXPECT_TRUE(location->IsServer());
        EXPECT_EQ(Joined(location->ServerParameters()), QString::fromUtf8(c.parameters));
        EXPECT_EQ(RecordLocation::Redacted(address), QString::fromUtf8(c.shown));
    }
    const std::optional<RecordLocation> file = RecordLocation::Parse(QStringLiteral("/data/records.sqlite"), nullptr);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->IsServer());
    EXPECT_EQ(RecordLocation::Redacted(QStringLiteral("/data/records.sqlite")), QStringLiteral("/data/records.sqlite"));
}

// Addresses refused: a clear reason, and neither it nor the text shown holds
// the password.
TEST(RecordLocationTest, RefusesWhatDoesNotParseWithoutShowingThePassword)
{
    struct Case {
        const char* address;
        const char* reason;
        const char* shown;
    } const cases[] = {
        {"postgresql://tech:s3cret@host/rec?sslmod=require", "参数“sslmod”无效", "postgresql://…@host/rec?…"},
        // A bare '/' or '@' in the password: libpq would take the rest for
        // the host or the database.
        {"postgresql://tech:s3/cret@host/rec", "“@”位置不对", "postgresql://…@host/rec"},
        {"postgresql://tech:s3@cret@host/rec", "“@”位置不对", "postgresql://…@host/rec"},
        {"postgresql://tech:s3%zzcret@host/rec", "密码的百分号编码无效", "postgresql://…@host/rec"},
        {"postgresql://tech:s3%00cret@host/rec", "%00", "postgresql://…@host/rec"},
        {"postgresql://host/rec?password=s3cret&sslmode", "第 2 个参数缺少“=”", "postgresql://host/rec?…"},
        {"postgresql://host/rec?password=s3=cret", "未编码的“=”", "postgresql://host/rec?…"},
        {"postgresql://[::1/rec?password=s3cret", "缺少“]”", "postgresql://[::1/rec?…"},
        {"postgresql://[::1]x/rec", "“]”之后", "postgresql://[::1]x/rec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        QString why;
        EXPECT_FALSE(RecordLocation::Parse(QString::fromUtf8(c.address), &why));
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.reason))) << why.toStdString();
        EXPECT_FALSE(why.contains(QStringLiteral("cret"))) << why.toStdString();
        EXPECT_EQ(RecordLocation::Redacted(QString::fromUtf8(c.address)), QString::fromUtf8(c.shown));
    }
    QString why;
    EXPECT_FALSE(RecordLocation::Parse(QString(), &why));
}

// What the driver is given: every keyword but those with a setter, quoted
// as libpq's conninfo wants, the time limits unless the address sets them,
// and a reader's transactions read-only.
TEST(RecordLocationTest, HandsLibpqEveryParameterWithTheTimeLimits)
{
    using Limits = RecordLocation::ServerLimits;
    const QString limits =
        QStringLiteral("keepalives='1' keepalives_idle='%1' keepalives_interval='%2' keepalives_count='%3' "
                       "tcp_user_timeout='%4' fallback_application_name='sirenset'")
            .arg(Limits::kKeepalivesIdleSeconds)
            .arg(Limits::kKeepalivesIntervalSeconds)
            .arg(Limits::kKeepalivesCount)
            .arg(Limits::kTcpUserTimeoutMs);
    const QString statement = QStringLiteral("-c statement_timeout=%1").arg(Limits::kStatementTimeoutMs);
    struct Case {
        const char* address;
        bool readOnly;
        QString options;
    } const cases[] = {
        {"postgresql://tech:pw@h1:5432,h2:5433/rec?application_name=it's%20%5Cme", false,
         QStringLiteral("port='5432,5433' application_name='it\\'s \\\\me' connect_timeout='%1' %2 options='%3'")
             .arg(Limits::kConnectTimeoutSeconds)
             .arg(limits, statement)},
        {"postgresql://tech@h1:5432/rec?connect_timeout=3&options=-c%20work_mem%3D4MB&sslmode=verify-full", true,
         QStringLiteral("connect_timeout='3' options='%1 -c default_transaction_read_only=on -c work_mem=4MB' "
                        "sslmode='verify-full' %2")
             .arg(statement, limits)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const std::optional<RecordLocation> location = RecordLocation::Parse(QString::fromUtf8(c.address), nullptr);
        ASSERT_TRUE(location);
        QString why;
        const std::optional<QString> options =
            RecordLocation::ConnectOptions(location->ConnectionParameters(Limits{}, c.readOnly), &why);
        ASSERT_TRUE(options) << why.toStdString();
        EXPECT_EQ(*options, c.options);
    }
    // Qt's driver turns ';' into a blank: such a value is refused, not sent
    // changed. (A password goes through its own setter, ';' and all.)
    const std::optional<RecordLocation> semicolon =
        RecordLocation::Parse(QStringLiteral("postgresql://tech:p;w@host/rec?application_name=a;b"), nullptr);
    ASSERT_TRUE(semicolon);
    QString why;
    EXPECT_FALSE(RecordLocation::ConnectOptions(semicolon->ConnectionParameters({}, false), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("application_name"))) << why.toStdString();
}
