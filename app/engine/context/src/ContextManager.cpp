// The context manager: device contexts by full name, the current one, the display throttle and removal.
#include "ContextManager.h"

#include "CameraConfiguration.h"
#include "DeviceManager.h"
#include "EngineLog.h"
#include "GrabSupport.h"
#include "StdFeatureListCamera.h"

#include <brasko/Formatting.h>
#include <brasko/HiResTimer.h>
#include <brasko/MessageFunctions.h>
#include <nimbo/NimboDevice.h>
#include <threadcheck/QueuedCall.h>

#include <log4cpp/Category.hh>

#include <QApplication>
#include <QMainWindow>
#include <QMetaObject>
#include <QMetaType>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

QString deviceText(const Nimbo::CDeviceInfo& info, const GenICam::gcstring& text)
{
    return IsUtf8Device(&info) ? QString::fromUtf8(text.c_str()) : QString::fromLatin1(text.c_str());
}

QByteArray formatName(const Nimbo::CDeviceInfo* info)
{
    return formatDeviceName(info, {}).toUtf8();
}

} // namespace

// Reads the persisted display and grab settings, starts the 500 ms performance timer and, for a
// positive rate, the display throttle; the destructor writes the same four keys back.
ContextManager::ContextManager(QMdiArea* mdiArea, QObject* parent, DeviceContextWindowFactory windowFactory)
    : QObject(parent), m_mdiArea(mdiArea), m_windowFactory(std::move(windowFactory))
{
    QSettings settings;
    // Defaults apply when a key is absent: 50 frames per second, 0x800000 (8 MiB) of buffer memory
    // for each new context's camera, and failed buffers shown.
    m_maxFps = settings.value("Display/MaxFps", 50).toInt();
    m_timerRes = settings.value("Display/TimerRes", 0).toUInt();
    m_usedBufferMemory = settings.value("Grab/UsedBufferMemory", 0x800000u).toUInt();
    m_showFailedBuffers = settings.value("Grab/ShowFailedBuffers", true).toBool();

    // Every 500 ms onPerfTimer pushes each context's frame rate and counters to its window; the
    // timer is a child of the manager and goes with it.
    m_perfTimer = new QTimer(this);
    connect(m_perfTimer, &QTimer::timeout, this, &ContextManager::onPerfTimer);
    m_perfTimer->start(500);
    // Only a positive rate has a period; 0 and below run without a throttle.
    if (m_maxFps > 0)
        enableFpsThrottle(true);
}

ContextManager::~ContextManager()
{
    // Stopping the throttle timer first keeps ticks from arriving while the contexts below are
    // torn down.
    if (m_throttleTimer)
        m_throttleTimer->stop();
    // The four settings read in the constructor are written back, including any choice made
    // through setShowFailedBuffers.
    QSettings settings;
    settings.setValue("Display/MaxFps", m_maxFps);
    settings.setValue("Display/TimerRes", m_timerRes);
    settings.setValue("Grab/UsedBufferMemory", m_usedBufferMemory);
    settings.setValue("Grab/ShowFailedBuffers", m_showFailedBuffers);
    // Contexts still in the map are children and go with the manager; each shuts itself down first.
    std::map<GenICam::gcstring, DeviceContext*> contexts;
    {
        // The map is swapped out and the current context cleared under the lock, so lookups made
        // while the contexts are deleted below find none of them.
        std::unique_lock<std::recursive_mutex> lock(m_mutex);
        contexts.swap(m_contexts);
        m_currentContext = nullptr;
    }
    // Each context is cut off from the throttle before it is deleted, so no tick can reach an
    // object being destroyed.
    for (auto& entry : contexts) {
        detachFromThrottle(entry.second);
        delete entry.second;
    }
}

// Connected with Qt::DirectConnection to the timer's timeout, so this runs in the thread that
// emits it; holding m_throttleMutex across the emission is what lets detachFromThrottle wait for a
// tick being delivered.
void ContextManager::emitThrottleTick()
{
    std::lock_guard<std::mutex> lock(m_throttleMutex);
    emit throttleTimerTick();
}

void ContextManager::detachFromThrottle(DeviceContext* context)
{
    // Waits for a tick in progress; later ticks no longer reach the context.
    std::lock_guard<std::mutex> lock(m_throttleMutex);
    // Drops every connection from throttleTimerTick to this context, whichever slot
    // connectToThrottleTick attached.
    disconnect(this, &ContextManager::throttleTimerTick, context, nullptr);
}

