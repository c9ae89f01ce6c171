// The bandwidth manager's tree widget and its GigE "Optimize" buttons.
#include "orbelt/BandwidthTreeWidget.h"

#include "orbelt/BandwidthItemDelegate.h"
#include "orbelt/BandwidthLimiterInterPacketDelay.h"
#include "orbelt/CameraConfigurationEditor.h"
#include "orbelt/Helpers.h"

#include <brasko/Formatting.h>
#include <brasko/LayoutPersistence.h>

#include <nimbo/InstantCamera.h>
#include <nimbo/NimboDevice.h>

#include <GenICam/CaughtException.h>

#include <QDebug>
#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace {

// Column 0 holds the name and check box, column 1 the limit editor or Optimize button, column 2
// the configuration editor, and columns 3 to 7 the sample values.
const int kColumns = 8;
const Qt::Alignment leftCentred = Qt::AlignLeft | Qt::AlignVCenter;   // 129
const Qt::Alignment rightCentred = Qt::AlignRight | Qt::AlignVCenter; // 130

// The override cursor for the life of the guard.
struct WaitCursor {
    // Qt stacks override cursors, so each guard removes only the cursor it pushed and nested
    // guards unwind correctly.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// Sets the flag for the life of the guard and puts the earlier value back.
struct ChangingItems {
    // The earlier value is restored rather than false. A nested guard, such as
    // UpdateSampleDataViewRow's inside UpdateSampleDataView, therefore leaves the flag set until
    // the outermost guard ends.
    explicit ChangingItems(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~ChangingItems() { m_flag = m_was; }
    bool& m_flag;
    bool m_was;
};

// Used for camera rows that hold no camera, so their class can be judged without an open device.
bool isGigEDeviceClass(const FlatTreeItem& row)
{
    return row.deviceInfo.GetDeviceClass() == "VelmarGigE";
}

} // namespace

// The walk starts at the parent, so the object itself is never returned even when it is a dialog.
// qobject_cast skips every ancestor that is not a QDialog.
QDialog* nearestDialog(QObject* object)
{
    for (QObject* o = object ? object->parent() : nullptr; o; o = o->parent()) {
        if (QDialog* dialog = qobject_cast<QDialog*>(o))
            return dialog;
    }
    return nullptr;
}

SampleDataView sampleDataView(const SampleData& s, bool grabbing, const QDateTime& now, const QLocale& locale)
{
    SampleDataView view;
    // Below 1,000,000 B/s two decimals are kept, so 450000 B/s shows a fraction of an MB/s.
    // 2500000 B/s and above is shown without decimals.
    view.payloadReceived =
        formatUnsignedIntegerValueAndUnits(s.bytesPerSecondReceived, s.bytesPerSecondReceived < 1000000 ? 2 : 0,
                                           MultiplierMega, QString(), DropZeroFraction, locale);
    view.fpsSent = formatDoubleValue(s.fpsSent, 2, FormatValueFlags(), locale);
    view.fpsReceived =
        s.fpsReceived < 0.0 ? QStringLiteral("--") : formatDoubleValue(s.fpsReceived, 2, FormatValueFlags(), locale);
    view.images = formatUnsignedIntegerValue(s.images, KeepGroupSeparator, locale);
    view.errors = formatUnsignedIntegerValue(s.errors, KeepGroupSeparator, locale);
    // Nothing arriving: either the rate fell to zero, or not even two frames came since the grab
    // started (the statistic has no rate yet), which is what a camera stalled from its start shows.
    const double allowedSilence = s.fpsSent != 0.0 ? 3.0 / s.fpsSent : 2.0;
    const bool silent = s.fpsReceived == 0.0 || s.fpsReceived < 0.0;
    view.stalled = silent && grabbing && s.grabStartTime.isValid() && s.grabStartTime.secsTo(now) > allowedSilence;
    // Any error at all marks column 7.
    view.failed = s.errors >= 1;
    return view;
}

QString controllerBandwidthText(uint64_t bytesPerSecond, const QLocale& locale)
{
    // Zero leaves column 1 blank rather than showing "~0".
    if (bytesPerSecond == 0)
        return QString();
    return QStringLiteral("~") +
           formatUnsignedIntegerValueAndUnits(bytesPerSecond, 0, MultiplierMega, QString(), FormatValueFlags(), locale);
}

// The model and camera list are created here and deleted only in the destructor. Rows point into
// both.
BandwidthTreeWidget::BandwidthTreeWidget(QWidget* parent)
    : QTreeWidget(parent), m_data(new FlatTreeData()), m_cameras(new MeasuringCameraList())
{
    // Hosts may connect the signals across threads.
    qRegisterMetaType<BandwidthTreeWidget::SOptimizationResult>("BandwidthTreeWidget::SOptimizationResult");
    qRegisterMetaType<Nimbo::CInstantCamera*>("Nimbo::CInstantCamera*");
    qRegisterMetaType<size_t>("size_t");
    qRegisterMetaType<Qt::CheckState>("Qt::CheckState");
    m_warningIcon = QIcon(getNimboStockImage(NimboQtStockIconWarning, 19, 19));
    m_errorIcon = QIcon(getNimboStockImage(NimboQtStockIconError, 19, 19));
    m_boldFont = font();
    m_boldFont.setBold(true);
    connect(this, &QTreeWidget::itemChanged, this, &BandwidthTreeWidget::onItemChanged);
    // The zero timer runs the button creation once control reaches the event loop. refreshTree
    // also creates buttons directly.
    QTimer::singleShot(0, this, &BandwidthTreeWidget::onAddGigEButtonTimer);
    // The cast selects the int overload of the overloaded mapped signal.
    connect(&m_optimizeMapper, static_cast<void (QSignalMapper::*)(int)>(&QSignalMapper::mapped), this,
            &BandwidthTreeWidget::onOptimizeButton);
}

BandwidthTreeWidget::~BandwidthTreeWidget()
{
    // The ids are collected before the loop because switching off changes which rows hold a
    // camera. Exceptions are swallowed because a destructor must not throw.
    for (size_t id : enabledCameras()) {
        try {
            DisableCamera(id);
        } catch (...) {
        }
    }
    // The rows go before the model and the cameras they point to.
    {
        // The base class clear is called directly rather than this class's clear(), which runs
        // through reportFailures and could emit errorOccurred from the destructor. The guard keeps
        // onItemChanged from acting on the rows as they go.
        ChangingItems changing(m_changingItems);
        QTreeWidget::clear();
    }
    delete m_cameras;
    m_cameras = nullptr;
    delete m_data;
    m_data = nullptr;
}

// Only exceptions derived from std::exception are turned into errorOccurred; any other kind
// propagates to the caller. The message comes from GenICam::CaughtException::Current(), not from
// what().
void BandwidthTreeWidget::reportFailures(const QString& deviceName, const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception&) {
        emit errorOccurred(deviceName, QString::fromUtf8(GenICam::CaughtException::Current().Description()),
                           QDateTime::currentDateTime());
    }
}

