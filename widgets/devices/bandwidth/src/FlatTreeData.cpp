// The flat model behind the bandwidth tree and its discovery of GigE and USB cameras.
#include "orbelt/FlatTreeData.h"

#include "orbelt/UsbTopologyHandle.h"

#include <brasko/Formatting.h>

#include <nimbo/Mivtrace.h>
#include <nimbo/NimboDevice.h>
#include <nimbo/TlFactory.h>

#include <gorsk/Topology.h>

#include <GenICam/CaughtException.h>

#include <QDebug>
#include <QNetworkInterface>

#include <algorithm>
#include <stdexcept>

namespace {

// Builds a flat tree held in a vector, where each row's id is its index: transport layers, network
// adapters, USB controllers and hubs, and cameras. Each camera row is tied to a measuring camera
// in a shared list. refresh rebuilds every row from the root. For each usable transport layer it
// enumerates the devices, hangs GigE cameras under their adapter and walks the USB topology to
// place USB cameras under their hubs. It then drops measuring cameras that no row holds.
// enableCamera and disableCamera create or remove a row's measuring camera, while sampleAll and
// resetSamples fill or clear the counters of camera rows.
Mivtrace::CatID bandwidthTrace()
{
    static const Mivtrace::CatID category = Mivtrace::LogGetCatID("ardenmoor.Bandwidth");
    return category;
}

// Starts from a default SampleData and carries over only linkThroughputLimit, so clearing a row's
// counters keeps its limit.
SampleData emptySample(const SampleData& previous)
{
    SampleData empty;
    empty.linkThroughputLimit = previous.linkThroughputLimit;
    return empty;
}

// Gives a transport layer back however the step that uses it ends, an exception included.
struct TransportLayerLease {
    // Keeps a reference to the release function rather than a copy, so that function must outlive
    // the lease; in refresh it is the member releaseTransportLayer.
    TransportLayerLease(Nimbo::ITransportLayer* tl, const std::function<void(Nimbo::ITransportLayer*)>& release)
        : transportLayer(tl), m_release(release)
    {
    }
    ~TransportLayerLease()
    {
        // A null transport layer, which createTransportLayer may return, is never passed to the
        // release function.
        if (!transportLayer)
            return;
        // Swallowing here also keeps the destructor from throwing while an exception from the loop
        // body is already unwinding.
        try {
            m_release(transportLayer);
        } catch (...) {
            // Only a release without its creation throws; the refresh's own error matters more.
        }
    }
    TransportLayerLease(const TransportLayerLease&) = delete;
    TransportLayerLease& operator=(const TransportLayerLease&) = delete;

    Nimbo::ITransportLayer* const transportLayer;

private:
    const std::function<void(Nimbo::ITransportLayer*)>& m_release;
};

// Returns null when the node has no property set or no property with this id; callers still check
// the property's type field before reading a value from it.
const Gorsk::Property* property(Gorsk::INode* node, uint32_t id)
{
    Gorsk::INodeProperties* properties = node->GetProperties();
    return properties ? properties->GetById(id) : nullptr;
}

} // namespace

// refresh creates and releases transport layers only through these two members, which default to
// the singleton factory; reset then gives row 0 before any refresh.
FlatTreeData::FlatTreeData()
    : createTransportLayer(
          [](const Nimbo::String_t& deviceClass) { return Nimbo::CTlFactory::GetInstance().CreateTl(deviceClass); }),
      releaseTransportLayer([](Nimbo::ITransportLayer* tl) { Nimbo::CTlFactory::GetInstance().ReleaseTl(tl); })
{
    reset();
}

FlatTreeData::~FlatTreeData() = default;

// Row 0 is the root that every top-level row hangs from. Dropping the topology handle makes the
// next USB pass open a fresh one.
void FlatTreeData::reset()
{
    items.clear();
    FlatTreeItem root;
    root.displayName = QStringLiteral("Internal Error");
    items.push_back(root);
    topology.reset();
}

// Uses at(), so a bad id throws std::out_of_range instead of reading past the vector.
FlatTreeItem& FlatTreeData::item(FlatTreeItemID id)
{
    return items.at(id);
}

const FlatTreeItem& FlatTreeData::item(FlatTreeItemID id) const
{
    return items.at(id);
}