// Looks a context up by the device's full name; a null info stands for the current context, which
// may itself be null. The lock is recursive, so callers already holding it (askDevice,
// optimizeCamera) may call this.
DeviceContext* ContextManager::findContext(const Nimbo::CDeviceInfo* info)
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    if (!info)
        return m_currentContext;
    // Keyed by GetFullName: two info objects with the same full name share one context.
    auto it = m_contexts.find(info->GetFullName());
    return it == m_contexts.end() ? nullptr : it->second;
}

// The same lookup as findContext, including the null-info rule.
DeviceContext* ContextManager::contextOf(const Nimbo::CDeviceInfo* info)
{
    return findContext(info);
}

DeviceContext* ContextManager::currentContext()
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    return m_currentContext;
}

// Null when there is no current context or it has no camera.
Camera* ContextManager::currentCamera()
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    return m_currentContext ? m_currentContext->camera() : nullptr;
}

// Linear scan; returns the window of the first context whose camera matches, which may itself be
// null. Null for a null camera or no match.
IDeviceContextWindow* ContextManager::imageWindowOfCamera(Camera* camera)
{
    if (!camera)
        return nullptr;
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    for (auto& entry : m_contexts)
        if (entry.second->camera() == camera)
            return entry.second->imageWindow();
    return nullptr;
}

// The reverse of imageWindowOfCamera: the camera of the first context showing this window.
Camera* ContextManager::cameraOfImageWindow(IDeviceContextWindow* window)
{
    if (!window)
        return nullptr;
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    for (auto& entry : m_contexts)
        if (entry.second->imageWindow() == window)
            return entry.second->camera();
    return nullptr;
}

// Contexts without a camera are skipped rather than counted.
uint64_t ContextManager::grabbingDeviceCount()
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    uint64_t count = 0;
    for (auto& entry : m_contexts)
        if (entry.second->camera() && entry.second->camera()->isGrabbing())
            ++count;
    return count;
}

uint64_t ContextManager::openDeviceCount()
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    uint64_t count = 0;
    for (auto& entry : m_contexts)
        if (entry.second->camera() && entry.second->camera()->isOpen())
            ++count;
    return count;
}

// The caller's vector is cleared first, then refilled with the SDK devices of open cameras in
// full-name order; room is reserved for every context, open or not, and the count returned equals
// the vector's size.
uint64_t ContextManager::openDevices(QVector<Nimbo::INimboDevice*>& devices)
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    devices.clear();
    devices.reserve(static_cast<int>(m_contexts.size()));
    for (auto& entry : m_contexts) {
        Camera* camera = entry.second->camera();
        if (camera && camera->isOpen())
            devices.append(camera->getNimboDevice());
    }
    return static_cast<uint64_t>(devices.size());
}

// Shared by the isDevice queries below: finds the context (the current one for a null info) and
// applies the predicate to it and its camera within one lock hold. Without a context or a camera
// the answer is false and the predicate is not called.
template <class Predicate>
bool ContextManager::askDevice(const Nimbo::CDeviceInfo* info, Predicate predicate)
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    DeviceContext* context = findContext(info);
    Camera* camera = context ? context->camera() : nullptr;
    return camera && predicate(*context, *camera);
}

bool ContextManager::isDeviceOpen(const Nimbo::CDeviceInfo* info)
{
    return askDevice(info, [](DeviceContext&, Camera& camera) { return camera.isOpen(); });
}

bool ContextManager::isDeviceIdle(const Nimbo::CDeviceInfo* info)
{
    return askDevice(
        info, [](DeviceContext&, Camera& camera) { return camera.hasStreamGrabberChannel() && !camera.isGrabbing(); });
}

bool ContextManager::isDeviceGrabbing(const Nimbo::CDeviceInfo* info)
{
    return askDevice(info, [](DeviceContext&, Camera& camera) { return camera.isGrabbing(); });
}

// Ready to record and recording differ only in whether a recording controller exists, so a device
// with a stream grabber channel is always exactly one of the two.
bool ContextManager::isDeviceReadyToRecord(const Nimbo::CDeviceInfo* info)
{
    return askDevice(info, [](DeviceContext& context, Camera& camera) {
        return camera.hasStreamGrabberChannel() && !context.hasRecordingController();
    });
}