// Column 0 carries a pointer to the row. It is accepted only if it lies inside the current items
// vector, so a pointer left from before a refresh yields 0 rather than a wrong row. The id is its
// offset from the front. Id 0 is the root whose children become the top-level items, so it never
// has a tree item and doubles as "no row".
FlatTreeItemID BandwidthTreeWidget::rowOf(const QTreeWidgetItem* item) const
{
    if (!item)
        return 0;
    const auto* row = static_cast<const FlatTreeItem*>(item->data(0, FlatTreeItemRole).value<void*>());
    if (!row || m_data->items.empty() || row < &m_data->items.front() || row > &m_data->items.back())
        return 0;
    return static_cast<FlatTreeItemID>(row - &m_data->items.front());
}

bool BandwidthTreeWidget::isChecked(FlatTreeItemID id) const
{
    const FlatTreeItem& row = m_data->item(id);
    // A row with no tree item counts as unchecked.
    return row.treeItem && row.treeItem->checkState(0) == Qt::Checked;
}

void BandwidthTreeWidget::queueButtonStates()
{
    // Each call queues its own update, which runs once control returns to the event loop.
    QTimer::singleShot(0, this, &BandwidthTreeWidget::updateButtonStates);
}

void BandwidthTreeWidget::refreshTree()
{
    try {
        // Switching a camera off takes it out of the list, so walk a copy and skip what is already gone.
        const std::vector<CBandwidthMeasuringCamera*> cameras = m_cameras->cameras;
        for (CBandwidthMeasuringCamera* camera : cameras) {
            const auto& live = m_cameras->cameras;
            if (std::find(live.begin(), live.end(), camera) == live.end() || !camera->IsCameraDeviceRemoved())
                continue;
            for (size_t id = 1; id < m_data->items.size(); ++id) {
                FlatTreeItem& row = m_data->items[id];
                if (row.camera != camera)
                    continue;
                // A preopened device is also dropped from m_preopenedDevices, so the refresh below
                // no longer lists it.
                if (row.preopenedDevice)
                    RemoveExternallyManagedNimboDevice(row.preopenedDevice);
                else
                    DisableCamera(id);
                break;
            }
        }
        // The order matters: clear() closes editors through the rows' tree items and cameras,
        // which the model refresh below renumbers. The rows are rebuilt only after the model is
        // fresh, then the buttons are added and their states set.
        clear();
        dropRemoved(*m_cameras);
        m_data->refresh(*m_cameras, m_preopenedDevices);
        populateTreeFromFlatTreeData();
        onAddGigEButtonTimer();
        updateButtonStates();
    } catch (const std::exception&) {
        // A failure only produces a warning; no errorOccurred is emitted here.
        qWarning("%s", GenICam::CaughtException::Current().Description());
    }
}