// Returns an existing child of the same parent with the same id, and leaves its displayName
// unchanged. For example, a second GigE camera on one adapter gets back the transport row and
// adapter row made for the first camera.
FlatTreeItemID FlatTreeData::addItem(const QString& id, const QString& displayName, FlatTreeItemID parent)
{
    for (FlatTreeItemID child : item(parent).children)
        if (items[child].id == id)
            return child;
    FlatTreeItem fresh;
    fresh.parent = parent;
    fresh.id = id;
    fresh.displayName = displayName;
    items.push_back(fresh);
    const FlatTreeItemID index = items.size() - 1;
    // Uses the saved index rather than a reference taken before push_back, because growing the
    // vector may move every row.
    items[parent].children.push_back(index);
    return index;
}

// Keyed by the device's full name, so one device under one parent keeps a single row; its info and
// measuring camera are refreshed each time. Null preopened entries are skipped, and the first
// device whose full name matches is used.
FlatTreeItemID FlatTreeData::addCameraItem(const Nimbo::CDeviceInfo& info, FlatTreeItemID parent,
                                           MeasuringCameraList& list, const QVector<Nimbo::INimboDevice*>& preopened)
{
    const QString fullName = QString::fromLatin1(info.GetFullName().c_str());
    const FlatTreeItemID row = addItem(fullName, formatDeviceName(&info), parent);
    // The reference is taken after addItem has grown the vector, so it stays valid for the rest of
    // this call.
    FlatTreeItem& camera = items[row];
    camera.isCamera = true;
    camera.deviceInfo = info;
    camera.camera = findMeasuringCamera(list, info);
    camera.preopenedDevice = nullptr;
    for (Nimbo::INimboDevice* device : preopened) {
        if (device && device->GetDeviceInfo().GetFullName() == info.GetFullName()) {
            camera.preopenedDevice = device;
            break;
        }
    }
    return row;
}

QString FlatTreeData::adapterName(const QString& address)
{
    for (const QNetworkInterface& netInterface : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& entry : netInterface.addressEntries())
            if (entry.ip().toString() == address)
                return netInterface.humanReadableName();
    // Used when no address of any interface matches the text exactly.
    return QStringLiteral("Network Interface (") + address + QLatin1Char(')');
}

void FlatTreeData::refresh(MeasuringCameraList& list, const QVector<Nimbo::INimboDevice*>& preopened)
{
    // Every row is rebuilt from the root, so item ids from before a refresh no longer hold.
    reset();
    Nimbo::CTlFactory& factory = Nimbo::CTlFactory::GetInstance();
    Nimbo::TlInfoList tls;
    factory.EnumerateTls(tls);
    for (const Nimbo::CTlInfo& tl : tls) {
        const Nimbo::String_t deviceClass = tl.GetDeviceClass();
        if (std::find(usableDeviceClasses.begin(), usableDeviceClasses.end(), deviceClass) == usableDeviceClasses.end())
            continue;
        // The lease releases the transport layer at the end of each iteration, including on
        // continue and on an exception.
        const TransportLayerLease lease(createTransportLayer(deviceClass), releaseTransportLayer);
        Nimbo::ITransportLayer* transportLayer = lease.transportLayer;
        if (!transportLayer)
            continue;
        Nimbo::DeviceInfoList devices;
        transportLayer->EnumerateDevices(devices, false);
        // A transport layer with no devices gets no row at all.
        if (devices.empty())
            continue;
        const QString classText = QString::fromLatin1(deviceClass.c_str());
        const QString tlName = QString::fromUtf8(tl.GetFriendlyName().c_str());
        if (deviceClass == "VelmarGigE") {
            for (const Nimbo::CDeviceInfo& device : devices) {
                const FlatTreeItemID tlRow = addItem(classText, tlName, 0);
                const QString address = QString::fromLatin1(device.GetPropertyOrEmpty("Interface").c_str());
                const FlatTreeItemID adapterRow = addItem(address, adapterName(address), tlRow);
                items[adapterRow].isAdapter = true;
                items[adapterRow].isGigE = true;
                // Adapters start with no bandwidth figure, unlike USB host controllers, which take
                // their Bandwidth property.
                items[adapterRow].sample.bytesPerSecondSent = 0;
                const FlatTreeItemID camRow = addCameraItem(device, adapterRow, list, preopened);
                items[camRow].isGigE = true;
            }
        } else if (deviceClass == "VelmarUsb") {
            std::string message;
            if (topology) {
                // A failed topology refresh is only logged; the root is refreshed and used anyway.
                if (!topology->topology || !topology->topology->Refresh()) {
                    UsbTopologyHandle::statusMessage(1, &message);
                    Mivtrace::LogTrace(bandwidthTrace(), 256, "Refreshing the USB topology failed: '%s'",
                                       message.c_str());
                }
                topology->refreshRoot(procLayer::View_Cameras);
            } else {
                topology.reset(new UsbTopologyHandle());
                topology->open(&topologyStatus, procLayer::View_Cameras, nullptr, 0, 0);
                // A nonzero status is only logged; whether the pass goes on depends on the root
                // check below.
                if (topologyStatus != 0) {
                    UsbTopologyHandle::statusMessage(topologyStatus, &message);
                    Mivtrace::LogTrace(bandwidthTrace(), 256, "Failed to create USB topology information: '%s'",
                                       message.c_str());
                }
            }
            Gorsk::INode* root = topology->root;
            if (!root) {
                Mivtrace::LogTrace(bandwidthTrace(), 256, "Topology returned nullpointer as root node. Done here.");
                topology.reset();
                // The refresh ends here, as the stale-camera pass would drop the cameras still running.
                return;
            }
            // The USB transport row is added only once a root exists, so a failed topology leaves
            // no empty USB branch.
            const FlatTreeItemID usbRow = addItem(classText, tlName, 0);
            for (size_t i = 0; i < root->GetChildCount(); ++i)
                addUsbNode(root->GetChild(i), usbRow, devices, list, preopened);
        }
    }

    // Cameras that no row holds any more are gone from the SDK: close and drop them.
    const std::vector<CBandwidthMeasuringCamera*> cameras = list.cameras;
    // Iterates a copy of list.cameras, so the loop does not depend on removeMeasuringCamera
    // leaving that vector unchanged.
    for (CBandwidthMeasuringCamera* camera : cameras) {
        bool held = false;
        // Starts at 1 because row 0, the root, never holds a camera.
        for (size_t i = 1; i < items.size() && !held; ++i)
            held = items[i].camera == camera;
        if (!held)
            removeMeasuringCamera(list, camera);
    }
}