bool ContextManager::isDeviceRecording(const Nimbo::CDeviceInfo* info)
{
    return askDevice(info, [](DeviceContext& context, Camera& camera) {
        return camera.hasStreamGrabberChannel() && context.hasRecordingController();
    });
}

// File access is reported only while the camera is not grabbing.
bool ContextManager::isDeviceFileAccessible(const Nimbo::CDeviceInfo* info)
{
    return askDevice(info,
                     [](DeviceContext&, Camera& camera) { return !camera.isGrabbing() && camera.hasFileAccess(); });
}

bool ContextManager::isDeviceOpenAndIdle(const Nimbo::CDeviceInfo* info)
{
    return askDevice(info, [](DeviceContext&, Camera& camera) { return camera.isOpen() && !camera.isGrabbing(); });
}

bool ContextManager::isDeviceReadyForOneShot(const Nimbo::CDeviceInfo* info)
{
    return askDevice(info, [](DeviceContext&, Camera& camera) {
        return camera.hasStreamGrabberChannel() && camera.isSingleFrameModeAvailable() && !camera.isGrabbing();
    });
}

// The flag is stored first so contexts made later by changeCurrentDevice take it too; every
// existing camera gets it now.
void ContextManager::setShowFailedBuffers(bool show)
{
    m_showFailedBuffers = show;
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    for (auto& entry : m_contexts)
        if (entry.second->camera())
            entry.second->camera()->setShowFailedBuffers(show);
}

// Listeners are told the camera is going, only when there is one, before the context shuts down;
// shutDownContextOnly on its own sends no such notice.
void ContextManager::shutDownContext(DeviceContext* context)
{
    if (!context)
        return;
    if (context->camera())
        emit notifyDeviceShutDown(context->camera());
    shutDownContextOnly(context);
}

void ContextManager::shutDownContextOnly(DeviceContext* context)
{
    {
        // The paused window goes with its context and must not be resumed later.
        std::unique_lock<std::recursive_mutex> lock(m_mutex);
        if (m_pausedWindow && m_pausedWindow == context->imageWindow())
            m_pausedWindow = nullptr;
    }
    // The context is shut down but stays in the map and keeps its throttle connection;
    // removeDeviceContext does the rest.
    context->shutDown();
}

// Shuts every context down but keeps them all in the map; the lock is held throughout and, being
// recursive, lets shutDownContext take it again.
void ContextManager::shutDown()
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    // A context writing out its recording handles events meanwhile, and one of them may remove a
    // context from the map (a camera unplugged): the contexts are taken from a list of their own.
    QVector<QPointer<DeviceContext>> contexts;
    for (auto& entry : m_contexts)
        contexts.append(entry.second);
    // A QPointer turns null when its context is deleted while an earlier one shuts down, so
    // deleted contexts are skipped.
    for (const QPointer<DeviceContext>& context : qAsConst(contexts)) {
        if (context)
            shutDownContext(context);
    }
}

// Unlike findContext, a null info is ignored here rather than read as the current context. An
// unknown device gets a new context, which is connected to the throttle, stored under its full
// name and given the current throttle and failed-buffer settings; then it becomes current.
void ContextManager::changeCurrentDevice(const Nimbo::CDeviceInfo* info)
{
    if (!info)
        return;
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    DeviceContext* context = nullptr;
    auto it = m_contexts.find(info->GetFullName());
    if (it == m_contexts.end()) {
        context = createDeviceContext(*info, m_mdiArea, this, m_usedBufferMemory, m_windowFactory);
        // The first tick that reaches the context sees it made, its decoupler included.
        connectToThrottleTick(context, &DeviceContext::onThrottleTimerTick);
        m_contexts.emplace(info->GetFullName(), context);
        // The throttleTimerEnabled signal only reaches the context on later changes, so its
        // decoupler is told the present state here.
        context->enableThrottle(m_throttleEnabled);
        context->camera()->setShowFailedBuffers(m_showFailedBuffers);
    } else {
        context = it->second;
    }
    // The lock is released before switching, because changeDeviceContext emits cameraChanged and
    // its receivers may call back into the manager.
    lock.unlock();
    changeDeviceContext(context);
}

