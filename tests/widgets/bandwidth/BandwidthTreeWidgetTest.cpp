// The bandwidth tree on emulated USB and GigE cameras: rows, measuring, unplugging, GigE optimisation,
// the limit editors and the camera configuration dialog.
#include <orbelt/BandwidthItemDelegate.h>
#include <orbelt/BandwidthLimiterInterPacketDelay.h>
#include <orbelt/BandwidthTreeWidget.h>
#include <orbelt/CameraConfigurationEditor.h>
#include <orbelt/DeviceLinkThroughputLimitEditor.h>
#include <orbelt/FeatureTreeWidget.h>

#include <nimbo/Emulation.h>
#include <nimbo/NimboIncludes.h>

#include <testsupport/EmulatedCameras.h>
#include <testsupport/HostGrab.h>
#include <testsupport/NodeMaps.h>
#include <testsupport/Wait.h>

#include "../featuretree/FeatureTreeFixtures.h"

#include <GenApi/GenApi.h>

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Nimbo;

namespace {

// Fixture over an emulated bus of three GigE and two USB cameras; each test gets a freshly built
// tree whose rows come from one refresh, with every camera switched off.
class BandwidthTreeWidgetTest : public ::testing::Test {
protected:
    // The order matters: the emulated devices must exist before the refresh enumerates them, and
    // the device classes must be set before refreshTree() so that both GigE and USB cameras are
    // given rows.
    void SetUp() override
    {
        // Serials G1 to G3 are GigE and U1 and U2 are USB; the helpers below find rows by these
        // serials.
        ASSERT_TRUE(Emulation::Configure("gige:gxGige1280c:G1;gige:gxGige1280c:G2;gige:gxGige1280c:G3;"
                                         "usb:vxUsb1920m:U1;usb:qvUsb1920c:U2"));
        tree = std::make_unique<BandwidthTreeWidget>();
        // Called with no settings, as a host does before it has any saved layout; a later test
        // calls it a second time on purpose.
        tree->restoreLayout(nullptr);
        GenICam::gcstring_vector classes;
        classes.push_back("VelmarGigE");
        classes.push_back("VelmarUsb");
        ASSERT_TRUE(tree->setUsableDeviceClasses(classes));
        tree->refreshTree();
    }
    // The tree goes first, so that its cameras and streams are released while the library is still
    // initialised, and only then are pending emulation events drained.
    void TearDown() override
    {
        tree.reset();
        Emulation::WaitForEvents();
    }

    // Returns the index of the camera row with this serial, or 0 when none matches; tests read 0
    // as "the camera has left the tree". Only camera rows are searched, so adapter and hub rows
    // never match.
    size_t rowOf(const char* serial) const
    {
        const auto& items = tree->data().items;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].isCamera && items[i].deviceInfo.GetSerialNumber() == serial)
                return i;
        return 0;
    }
    // Built on rowOf(), so for a missing serial it returns item 0 rather than throwing; callers
    // check rowOf() first when absence is possible.
    const FlatTreeItem& row(const char* serial) const { return tree->data().items.at(rowOf(serial)); }
    QTreeWidgetItem* item(const char* serial) const { return row(serial).treeItem; }
    // Null while the row's camera is switched off, which tests use to tell whether the tree or the
    // host holds a camera.
    CInstantCamera* camera(const char* serial) const { return row(serial).camera; }
    // Null unless the row's camera is switched on, since the node map comes through camera().
    GenApi::CIntegerPtr integer(const char* serial, const char* name) const
    {
        return camera(serial)->GetNodeMap().GetNode(name);
    }
    // Works by changing the tree's current item, so calling it moves the selection as a side
    // effect; it then takes the sibling in the wanted column of the same row.
    QModelIndex indexOf(QTreeWidgetItem* it, int column) const
    {
        tree->setCurrentItem(it);
        return tree->currentIndex().sibling(tree->currentIndex().row(), column);
    }
    // The adapter's Optimize button sits as an item widget in column 1 of G1's parent row, which
    // all three GigE cameras share.
    QPushButton* optimizeButton() const
    {
        return qobject_cast<QPushButton*>(tree->itemWidget(item("G1")->parent(), 1));
    }

    // Samples until the predicate holds; the measuring cameras stream on their own threads.
    bool sampleUntil(const std::function<bool()>& predicate)
    {
        // Sample() is called on every poll, so the rows and FlatTreeItem samples are refreshed
        // before each check of the predicate; without it the predicate would only see stale
        // counters.
        return testsupport::waitFor([&] {
            tree->Sample();
            return predicate();
        });
    }

    // Declared before the tree, so it is constructed first and destroyed last, keeping the library
    // alive for the whole life of the tree.
    NimboAutoInitTerm init;
    std::unique_ptr<BandwidthTreeWidget> tree;
};

// nearestDialog() starts looking above the object itself: a dialog never finds itself, and a plain
// QObject child is followed through its QObject parents.
TEST(NearestDialogTest, TheFirstDialogAboveTheObject)
{
    QDialog outer;
    QDialog inner(&outer);
    QWidget page(&inner);
    QWidget button(&page);
    QObject helper(&button);
    QWidget loose;
    const struct {
        const char* what;
        QObject* object;
        QDialog* expected;
    } cases[] = {
        {"nothing", nullptr, nullptr},
        {"a widget outside any dialog", &loose, nullptr},
        {"a dialog without one above it", &outer, nullptr},
        {"a dialog in a dialog", &inner, &outer},
        {"a widget in the inner dialog", &page, &inner},
        {"a widget deeper down", &button, &inner},
        {"an object that is no widget", &helper, &inner},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nearestDialog(c.object), c.expected) << c.what;
}

// Payload is shown in MB/s of 1,000,000 bytes: below 1 MB/s with two decimals, from there on
// rounded to a whole number.
TEST(SampleDataViewTest, ReceivedPayloadHasTwoDecimalsBelowOneMegabytePerSecond)
{
    const struct {
        uint64_t bytesPerSecond;
        const char* shown;
    } cases[] = {
        {0, "0"},       {500000, "0.50"}, {999999, "1.00"}, {1000000, "1"},
        {1499999, "1"}, {1500000, "2"},   {12345678, "12"}, {1234567890, "1235"},
    };
    for (const auto& c : cases) {
        SampleData sample;
        sample.bytesPerSecondReceived = c.bytesPerSecond;
        EXPECT_EQ(sampleDataView(sample, true, QDateTime::currentDateTime(), QLocale::c()).payloadReceived,
                  QString::fromLatin1(c.shown))
            << c.bytesPerSecond;
    }
}

// The locale decides digit grouping, as in "1,234,567" below.
TEST(SampleDataViewTest, RatesCountsAndTheErrorMarker)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    SampleData sample;
    // 24.996 rounded to two decimals gives "25.00".
    sample.fpsSent = 24.996;
    sample.images = 1234567;
    const QDateTime now = QDateTime::currentDateTime();
    SampleDataView view = sampleDataView(sample, true, now, english);
    EXPECT_EQ(view.fpsSent, QStringLiteral("25.00"));
    EXPECT_EQ(view.fpsReceived, QStringLiteral("--")) << "no rate yet";
    EXPECT_EQ(view.images, QStringLiteral("1,234,567"));
    EXPECT_EQ(view.errors, QStringLiteral("0"));
    EXPECT_FALSE(view.failed);
    // Setting the received rate to exactly zero turns "--" into "0.00", so zero must not be used
    // as the "no rate" marker.
    sample.fpsReceived = 0.0;
    // A single error is enough to set the failed flag.
    sample.errors = 1;
    view = sampleDataView(sample, true, now, english);
    EXPECT_EQ(view.fpsReceived, QStringLiteral("0.00")) << "a rate of nothing is a rate";
    EXPECT_TRUE(view.failed);
}