// Walks the topology recursively. A controller or hub whose subtree holds no U3V device is skipped
// with its whole subtree, as is a node of any kind not handled here.
void FlatTreeData::addUsbNode(Gorsk::INode* node, FlatTreeItemID parent, const Nimbo::DeviceInfoList& devices,
                              MeasuringCameraList& list, const QVector<Nimbo::INimboDevice*>& preopened)
{
    if (!node)
        return;
    const uint32_t kind = node->GetKind();
    if (kind == Gorsk::NodeKind_Uninitialized) {
        Mivtrace::LogTrace(bandwidthTrace(), 256, "Discovered uninitialized node in USB topology.");
        return;
    }
    if (kind == Gorsk::NodeKind_HostController || kind == Gorsk::NodeKind_RootHub || kind == Gorsk::NodeKind_Hub) {
        const Gorsk::Property* count = property(node, Gorsk::Property_NumberOfU3VDevices);
        if (!count || count->type != 2) {
            Mivtrace::LogTrace(bandwidthTrace(), 128,
                               "Discovered hub/controller without NUMBEROFU3VDEVICESOFSUBTREE property.");
            return;
        }
        if (count->int32Value <= 0)
            return;
        // Null names and ids become empty strings.
        const QString name = QString::fromWCharArray(node->GetName() ? node->GetName() : L"");
        const FlatTreeItemID row = addItem(QString::fromWCharArray(node->GetId() ? node->GetId() : L""), name, parent);
        // Set again because addItem keeps the name of a row that already existed.
        items[row].displayName = name;
        if (kind == Gorsk::NodeKind_HostController) {
            items[row].isAdapter = true;
            const Gorsk::Property* bandwidth = property(node, Gorsk::Property_Bandwidth);
            items[row].sample.bytesPerSecondSent = bandwidth ? bandwidth->uint64Value : 0;
        }
        for (size_t i = 0; i < node->GetChildCount(); ++i)
            addUsbNode(node->GetChild(i), row, devices, list, preopened);
        return;
    }
    if (kind != Gorsk::NodeKind_U3VDevice)
        return;
    const Gorsk::Property* path = property(node, Gorsk::Property_DeviceInstancePath);
    if (!path || path->type != 6 || !path->stringValue) {
        Mivtrace::LogTrace(bandwidthTrace(), 128, "Discovered U3V node %ls without device instance path property ",
                           node->GetName() ? node->GetName() : L"");
        return;
    }
    const QString instancePath = QString::fromWCharArray(path->stringValue);
    for (const Nimbo::CDeviceInfo& device : devices) {
        // Matches the device instance path to a device's full name, ignoring case; a USB device
        // with no match gets no row and is only logged.
        if (QString::fromLatin1(device.GetFullName().c_str()).compare(instancePath, Qt::CaseInsensitive) == 0) {
            addCameraItem(device, parent, list, preopened);
            return;
        }
    }
    Mivtrace::LogTrace(bandwidthTrace(), 64, "Failed to match discovered USB Device '%ls' to a Nimbo device",
                       path->stringValue);
}