// Makes context current (null clears it), focuses its window and emits cameraChanged with its
// camera or null, after releasing the lock. An unchanged non-null context emits nothing; a null
// context always emits cameraChanged(nullptr), even twice in a row.
void ContextManager::changeDeviceContext(DeviceContext* context)
{
    log4cpp::Category& log = enginelog::sequence();
    log.debug("ContextManager::changeDeviceContext: entering...");
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    if (context != m_currentContext || !context) {
        m_currentContext = context;
        if (context && context->imageWindow())
            context->imageWindow()->giveFocus();
        Camera* camera = context ? context->camera() : nullptr;
        lock.unlock();
        if (camera) {
            log.debug("ContextManager::changeDeviceContext: emit cameraChanged( m_pCurrentContext->camera())...");
            emit cameraChanged(camera);
        } else {
            log.debug("ContextManager::changeDeviceContext: emit cameraChanged(NULL)...");
            emit cameraChanged(nullptr);
        }
    }
    log.debug("ContextManager::changeDeviceContext: leaving...");
}

// The port is kept for devices opened later (openDevice applies it) and forwarded only to the
// current context, which applies it when it differs from its own.
void ContextManager::changeCurrentTriggerPort(CRecordingOptions::ETriggerPort triggerPort)
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    m_triggerPort = triggerPort;
    if (m_currentContext)
        m_currentContext->triggerPortChanged(triggerPort);
}

void ContextManager::openDevice(const Nimbo::CDeviceInfo* info)
{
    // Tested first so that findContext's null-means-current rule cannot open the current device
    // instead.
    DeviceContext* context = info ? findContext(info) : nullptr;
    if (!context || !context->camera())
        return;
    Camera* camera = context->camera();
    // The log name comes from the context when the camera is already attached, and from the info
    // otherwise.
    const QByteArray name = camera->isAttached() ? context->deviceName().toUtf8() : formatName(info);
    const QString fullName = deviceText(*info, info->GetFullName());
    // A request that arrives while the device is being opened (the creation handles events) is
    // refused; the open under way decides, and only its outcome is reported.
    const bool openUnderWay = context->isCreatingDevice();
    enginelog::write(enginelog::Base, enginelog::Progress, "Opening \"%s\".", name.constData());
    if (camera->isAttached()) {
        context->openCamera();
    } else if (!context->attachAndOpenDevice(info)) {
        if (openUnderWay)
            return;
        std::unique_lock<std::recursive_mutex> lock(m_mutex);
        // A scan dropped the device while it was being opened, and the open failed: it is gone, and
        // no later scan reports it again.
        if (m_droppedWhileOpening.erase(info->GetFullName()) > 0) {
            removeDeviceContext(context);
            lock.unlock();
            emit deviceOpenFailed(fullName);
            return;
        }
    } else {
        {
            std::unique_lock<std::recursive_mutex> lock(m_mutex);
            m_droppedWhileOpening.erase(info->GetFullName());
        }
        // The callback only posts: the manager's state belongs to the GUI thread.
        static const int registered = qRegisterMetaType<uintptr_t>("uintptr_t");
        (void)registered;
        // The QPointer lets the callback, run later on a thread of the SDK's choosing, see whether
        // the manager has been deleted before it queues anything.
        QPointer<ContextManager> self(this);
        // The device's full name goes with the notice: by the time it is handled, the device may be
        // gone and its address taken by another one.
        const QString fullName = QString::fromUtf8(camera->getDeviceInfo().GetFullName().c_str());
        // The callback and the look below may both see the removal; it is posted once.
        auto posted = std::make_shared<std::atomic<bool>>(false);
        // exchange(true) returns the old value, so only the first of the two possible callers (the
        // SDK callback and the check below) queues surpriseRemove. The device address and full
        // name both travel with it, and surpriseRemove matches on both.
        const auto postRemoval = [self, fullName, posted](Nimbo::INimboDevice* device) {
            if (self && !posted->exchange(true)) {
                ContextManager* manager = self.data();
                threadcheck::queueCall(manager, [manager, device, fullName] {
                    manager->surpriseRemove(reinterpret_cast<uintptr_t>(device), fullName);
                });
            }
        };
        // Any callback this context registered on an earlier device is deregistered before the new
        // one is registered.
        context->registerRemovalCallback(postRemoval);
        // A camera unplugged after its open and before the callback was there told no one: it goes as
        // for any unplug, or its context would stay open on a removed device that no replug reopens.
        Nimbo::INimboDevice* device = camera->getNimboDevice();
        if (device && device->IsRemoved()) {
            enginelog::removeCamera().debug("ContextManager::openDevice: the device was removed while it was opened");
            // The early return skips announcing node maps, the default configuration and the
            // trigger port; the queued surpriseRemove tears the context down.
            postRemoval(device);
            return;
        }
        // Another device may have become current while this one was being made (the creation handles
        // events): the panel stays with the camera the commands go to.
        if (context == currentContext())
            emit cameraChanged(camera);
        // Node maps are announced only after the removal check, so listeners never get the maps of
        // a device already gone.
        context->announceNodemaps();
        grab::bestEffort("ContextManager::openDevice", nullptr,
                         [&] { CameraConfiguration::applyDefaultConfiguration(*camera); });
    }
    // Whether the open worked is read from the camera itself, covering an attached camera's open,
    // a successful attach and a failed attach that no scan marked as dropped.
    if (camera->isOpen()) {
        // The port chosen is what the camera does, whatever the configuration above or an earlier
        // session left in it.
        CRecordingOptions::ETriggerPort triggerPort;
        {
            // Copied under the lock and applied after it is released.
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            triggerPort = m_triggerPort;
        }
        // applyTriggerPort rather than triggerPortChanged, so the port is written even when the
        // context already records it as its own.
        context->applyTriggerPort(triggerPort);
        enginelog::write(enginelog::Base, enginelog::Progress, "\"%s\" has been opened.", name.constData());
    } else {
        emit deviceOpenFailed(fullName);
    }
}