TEST(SampleDataViewTest, NothingArrivingLongerThanTheAllowedSilenceIsAStall)
{
    // The allowed silence is three frame periods of the sent rate, or 2 s when that is unknown; only
    // whole seconds past it count.
    const int invalid = -1;
    const struct {
        double fpsReceived;
        double fpsSent;
        bool grabbing;
        int secondsSinceStart;
        bool stalled;
    } cases[] = {
        {0.0, 0.0, true, 3, true},  {0.0, 0.0, true, 2, false},   {0.0, 1.0, true, 3, false},
        {0.0, 1.0, true, 4, true},  {0.0, 0.0, false, 60, false}, {0.0, 0.0, true, invalid, false},
        {-1.0, 0.0, true, 3, true}, {0.01, 0.0, true, 60, false}, {25.0, 25.0, true, 60, false},
    };
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "received " << c.fpsReceived << ", sent " << c.fpsSent << ", grabbing "
                                        << c.grabbing << ", " << c.secondsSinceStart << " s");
        SampleData sample;
        sample.fpsReceived = c.fpsReceived;
        sample.fpsSent = c.fpsSent;
        // Leaving grabStartTime unset keeps it invalid, which is the `invalid` case of the table.
        if (c.secondsSinceStart != invalid)
            sample.grabStartTime = now.addSecs(-c.secondsSinceStart);
        EXPECT_EQ(sampleDataView(sample, c.grabbing, now, QLocale::c()).stalled, c.stalled);
    }
}

// A controller reporting 0 bytes/s shows an empty cell; otherwise the value is rounded MB/s behind
// a tilde, 499999999 giving "~500".
TEST(SampleDataViewTest, ControllerWithoutBandwidthShowsNothing)
{
    EXPECT_EQ(controllerBandwidthText(0, QLocale::c()), QString());
    EXPECT_EQ(controllerBandwidthText(499999999, QLocale::c()), QStringLiteral("~500"));
}

// Checks the structure after one refresh: eight columns, the parent chain of each camera kind and
// the per-row flags and roles.
TEST_F(BandwidthTreeWidgetTest, CamerasSitUnderAdaptersAndHubs)
{
    // Columns used in this file: 0 name and check box, 1 bandwidth or limit editor, 2
    // configuration button, 3 payload received, 4 fps sent, 5 fps received, 6 images, 7 errors.
    EXPECT_EQ(tree->columnCount(), 8);
    EXPECT_EQ(tree->headerItem()->text(1), QStringLiteral("Bandwidth (MB/s)"));
    EXPECT_EQ(tree->headerItem()->text(5), QStringLiteral("fps Received"));
    EXPECT_EQ(tree->countCameras(), 5);
    EXPECT_EQ(tree->countGigECameras(), 3);
    EXPECT_EQ(tree->countEnabledCameras(), 0);

    // The three GigE cameras share one adapter row below the transport-layer row.
    QTreeWidgetItem* adapter = item("G1")->parent();
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(item("G2")->parent(), adapter);
    EXPECT_EQ(item("G3")->parent(), adapter);
    // The adapter's parent is a top-level row, so GigE cameras sit exactly two levels below the
    // root.
    EXPECT_EQ(adapter->parent()->parent(), nullptr);
    EXPECT_TRUE(adapter->isExpanded());
    QPushButton* button = optimizeButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Optimize"));
    EXPECT_FALSE(button->isEnabled()) << "no camera of the adapter is checked";

    // USB cameras hang below at least a host controller, which shows its bandwidth.
    QTreeWidgetItem* usbParent = item("U1")->parent();
    ASSERT_NE(usbParent, nullptr);
    ASSERT_NE(usbParent->parent(), nullptr);
    bool controllerShown = false;
    // Walks up from the camera's parent to the root, since a USB camera may sit below several hubs
    // before its controller; only controllers show the "~" value.
    for (QTreeWidgetItem* up = usbParent; up; up = up->parent())
        controllerShown |= up->text(1).startsWith(QLatin1Char('~'));
    EXPECT_TRUE(controllerShown);
    EXPECT_TRUE(adapter->text(1).isEmpty()) << "a GigE adapter never shows a value";

    for (const char* serial : {"G1", "U1"}) {
        SCOPED_TRACE(serial);
        QTreeWidgetItem* cam = item(serial);
        EXPECT_EQ(cam->checkState(0), Qt::Unchecked);
        EXPECT_TRUE(cam->data(0, BandwidthTreeWidget::IsCameraRole).toBool());
        EXPECT_TRUE(cam->flags() & Qt::ItemIsEditable);
        // Column 2 maps back to the row's FlatTreeItem while column 3 does not, so only some
        // columns are tied to the data.
        EXPECT_EQ(flatTreeItemOf(indexOf(cam, 2)), &row(serial));
        EXPECT_EQ(flatTreeItemOf(indexOf(cam, 3)), nullptr);
        EXPECT_TRUE(cam->text(5).isEmpty());
    }
    EXPECT_FALSE(adapter->data(0, BandwidthTreeWidget::IsCameraRole).toBool());

    tree->setCurrentItem(adapter);
    EXPECT_EQ(tree->getSelectedItemType(), BandwidthTreeWidget::ItemTypeAdapter);
    tree->setCurrentItem(item("U1"));
    EXPECT_EQ(tree->getSelectedItemType(), BandwidthTreeWidget::ItemTypeCamera);
    EXPECT_EQ(tree->getSelectedItemDisplayName(), item("U1")->text(0));
    // A switched-off camera still answers the query, with -1 as its limit.
    qint64 limit = 0;
    EXPECT_TRUE(tree->getSelectedItemFeatureValue(limit));
    EXPECT_EQ(limit, -1);
}

// The check box only asks the host through cameraChecked(row, camera, state); the camera is
// switched on only when the host then calls EnableCamera.
TEST_F(BandwidthTreeWidgetTest, CheckBoxReportsOnceAndTheHostSwitches)
{
    QSignalSpy checked(tree.get(), &BandwidthTreeWidget::cameraChecked);
    item("G2")->setCheckState(0, Qt::Checked);
    ASSERT_EQ(checked.count(), 1);
    EXPECT_EQ(checked.at(0).at(0).value<size_t>(), rowOf("G2"));
    EXPECT_EQ(checked.at(0).at(2).value<Qt::CheckState>(), Qt::Checked);
    EXPECT_EQ(camera("G2"), nullptr) << "the widget leaves switching to the host";
    // Setting the state already held must not emit again, or a host would be asked twice.
    item("G2")->setCheckState(0, Qt::Checked);
    EXPECT_EQ(checked.count(), 1) << "the same state again is no change";

    // The host answers; the row shows the camera and the adapter's button comes alive.
    ASSERT_TRUE(tree->EnableCamera(rowOf("G2")));
    EXPECT_EQ(checked.count(), 1);
    EXPECT_TRUE(item("G2")->font(0).bold());
    // The button state is polled rather than read at once.
    EXPECT_TRUE(testsupport::waitFor([&] { return optimizeButton()->isEnabled(); }));
    EXPECT_EQ(tree->enabledCameras(), QVector<size_t>{rowOf("G2")});
    EXPECT_EQ(tree->countEnabledGigECameras(), 1);

    item("G2")->setCheckState(0, Qt::Unchecked);
    ASSERT_EQ(checked.count(), 2);
    // When unchecking, the signal carries the camera that is still open, so the host knows what to
    // close.
    EXPECT_NE(checked.at(1).at(1).value<CInstantCamera*>(), nullptr);
    EXPECT_FALSE(tree->DisableCamera(rowOf("G2")));
    EXPECT_EQ(checked.count(), 2);
    EXPECT_FALSE(item("G2")->font(0).bold());
    EXPECT_TRUE(testsupport::waitFor([&] { return !optimizeButton()->isEnabled(); }));
    // Row indices are checked: an index past the end throws std::out_of_range instead of being
    // ignored.
    EXPECT_THROW(tree->DisableCamera(size_t(9999)), std::out_of_range);
    // The string overload looks a row up by its id and returns false when none matches.
    EXPECT_FALSE(tree->EnableCamera(QStringLiteral("no such camera")));
}

