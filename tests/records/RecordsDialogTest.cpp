// The 设备档案 dialog over a record of several terminals: the list filters
// as the user types, a device's history shows what changed, two snapshots
// are compared, and a snapshot is exported as the file --read would write.
#include "params/ConfigFilePlan.h"
#include "records/CDeviceRecordsDlg.h"
#include "records/CRecordOutbox.h"
#include "records/CRecordStore.h"
#include "profiles/ProjectProfile.h"
#include "support/EventLoopWait.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include "RecordReports.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using recordreports::Report;

namespace {

class RecordsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = m_dir.filePath(QStringLiteral("records.sqlite"));
        CRecordStore store(m_path);
        ASSERT_TRUE(store.Open());
        qint64 at = QDateTime(QDate(2026, 3, 2), QTime(9, 0)).toMSecsSinceEpoch();
        const auto visit = [&](const char* id, const char* sim, const char* server, const char* trigger) {
            ReportEvent event;
            event.trigger = QString::fromLatin1(trigger);
            event.report = Report(id, sim, server);
            event.atMs = at += 3600 * 1000;
            event.context = {QStringLiteral("COM3"), QStringLiteral("workshop-1"), QStringLiteral("tech")};
            ASSERT_TRUE(store.RecordReport(event)) << store.LastError().toStdString();
        };
        visit("1A2B3C4D", "13912345678", "116.62.10.20", RecordTrigger::Entry);
        ChangeEvent save;
        save.kind = QString::fromLatin1(ChangeKind::Parameters);
        save.items = {{QStringLiteral("服务器IP"), QStringLiteral("116.62.10.20"), QStringLiteral("10.0.0.5"), true}};
        save.result = QStringLiteral("成功");
        save.verify = QStringLiteral("一致");
        save.atMs = at += 60 * 1000;
        ASSERT_TRUE(store.RecordChange(save));
        visit("1A2B3C4D", "13912345678", "10.0.0.5", RecordTrigger::Verify);
        visit("0BADF00D", "13800000002", "116.62.10.20", RecordTrigger::ReadRun);
        visit("00C0FFEE", "13800000003", "10.0.0.5", RecordTrigger::BeforeApply);
        visit("", "13800000004", "116.62.10.20", RecordTrigger::Entry);
    }

    void SaveShot(QWidget& widget, const QString& name)
    {
        const QByteArray dir = qgetenv("SIRENSET_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(QString::fromLocal8Bit(dir));
        widget.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name);
    }

    QTemporaryDir m_dir;
    QString m_path;
};

}  // namespace

TEST_F(RecordsDialogTest, FiltersComparesAndExports)
{
    CDeviceRecordsDlg dialog(m_path);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.DeviceCount(), 4);

    struct Case {
        const char* typed;
        int devices;
    } const cases[] = {{"10.0.0.5", 2}, {"00c0ff", 1}, {"13800000004", 1}, {"no such value", 0}, {"", 4}};
    for (const Case& c : cases) {
        dialog.FilterEdit()->clear();
        QTest::keyClicks(dialog.FilterEdit(), QString::fromUtf8(c.typed));
        EXPECT_EQ(dialog.DeviceCount(), c.devices) << c.typed;
    }
    // The device without an ID is kept under its SIM number, marked so.
    ASSERT_TRUE(dialog.SelectDevice(QStringLiteral("SIM:13800000004")));
    EXPECT_TRUE(dialog.DeviceTable()->model()->index(0, 0).data().toString().contains(QStringLiteral("无设备ID")));

    ASSERT_TRUE(dialog.SelectDevice(QStringLiteral("1A2B3C4D")));
    ASSERT_EQ(dialog.HistoryTree()->topLevelItemCount(), 3);
    EXPECT_EQ(dialog.HistoryTree()->topLevelItem(2)->child(0)->text(2),
              QStringLiteral("Server's Ip：116.62.10.20 → 10.0.0.5"));
    dialog.SelectSnapshots({1, 2});
    const QString differences = dialog.DifferenceText()->toPlainText();
    EXPECT_TRUE(differences.contains(QStringLiteral("116.62.10.20")) && differences.contains(QStringLiteral("10.0.0.5")))
        << differences.toStdString();
    SaveShot(dialog, QStringLiteral("device-records.png"));

    dialog.SelectSnapshots({1});
    const QString exported = m_dir.filePath(QStringLiteral("first.cfg"));
    ASSERT_TRUE(dialog.ExportSelected(exported));
    EXPECT_EQ(testsupport::ReadFileBytes(exported), ConfigFileText(Report("1A2B3C4D", "13912345678", "116.62.10.20")));
}