// Opens the current camera only when it is closed; a copy of its device info is passed so the
// pointer stays valid throughout the call. Exceptions are logged and go no further.
void ContextManager::openActiveDevice()
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    try {
        Camera* camera = m_currentContext ? m_currentContext->camera() : nullptr;
        if (camera && !camera->isOpen()) {
            const Nimbo::CDeviceInfo info = camera->getDeviceInfo();
            openDevice(&info);
        }
    } catch (...) {
        enginelog::write(enginelog::Base, enginelog::Caught, "Exception caught in ContextManager::openActiveDevice().");
    }
}

// Closes in this order: stop an active or paused recording, close the camera, drop its callbacks
// and detach the SDK device, emit cameraRemoved, then shut down and remove the context. With a
// null info nothing happens; for an unknown device only "Closing" is logged.
void ContextManager::closeDevice(const Nimbo::CDeviceInfo* info)
{
    enginelog::sequence().debug("ContextManager::closeDevice: entering...");
    if (!info)
        return;
    const QByteArray name = formatName(info);
    enginelog::write(enginelog::Base, enginelog::Progress, "Closing \"%s\".", name.constData());
    DeviceContext* context = findContext(info);
    if (!context)
        return;
    if (context->isRecordingActive() || context->isRecordingPaused())
        context->stopRecording();
    context->closeCamera();
    if (Camera* camera = context->camera()) {
        // The node and removal callbacks are deregistered while the device they hang on is still
        // attached.
        context->deregisterCallbacks();
        camera->detachNimboDevice();
        emit cameraRemoved(camera);
    }
    shutDownContextOnly(context);
    removeDeviceContext(context);
    enginelog::write(enginelog::Base, enginelog::Progress, "\"%s\" has been closed.", name.constData());
}

// A copy of the info is passed, because the context and its camera are removed during the call.
void ContextManager::closeActiveDevice()
{
    Camera* camera = currentCamera();
    if (!camera)
        return;
    const Nimbo::CDeviceInfo info = camera->getDeviceInfo();
    closeDevice(&info);
}