void BandwidthTreeWidget::emitCloseEditor(QTreeWidgetItem* item, int column)
{
    // The editor may be null. Columns whose delegate is of neither type get no signal.
    QWidget* editor = itemWidget(item, column);
    QAbstractItemDelegate* delegate = itemDelegateForColumn(column);
    if (auto* limit = qobject_cast<BandwidthItemDelegate*>(delegate))
        limit->emitCloseEditor(editor, QAbstractItemDelegate::NoHint);
    else if (auto* config = qobject_cast<BandwidthCameraConfigItemDelegate*>(delegate))
        config->emitCloseEditor(editor, QAbstractItemDelegate::NoHint);
}

// The steps run in order before the base class destroys the editor. The delegate is told first,
// then a configuration editor drops its dialog. For column 1, limitEditor is cleared so that
// nothing keeps a pointer to a deleted editor. A null item is ignored.
void BandwidthTreeWidget::closePersistentEditor(QTreeWidgetItem* item, int column)
{
    if (!item)
        return;
    if (column == 1 || column == 2)
        emitCloseEditor(item, column);
    if (auto* config = qobject_cast<CameraConfigurationEditor*>(itemWidget(item, column)))
        config->discardDialog();
    if (column == 1) {
        const FlatTreeItemID id = rowOf(item);
        if (id != 0)
            m_data->items[id].limitEditor = nullptr;
    }
    QTreeWidget::closePersistentEditor(item, column);
}

void BandwidthTreeWidget::closeRowEditors(FlatTreeItem& row)
{
    // Column 1 whatever the row's flags: a refresh opens the limit editor of every running camera, also
    // on rows that are not editable, and closing where none is open does nothing.
    closePersistentEditor(row.treeItem, 1);
    closePersistentEditor(row.treeItem, 2);
}

// There are two passes. Editors are closed while every row still has its tree item, and only then
// are the pointers cleared and the items deleted under the guard. Failures are reported with no
// device name.
void BandwidthTreeWidget::clear()
{
    reportFailures(QString(), [this] {
        for (FlatTreeItem& row : m_data->items)
            if (row.camera && row.treeItem)
                closeRowEditors(row);
        ChangingItems changing(m_changingItems);
        for (FlatTreeItem& row : m_data->items) {
            row.treeItem = nullptr;
            row.limitEditor = nullptr;
        }
        QTreeWidget::clear();
    });
}

int BandwidthTreeWidget::populateTreeFromFlatTreeData()
{
    ChangingItems changing(m_changingItems);
    // Item 0 is the root: its children become the top-level items.
    const int count = addChildItems(&m_data->items.front(), invisibleRootItem());
    sortByColumn(0, Qt::AscendingOrder);
    if (QTreeWidgetItem* first = topLevelItem(0))
        first->setSizeHint(0, QSize(first->sizeHint(0).width(), QSpinBox().sizeHint().height()));
    return count;
}