// Rates need two frames before they show, and switching a camera off clears its counters so that
// switching on counts from zero again.
TEST_F(BandwidthTreeWidgetTest, SwitchedOnCameraShowsItsRateAndCountsAfreshWhenSwitchedOnAgain)
{
    tree->StartMeasuring();
    // Uses the id overload of EnableCamera, round-tripped through Latin-1, so the row's id must
    // survive that conversion.
    ASSERT_TRUE(tree->EnableCamera(QString::fromLatin1(row("U1").id.toLatin1())));
    EXPECT_EQ(item("U1")->checkState(0), Qt::Checked);
    EXPECT_EQ(item("U1")->text(5), QStringLiteral("--")) << "no rate before two frames";
    ASSERT_TRUE(sampleUntil([&] { return item("U1")->text(5) != QStringLiteral("--"); }));
    EXPECT_GT(item("U1")->text(4).toDouble(), 0.0) << "fps sent";
    EXPECT_FALSE(item("U1")->text(3).isEmpty()) << "payload received";
    // Waits for at least five images so that the restart below can be told apart by a smaller
    // count.
    ASSERT_TRUE(sampleUntil([&] { return row("U1").sample.images >= 5; }));
    const uint64_t before = row("U1").sample.images;
    EXPECT_EQ(item("U1")->text(6), QString::number(before));
    EXPECT_TRUE(item("U1")->icon(7).isNull()) << "no errors";

    // Switching off empties the images cell and resets the sample counter to 0 at once.
    tree->DisableCamera(rowOf("U1"));
    EXPECT_TRUE(item("U1")->text(6).isEmpty());
    EXPECT_EQ(row("U1").sample.images, 0u);
    ASSERT_TRUE(tree->EnableCamera(rowOf("U1")));
    // Measuring is still on, so the re-enabled camera starts streaming again; its count is only
    // required to be below the earlier one.
    EXPECT_LT(row("U1").sample.images, before);
    ASSERT_TRUE(sampleUntil([&] { return item("U1")->text(5) != QStringLiteral("--"); }));

    // Failed frames count and mark the errors column.
    ASSERT_TRUE(Emulation::InjectFailedFrames("U1", 2));
    ASSERT_TRUE(sampleUntil([&] { return row("U1").sample.errors >= 2; }));
    EXPECT_FALSE(item("U1")->icon(7).isNull());
    tree->StopMeasuring();
}

// ResetSamples() restarts the counters of a camera that is measuring without waiting for the next
// Sample().
TEST_F(BandwidthTreeWidgetTest, ResetSamplesCountsAfreshWhileMeasuring)
{
    ASSERT_TRUE(tree->EnableCamera(rowOf("U1")));
    tree->StartMeasuring();
    ASSERT_TRUE(Emulation::InjectFailedFrames("U1", 2));
    // Ten images and two errors make both counters large enough for a drop to show after the
    // reset.
    ASSERT_TRUE(sampleUntil([&] { return row("U1").sample.errors >= 2 && row("U1").sample.images >= 10; }));
    EXPECT_FALSE(item("U1")->icon(7).isNull());
    const SampleData before = row("U1").sample;

    // The counters start again and the row shows them at once, without waiting for a Sample().
    tree->ResetSamples();
    const SampleData after = row("U1").sample;
    EXPECT_LT(after.images, before.images);
    EXPECT_LT(after.errors, before.errors);
    EXPECT_EQ(item("U1")->text(6), QString::number(after.images));
    EXPECT_EQ(item("U1")->text(7), QString::number(after.errors));
    // The error icon follows the new error count: no errors, no icon.
    EXPECT_EQ(item("U1")->icon(7).isNull(), after.errors == 0);
    EXPECT_TRUE(after.grabStartTime.isValid()) << "still measuring";
    // The grab start time stays valid and never moves back, so the stall check keeps measuring
    // silence from a sensible point.
    EXPECT_GE(after.grabStartTime, before.grabStartTime);
    ASSERT_TRUE(sampleUntil([&] { return row("U1").sample.images > after.images; }));
    tree->StopMeasuring();
}

// A camera waiting for a software trigger sends nothing, so once the allowed silence has passed
// the fps-received cell gains a warning icon while still showing "--".
TEST_F(BandwidthTreeWidgetTest, CameraStalledFromItsStartShowsTheWarning)
{
    ASSERT_TRUE(tree->EnableCamera(rowOf("U2")));
    // Waiting for a software trigger that never comes: the camera reports a rate but sends nothing.
    GenApi::INodeMap& map = camera("U2")->GetNodeMap();
    GenApi::CEnumerationPtr(map.GetNode("TriggerSelector"))->FromString("FrameStart");
    GenApi::CEnumerationPtr(map.GetNode("TriggerMode"))->FromString("On");
    GenApi::CEnumerationPtr(map.GetNode("TriggerSource"))->FromString("Software");
    QList<QString> software, other;
    // The first list gathers the display names of software-triggered cameras and the second those
    // with another trigger source; only U2 is switched on and it is software-triggered.
    EXPECT_TRUE(tree->CheckTriggerState(&software, &other));
    EXPECT_EQ(software, QList<QString>{item("U2")->text(0)});
    EXPECT_TRUE(other.isEmpty());

    tree->StartMeasuring();
    // One Sample() right after the start must not warn yet, as the stall needs whole seconds past
    // the allowed silence.
    tree->Sample();
    EXPECT_TRUE(item("U2")->icon(5).isNull()) << "the allowed silence has not passed yet";
    ASSERT_TRUE(sampleUntil([&] { return !item("U2")->icon(5).isNull(); }));
    EXPECT_EQ(item("U2")->text(5), QStringLiteral("--"));
    EXPECT_EQ(row("U2").sample.images, 0u);
    tree->StopMeasuring();
}

// Cameras unplugged while measuring are marked deviceRemoved by sampling and drop out of the tree
// at the next refresh, while the others keep measuring.
TEST_F(BandwidthTreeWidgetTest, UnpluggedCamerasLeaveTheTreeAtTheNextRefresh)
{
    for (const char* serial : {"U1", "G1", "G2", "G3"})
        ASSERT_TRUE(tree->EnableCamera(rowOf(serial)));
    tree->StartMeasuring();
    // G3 and U1 streaming shows that measuring is running on both bus kinds before the unplug.
    ASSERT_TRUE(sampleUntil([&] { return row("G3").sample.images > 0 && row("U1").sample.images > 0; }));

    // Two cameras next to each other in the camera list vanish while measuring.
    ASSERT_TRUE(Emulation::Unplug("G1"));
    ASSERT_TRUE(Emulation::Unplug("G2"));
    // Lets the emulation deliver the removal events before sampling looks for them.
    Emulation::WaitForEvents();
    ASSERT_TRUE(sampleUntil([&] { return row("G1").sample.deviceRemoved && row("G2").sample.deviceRemoved; }));
    // Only the refresh takes the rows away; until then the removed cameras remain as flagged rows.
    tree->refreshTree();
    EXPECT_EQ(rowOf("G1"), 0u);
    EXPECT_EQ(rowOf("G2"), 0u);
    // U1 and G3 are left switched on, and G3 keeps its check state and limit editor across the
    // rebuild.
    EXPECT_EQ(tree->countEnabledCameras(), 2);
    EXPECT_EQ(item("G3")->checkState(0), Qt::Checked);
    EXPECT_NE(tree->itemWidget(item("G3"), 1), nullptr) << "the running camera keeps its limit editor";
    const uint64_t images = row("G3").sample.images;
    ASSERT_TRUE(sampleUntil([&] { return row("G3").sample.images > images; })) << "still measuring";
    tree->StopMeasuring();
}