void ContextManager::removeDevice(const Nimbo::CDeviceInfo* info, bool regularRemoval)
{
    (void)regularRemoval;
    enginelog::sequence().debug("ContextManager::removeDevice: entering...");
    if (info) {
        std::unique_lock<std::recursive_mutex> lock(m_mutex);
        auto it = m_contexts.find(info->GetFullName());
        // A scan that no longer lists a device being opened right now (its creation waits handling
        // events) must not pull its context away under the open; the open's outcome decides.
        if (it != m_contexts.end() && it->second->isCreatingDevice()) {
            enginelog::sequence().debug("ContextManager::removeDevice: the device is being opened; its context stays");
            // The device is marked instead of removed: when its open then fails, openDevice
            // removes the context and emits deviceOpenFailed, and a successful open clears the
            // mark. The set holds each name once, however many scans drop it.
            m_droppedWhileOpening.insert(info->GetFullName());
        } else if (it != m_contexts.end())
            removeDeviceContext(it->second);
    }
    enginelog::sequence().debug("ContextManager::removeDevice: leaving...");
}

// Clears the current context first, with the lock released while cameraChanged(nullptr) is
// emitted, then cuts the throttle, shuts the context down, erases it from the map and deletes it
// later. A null context is ignored.
void ContextManager::removeDeviceContext(DeviceContext* context)
{
    enginelog::sequence().debug("ContextManager::removeDeviceContext: entering...");
    if (!context)
        return;
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    if (context == m_currentContext) {
        lock.unlock();
        changeDeviceContext(nullptr);
        lock.lock();
    }
    detachFromThrottle(context);
    shutDownContextOnly(context);
    enginelog::sequence().debug("ContextManager::changeDeviceContext: pContextToRemove->shutDown(); finished");
    // Erased by value, since callers hand over a context rather than a name; each context is
    // stored under one key, so the loop stops at the first match.
    for (auto it = m_contexts.begin(); it != m_contexts.end(); ++it) {
        if (it->second == context) {
            m_contexts.erase(it);
            break;
        }
    }
    // deleteLater deletes only once control is back in the event loop, so calls still on the stack
    // finish with a live object; DeviceContext::event holds the deletion back further while its
    // own shut-down runs.
    context->deleteLater();
}

// Without a name, the address alone decides which context matches.
void ContextManager::surpriseRemove(uintptr_t Device)
{
    surpriseRemove(Device, QString());
}

// Finds the attached context whose SDK device has this address and, when a name is given, this
// full name; with no match nothing happens. A match gets the shut-down notice and cameraRemoved,
// is shut down and removed, and surpriseRemoved reports its names.
void ContextManager::surpriseRemove(uintptr_t Device, QString removedName)
{
    // Posted by the SDK's removal callback, on an SDK thread.
    log4cpp::Category& log = enginelog::removeCamera();
    log.debug("ContextManager::surpriseRemove: entering...");
    static const int registered = qRegisterMetaType<const Nimbo::CDeviceInfo*>("const Nimbo::CDeviceInfo*");
    (void)registered;
    auto* removed = reinterpret_cast<Nimbo::INimboDevice*>(Device);
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    DeviceContext* context = nullptr;
    for (auto& entry : m_contexts) {
        Camera* camera = entry.second->camera();
        // Both must match: the address alone may by now belong to another device.
        if (camera && camera->isAttached() && camera->getNimboDevice() == removed &&
            (removedName.isNull() || QString::fromUtf8(entry.first.c_str()) == removedName)) {
            context = entry.second;
            break;
        }
    }
    if (context) {
        Camera* camera = context->camera();
        // The info is copied and the names converted now, because the camera goes with its context
        // below.
        const Nimbo::CDeviceInfo info = camera->getDeviceInfo();
        const QString fullName = deviceText(info, info.GetFullName());
        const QString friendlyName = deviceText(info, info.GetFriendlyName());
        emit notifyDeviceShutDown(camera);
        log.debug("ContextManager::surpriseRemove: emit cameraRemoved( it->second->camera()= %p)...",
                  static_cast<void*>(camera));
        emit cameraRemoved(camera);
        shutDownContextOnly(context);
        removeDeviceContext(context);
        removeDevice(&info, false);
        log.debug("ContextManager::surpriseRemove: emit surpriseRemoved(...) ...");
        // surpriseRemoved is emitted with the lock released, after the context has left the map.
        lock.unlock();
        emit surpriseRemoved(fullName, friendlyName);
    }
    log.debug("ContextManager::surpriseRemove: leaving...");
}

// Each forwarding command runs on the current context under the lock and does nothing when there
// is no current context.
#define FORWARD_TO_CURRENT(call)                                                                                       \
    do {                                                                                                               \
        std::unique_lock<std::recursive_mutex> lock(m_mutex);                                                          \
        if (m_currentContext)                                                                                          \
            m_currentContext->call;                                                                                    \
    } while (false)