// Builds the tree depth first. It returns the number of items created under parentItem, counting
// every level, and 0 when either argument is null.
int BandwidthTreeWidget::addChildItems(FlatTreeItem* parent, QTreeWidgetItem* parentItem)
{
    if (!parent || !parentItem)
        return 0;
    int count = 0;
    // Copied: the children's ids stay, and the rows vector does not change while the tree is built.
    const std::vector<FlatTreeItemID> children = parent->children;
    for (FlatTreeItemID id : children) {
        FlatTreeItem& row = m_data->items[id];
        auto* item = new QTreeWidgetItem(0);
        row.treeItem = item;
        Qt::ItemFlags flags = item->flags() | Qt::ItemIsSelectable;
        const std::string deviceClass = row.deviceInfo.GetDeviceClass().c_str();
        // Only camera rows of the two device classes are editable. EnableCamera opens the column 1
        // editor only on editable rows.
        if (row.isCamera && (deviceClass == "VelmarUsb" || deviceClass == "VelmarGigE"))
            flags |= Qt::ItemIsEditable;
        item->setFlags(flags);
        // Columns 0 and 1 are left-aligned and the sample columns right-aligned.
        for (int column = 0; column < kColumns; ++column)
            item->setTextAlignment(column, column < 2 ? leftCentred : rightCentred);
        item->setText(0, row.displayName);
        // Called only after treeItem is set, since the update returns early on a row without one.
        UpdateSampleDataViewRow(id);
        if (row.isCamera)
            item->setCheckState(0, row.camera ? Qt::Checked : Qt::Unchecked);
        for (int column = 0; column < 3; ++column) {
            // The delegates of columns 1 and 2 read the row from here. rowOf reads column 0.
            item->setData(column, FlatTreeItemRole, QVariant::fromValue(static_cast<void*>(&row)));
            if (row.isCamera)
                item->setData(column, IsCameraRole, true);
        }
        if (row.isCamera) {
            item->setData(2, VisibilityRole, m_genicamVisibility);
            item->setData(2, PollingRole, m_pollingActive);
            item->setData(2, ViewAllFavoritesRole, m_viewAllFavoritesActive);
        }
        parentItem->addChild(item);
        // The editors are opened after addChild, once the item belongs to this view. Column 1 is
        // opened even on non-editable rows, which closeRowEditors relies on.
        if (row.camera) {
            item->setFont(0, m_boldFont);
            openPersistentEditor(item, 1);
            openPersistentEditor(item, 2);
        }
        ++count;
        if (!row.children.empty())
            count += addChildItems(&row, item);
    }
    // Every parent that was given children is expanded, the invisible root included.
    parentItem->setExpanded(true);
    return count;
}

void BandwidthTreeWidget::UpdateSampleDataView()
{
    ChangingItems changing(m_changingItems);
    // Starts at 1 to skip the root. The outer guard keeps the flag set across all the rows.
    for (FlatTreeItemID id = 1; id < m_data->items.size(); ++id)
        UpdateSampleDataViewRow(id);
}

// A running camera fills columns 3 to 7 and blanks 1 and 2, which its editors cover. A camera row
// without a camera is blanked throughout. A USB controller shows its bandwidth in column 1. GigE
// adapters and transport layers are left alone, since a GigE adapter's column 1 holds its button.
void BandwidthTreeWidget::UpdateSampleDataViewRow(FlatTreeItemID id)
{
    ChangingItems changing(m_changingItems);
    const FlatTreeItem& row = m_data->item(id);
    QTreeWidgetItem* item = row.treeItem;
    if (!item)
        return;
    if (row.isCamera && row.camera) {
        const SampleDataView view =
            sampleDataView(row.sample, row.camera->isMeasuringGrab(), QDateTime::currentDateTime(), locale());
        item->setText(1, QString());
        item->setText(2, QString());
        item->setText(3, view.payloadReceived);
        item->setText(4, view.fpsSent);
        item->setText(5, view.fpsReceived);
        item->setText(6, view.images);
        item->setText(7, view.errors);
        item->setIcon(5, view.stalled ? m_warningIcon : QIcon());
        item->setIcon(7, view.failed ? m_errorIcon : QIcon());
    } else if (row.isCamera) {
        for (int column = 1; column < kColumns; ++column)
            item->setText(column, QString());
        item->setIcon(5, QIcon());
        item->setIcon(7, QIcon());
    } else if (row.isAdapter && !row.isGigE) {
        item->setText(1, controllerBandwidthText(row.sample.bytesPerSecondSent, locale()));
    }
}

bool BandwidthTreeWidget::EnableCamera(size_t id)
{
    WaitCursor wait;
    bool ok = false;
    try {
        // Any exception from the model counts as a failure.
        ok = m_data->enableCamera(id, *m_cameras);
    } catch (...) {
        ok = false;
    }
    // A row shown switched off holds no camera: one switched on earlier whose grab cannot start now goes
    // as a whole, its editors first, so that nothing keeps the device and the next check asks the host.
    if (!ok && id < m_data->items.size() && m_data->items[id].camera)
        switchOff(id);
    if (id < m_data->items.size() && m_data->items[id].treeItem) {
        FlatTreeItem& row = m_data->items[id];
        QTreeWidgetItem* item = row.treeItem;
        ChangingItems changing(m_changingItems);
        if (!ok) {
            item->setCheckState(0, Qt::Unchecked);
            item->setIcon(0, m_errorIcon);
            // With a stored reason the tooltip reads "Error accessing camera! (reason)". The same
            // text goes out with errorOccurred.
            QString message = tr("Error accessing camera!");
            if (!m_data->lastError.empty())
                message += QStringLiteral(" (") + QString::fromStdString(m_data->lastError) + QStringLiteral(")");
            item->setToolTip(0, message);
            emit errorOccurred(formatDeviceName(&row.deviceInfo), message, QDateTime::currentDateTime());
        } else {
            item->setCheckState(0, Qt::Checked);
            item->setIcon(0, QIcon());
            item->setToolTip(0, m_enabledToolTip);
            if (row.camera) {
                // Unlike in addChildItems, the column 1 editor opens here only on editable rows.
                if (item->flags() & Qt::ItemIsEditable)
                    openPersistentEditor(item, 1);
                openPersistentEditor(item, 2);
            }
            item->setFont(0, m_boldFont);
        }
    }
    // Sample columns are filled in only while a measurement runs.
    if (ok && m_cameras->measuring)
        UpdateSampleDataViewRow(id);
    queueButtonStates();
    return ok;
}