// OptimizeAllGigE switches on every GigE camera of the adapter, sets its packet size to 1500 and
// gives each an equal share of the capacity and a staggered frame transmission delay.
TEST_F(BandwidthTreeWidgetTest, OptimizingTheAdapterStaggersItsThreeCameras)
{
    QSignalSpy allStarted(tree.get(), &BandwidthTreeWidget::optimizeAllGigEStarted);
    QSignalSpy optimized(tree.get(), &BandwidthTreeWidget::optimizedGigECamera);
    // Hosts take the capacity by reference too (as EXPECT_EQ does): it has to be defined.
    EXPECT_EQ(BandwidthTreeWidget::MaxBandwidthBps, 112500000u);
    tree->OptimizeAllGigE();
    EXPECT_EQ(allStarted.count(), 1);
    // One optimizedGigECamera emission per adapter, and all three cameras share one adapter.
    ASSERT_EQ(optimized.count(), 1) << "one adapter";
    const auto result = optimized.at(0).at(0).value<BandwidthTreeWidget::SOptimizationResult>();
    EXPECT_TRUE(result.packetSizeAtMost1500);

    // Every camera was switched on, in the adapter's order of rows, and given a delay slot.
    std::vector<int64_t> delays;
    for (const char* serial : {"G1", "G2", "G3"}) {
        SCOPED_TRACE(serial);
        ASSERT_NE(camera(serial), nullptr);
        EXPECT_EQ(item(serial)->checkState(0), Qt::Checked);
        EXPECT_EQ(integer(serial, "GevSCPSPacketSize")->GetValue(), 1500);
        delays.push_back(integer(serial, "GevSCFTD")->GetValue());
        auto* limit = qobject_cast<BandwidthLimiterInterPacketDelay*>(row(serial).limitEditor);
        ASSERT_NE(limit, nullptr);
        EXPECT_EQ(limit, tree->itemWidget(item(serial), 1));
        // 112500000 bytes/s split three ways is 37.5 MB/s, floored to 37.
        EXPECT_EQ(limit->value(), 37) << "floor(112.5 / 3) MB/s";
    }
    std::vector<size_t> order;
    for (const char* serial : {"G1", "G2", "G3"})
        order.push_back(rowOf(serial));
    // The delays are sorted so that only the set of slots is checked: multiples of 1518, one per
    // camera.
    std::sort(delays.begin(), delays.end());
    EXPECT_EQ(delays, (std::vector<int64_t>{0, 1518, 3036}));
    EXPECT_TRUE(optimizeButton()->isEnabled());

    // The adapter's button touches only the checked cameras, which then share the adapter alone.
    tree->DisableCamera(rowOf("G2"));
    // An arbitrary value that the optimisation must overwrite.
    integer("G1", "GevSCFTD")->SetValue(7);
    QSignalSpy started(tree.get(), &BandwidthTreeWidget::optimizeGigEStarted);
    optimizeButton()->click();
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(optimized.count(), 2);
    EXPECT_EQ(camera("G2"), nullptr);
    // Two cameras share the capacity: 112.5 / 2 = 56.25, floored to 56 for each.
    EXPECT_EQ(qobject_cast<BandwidthLimiterInterPacketDelay*>(row("G1").limitEditor)->value(), 56);
    EXPECT_EQ(qobject_cast<BandwidthLimiterInterPacketDelay*>(row("G3").limitEditor)->value(), 56);
    const int64_t g1 = integer("G1", "GevSCFTD")->GetValue();
    const int64_t g3 = integer("G3", "GevSCFTD")->GetValue();
    // Two cameras take the first two slots, 0 and 1518, whichever got which.
    EXPECT_EQ(std::min(g1, g3), 0);
    EXPECT_EQ(std::max(g1, g3), 1518);
}

// A USB row's slider writes DeviceLinkThroughputLimit and holds the limit mode at On and read-only
// for as long as the editor lives.
TEST_F(BandwidthTreeWidgetTest, LimitEditorInTheRowChangesTheCameraLimit)
{
    ASSERT_TRUE(tree->EnableCamera(rowOf("U1")));
    auto* editor = qobject_cast<DeviceLinkThroughputLimitEditor*>(tree->itemWidget(item("U1"), 1));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(row("U1").limitEditor, editor);
    editor->slider()->setValue(123);
    // The slider is in MB/s: 123 becomes 123 * 1,000,000 bytes/s.
    EXPECT_EQ(integer("U1", "DeviceLinkThroughputLimit")->GetValue(), 123000000);
    GenApi::CEnumerationPtr mode(camera("U1")->GetNodeMap().GetNode("DeviceLinkThroughputLimitMode"));
    EXPECT_EQ(mode->ToString(), "On");
    EXPECT_FALSE(GenApi::IsWritable(mode)) << "locked while the editor lives";

    // A GigE row gets the inter-packet-delay editor; both get the configuration button.
    ASSERT_TRUE(tree->EnableCamera(rowOf("G1")));
    EXPECT_NE(qobject_cast<BandwidthLimiterInterPacketDelay*>(tree->itemWidget(item("G1"), 1)), nullptr);
    auto* button = qobject_cast<CameraConfigurationEditor*>(tree->itemWidget(item("G1"), 2));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("..."));

    // Closing the editor frees the mode at once, before the view deletes the editor.
    QPointer<DeviceLinkThroughputLimitEditor> closed(editor);
    // Closing goes through the tree, which must release the mode and clear limitEditor right away,
    // because the view only schedules the deletion.
    tree->closePersistentEditor(item("U1"), 1);
    EXPECT_TRUE(GenApi::IsWritable(mode));
    EXPECT_EQ(row("U1").limitEditor, nullptr);
    // Runs the deferred deletion now, so that the QPointer can show the editor really went.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull()) << "the view deletes it later";
}

// Qt's delegate filter sends closeEditor for Escape and Return in an editor; a persistent editor stays in
// its cell then and must stay in charge of the camera: writing its limits and keeping the mode locked.
TEST_F(BandwidthTreeWidgetTest, EscapeOrReturnOnTheUsbLimitSliderKeepsItInCharge)
{
    // Each pass raises the limit by one, to 121, 122 and 123 MB/s, so every key's pass writes a
    // value the previous one did not.
    int megabytes = 120;
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(tree->EnableCamera(rowOf("U1")));
        GenApi::CEnumerationPtr mode(camera("U1")->GetNodeMap().GetNode("DeviceLinkThroughputLimitMode"));
        auto* editor = qobject_cast<DeviceLinkThroughputLimitEditor*>(tree->itemWidget(item("U1"), 1));
        ASSERT_NE(editor, nullptr);
        // The key goes to the slider, where Qt's delegate event filter turns it into a closeEditor
        // request.
        QTest::keyClick(editor->slider(), key);
        // Return closes through a queued call.
        QCoreApplication::processEvents();
        EXPECT_EQ(tree->itemWidget(item("U1"), 1), editor);
        EXPECT_EQ(row("U1").limitEditor, editor);
        EXPECT_FALSE(GenApi::IsWritable(mode)) << "still locked";
        editor->slider()->setValue(++megabytes);
        EXPECT_EQ(integer("U1", "DeviceLinkThroughputLimit")->GetValue(), megabytes * 1000000LL);
        // Closing and switching off at the end of each pass leaves the row as the next pass
        // expects it: camera off, mode writable.
        tree->closePersistentEditor(item("U1"), 1);
        EXPECT_TRUE(GenApi::IsWritable(mode)) << "the tree's close lets go";
        tree->DisableCamera(rowOf("U1"));
    }
}