void ContextManager::startOneShot()
{
    FORWARD_TO_CURRENT(startOneShot());
}

void ContextManager::startContinuousShot(bool speedTest)
{
    FORWARD_TO_CURRENT(startContinuousShot(speedTest));
}

void ContextManager::stopGrab()
{
    FORWARD_TO_CURRENT(stopGrab());
}

void ContextManager::startRecording(CRecordingOptions* pOptions)
{
    FORWARD_TO_CURRENT(startRecording(pOptions));
}

void ContextManager::pauseRecording()
{
    FORWARD_TO_CURRENT(pauseRecording());
}

void ContextManager::stopRecording()
{
    FORWARD_TO_CURRENT(stopRecording());
}

#undef FORWARD_TO_CURRENT

// DeviceContext::stopGrab also stops an active or paused recording, so this ends every recording
// too.
void ContextManager::stopAllGrabs()
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    for (auto& entry : m_contexts)
        entry.second->stopGrab();
}

// The provider decides which window the zoom, save-check and pause commands act on; without one
// they find no window.
void ContextManager::setActiveWindowProvider(std::function<IDeviceContextWindow*()> provider)
{
    m_activeWindowProvider = std::move(provider);
}

IDeviceContextWindow* ContextManager::activeImageWindow() const
{
    return m_activeWindowProvider ? m_activeWindowProvider() : nullptr;
}

// Gives the same answer as hasActiveImage, but asks under the manager lock.
bool ContextManager::canSaveImage()
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    IDeviceContextWindow* window = activeImageWindow();
    return window && window->hasImage();
}

// Generates the four const zoom queries; each asks the active window and is false when there is
// none.
#define ACTIVE_WINDOW_ANSWER(query)                                                                                    \
    bool ContextManager::query() const                                                                                 \
    {                                                                                                                  \
        IDeviceContextWindow* window = activeImageWindow();                                                            \
        return window && window->query();                                                                              \
    }

ACTIVE_WINDOW_ANSWER(canZoom100)
ACTIVE_WINDOW_ANSWER(canZoomIn)
ACTIVE_WINDOW_ANSWER(canZoomOut)
ACTIVE_WINDOW_ANSWER(canZoomToFit)
#undef ACTIVE_WINDOW_ANSWER

bool ContextManager::hasActiveImage() const
{
    IDeviceContextWindow* window = activeImageWindow();
    return window && window->hasImage();
}

void ContextManager::zoomIn()
{
    if (IDeviceContextWindow* window = activeImageWindow())
        window->zoomIn();
}

void ContextManager::zoomOut()
{
    if (IDeviceContextWindow* window = activeImageWindow())
        window->zoomOut();
}

void ContextManager::zoomToFit()
{
    if (IDeviceContextWindow* window = activeImageWindow())
        window->zoomToFit();
}

void ContextManager::zoom100()
{
    if (IDeviceContextWindow* window = activeImageWindow())
        window->zoom100();
}

// Only one window is paused at a time: an earlier one resumes before the active window pauses.
// Without an active window the earlier one still resumes and nothing stays paused.
void ContextManager::pauseUpdates()
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    if (m_pausedWindow) {
        m_pausedWindow->pauseUpdates(false);
        m_pausedWindow = nullptr;
    }
    if (IDeviceContextWindow* window = activeImageWindow()) {
        m_pausedWindow = window;
        window->pauseUpdates(true);
    } else {
        enginelog::sequence().debug("ContextManager::pauseUpdates() - there is no image window!");
    }
}

// Resumes the window paused by pauseUpdates, if it has not been shut down meanwhile.
void ContextManager::unpauseUpdates()
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    if (m_pausedWindow) {
        m_pausedWindow->pauseUpdates(false);
        m_pausedWindow = nullptr;
    } else {
        enginelog::sequence().debug("ContextManager::unpauseUpdates() - there is no image window!");
    }
}

// Saves from the current context's window rather than the active one; with no current context
// nothing happens, and with no window a warning is shown.
void ContextManager::saveCurrentContextImage(QString fileName)
{
    DeviceContext* context = currentContext();
    if (!context)
        return;
    if (!context->imageWindow()) {
        showWarningMessage("Warning", "Save Image", "Failed to save image because there is no image window", nullptr);
        return;
    }
    context->imageWindow()->saveImage(fileName);
}