bool BandwidthTreeWidget::EnableCamera(const QString& id)
{
    // findById gives 0 for an unknown id, and 0 is never a camera row, so the result is false.
    const FlatTreeItemID row = m_data->findById(id);
    return row != 0 && EnableCamera(static_cast<size_t>(row));
}

bool BandwidthTreeWidget::DisableCamera(size_t id)
{
    switchOff(id);
    queueButtonStates();
    return false;
}

void BandwidthTreeWidget::switchOff(FlatTreeItemID id)
{
    // The editors close before the model releases the camera, so that no editor still holds it. A
    // failure in the model is swallowed, so the row is shown unchecked regardless.
    FlatTreeItem& row = m_data->item(id);
    if (row.camera && row.treeItem)
        closeRowEditors(row);
    {
        WaitCursor wait;
        try {
            m_data->disableCamera(id, *m_cameras);
        } catch (...) {
        }
    }
    if (row.treeItem) {
        ChangingItems changing(m_changingItems);
        row.treeItem->setCheckState(0, Qt::Unchecked);
        // The normal font replaces the bold one that marked a running camera. The columns are then
        // redrawn from the row's state after the switch-off.
        row.treeItem->setFont(0, font());
        UpdateSampleDataViewRow(id);
    }
}

bool BandwidthTreeWidget::DisableCamera(const QString& id)
{
    const FlatTreeItemID row = m_data->findById(id);
    return row != 0 && DisableCamera(static_cast<size_t>(row));
}

void BandwidthTreeWidget::StartMeasuring()
{
    // Samples are reset and the view cleared before the cameras start, so no old values show once
    // measuring runs.
    m_data->resetSamples();
    UpdateSampleDataView();
    startAll(*m_cameras);
    // A camera switched on earlier whose grab could not start now would stay checked and show nothing
    // for ever. It shows as the failure it is, as one switched on while measuring does: switching it on
    // tries once more and, failing again, switches the row off with the reason.
    for (size_t id : enabledCameras()) {
        // The host's answer to an earlier failure may have refreshed the rows.
        CBandwidthMeasuringCamera* camera = id < m_data->items.size() ? m_data->items[id].camera : nullptr;
        if (!camera)
            continue;
        bool startable = false;
        try {
            // A camera already grabbing is skipped. An exception while checking counts as not
            // startable and leaves the row as it is.
            startable = !camera->isMeasuringGrab() && canStartGrab(*camera);
        } catch (...) {
        }
        if (startable)
            EnableCamera(id);
    }
}

void BandwidthTreeWidget::StopMeasuring()
{
    stopAll(*m_cameras);
}

void BandwidthTreeWidget::Sample()
{
    // The model takes its samples first; the view only reads them.
    m_data->sampleAll();
    UpdateSampleDataView();
}

void BandwidthTreeWidget::ResetSamples()
{
    // Counters are reset, then sampled again, so the view shows the state just after the reset.
    resetAll(*m_cameras);
    m_data->sampleAll();
    UpdateSampleDataView();
}

bool BandwidthTreeWidget::CheckTriggerState(QList<QString>* softwareTriggered, QList<QString>* otherTriggered)
{
    return checkTriggerState(*m_cameras, softwareTriggered, otherTriggered);
}

void BandwidthTreeWidget::RemoveExternallyManagedNimboDevice(Nimbo::INimboDevice* device)
{
    // The device is removed from the list even when it has no row. A null device stops after that.
    m_preopenedDevices.removeAll(device);
    if (!device)
        return;
    for (size_t id = 1; id < m_data->items.size(); ++id) {
        if (m_data->items[id].preopenedDevice == device) {
            // Only the first row holding the device is switched off, and its pointer is cleared
            // after the switch-off.
            DisableCamera(id);
            m_data->items[id].preopenedDevice = nullptr;
            break;
        }
    }
}