// With the camera off there is no camera to edit, so both delegates fall back to default editors
// and record no limit editor on the row.
TEST_F(BandwidthTreeWidgetTest, RowsWithoutCameraGetTheDefaultEditors)
{
    BandwidthItemDelegate limits;
    BandwidthCameraConfigItemDelegate configs;
    QWidget parent;
    const QModelIndex index = indexOf(item("U1"), 1);
    // The unique_ptrs own the editors, so they are freed before `parent` even though they are its
    // children.
    std::unique_ptr<QWidget> limitEditor(limits.createEditor(&parent, QStyleOptionViewItem(), index));
    std::unique_ptr<QWidget> configEditor(
        configs.createEditor(&parent, QStyleOptionViewItem(), index.sibling(index.row(), 2)));
    EXPECT_EQ(qobject_cast<ComboSlider*>(limitEditor.get()), nullptr);
    EXPECT_EQ(qobject_cast<CameraConfigurationEditor*>(configEditor.get()), nullptr);
    EXPECT_EQ(row("U1").limitEditor, nullptr) << "a default editor is no limit editor";

    // Built without camera or tree, the button shows "Invalid!" and a click opens no dialog.
    CameraConfigurationEditor invalid(nullptr, nullptr, 0, false, false);
    EXPECT_EQ(invalid.text(), QStringLiteral("Invalid!"));
    invalid.click();
    EXPECT_EQ(invalid.dialog(), nullptr);
}

// Editing the empty bandwidth cell of a switched-off row opens Qt's default editor; the row's
// limitEditor must stay null, so that no dangling editor is used once the view frees it.
TEST_F(BandwidthTreeWidgetTest, EditingTheEmptyBandwidthCellOfASwitchedOffCameraLeavesNoStaleLimitEditor)
{
    // The view opens Qt's default editor there and frees it when the edit ends; the optimisation, which
    // hands the row's limit editor its share, must not find it afterwards.
    const QModelIndex index = indexOf(item("G1"), 1);
    tree->edit(index);
    QPointer<QWidget> editor = tree->indexWidget(index);
    ASSERT_FALSE(editor.isNull());
    EXPECT_EQ(row("G1").limitEditor, nullptr);
    auto* delegate = qobject_cast<BandwidthItemDelegate*>(tree->itemDelegateForColumn(1));
    ASSERT_NE(delegate, nullptr);
    // Closes the editor as the view would, through the delegate, which schedules its deletion.
    delegate->emitCloseEditor(editor, QAbstractItemDelegate::RevertModelCache);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(editor.isNull());

    // The optimisation switches G1 on and must give it a fresh limiter with the three-way share of
    // 37.
    tree->OptimizeAllGigE();
    ASSERT_NE(camera("G1"), nullptr);
    auto* limit = qobject_cast<BandwidthLimiterInterPacketDelay*>(row("G1").limitEditor);
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->value(), 37);
}