// Enabling makes the timer once and derives its period from the rate: 50 fps gives 1000/50 = 20
// ms, 30 fps gives trunc(33.3) = 33 ms, and 2000 fps gives 0.5, raised to 1 ms. A failed start
// leaves the throttle off and emits nothing.
void ContextManager::enableFpsThrottle(bool enable)
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    // A call that changes nothing returns at once, so throttleTimerEnabled fires only on a real
    // change.
    if (enable == m_throttleEnabled)
        return;
    if (enable) {
        if (!m_throttleTimer) {
            m_throttleTimer = new HiResTimer(this);
            connect(m_throttleTimer, &HiResTimer::timeout, this, &ContextManager::emitThrottleTick,
                    Qt::DirectConnection);
        }
        // A rate of 0 or below has no period: the start fails visibly in the log instead of
        // dividing by zero or turning a negative period into an endless one. A rate above 1000
        // ticks every millisecond, the finest period the timer has, instead of never.
        const double period = m_maxFps > 0 ? std::max(1.0, std::trunc(1000.0 / m_maxFps)) : 0.0;
        m_throttleInterval = static_cast<unsigned>(period);
        if (m_throttleInterval == 0 || !m_throttleTimer->start(m_throttleInterval, 0)) {
            enginelog::sequence().debug("Failed to start hires timer");
            m_throttleInterval = 0;
            // A throttle without ticks would hold every frame back: it stays off and the live
            // view runs unpaced.
            return;
        }
    } else {
        if (m_throttleTimer)
            m_throttleTimer->stop();
        m_throttleInterval = 0;
    }
    // The state changes only after the timer has started or stopped, and the signal is emitted
    // with the lock released; the contexts connected in createDeviceContext pass it to their
    // decouplers.
    m_throttleEnabled = enable;
    lock.unlock();
    emit throttleTimerEnabled(enable);
}

bool ContextManager::isThrottleEnabled()
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    return m_throttleEnabled;
}

unsigned ContextManager::throttleInterval()
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    return m_throttleInterval;
}

// Runs under the manager lock; a null info means the current context. The result is false for a
// missing context or camera, and false after any exception, which is logged.
bool ContextManager::optimizeCamera(const Nimbo::CDeviceInfo* pDeviceInfo)
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    DeviceContext* context = findContext(pDeviceInfo);
    if (!context || !context->camera())
        return false;
    const QByteArray name = context->deviceName().toUtf8();
    try {
        enginelog::write(enginelog::Base, enginelog::Progress, "Adjusting image quality on \"%s\".", name.constData());
        CameraConfiguration::adjustImageQuality(*context->camera());
        return true;
    } catch (...) {
        enginelog::write(enginelog::Base, enginelog::Failure, "Error while adjusting image quality on \"%s\".",
                         name.constData());
        return false;
    }
}

// For each context with both a window and a camera: the frame rate and throughput while grabbing
// continuously, cleared data otherwise, and the image and error counters in every case.
void ContextManager::onPerfTimer()
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    for (auto& entry : m_contexts) {
        DeviceContext* context = entry.second;
        IDeviceContextWindow* window = context->imageWindow();
        Camera* camera = context->camera();
        if (!window || !camera)
            continue;
        if (camera->getState() == Camera::GrabbingContinuous) {
            double fps = 0.0;
            uint64_t bytesPerSecond = 0;
            bool reset = false;
            camera->getPerfData(&fps, &bytesPerSecond, &reset);
            window->setPerfData(fps, bytesPerSecond, reset);
        } else {
            window->clearPerfData();
        }
        uint32_t images = 0;
        uint32_t errors = 0;
        camera->getCounterData(images, errors);
        window->updateImageCounter(images, errors);
    }
}

void ContextManager::onCameraStateChanged()
{
    emit cameraStateChanged();
}

// Returns the first top-level QMainWindow. It returns null when the application object is not a
// QApplication, since top-level widgets exist only in a widget application.
QMainWindow* findMainWindow()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        if (auto* window = qobject_cast<QMainWindow*>(widget))
            return window;
    }
    return nullptr;
}