void BandwidthTreeWidget::RemoveExternallyManagedNimboDevice(QString id)
{
    const FlatTreeItemID row = m_data->findById(id);
    // Rows without a preopened device are ignored.
    if (row != 0 && m_data->items[row].preopenedDevice)
        RemoveExternallyManagedNimboDevice(m_data->items[row].preopenedDevice);
}

bool BandwidthTreeWidget::setPreopenedDevices(const QVector<Nimbo::INimboDevice*>* devices)
{
    // A null argument empties the list. The list takes effect at the next refreshTree, which
    // passes it to the model.
    m_preopenedDevices = devices ? *devices : QVector<Nimbo::INimboDevice*>();
    return true;
}

bool BandwidthTreeWidget::setUsableDeviceClasses(const GenICam::gcstring_vector& classes)
{
    if (!m_data)
        return false;
    m_data->setUsableDeviceClasses(classes);
    return true;
}

int BandwidthTreeWidget::countCameras() const
{
    return static_cast<int>(std::count_if(m_data->items.begin(), m_data->items.end(),
                                          [](const FlatTreeItem& row) { return row.isCamera; }));
}

int BandwidthTreeWidget::countEnabledCameras() const
{
    return static_cast<int>(std::count_if(m_data->items.begin(), m_data->items.end(),
                                          [](const FlatTreeItem& row) { return row.camera != nullptr; }));
}

int BandwidthTreeWidget::countGigECameras() const
{
    return static_cast<int>(std::count_if(m_data->items.begin(), m_data->items.end(), [](const FlatTreeItem& row) {
        // A switched-off GigE camera counts through its device class, and a running one through
        // its camera.
        return row.isCamera && ((row.camera && row.camera->IsGigE()) || isGigEDeviceClass(row));
    }));
}

int BandwidthTreeWidget::countEnabledGigECameras() const
{
    return static_cast<int>(std::count_if(m_data->items.begin(), m_data->items.end(),
                                          [](const FlatTreeItem& row) { return row.camera && row.isGigE; }));
}

QVector<size_t> BandwidthTreeWidget::enabledCameras() const
{
    // Ids come out in ascending order. The copy lets callers switch cameras off while walking it.
    QVector<size_t> ids;
    for (size_t id = 0; id < m_data->items.size(); ++id)
        if (m_data->items[id].camera)
            ids.append(id);
    return ids;
}

QString BandwidthTreeWidget::getSelectedItemDisplayName() const
{
    const QTreeWidgetItem* item = currentItem();
    return item ? item->text(0) : QString();
}

BandwidthTreeWidget::EItemType BandwidthTreeWidget::getSelectedItemType() const
{
    const FlatTreeItemID id = rowOf(currentItem());
    if (id == 0)
        return ItemTypeNone;
    const FlatTreeItem& row = m_data->items[id];
    if (row.isCamera)
        return ItemTypeCamera;
    // Transport layers and unknown rows give ItemTypeNone.
    return row.isAdapter ? ItemTypeAdapter : ItemTypeNone;
}

bool BandwidthTreeWidget::getSelectedItemFeatureValue(qint64& value) const
{
    const FlatTreeItemID id = rowOf(currentItem());
    if (id == 0 || !m_data->items[id].isCamera)
        return false;
    // Taken from the row's sample, so a switched-off camera row yields whatever its sample still
    // holds.
    value = m_data->items[id].sample.linkThroughputLimit;
    return true;
}

void BandwidthTreeWidget::writeConfigRole(int role, const QVariant& value)
{
    // The guard keeps these writes from coming back through onItemChanged.
    ChangingItems changing(m_changingItems);
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        if ((*it)->data(0, IsCameraRole).toBool())
            (*it)->setData(2, role, value);
}

void BandwidthTreeWidget::setGenicamVisibility(int visibility)
{
    // Stored as well, so rows built later by addChildItems get the same value.
    m_genicamVisibility = visibility;
    writeConfigRole(VisibilityRole, visibility);
}

void BandwidthTreeWidget::setPollingActive(bool active)
{
    m_pollingActive = active;
    writeConfigRole(PollingRole, active);
}

void BandwidthTreeWidget::setViewAllFavoritesActive(bool active)
{
    m_viewAllFavoritesActive = active;
    writeConfigRole(ViewAllFavoritesRole, active);
}

bool BandwidthTreeWidget::saveLayout(QSettings* settings)
{
    return saveHeaderLayout(settings, 7, header());
}