// Runs `step` once the configuration dialog of the button is open (the modal run blocks the test).
void whenDialogOpens(CameraConfigurationEditor* button, std::function<void(BandwidthCameraConfigureDialog*)> step)
{
    // Polls from the event loop because button->click() only returns after the modal dialog has
    // closed; the timer, parented to the button, still fires inside the modal run.
    auto* timer = new QTimer(button);
    timer->setInterval(5);
    // The step runs once: the timer stops and is deleted on the first tick that finds a visible
    // dialog. If none ever opens, the timer lives until the button is destroyed.
    QObject::connect(timer, &QTimer::timeout, [timer, button, step] {
        if (!button->dialog() || !button->dialog()->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        step(button->dialog());
    });
    timer->start();
}

// Features changed in the configuration dialog reach the camera, and the dialog's polling,
// visibility and favourites state is kept on every camera row for the next dialog, along with its
// position relative to the enclosing dialog.
TEST_F(BandwidthTreeWidgetTest, ConfigurationDialogChangesAFeatureAndTheRowKeepsItsState)
{
    // The tree sits in a dialog, as in the program; the fixture keeps owning it.
    QDialog host;
    // The unique_ptr still owns the tree; the guard below unparents it when the test ends so that
    // the host dialog, destroyed after the guard, does not also delete it.
    tree->setParent(&host);
    // A shared_ptr constructed from nullptr with a deleter still calls that deleter, so the lambda
    // runs at scope exit.
    const std::shared_ptr<void> unparent(nullptr, [this](void*) { tree->setParent(nullptr); });
    ASSERT_TRUE(tree->EnableCamera(rowOf("U1")));
    auto* button = qobject_cast<CameraConfigurationEditor*>(tree->itemWidget(item("U1"), 2));
    ASSERT_NE(button, nullptr);
    GenApi::CIntegerPtr width = integer("U1", "Width");
    // Subtracting whole increments keeps the new width a value the node accepts.
    const int64_t newWidth = width->GetValue() - width->GetInc() * 4;

    bool seen = false;
    QPoint closedAt;
    whenDialogOpens(button, [&](BandwidthCameraConfigureDialog* dialog) {
        seen = true;
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Features ") + item("U1")->text(0));
        EXPECT_EQ(dialog->objectName(), QStringLiteral("BandwidthConfigurationDialog"));
        // Change a feature through the dialog's tree.
        QAbstractItemModel* model = dialog->featureTree()->treeView()->model();
        const QModelIndex value = featuretreetest::findNode(*model, QStringLiteral("Width"), 1);
        EXPECT_TRUE(value.isValid());
        // Writes through the model of the feature tree, as an edit in the dialog would, not
        // through the node.
        EXPECT_TRUE(model->setData(value, QVariant::fromValue<qint64>(newWidth)));
        dialog->featureTree()->setPolling(true);
        dialog->featureTree()->setVisibility(GenApi::Guru);
        dialog->featureTree()->setViewAllFavorites(true);
        dialog->move(dialog->pos() + QPoint(13, 7));
        // Kept relative to the host, because the host moves before the dialog is reopened.
        closedAt = dialog->pos() - host.pos();
        // The focus change's close is ignored once; the next close request closes the dialog.
        button->onEditorClosed();
        EXPECT_TRUE(dialog->isVisible());
        button->onEditorClosed();
    });
    button->click();
    ASSERT_TRUE(seen);
    // The button gives up its dialog once it closes.
    EXPECT_EQ(button->dialog(), nullptr);
    EXPECT_EQ(width->GetValue(), newWidth);
    // The row and every other camera row keep the dialog's last state for the next editor.
    for (const char* serial : {"U1", "G1"}) {
        SCOPED_TRACE(serial);
        EXPECT_TRUE(item(serial)->data(2, BandwidthTreeWidget::PollingRole).toBool());
        EXPECT_EQ(item(serial)->data(2, BandwidthTreeWidget::VisibilityRole).toInt(), int(GenApi::Guru));
        EXPECT_TRUE(item(serial)->data(2, BandwidthTreeWidget::ViewAllFavoritesRole).toBool());
    }
    EXPECT_TRUE(tree->getPollingActive());

    // Reopened, the dialog shows the kept state, where it was closed relative to the enclosing dialog,
    // which has moved meanwhile.
    host.move(host.pos() + QPoint(40, 30));
    bool reopened = false;
    whenDialogOpens(button, [&](BandwidthCameraConfigureDialog* dialog) {
        reopened = true;
        EXPECT_TRUE(dialog->polling());
        EXPECT_EQ(dialog->visibility(), int(GenApi::Guru));
        EXPECT_TRUE(dialog->viewAllFavorites());
        EXPECT_EQ(dialog->pos() - host.pos(), closedAt);
        dialog->close();
    });
    button->click();
    EXPECT_TRUE(reopened);
    QSettings settings;
    // The dialog saves its geometry under its own group of the application settings.
    EXPECT_TRUE(settings.childGroups().contains(QStringLiteral("BandwidthCameraConfigureDialog")));
}

// Switching the camera off from inside its open dialog closes the dialog first; the button is
// deleted later and the camera ends up switched off.
TEST_F(BandwidthTreeWidgetTest, SwitchingTheCameraOffWhileItsDialogIsOpen)
{
    ASSERT_TRUE(tree->EnableCamera(rowOf("G1")));
    QPointer<CameraConfigurationEditor> button =
        qobject_cast<CameraConfigurationEditor*>(tree->itemWidget(item("G1"), 2));
    ASSERT_NE(button, nullptr);
    whenDialogOpens(button, [&](BandwidthCameraConfigureDialog*) { tree->DisableCamera(rowOf("G1")); });
    button->click(); // returns once the dialog is gone, before the camera goes
    // The button was scheduled for deletion along with the row's editors, so the deferred delete
    // is run before checking.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(button.isNull());
    EXPECT_EQ(camera("G1"), nullptr);
}

// Clearing the editable flag by hand gives the row the state of a running camera of another device
// class.
TEST_F(BandwidthTreeWidgetTest, SwitchingOffClosesTheLimitEditorOfARowThatIsNotEditable)
{
    // A running camera of another device class has a row that is not editable, and a refresh gives it
    // a limit editor all the same: switching it off must close that editor, not leave it over the
    // camera that goes.
    ASSERT_TRUE(tree->EnableCamera(rowOf("U1")));
    ASSERT_NE(tree->itemWidget(item("U1"), 1), nullptr);
    item("U1")->setFlags(item("U1")->flags() & ~Qt::ItemIsEditable);
    tree->DisableCamera(rowOf("U1"));
    EXPECT_EQ(tree->itemWidget(item("U1"), 1), nullptr);
    EXPECT_EQ(row("U1").limitEditor, nullptr);
}

// A second restoreLayout() must keep the editors already open tied to the tree, and cameras
// switched on afterwards must get working editors too.
TEST_F(BandwidthTreeWidgetTest, LayoutRestoredAgainKeepsTheDialogStateReachingTheRow)
{
    // The host may restore the layout more than once; the editors already open keep working with the
    // tree, so the dialog's last state still reaches the row.
    ASSERT_TRUE(tree->EnableCamera(rowOf("U1")));
    tree->restoreLayout(nullptr);
    auto* button = qobject_cast<CameraConfigurationEditor*>(tree->itemWidget(item("U1"), 2));
    ASSERT_NE(button, nullptr);
    whenDialogOpens(button, [](BandwidthCameraConfigureDialog* dialog) {
        dialog->featureTree()->setPolling(true);
        dialog->close();
    });
    button->click();
    EXPECT_TRUE(item("U1")->data(2, BandwidthTreeWidget::PollingRole).toBool());
    EXPECT_TRUE(tree->getPollingActive());
    // A camera switched on after the second restore gets working editors as well.
    ASSERT_TRUE(tree->EnableCamera(rowOf("G1")));
    EXPECT_NE(qobject_cast<BandwidthLimiterInterPacketDelay*>(tree->itemWidget(item("G1"), 1)), nullptr);
    EXPECT_NE(qobject_cast<CameraConfigurationEditor*>(tree->itemWidget(item("G1"), 2)), nullptr);
}

// A device the host opened itself is used for its row, and the tree never closes it, whether the
// host takes it back or it is unplugged.
TEST_F(BandwidthTreeWidgetTest, PreopenedDeviceIsMeasuredAndStaysWithTheHost)
{
    // The host gives its open device back either by telling the tree, or by the device being
    // unplugged, which the next refresh notices; the device stays open and the host's in both.
    for (const bool unplugged : {false, true}) {
        SCOPED_TRACE(unplugged ? "unplugged" : "given back");
        // The emulation is configured again on each pass, because the unplug pass removes U2.
        ASSERT_TRUE(Emulation::Configure("gige:gxGige1280c:G1;usb:vxUsb1920m:U1;usb:qvUsb1920c:U2"));
        INimboDevice* device = CTlFactory::GetInstance().CreateDevice(testsupport::emulatedCamera("U2"));
        device->Open(AccessModeSet(Control) | Stream | Event);
        const QVector<INimboDevice*> devices{device};
        // The tree keeps the host's list only as a pointer; the rows pick the device up at the
        // next refresh.
        EXPECT_TRUE(tree->setPreopenedDevices(&devices));
        tree->refreshTree();
        EXPECT_EQ(row("U2").preopenedDevice, device);
        EXPECT_EQ(row("U1").preopenedDevice, nullptr);

        ASSERT_TRUE(tree->EnableCamera(rowOf("U2")));
        // The tree's camera wraps the host's device instead of opening a second one.
        EXPECT_EQ(camera("U2")->GetDevice(), device);
        tree->DisableCamera(rowOf("U2"));
        EXPECT_TRUE(device->IsOpen()) << "switching off leaves the host's device open";
        ASSERT_TRUE(tree->EnableCamera(rowOf("U2")));
        const QString id = row("U2").id;

        if (unplugged) {
            ASSERT_TRUE(Emulation::Unplug("U2"));
            Emulation::WaitForEvents();
            ASSERT_TRUE(sampleUntil([&] { return row("U2").sample.deviceRemoved; }));
            tree->refreshTree();
            EXPECT_EQ(rowOf("U2"), 0u);
        } else {
            // An id that matches no row changes nothing.
            tree->RemoveExternallyManagedNimboDevice(QStringLiteral("no such row"));
            EXPECT_NE(camera("U2"), nullptr);
            // Gives the device back by the row's id: the camera goes, the row unchecks and loses
            // its preopened device, and the device stays open for the host.
            tree->RemoveExternallyManagedNimboDevice(id);
            EXPECT_EQ(camera("U2"), nullptr);
            EXPECT_EQ(row("U2").preopenedDevice, nullptr);
            EXPECT_EQ(item("U2")->checkState(0), Qt::Unchecked);
            EXPECT_TRUE(device->IsOpen());
            tree->refreshTree();
            // The given-back device is no longer offered to the row even though it is still in the
            // host's list.
            EXPECT_EQ(row("U2").preopenedDevice, nullptr) << "no longer the tree's to use";
        }
        EXPECT_EQ(tree->countEnabledCameras(), 0);
        // The tree is done with the device on both paths, so the host destroys it here.
        CTlFactory::GetInstance().DestroyDevice(device);
    }
    // Clears the list of preopened devices on the tree.
    EXPECT_TRUE(tree->setPreopenedDevices(nullptr));
}

// When a device has both a writable inter-packet delay and a writable throughput limit, the USB
// throughput editor is chosen.
TEST_F(BandwidthTreeWidgetTest, CameraWithBothLimitFeaturesGetsTheUsbEditor)
{
    // The host's device for U1 carries an inter-packet delay as well, writable like its throughput limit.
    const std::string delay = testsupport::describeNodes(
        "<Integer Name=\"GevSCPD\"><Value>0</Value><Min>0</Min><Max>50000</Max></Integer>", "Delay");
    // The extra node description is passed when the device is created, giving the emulated USB
    // camera a GevSCPD node with range 0 to 50000.
    INimboDevice* device = CTlFactory::GetInstance().CreateDevice(testsupport::emulatedCamera("U1"), {delay.c_str()});
    device->Open(AccessModeSet(Control) | Stream | Event);
    const QVector<INimboDevice*> devices{device};
    tree->setPreopenedDevices(&devices);
    tree->refreshTree();
    ASSERT_TRUE(tree->EnableCamera(rowOf("U1")));
    ASSERT_TRUE(GenApi::IsWritable(integer("U1", "GevSCPD")));
    ASSERT_TRUE(GenApi::IsWritable(integer("U1", "DeviceLinkThroughputLimit")));
    EXPECT_NE(qobject_cast<DeviceLinkThroughputLimitEditor*>(tree->itemWidget(item("U1"), 1)), nullptr);
    tree->DisableCamera(rowOf("U1"));
    CTlFactory::GetInstance().DestroyDevice(device);
}

// A camera that cannot be opened stays unchecked, shows an error icon and tool tip, and is
// reported through errorOccurred with the display name as its first argument.
TEST_F(BandwidthTreeWidgetTest, CameraInUseElsewhereShowsAndReportsTheError)
{
    ASSERT_TRUE(Emulation::SetInUseElsewhere("U2", true));
    QSignalSpy errors(tree.get(), &BandwidthTreeWidget::errorOccurred);
    EXPECT_FALSE(tree->EnableCamera(rowOf("U2")));
    EXPECT_EQ(item("U2")->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(item("U2")->icon(0).isNull());
    EXPECT_TRUE(item("U2")->toolTip(0).startsWith(QStringLiteral("Error accessing camera! (")));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), item("U2")->text(0));
    // A slot never lets an exception out: an adapter that does not exist is reported.
    ASSERT_TRUE(
        QMetaObject::invokeMethod(tree.get(), "optimizeGigEAdapter", Q_ARG(FlatTreeItemID, 9999), Q_ARG(bool, false)));
    EXPECT_EQ(errors.count(), 2);
    // Once it can be switched on, the host's tool tip replaces the error.
    tree->setEnabledToolTip(QStringLiteral("Measured since the last refresh"));
    ASSERT_TRUE(Emulation::SetInUseElsewhere("U2", false));
    EXPECT_TRUE(tree->EnableCamera(rowOf("U2")));
    EXPECT_TRUE(item("U2")->icon(0).isNull());
    EXPECT_EQ(item("U2")->toolTip(0), QStringLiteral("Measured since the last refresh"));
}