// 档案位置: a location that cannot be used is refused, said why, and handed
// on nowhere (so never kept); one that can is opened read-only and handed
// on as typed.
TEST_F(RecordsDialogTest, RefusesALocationThatCannotBeUsed)
{
    CDeviceRecordsDlg dialog(m_path);
    QStringList chosen;
    QObject::connect(&dialog, &CDeviceRecordsDlg::locationChosen,
                     [&chosen](const QString& location) { chosen << location; });
    auto* location = dialog.findChild<QLineEdit*>(QStringLiteral("recordsLocation"));
    auto* status = dialog.findChild<QLabel*>(QStringLiteral("recordsStatus"));
    ASSERT_TRUE(location && status);
    const QString fresh = m_dir.filePath(QStringLiteral("fresh.sqlite"));
    struct Case {
        QString typed;
        bool accepted;
        QString status;
    } const cases[] = {
        {QStringLiteral("postgresql://tech:s3/cret@host/rec"), false, QStringLiteral("档案位置无效：地址中的“@”位置不对")},
        {QStringLiteral("postgresql://tech:s3cret@host/rec?sslmod=1"), false,
         QStringLiteral("档案位置无效：地址中的参数“sslmod”无效")},
        {m_dir.filePath(QStringLiteral("nonexist/rec.sqlite")), false, QStringLiteral("档案位置无效：文件夹“")},
        {fresh, true, QStringLiteral("无法打开设备档案：no record at ") + fresh},
        {m_path, true, QStringLiteral("档案已打开")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        chosen.clear();
        location->setText(c.typed);
        QTest::keyClick(location, Qt::Key_Return);
        EXPECT_TRUE(status->text().startsWith(c.status)) << status->text().toStdString();
        EXPECT_FALSE(status->text().contains(QStringLiteral("cret"))) << status->text().toStdString();
        EXPECT_EQ(chosen, c.accepted ? QStringList{c.typed} : QStringList{});
        if (!c.accepted && chosen.isEmpty() && &c == &cases[0])
            SaveShot(dialog, QStringLiteral("device-records-refused.png"));
    }
    EXPECT_FALSE(QFile::exists(fresh)) << "a reader makes nothing";
    EXPECT_EQ(dialog.DeviceCount(), 4);
}

// Visits waiting in the outbox are named at the top, with where they go;
// without any, nothing is shown.
TEST_F(RecordsDialogTest, SaysWhatWaitsInTheOutbox)
{
    const QString target = QStringLiteral("postgresql://tech@records.example/fleet");
    {
        CDeviceRecordsDlg dialog(m_path);
        EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("recordsOutbox"))->isHidden());
    }
    {
        CRecordOutbox outbox;
        for (const char* visit : {"visit-1", "visit-2"}) {
            RecordEvent event;
            event.uid = NewRecordUid();
            event.visitUid = QString::fromLatin1(visit);
            ASSERT_TRUE(outbox.Append(target, event)) << outbox.LastError().toStdString();
        }
    }
    CDeviceRecordsDlg dialog(m_path);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const auto* label = dialog.findChild<QLabel*>(QStringLiteral("recordsOutbox"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("待写队列（%1）中有 2 次访问等待写入 %2")
                                 .arg(QDir::toNativeSeparators(CRecordOutbox::DefaultPath()), target));
    SaveShot(dialog, QStringLiteral("device-records-outbox.png"));
    QFile::remove(CRecordOutbox::DefaultPath());
}