bool BandwidthTreeWidget::restoreLayout(const QSettings* settings)
{
    header()->setDefaultAlignment(Qt::AlignLeft);
    header()->setDefaultSectionSize(80);
    setColumnCount(kColumns);
    // Once: a delegate replaced later would lose the view, and the editors it made their link to it.
    if (!qobject_cast<BandwidthItemDelegate*>(itemDelegateForColumn(1)))
        setItemDelegateForColumn(1, new BandwidthItemDelegate(this));
    if (!qobject_cast<BandwidthCameraConfigItemDelegate*>(itemDelegateForColumn(2)))
        setItemDelegateForColumn(2, new BandwidthCameraConfigItemDelegate(this));
    setHeaderLabels({tr("Camera"), tr("Bandwidth (MB/s)"), QString(), tr("Payload Received (MB/s)"), tr("fps Sent"),
                     tr("fps Received"), tr("Images"), tr("Errors")});
    for (int column = 0; column < kColumns; ++column)
        headerItem()->setTextAlignment(column, leftCentred);
    // Column 2 keeps a fixed width whether or not a saved layout is found.
    header()->setSectionResizeMode(2, QHeaderView::Fixed);
    const bool restored = restoreHeaderLayout(settings, 7, header());
    if (!restored) {
        // Default widths used only when no saved layout could be restored.
        const int widths[kColumns] = {280, 150, 20, 160, 70, 100, 55, 55};
        for (int column = 0; column < kColumns; ++column)
            header()->resizeSection(column, widths[column]);
        header()->setStretchLastSection(true);
    }
    return restored;
}

void BandwidthTreeWidget::onItemChanged(QTreeWidgetItem* pItem, int column)
{
    // Changes made by the widget itself are ignored.
    if (m_changingItems)
        return;
    const FlatTreeItemID id = rowOf(pItem);
    if (id == 0)
        return;
    FlatTreeItem& row = m_data->items[id];
    reportFailures(formatDeviceName(&row.deviceInfo), [&] {
        if (column == 0 && row.isCamera) {
            const Qt::CheckState state = pItem->checkState(0);
            // Only a check state that differs from whether the row holds a camera is a user
            // request. Redraws that leave it matching do nothing.
            const Qt::CheckState held = row.camera ? Qt::Checked : Qt::Unchecked;
            if (state == held)
                return;
            // The adapter's button follows the check box at once. The signal carries the current
            // camera, null when switching on, and the state asked for; the camera itself is not
            // switched here.
            updateButtonState(row.parent);
            emit cameraChecked(static_cast<size_t>(id), row.camera, state);
        } else if (column == 2 && pItem->data(2, IsCameraRole).toBool()) {
            const QVariant visibility = pItem->data(2, VisibilityRole);
            const QVariant polling = pItem->data(2, PollingRole);
            const QVariant favorites = pItem->data(2, ViewAllFavoritesRole);
            setGenicamVisibility(visibility.toInt());
            setPollingActive(polling.toBool());
            setViewAllFavoritesActive(favorites.toBool());
        }
    });
}

// Gives each GigE adapter row that has no column 1 widget yet an Optimize button, so repeated
// calls add none twice. The button starts disabled, and its mapping carries the row id that
// onOptimizeButton receives.
void BandwidthTreeWidget::onAddGigEButtonTimer()
{
    for (size_t id = 1; id < m_data->items.size(); ++id) {
        const FlatTreeItem& row = m_data->items[id];
        if (!row.isAdapter || !row.isGigE || !row.treeItem || itemWidget(row.treeItem, 1))
            continue;
        auto* button = new QPushButton(tr("Optimize"));
        button->setToolTip(tr("Optimizes transport layer settings of cameras connected to this network adapter."));
        button->setFixedWidth(70);
        button->setStyleSheet(QStringLiteral("padding-bottom: 2px;"));
        button->setEnabled(false);
        connect(button, &QPushButton::clicked, &m_optimizeMapper,
                static_cast<void (QSignalMapper::*)()>(&QSignalMapper::map));
        m_optimizeMapper.setMapping(button, static_cast<int>(id));
        setItemWidget(row.treeItem, 1, button);
    }
}

// Ids that are not GigE adapter rows are ignored, so onItemChanged can pass any parent id. The
// button is enabled when at least one child row is checked.
void BandwidthTreeWidget::updateButtonState(size_t id)
{
    if (id >= m_data->items.size())
        return;
    const FlatTreeItem& row = m_data->items[id];
    if (!row.isAdapter || !row.isGigE || !row.treeItem)
        return;
    auto* button = qobject_cast<QPushButton*>(itemWidget(row.treeItem, 1));
    if (!button)
        return;
    const bool anyChecked = std::any_of(row.children.begin(), row.children.end(),
                                        [this](FlatTreeItemID child) { return isChecked(child); });
    button->setEnabled(anyChecked);
}