// A measurement that cannot start shows as the failure it is, and the host grabbing from its own device
// keeps its frames.
TEST_F(BandwidthTreeWidgetTest, CameraWhoseGrabCannotStartShowsAndReportsTheFailure)
{
    // The host opens U2 and grabs from it itself, so the tree's grab cannot start on the same
    // device.
    INimboDevice* device = CTlFactory::GetInstance().CreateDevice(testsupport::emulatedCamera("U2"));
    device->Open(AccessModeSet(Control) | Stream | Event);
    // Small frames keep the host's own grab light while the tree tries to measure.
    testsupport::smallFrames(*device->GetNodeMap());
    {
        // The host's grab lives in this block; the tree is stopped and let go of the device before
        // the grab ends and the device is destroyed.
        testsupport::HostGrab host(device);
        const QVector<INimboDevice*> devices{device};
        tree->setPreopenedDevices(&devices);
        tree->refreshTree();
        tree->StartMeasuring();
        QSignalSpy errors(tree.get(), &BandwidthTreeWidget::errorOccurred);
        item("U2")->setCheckState(0, Qt::Checked); // the user's click; the host answers
        EXPECT_FALSE(tree->EnableCamera(rowOf("U2")));
        EXPECT_EQ(item("U2")->checkState(0), Qt::Unchecked);
        EXPECT_FALSE(item("U2")->icon(0).isNull());
        EXPECT_TRUE(item("U2")->toolTip(0).startsWith(QStringLiteral("Error accessing camera! (Could not start grab.")))
            << item("U2")->toolTip(0).toStdString();
        ASSERT_EQ(errors.count(), 1);
        // The second argument of errorOccurred is the same text the row shows as tool tip.
        EXPECT_EQ(errors.at(0).at(1).toString(), item("U2")->toolTip(0));
        EXPECT_EQ(camera("U2"), nullptr);
        EXPECT_EQ(tree->countEnabledCameras(), 0);
        EXPECT_TRUE(host.nextFrame()) << "the host still gets frames";
        tree->StopMeasuring();
        tree->setPreopenedDevices(nullptr);
        tree->refreshTree();
    }
    CTlFactory::GetInstance().DestroyDevice(device);
}

// A camera switched on before the measurement whose grab then cannot start: the measurement shows the
// failure, with its reason, on a row that is off as a whole (no camera, no editors holding the host's
// device), so that the next click on the box asks the host again. The cameras that start measure.
TEST_F(BandwidthTreeWidgetTest, CameraSwitchedOnEarlierWhoseGrabCannotStartIsSwitchedOffWhole)
{
    // Here the camera is switched on before measuring starts, so the failure only appears when
    // StartMeasuring tries to grab.
    INimboDevice* device = CTlFactory::GetInstance().CreateDevice(testsupport::emulatedCamera("U2"));
    device->Open(AccessModeSet(Control) | Stream | Event);
    testsupport::smallFrames(*device->GetNodeMap());
    const QVector<INimboDevice*> devices{device};
    tree->setPreopenedDevices(&devices);
    tree->refreshTree();
    ASSERT_TRUE(tree->EnableCamera(rowOf("U2")));
    ASSERT_TRUE(tree->EnableCamera(rowOf("U1")));
    GenApi::CEnumerationPtr mode(device->GetNodeMap()->GetNode("DeviceLinkThroughputLimitMode"));
    // Shows that the limit editor holds the host's device before the failure, so releasing it can
    // be seen afterwards.
    ASSERT_FALSE(GenApi::IsWritable(mode)) << "the limit editor holds it";
    {
        testsupport::HostGrab host(device);
        QSignalSpy errors(tree.get(), &BandwidthTreeWidget::errorOccurred);
        tree->StartMeasuring();
        // Only U2 fails; U1 has no competing grab and keeps measuring.
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.at(0).at(1).toString(), item("U2")->toolTip(0));
        EXPECT_TRUE(item("U2")->toolTip(0).startsWith(QStringLiteral("Error accessing camera! (Could not start grab.")))
            << item("U2")->toolTip(0).toStdString();
        EXPECT_TRUE(item("U2")->toolTip(0).contains(QStringLiteral("in use elsewhere")));
        EXPECT_FALSE(item("U2")->icon(0).isNull());
        EXPECT_EQ(item("U2")->checkState(0), Qt::Unchecked);
        EXPECT_EQ(camera("U2"), nullptr);
        EXPECT_EQ(tree->countEnabledCameras(), 1);
        EXPECT_TRUE(row("U1").camera->isMeasuringGrab()) << "the other camera measures";
        // The row is off as a whole: no limit editor and no configuration button remain on the
        // host's device.
        EXPECT_EQ(tree->itemWidget(item("U2"), 1), nullptr);
        EXPECT_EQ(tree->itemWidget(item("U2"), 2), nullptr);
        EXPECT_EQ(row("U2").limitEditor, nullptr);
        EXPECT_TRUE(GenApi::IsWritable(mode)) << "the host's device is free again";
        EXPECT_FALSE(item("U2")->font(0).bold());
        QSignalSpy checked(tree.get(), &BandwidthTreeWidget::cameraChecked);
        // The row is unchecked, so the click asks the host again instead of being taken as a
        // change already made.
        item("U2")->setCheckState(0, Qt::Checked);
        EXPECT_EQ(checked.count(), 1) << "the click asks the host";
        EXPECT_FALSE(tree->EnableCamera(rowOf("U2"))) << "the host's answer meets the same failure";
        EXPECT_EQ(errors.count(), 2);
        EXPECT_EQ(camera("U2"), nullptr);
        EXPECT_TRUE(host.nextFrame()) << "the host still gets frames";
        tree->StopMeasuring();
    }
    // Released only after the host's grab is gone, before the device is destroyed.
    tree->setPreopenedDevices(nullptr);
    tree->refreshTree();
    CTlFactory::GetInstance().DestroyDevice(device);
}