// Returns false for an id that is out of range or not a camera. When the list is not measuring,
// success means the camera exists and can start a grab, or was just created. When the list is
// measuring, success also needs the grab to be running. Example: a new camera whose grab fails
// while measuring returns false, sets lastError to "Could not start grab." and is removed again; a
// camera that existed before stays in place.
bool FlatTreeData::enableCamera(FlatTreeItemID id, MeasuringCameraList& list)
{
    if (id >= items.size() || !items[id].isCamera)
        return false;
    FlatTreeItem& row = items[id];
    static const std::string couldNotStart = "Could not start grab.";
    // Only this call's failure has a reason to give; an earlier one may have been another camera's.
    lastError.clear();
    bool result = false;
    bool createdHere = false;
    bool starting = false; // the grab was started here: its failure is this call's
    try {
        if (!row.camera) {
            row.camera = row.preopenedDevice ? wrapPreopenedDevice(list, row.preopenedDevice)
                                             : createMeasuringCamera(list, row.deviceInfo);
            createdHere = true;
            result = true;
        }
        // Cleared before sampling, so a camera that cannot start a grab shows empty counters.
        row.sample = emptySample(row.sample);
        if (row.camera && canStartGrab(*row.camera)) {
            row.sample = sample(*row.camera);
            result = true;
            if (list.measuring) {
                // A camera measuring already goes on as it is.
                if (!row.camera->isMeasuringGrab()) {
                    starting = true;
                    startGrab(*row.camera);
                }
                result = row.camera->isMeasuringGrab();
                if (!result)
                    lastError = couldNotStart;
            }
        }
    } catch (const std::exception&) {
        // The row's full name and the reason go to the Qt warning log. A failure before any start,
        // such as in creation, sets lastError but leaves result as it was.
        const char* reason = GenICam::CaughtException::Current().Description();
        qWarning().noquote() << QString::fromLatin1(row.deviceInfo.GetFullName().c_str()) << reason;
        lastError = reason;
        // A start that throws fails as one that does not, with the reason added.
        if (starting) {
            lastError = couldNotStart + ' ' + reason;
            result = false;
        }
    }
    // The row shows the camera switched off: the measuring camera made for it goes again.
    if (starting && !result && createdHere) {
        removeMeasuringCamera(list, row.camera);
        row.camera = nullptr;
        row.sample = emptySample(row.sample);
    }
    return result;
}

// Returns true for every camera row, whether or not it had a measuring camera.
bool FlatTreeData::disableCamera(FlatTreeItemID id, MeasuringCameraList& list)
{
    if (id >= items.size() || !items[id].isCamera)
        return false;
    if (items[id].camera) {
        removeMeasuringCamera(list, items[id].camera);
        items[id].camera = nullptr;
    }
    // A camera switched on again counts afresh; the earlier counters must not linger in the row.
    items[id].sample = emptySample(items[id].sample);
    return true;
}

void FlatTreeData::resetSamples()
{
    for (FlatTreeItem& row : items)
        if (row.isCamera)
            row.sample = emptySample(row.sample);
}

void FlatTreeData::sampleAll()
{
    for (FlatTreeItem& row : items) {
        if (!row.isCamera || !row.camera)
            continue;
        try {
            // One camera that fails to sample clears only its own row; the others are still
            // sampled.
            row.sample = sample(*row.camera);
        } catch (...) {
            row.sample = emptySample(row.sample);
        }
    }
}

// Linear search over every row. A miss returns 0, the root's id, so callers cannot tell "not
// found" from the root.
FlatTreeItemID FlatTreeData::findById(const QString& id) const
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].id == id)
            return i;
    return 0;
}