void BandwidthTreeWidget::updateButtonStates()
{
    for (size_t id = 1; id < m_data->items.size(); ++id)
        updateButtonState(id);
}

void BandwidthTreeWidget::onOptimizeButton(int buttonId)
{
    emit optimizeGigEStarted();
    // The mapped id is the adapter's row. Only checked cameras are optimized.
    optimizeGigEAdapter(static_cast<FlatTreeItemID>(buttonId), true);
}

void BandwidthTreeWidget::OptimizeAllGigE()
{
    emit optimizeAllGigEStarted();
    for (size_t id = 1; id < m_data->items.size(); ++id) {
        if (!m_data->items[id].isAdapter || !m_data->items[id].isGigE)
            continue;
        // Every camera under the adapter takes part. The button is updated afterwards, since the
        // run may have switched cameras on.
        optimizeGigEAdapter(id, false);
        updateButtonState(id);
    }
}

void BandwidthTreeWidget::optimizeGigEAdapter(FlatTreeItemID adapterId, bool onlySelected)
{
    // The name is read outside the lambda so that a failure can still be reported when the id is
    // out of range.
    const QString adapterName = adapterId < m_data->items.size() ? m_data->items[adapterId].displayName : QString();
    reportFailures(adapterName, [&] {
        const FlatTreeItem& adapter = m_data->item(adapterId);
        if (!adapter.isAdapter || !adapter.isGigE)
            return;
        const std::vector<FlatTreeItemID> children = adapter.children;
        // Each camera row is looked up by its id at every use: switching a row on may report a failure,
        // and the receivers of errorOccurred may switch cameras off or refresh the tree, which renumbers
        // the rows and takes unplugged cameras away.
        const auto rowNamed = [this](const QString& key) -> FlatTreeItem* {
            const FlatTreeItemID id = m_data->findById(key);
            return id != 0 ? &m_data->item(id) : nullptr;
        };
        // Hands the row's inter-packet-delay editor a share; set only where the row has such an editor.
        const auto shareSetter = [rowNamed](const QString& key) -> std::function<void(int64_t)> {
            const FlatTreeItem* now = rowNamed(key);
            if (!now || !qobject_cast<BandwidthLimiterInterPacketDelay*>(now->limitEditor))
                return {};
            // The setter looks the row up again at each call, so an editor closed meanwhile is not
            // used. The share is narrowed to int.
            return [rowNamed, key](int64_t megabytesPerSecond) {
                const FlatTreeItem* at = rowNamed(key);
                if (auto* editor = at ? qobject_cast<BandwidthLimiterInterPacketDelay*>(at->limitEditor) : nullptr)
                    editor->setValue(static_cast<int>(megabytesPerSecond));
            };
        };
        std::vector<GigEOptimizationRow> rows(children.size());
        for (size_t i = 0; i < children.size(); ++i) {
            const FlatTreeItemID id = children[i];
            const FlatTreeItem& child = m_data->item(id);
            const QString key = child.id;
            GigEOptimizationRow& row = rows[i];
            row.checked = isChecked(id);
            row.isCameraRow = child.isCamera;
            row.deviceClass = child.deviceInfo.GetDeviceClass().c_str();
            row.camera = child.camera;
            // Looked up afresh at each call, since rows may have been renumbered by then.
            row.currentCamera = [rowNamed, key]() -> CBandwidthMeasuringCamera* {
                const FlatTreeItem* now = rowNamed(key);
                return now ? now->camera : nullptr;
            };
            row.setBandwidthShare = shareSetter(key);
            // The rows vector keeps its size for the whole run, so the element's address holds.
            GigEOptimizationRow* rowPtr = &row;
            // Switches the row on by its current id. On success it rebuilds the share setter,
            // because the limit editor exists only once the camera runs. It returns the camera the
            // row then holds, or null.
            row.enable = [this, key, rowNamed, rowPtr, shareSetter]() -> CBandwidthMeasuringCamera* {
                const FlatTreeItemID now = m_data->findById(key);
                if (now == 0 || !EnableCamera(static_cast<size_t>(now)))
                    return nullptr;
                rowPtr->setBandwidthShare = shareSetter(key);
                const FlatTreeItem* enabled = rowNamed(key);
                return enabled ? enabled->camera : nullptr;
            };
        }
        SOptimizationResult result;
        // The result is emitted only when the optimization reports success.
        if (optimizeGigECameras(rows, onlySelected, &result))
            emit optimizedGigECamera(result);
    });
}