// The host may answer a camera that fails as the measurement starts by refreshing the tree without it
// (here: without any camera): the start goes on with the rows as they are then.
TEST_F(BandwidthTreeWidgetTest, ReceiverOfAMeasuringErrorRefreshesTheCamerasAway)
{
    // Both USB cameras are opened by the host and switched on in the tree before the host starts
    // grabbing, so both fail when measuring starts.
    std::vector<INimboDevice*> devices;
    std::vector<std::unique_ptr<testsupport::HostGrab>> hosts;
    for (const char* serial : {"U1", "U2"}) {
        devices.push_back(CTlFactory::GetInstance().CreateDevice(testsupport::emulatedCamera(serial)));
        devices.back()->Open(AccessModeSet(Control) | Stream | Event);
        testsupport::smallFrames(*devices.back()->GetNodeMap());
    }
    const QVector<INimboDevice*> preopened(devices.begin(), devices.end());
    tree->setPreopenedDevices(&preopened);
    tree->refreshTree();
    for (const char* serial : {"U1", "U2"})
        ASSERT_TRUE(tree->EnableCamera(rowOf(serial)));
    for (INimboDevice* device : devices)
        hosts.push_back(std::make_unique<testsupport::HostGrab>(device));
    int errors = 0;
    // The receiver empties the device classes and refreshes from inside the signal, while
    // StartMeasuring is still running over the rows.
    QObject::connect(tree.get(), &BandwidthTreeWidget::errorOccurred, tree.get(), [&] {
        ++errors;
        tree->setUsableDeviceClasses(GenICam::gcstring_vector());
        tree->refreshTree();
    });
    tree->StartMeasuring();
    // Only one error comes: after that refresh there is no second camera left to fail.
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(tree->countCameras(), 0);
    EXPECT_EQ(tree->countEnabledCameras(), 0);
    for (const auto& host : hosts)
        EXPECT_TRUE(host->nextFrame()) << "each host still gets frames";
    tree->StopMeasuring();
    // The host grabs end first, then the tree, and only then are the devices destroyed; TearDown
    // then finds the tree already gone.
    hosts.clear();
    tree.reset();
    for (INimboDevice* device : devices)
        CTlFactory::GetInstance().DestroyDevice(device);
}

// The optimisation reports a camera that cannot be switched on while it runs; the host's answer may take
// other cameras of the adapter away (switched off, or unplugged and refreshed out of the tree) before
// their turn comes. The run goes on with the cameras as they are then.
TEST_F(BandwidthTreeWidgetTest, ReceiverOfAnOptimisationErrorTakesTheNextCamerasAway)
{
    // Each pass answers the first optimisation error in one of the two ways; later errors are
    // counted but not answered.
    enum Answer { SwitchOff, UnplugAndRefresh };
    for (const Answer answer : {SwitchOff, UnplugAndRefresh}) {
        SCOPED_TRACE(answer == SwitchOff ? "switched off" : "unplugged and refreshed");
        ASSERT_TRUE(tree->EnableCamera(rowOf("G2")));
        ASSERT_TRUE(tree->EnableCamera(rowOf("G3")));
        // G1 cannot be switched on, so the optimisation reports it while G2 and G3 still wait for
        // their turn.
        ASSERT_TRUE(Emulation::SetInUseElsewhere("G1", true));
        // The id is taken before the handler runs, since after a refresh the row may be gone.
        const QString g3 = row("G3").id;
        int errors = 0;
        const QMetaObject::Connection answering =
            QObject::connect(tree.get(), &BandwidthTreeWidget::errorOccurred, [&] {
                if (errors++ > 0)
                    return;
                if (answer == SwitchOff) {
                    tree->DisableCamera(g3);
                } else {
                    ASSERT_TRUE(Emulation::Unplug("G3"));
                    Emulation::WaitForEvents();
                    tree->refreshTree();
                }
            });
        tree->OptimizeAllGigE();
        QObject::disconnect(answering);
        EXPECT_GE(errors, 1);
        ASSERT_NE(camera("G2"), nullptr);
        // G2 gets the second delay slot, 1518.
        EXPECT_EQ(integer("G2", "GevSCFTD")->GetValue(), 1518) << "the second slot";
        ASSERT_TRUE(Emulation::SetInUseElsewhere("G1", false));
        // The unplugged camera is out of the tree; it is plugged back in so that the next pass and
        // the final refresh find it again.
        if (answer == UnplugAndRefresh) {
            EXPECT_EQ(rowOf("G3"), 0u);
            ASSERT_TRUE(Emulation::Replug("G3"));
            Emulation::WaitForEvents();
        }
        // Switches off whatever the pass left on, so the next pass starts with every camera off.
        for (size_t id : tree->enabledCameras())
            tree->DisableCamera(id);
        tree->refreshTree();
        ASSERT_NE(rowOf("G3"), 0u);
    }
}

// The header layout survives a save and a restore into another tree, and the configuration roles
// are kept alike on all rows whether they are set through the tree or through one row.
TEST_F(BandwidthTreeWidgetTest, LayoutAndConfigurationRolesPersist)
{
    tree->header()->resizeSection(0, 333);
    QSettings settings;
    settings.beginGroup(QStringLiteral("BandwidthTreeLayout"));
    // Saved into a group of the application settings, which a second widget then reads back.
    ASSERT_TRUE(tree->saveLayout(&settings));
    BandwidthTreeWidget other;
    EXPECT_TRUE(other.restoreLayout(&settings));
    EXPECT_EQ(other.header()->sectionSize(0), 333);
    settings.endGroup();

    tree->setGenicamVisibility(2);
    tree->setViewAllFavoritesActive(true);
    EXPECT_EQ(item("G3")->data(2, BandwidthTreeWidget::VisibilityRole).toInt(), 2);
    EXPECT_TRUE(item("U2")->data(2, BandwidthTreeWidget::ViewAllFavoritesRole).toBool());
    // A delegate writing a row's roles sets them for all rows.
    item("U1")->setData(2, BandwidthTreeWidget::VisibilityRole, 1);
    EXPECT_EQ(tree->getGenicamVisibility(), 1);
    EXPECT_EQ(item("G3")->data(2, BandwidthTreeWidget::VisibilityRole).toInt(), 1);
}

} // namespace