// A large record: the list reads a page when opened and another only as
// the view scrolls to its end; a device further down is read up to when
// asked for.
TEST_F(RecordsDialogTest, ReadsTheListAsItScrolls)
{
    constexpr int kDevices = 2 * DeviceListModel::kFetchRows + 50;
    {
        CRecordStore store(m_path);
        ASSERT_TRUE(store.Open());
        ASSERT_TRUE(store.BeginBulkWrite());
        for (int i = 0; i < kDevices; ++i) {
            ReportEvent event;
            event.trigger = QString::fromLatin1(RecordTrigger::Entry);
            event.report = Report(QStringLiteral("2%1").arg(i, 7, 10, QLatin1Char('0')).toStdString());
            event.atMs = 1000 + i / 3;  // three at a time: pages end between equal times
            ASSERT_TRUE(store.RecordReport(event)) << store.LastError().toStdString();
        }
        ASSERT_TRUE(store.EndBulkWrite()) << store.LastError().toStdString();
    }
    CDeviceRecordsDlg dialog(m_path);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const int total = kDevices + 4;
    struct Step {
        int devices;
        int fetches;
    } const steps[] = {{200, 1}, {400, 2}, {total, 3}, {total, 3}};
    for (const Step& step : steps) {
        EXPECT_EQ(dialog.DeviceCount(), step.devices);
        EXPECT_EQ(dialog.DeviceModel()->Fetches(), step.fetches);
        dialog.DeviceTable()->scrollToBottom();
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(dialog.DeviceModel()->canFetchMore({}));
    // Newest first, no device twice or left out.
    QStringList keys;
    for (int row = 0; row < dialog.DeviceCount(); ++row)
        keys << dialog.DeviceModel()->Row(row)->key;
    EXPECT_EQ(keys[4], QStringLiteral("20000449")) << "after the four visited in March";
    EXPECT_EQ(keys.last(), QStringLiteral("20000000"));
    keys.removeDuplicates();
    EXPECT_EQ(keys.size(), total);

    dialog.FilterEdit()->clear();
    QTest::keyClicks(dialog.FilterEdit(), QStringLiteral("2000"));
    EXPECT_EQ(dialog.DeviceCount(), 200);
    ASSERT_TRUE(dialog.SelectDevice(QStringLiteral("20000001")));
    EXPECT_EQ(dialog.DeviceCount(), kDevices);
}

// Against a project profile: every terminal's state in its column, the
// list filtered by state, the totals per state and rule, the selected
// terminal's deviations; without a profile the columns go again.
TEST_F(RecordsDialogTest, ShowsEachTerminalAgainstTheProjectProfile)
{
    QString why;
    const std::optional<ProjectProfile> parsed = ParseProjectProfile(
        QByteArray(R"({"name": "P", "version": 1, "rules": [{"item": "GPRS主中心地址", "equals": "10.0.0.5"}]})"),
        &why);
    ASSERT_TRUE(parsed) << why.toStdString();
    CDeviceRecordsDlg dialog(m_path);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The day after the visits: none of them is stale.
    dialog.SetProfile(std::make_shared<const ProjectProfile>(*parsed),
                      QDateTime(QDate(2026, 3, 3), QTime(9, 0)).toMSecsSinceEpoch());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return dialog.IsJudged(); }));
    EXPECT_EQ(dialog.FleetSummary()->text(),
              QStringLiteral("«P v1»，4 台：符合 2 台，不符合 2 台，待整改 0 台，过期 0 台，无快照 0 台\n"
                             "第1条 GPRS主中心地址：不符合 2 台"));
    const auto shown = [&] {
        QStringList rows;
        QAbstractItemModel* model = dialog.DeviceTable()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            rows << dialog.DeviceModel()->Row(row)->key + QLatin1Char(' ')
                        + model->index(row, model->columnCount() - 1).data().toString();
        return rows;
    };
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("SIM:13800000004 不符合"), QStringLiteral("00C0FFEE 符合"),
                                    QStringLiteral("0BADF00D 不符合"), QStringLiteral("1A2B3C4D 符合")}));

    dialog.StateFilter()->setCurrentText(QStringLiteral("不符合"));
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("SIM:13800000004 不符合"), QStringLiteral("0BADF00D 不符合")}));
    QTest::keyClicks(dialog.FilterEdit(), QStringLiteral("0bad"));
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("0BADF00D 不符合")}));
    ASSERT_TRUE(dialog.SelectDevice(QStringLiteral("0BADF00D")));
    EXPECT_EQ(dialog.DeviationText()->toPlainText(),
              QStringLiteral("«P v1» 不符合\nGPRS主中心地址：设备“116.62.10.20”，规范要求“10.0.0.5”"));
    testsupport::SpinFor(std::chrono::milliseconds(100));  // laid out again for the picture
    SaveShot(dialog, QStringLiteral("device-records-profile.png"));

    dialog.FilterEdit()->clear();
    dialog.StateFilter()->setCurrentText(QStringLiteral("全部状态"));
    EXPECT_EQ(dialog.DeviceCount(), 4);
    dialog.SetProfile(nullptr);
    EXPECT_TRUE(dialog.DeviceTable()->isColumnHidden(dialog.DeviceTable()->model()->columnCount() - 1));
    EXPECT_FALSE(dialog.StateFilter()->isVisibleTo(&dialog));
}
