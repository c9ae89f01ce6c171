// The image window: image hand-over from the converter thread, zoom, cursor information, saving.
#include "ImageWindow.h"

#include "RenderWidget.h"

#include <brasko/MessageFunctions.h>
#include <lorvish/StreamBuffer.h>
#include <lorvish/Trace.h>
#include <nimbo/ImagePersistence.h>
#include <nimbo/PixelType.h>
#include <threadcheck/QueuedCall.h>

#include <GenICam/GenICam.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMetaType>
#include <QScrollArea>
#include <QScrollBar>
#include <QScrollerProperties>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <log4cpp/Category.hh>

#include <algorithm>
#include <cmath>
#include <mutex>

// Zoom factors in units of 1/100000, as nextZoomIn() and nextZoomOut() divide them: 1000 is 0.01,
// 100000 is 1.0 and 1600000 is 16.0. The entries must stay ascending, since both searches rely on
// that order, and the loops' bounds of 23 assume exactly 24 entries.
const uint32_t ImageWindow::ZoomSteps[24] = {1000,   1500,   2000,   3000,   4000,   5000,   6250,    8333,
                                             12500,  16666,  25000,  33333,  50000,  66666,  100000,  200000,
                                             300000, 400000, 500000, 600000, 700000, 800000, 1200000, 1600000};

namespace {

// The lower clamp of setZoom(); it equals the first table step, so zooming out by steps and by
// wheel ends at the same factor.
constexpr double SmallestZoom = 0.01;

log4cpp::Category& windowTrace()
{
    return *Lorvish::GetLazyTraceStructInstance_().imageWindow;
}

log4cpp::Category& bufferTrace()
{
    return *Lorvish::GetLazyTraceStructInstance_().imageWindowBuffers;
}

} // namespace

ImageWindow::ImageWindow(QWidget* parent) : QFrame(parent)
{
    // Both types cross threads through queued signals, which need them registered with the
    // meta-type system.
    qRegisterMetaType<QScrollerProperties::OvershootPolicy>("QScrollerProperties::OvershootPolicy");
    qRegisterMetaType<ERecordingState>("ERecordingState");

    m_scrollArea = new QScrollArea(this);
    m_renderWidget = new RenderWidget();
    m_scrollArea->setWidget(m_renderWidget);
    m_scrollArea->setStyleSheet("background-color: white;");
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The filter turns wheel events on the viewport into zoom steps instead of scrolling.
    m_scrollArea->viewport()->installEventFilter(this);

    // The offscreen platform has no pointer to pan with, and there Qt keeps the gesture recogniser
    // alive past the application; the scroller itself still exists so its state is reported alike.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QScroller::grabGesture(m_scrollArea->viewport(), QScroller::LeftMouseButtonGesture);
    // Fetched even where the gesture was not grabbed, so onScrollerStateChanged() is connected on
    // every platform.
    m_scroller = QScroller::scroller(m_scrollArea->viewport());
    QScrollerProperties properties = m_scroller->scrollerProperties();
    // With overshoot off, a drag stops at the image's edge instead of bouncing past it.
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    m_scroller->setScrollerProperties(properties);

    m_rgbTimer = new QTimer(this);
    // The same interval that mouseTrackingEnabled() passes to start().
    m_rgbTimer->setInterval(100);

    m_statusBar = new StatusBar(this);
    m_recordingStatusBar = new RecordingStatusBar(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_scrollArea);
    layout->addWidget(m_statusBar);
    layout->addWidget(m_recordingStatusBar);
    m_recordingStatusBar->hide();
    setWindowTitle(tr("Image Viewer"));

    // The hotspot at 10,10 is the point whose colour is picked.
    m_cursorGrey = QCursor(QPixmap(":/Kalmuth/Resources/color-picker-cursor-grey.png"), 10, 10);
    m_cursorBlack = QCursor(QPixmap(":/Kalmuth/Resources/color-picker-cursor-black.png"), 10, 10);

    // Queued, and read under the window mutex: setImage() emits this in the converter thread while
    // it keeps writing the record, and on the GUI thread it emits it with the mutex held.
    qRegisterMetaType<StatusBar::StatusInfo*>("StatusBar::StatusInfo*");
    // The slot receives a pointer to m_info, not a copy, so the lock is what keeps the converter
    // thread from changing the record while the status bar reads it.
    connect(
        this, &ImageWindow::statusInfoUpdated, m_statusBar,
        [this](StatusBar::StatusInfo* info) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_statusBar->update(info);
        },
        Qt::QueuedConnection);
    // The render widget drives the cursor readout: tracking toggles the refresh timer, moves
    // refresh at once, and a left click picks the white-balance area.
    connect(m_renderWidget, &RenderWidget::mouseTrackingChanged, this, &ImageWindow::mouseTrackingEnabled);
    connect(m_renderWidget, &RenderWidget::mouseMoved, this, &ImageWindow::updateRgbInfo);
    connect(m_renderWidget, &RenderWidget::mouseLeftClicked, this, &ImageWindow::whiteBalanceSelected);
    connect(m_rgbTimer, &QTimer::timeout, this, &ImageWindow::updateRgbInfo);
    connect(m_scroller, &QScroller::stateChanged, this, &ImageWindow::onScrollerStateChanged);
    // The render widget reports each finished paint; the next repaint request may then follow.
    connect(
        m_renderWidget, &RenderWidget::imageRendered, this,
        [this] {
            // Direct, so the flag is cleared in whichever thread paints; m_paintedMutex guards it
            // against isPainted() callers on other threads.
            std::lock_guard<std::mutex> lock(m_paintedMutex);
            m_painted = false;
        },
        Qt::DirectConnection);
}

ImageWindow::~ImageWindow()
{
    // The subwindow around the window goes too. Its close reaches this window's closeEvent, which
    // must neither ask about a recording nor report a close now. While the subwindow itself is being
    // destroyed (it deletes this window as its child) it is no longer a QMdiSubWindow and is left alone.
    shutDown();
    // Shut down first, so images still arriving from the converter thread are dropped instead of
    // touching a window being destroyed.
    if (auto* subWindow = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        subWindow->close();
        subWindow->deleteLater();
    }
}

DeviceContextWindowFactory ImageWindow::factory()
{
    // Every window is created hidden; showWindow() later brings it up maximised.
    return [](DeviceContext& context, QMdiArea* mdiArea) -> IDeviceContextWindow* {
        auto* window = new ImageWindow();
        if (mdiArea) {
            // No frame of its own: the image fills the area, with nothing to minimise, restore or close
            // it by (the grab would stop, and the next automatic start would bring it back at once).
            QMdiSubWindow* subWindow = mdiArea->addSubWindow(window, Qt::Tool | Qt::FramelessWindowHint |
                                                                         Qt::WindowTitleHint | Qt::CustomizeWindowHint);
            // Closing the subwindow only hides it: the device context owns the window's lifetime and
            // disposes of it with shutDownAndDispose().
            subWindow->setAttribute(Qt::WA_DeleteOnClose, false);
            subWindow->hide();
        } else {
            window->hide();
        }
        // Only closeEvent() emits closed(), and it skips that when the window was shut down.
        QObject::connect(window, &ImageWindow::closed, &context, &DeviceContext::imageWindowClosed);
        QObject::connect(window, &ImageWindow::whiteBalanceAreaUpdated, &context,
                         &DeviceContext::onWhiteBalanceAreaUpdated);
        // Queued because setImage() emits both signals in the converter thread; the context's
        // slots then run in the context's own thread.
        QObject::connect(window, &ImageWindow::recordingStatusRequest, &context,
                         &DeviceContext::updateImageWindowRecordingStatus, Qt::QueuedConnection);
        QObject::connect(window, &ImageWindow::imageDimensionChanged, &context, &DeviceContext::cameraStateChanged,
                         Qt::QueuedConnection);
        // The context manager's zoomChanged() lets the main window update its zoom actions.
        if (QObject* manager = context.parent()) {
            // Checked first, because a string-based connect to a signal the manager lacks fails at
            // run time with a warning.
            if (manager->metaObject()->indexOfSignal("zoomChanged()") >= 0)
                QObject::connect(window, SIGNAL(zoomChanged()), manager, SIGNAL(zoomChanged()));
        }
        return window;
    };
}

namespace {

// The widget that shows and hides as one: the MDI subwindow when there is one.
QWidget* frameOf(ImageWindow* window)
{
    // The parent is taken as the frame whatever its type, while giveFocus() checks that it is a
    // QMdiSubWindow.
    return window->parentWidget() ? window->parentWidget() : window;
}

} // namespace

bool ImageWindow::isWindowHidden() const
{
    // The same choice of frame as frameOf(): with a subwindow, only its visibility counts.
    const QWidget* frame = parentWidget() ? parentWidget() : this;
    return frame->isHidden();
}

void ImageWindow::showWindow()
{
    // Closing the subwindow closed this widget too; both come back.
    QFrame::setVisible(true);
    // Maximised, so the image fills the MDI area, matching the frameless subwindow the factory
    // makes.
    frameOf(this)->showMaximized();
}

void ImageWindow::giveFocus()
{
    // Activating through the MDI area also raises the subwindow; a window without one just takes
    // the keyboard focus.
    auto* subWindow = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (subWindow && subWindow->mdiArea())
        subWindow->mdiArea()->setActiveSubWindow(subWindow);
    else
        setFocus();
}

void ImageWindow::closeWindow()
{
    frameOf(this)->hide();
}

void ImageWindow::shutDownAndDispose()
{
    // shutDown() runs before the deferred delete, so any setImage() call in between is refused and
    // logged instead of storing an image.
    shutDown();
    // Deferred: the caller may be inside one of this window's own signals.
    frameOf(this)->hide();
    deleteLater();
}

void ImageWindow::setRecordingStatus(const RecordingStatusInfo& status)
{
    // Unpacks the status record into updateRecordingStatus(), which keeps its own copy for the
    // recording bar.
    updateRecordingStatus(status.recordedImages, status.bufferUsed, status.bufferCapacity, status.droppedImages,
                          status.state);
}

void ImageWindow::setDeviceName(const QString& name)
{
    m_deviceName = name;
    setWindowTitle(name);
}

void ImageWindow::setImage(const Lorvish::Image& image)
{
    // Runs in the converter thread; everything it touches that the GUI thread also reads is under
    // this lock.
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_shutDown) {
        windowTrace().warn("========== setImage has been called although we were shut-down");
        return;
    }
    // An invalid old image counts as a change only when the new one is valid, so the first image
    // always reports its size.
    const bool dimensionChanged = (!m_image.isValid() && image.isValid()) || m_image.dimension() != image.dimension();
    if (dimensionChanged) {
        // Emitted with m_mutex held; the queued connection keeps the receiver from running inside
        // the lock.
        emit imageDimensionChanged();
        m_info.sizeChanged = true;
        m_info.zoomChanged = true;
        // Shown on the GUI thread.
        threadcheck::queueCall(this, [this] { updateStatusBar(); });
    }
    // While the recording bar shows, each arriving image asks the device context for fresh
    // recording figures.
    if (m_recordingShown)
        emit recordingStatusRequest();
    // Paused, only the latest image is kept; each new one replaces the one held before, and
    // unpauseUpdates() shows it.
    if (m_paused) {
        m_heldImage = image;
        return;
    }
    bufferTrace().debug("setImage()");
    m_image = image;
    // The size fields change only when width or height differ, so the status bar is not flooded
    // with one update per frame.
    if (!m_info.sizeValid || m_info.width != image.width() || m_info.height != image.height()) {
        m_info.sizeValid = true;
        m_info.sizeChanged = true;
        m_info.width = image.width();
        m_info.height = image.height();
        emit statusInfoUpdated(&m_info);
    }
    // At most one repaint event is in flight: images arriving before it is handled only replace
    // m_image, so the GUI shows the newest one and skips those in between.
    if (!m_eventPending) {
        m_eventPending = true;
        auto* event = new QEvent(static_cast<QEvent::Type>(RepaintEventType));
        threadcheck::post(this, [&] { QCoreApplication::postEvent(this, event); });
    }
}

void ImageWindow::customEvent(QEvent* event)
{
    // The repaint event comes from the converter thread, which made the event itself too. Any event
    // delivered here came out of Qt's queue after the posts before it.
    threadcheck::takeOver(this);
    // Any other custom event goes to the base class unchanged.
    if (event->type() != static_cast<QEvent::Type>(RepaintEventType)) {
        QFrame::customEvent(event);
        return;
    }
    // The pending flag is cleared together with taking the image, so an image that arrives while
    // this one is shown posts the next event; the painting itself runs outside the lock because
    // setZoom() and the status bar take it again.
    Lorvish::Image image;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        bufferTrace().debug("customEvent()");
        image = m_image;
        m_eventPending = false;
    }
    // Shown outside the lock, since setZoom() and largestZoom() lock m_mutex again and std::mutex
    // is not recursive.
    showImage(image);
}

void ImageWindow::showImage(const Lorvish::Image& image)
{
    m_renderWidget->setImage(image);
    if (image.isValid()) {
        // The size the widget needs at the current zoom; for a 640x480 image at zoom 1.5 that is
        // 960x720.
        const QSize wanted(static_cast<int>(image.width() * m_zoom), static_cast<int>(image.height() * m_zoom));
        if (m_renderWidget->size() != wanted) {
            // Re-applying the same zoom resizes the widget to the new image and clamps the zoom to
            // what this image allows.
            setZoom(m_zoom);
            windowTrace().debug("resized to: %d x %d", wanted.width(), wanted.height());
        }
    }
    m_renderWidget->update();
    // Set after update(); it stays true until the render widget reports the finished paint through
    // imageRendered.
    std::lock_guard<std::mutex> lock(m_paintedMutex);
    m_painted = true;
}

bool ImageWindow::isPainted()
{
    std::lock_guard<std::mutex> lock(m_paintedMutex);
    return m_painted;
}

void ImageWindow::shutDown()
{
    windowTrace().debug("shutDown()");
    std::unique_lock<std::mutex> lock(m_mutex);
    // Dropping both images here, together with m_shutDown, leaves setImage() nothing to show and
    // no held image to resume.
    m_image = Lorvish::Image();
    m_heldImage = Lorvish::Image();
    m_shutDown = true;
}

double ImageWindow::largestZoom() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The longest image side bounds the zoom, so the rendered widget stays within 32767 pixels;
    // with no image a side of 1024 is assumed.
    unsigned side = std::max(m_image.width(), m_image.height());
    if (side == 0)
        side = 1024;
    // Integer division first: a 4096-pixel side gives 32767 / 4096 = 7, so 7.0; a 1024-pixel side
    // gives 31, capped to 16.0. A side above 32767 gives 0, which setZoom() then raises to
    // SmallestZoom.
    return std::min(16.0, static_cast<double>(32767u / side));
}

void ImageWindow::setZoom(double zoom)
{
    // Clamped before anything changes; the upper clamp comes first, so SmallestZoom wins if the
    // largest zoom is below it.
    const double largest = largestZoom();
    if (zoom >= largest)
        zoom = largest;
    if (zoom <= SmallestZoom)
        zoom = SmallestZoom;
    windowTrace().debug("ImageWindow::setZoom(%f)", zoom);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The widget is resized before the scroll bars are moved, so their new range already
        // covers the new size.
        if (m_image.isValid())
            m_renderWidget->resize(static_cast<int>(m_image.width() * zoom), static_cast<int>(m_image.height() * zoom));
    }
    // m_zoom still holds the old factor here; it is overwritten only after both bars are moved.
    adjustScrollBar(m_scrollArea->horizontalScrollBar(), m_zoom, zoom);
    adjustScrollBar(m_scrollArea->verticalScrollBar(), m_zoom, zoom);
    m_zoom = zoom;
    m_renderWidget->setZoom(zoom);
    {
        // setImage() sets the same change flag from the converter thread.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_info.zoom = zoom;
        m_info.zoomChanged = true;
    }
    // updateStatusBar() locks m_mutex, so it must come after the block above has released it.
    updateStatusBar();
    emit zoomChanged();
}

void ImageWindow::adjustScrollBar(QScrollBar* scrollBar, double oldZoom, double newZoom)
{
    windowTrace().debug("ImageWidow::adjustScrollBar: old value: %d, pageStep: %d", scrollBar->value(),
                        scrollBar->pageStep());
    const double factor = newZoom / oldZoom;
    // Keeps the centre of the view on the same image point: the old centre value + pageStep/2 is
    // scaled by the factor, then half a page is taken off. Value 100, page step 200, zoom 1 to 2:
    // (100 + 100 * 0.5) * 2 = 300, and the centre moves from 200 to 400.
    const double value = (scrollBar->value() + scrollBar->pageStep() * 0.5 * (1.0 - oldZoom / newZoom)) * factor;
    scrollBar->setValue(static_cast<int>(value));
    windowTrace().debug("ImageWidow::adjustScrollBar: new value: %d, pageStep: %d", scrollBar->value(),
                        scrollBar->pageStep());
}

double ImageWindow::nextZoomIn() const
{
    // Compared in table units through zoomUnits(), so a factor between two steps goes to the next
    // higher step.
    const uint32_t current = zoomUnits(m_zoom);
    for (int i = 0; i < 23; ++i) {
        // The first step above the current one; a zoom matching the 100000 entry returns 2.0, and
        // at or past the last entry the zoom stays at 16.0.
        if (ZoomSteps[i] > current)
            return ZoomSteps[i] / 100000.0;
    }
    return ZoomSteps[23] / 100000.0;
}

double ImageWindow::nextZoomOut() const
{
    const uint32_t current = zoomUnits(m_zoom);
    // Searches downwards for the first step below the current one; entry 0 is never tested, so
    // 0.01 is the fallback.
    for (int i = 23; i >= 1; --i) {
        if (ZoomSteps[i] < current)
            return ZoomSteps[i] / 100000.0;
    }
    return ZoomSteps[0] / 100000.0;
}

void ImageWindow::zoomIn()
{
    setZoom(nextZoomIn());
}

void ImageWindow::zoomOut()
{
    setZoom(nextZoomOut());
}

void ImageWindow::zoom100()
{
    windowTrace().debug("zoom100()");
    setZoom(1.0);
}

void ImageWindow::zoomToFit()
{
    QSize imageSize;
    {
        // The size is copied under the lock and the lock released before setZoom(), which locks
        // again.
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_image.isValid())
            return;
        imageSize = m_image.dimension();
    }
    windowTrace().debug("zoomToFit()");
    const QSize view = m_scrollArea->maximumViewportSize();
    // The smaller ratio fits both sides: a 1600x1200 image in an 800x600 viewport gives min(0.5,
    // 0.5) = 0.5.
    setZoom(std::min(static_cast<double>(view.width()) / imageSize.width(),
                     static_cast<double>(view.height()) / imageSize.height()));
}

void ImageWindow::scale(double factor)
{
    // Relative to the current zoom; setZoom() still clamps the product.
    setZoom(factor * m_zoom);
}

bool ImageWindow::hasImage() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_image.isValid();
}

bool ImageWindow::canZoom100() const
{
    return hasImage();
}

bool ImageWindow::canZoomToFit() const
{
    return hasImage();
}

bool ImageWindow::canZoomIn() const
{
    // Uses the same unit comparison as the wheel handler, so menu actions and the wheel agree on
    // when zooming stops.
    return hasImage() && zoomUnits(m_zoom) < zoomUnits(largestZoom());
}

bool ImageWindow::canZoomOut() const
{
    return hasImage() && zoomUnits(m_zoom) > ZoomSteps[0];
}

bool ImageWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scrollArea->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // The y angle delta is in eighths of a degree, and 15 degrees make one step: a common
        // wheel notch of 120 gives one step, while smaller deltas truncate to zero steps.
        const int steps = (wheel->angleDelta().y() / 8) / 15;
        // hasImage() is checked on every step, so zooming stops if the image goes during the loop.
        for (int i = 0; i < std::abs(steps); ++i) {
            if (!hasImage())
                break;
            if (steps > 0) {
                if (zoomUnits(m_zoom) < zoomUnits(largestZoom()))
                    zoomIn();
            } else if (zoomUnits(m_zoom) > ZoomSteps[0]) {
                zoomOut();
            }
        }
        // The wheel event is consumed even with no step taken, so the viewport never scrolls by
        // wheel.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

const QCursor& ImageWindow::chooseCursor(uint32_t rgb)
{
    // The pixel arrives packed as 0xRRGGBB.
    const double red = (rgb >> 16) & 0xFF;
    const double green = (rgb >> 8) & 0xFF;
    const double blue = rgb & 0xFF;
    // A weighted brightness per sample; the last five samples are kept, so the cursor does not
    // flicker on single pixels.
    m_luminance.push_back(0.3 * red + 0.59 * green + 0.11 * blue);
    if (m_luminance.size() > 5)
        m_luminance.pop_front();
    int64_t sum = 0;
    for (double value : m_luminance)
        sum = static_cast<int64_t>(sum + value);
    // Each addition truncates. Five samples of 50 sum to 250, so the black cursor is shown over
    // light areas; with fewer than five samples the sum is smaller, which favours the grey cursor.
    return sum > 224 ? m_cursorBlack : m_cursorGrey;
}

void ImageWindow::refreshCursorInfo(bool dragCursor)
{
    bool valid = false;
    Nimbo::SPixelData pixel;
    uint32_t rgb = 0;
    int x = 0;
    int y = 0;
    m_renderWidget->getPixelInfo(&valid, &pixel, &rgb, &x, &y);
    // The picker cursor wins while the picker is on and no drag is running; otherwise the cursor
    // shape changes only when asked to.
    if (m_pickerEnabled && !m_dragging)
        m_renderWidget->setCursor(chooseCursor(rgb));
    else if (dragCursor)
        m_renderWidget->setCursor(m_dragging ? Qt::OpenHandCursor : Qt::ArrowCursor);
    // The readout is stored even for an invalid position, and cursorValid tells the status bar to
    // ignore it.
    m_info.cursorValid = valid;
    m_info.cursorX = x;
    m_info.cursorY = y;
    m_info.pixelData = pixel;
    m_info.pixelValue = rgb;
    updateStatusBar();
}

void ImageWindow::updateRgbInfo()
{
    refreshCursorInfo(false);
}

void ImageWindow::mouseTrackingEnabled(bool enable)
{
    if (enable) {
        refreshCursorInfo(true);
        // The timer keeps calling updateRgbInfo(), so the pixel values follow new images under a
        // pointer that stays still.
        m_rgbTimer->start(100);
        return;
    }
    m_rgbTimer->stop();
    // The status bar is refreshed only when a valid readout has to be cleared.
    if (m_info.cursorValid) {
        m_info.cursorValid = false;
        updateStatusBar();
    }
}

void ImageWindow::onScrollerStateChanged(QScroller::State state)
{
    // Any state change re-runs tracking with cursor shapes on, so the hand cursor appears and goes
    // with the drag.
    m_dragging = state == QScroller::Dragging;
    mouseTrackingEnabled(true);
}

void ImageWindow::setWhiteBalancePickerEnabled(bool enabled)
{
    m_pickerEnabled = enabled;
    // Turning the picker off restores the arrow at once instead of waiting for the next pointer
    // move.
    if (!enabled)
        m_renderWidget->setCursor(Qt::ArrowCursor);
}

void ImageWindow::whiteBalanceSelected(QPoint point)
{
    if (!m_pickerEnabled || m_dragging)
        return;
    // An 11x11 area centred on the click; the clamps below push it inside the image. A click at
    // (2, 3) in a 640x480 image gives (-3, -2), moved to (0, 0, 11, 11).
    QRect rect(point.x() - 5, point.y() - 5, 11, 11);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_image.isValid()) {
        const int width = static_cast<int>(m_image.width());
        const int height = static_cast<int>(m_image.height());
        if (rect.left() < 0)
            rect.moveLeft(0);
        if (rect.x() + rect.width() > width)
            rect.moveLeft(width - rect.width());
        if (rect.top() < 0)
            rect.moveTop(0);
        if (rect.y() + rect.height() > height)
            rect.moveTop(height - rect.height());
        // An image narrower or lower than the area: moved to the far edge, the area would begin before
        // the image; it covers that side of the image instead.
        rect = rect.intersected(QRect(0, 0, width, height));
    } else {
        // With no image the area is reported at the origin, unclamped.
        rect.moveTo(0, 0);
    }
    // Unlocked before the emit, so a directly connected receiver may call back into the window.
    lock.unlock();
    emit whiteBalanceAreaUpdated(rect);
}

void ImageWindow::pauseUpdates()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_paused = true;
    // A held image from an earlier pause is dropped; only images arriving from now on are held.
    m_heldImage = Lorvish::Image();
}

void ImageWindow::unpauseUpdates()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_paused = false;
    if (!m_heldImage.isValid())
        return;
    Lorvish::Image held = m_heldImage;
    m_heldImage = Lorvish::Image();
    // Unlocked first because setImage() takes m_mutex itself.
    lock.unlock();
    setImage(held);
}

void ImageWindow::pauseUpdates(bool pause)
{
    if (pause)
        pauseUpdates();
    else
        unpauseUpdates();
}

void ImageWindow::setPerfData(double framesPerSecond, uint64_t bytesPerSecond, bool hasBeenReset)
{
    // The figures are written outside m_mutex, and updateStatusBar() then takes the lock to pass
    // them on.
    m_info.framesPerSecond = framesPerSecond;
    m_info.bytesPerSecond = bytesPerSecond;
    m_info.hasBeenReset = hasBeenReset;
    m_info.rateValid = true;
    updateStatusBar();
}

void ImageWindow::clearPerfData()
{
    // Only the valid flag is cleared; the old figures stay in the record but are not shown.
    if (m_info.rateValid)
        m_info.rateValid = false;
    updateStatusBar();
}

void ImageWindow::updateImageCounter(uint32_t imageCounter, uint32_t imageErrorCounter)
{
    m_info.imageCounter = imageCounter;
    m_info.imageErrorCounter = imageErrorCounter;
    updateStatusBar();
}

void ImageWindow::updateStatusBar()
{
    // Must not be called with m_mutex held: the lock is not recursive.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_statusBar->update(&m_info);
}

void ImageWindow::recordingStateChanged(ERecordingState state)
{
    bool recordingShown = true;
    bool statusShown = false;
    // Initialising and stopped show only the general status bar, active, paused and draining only
    // the recording bar, and failed shows both.
    switch (state) {
    case RecordingInitializing:
    case RecordingStopped:
        recordingShown = false;
        statusShown = true;
        break;
    case RecordingActive:
    case RecordingPaused:
    case RecordingDraining: break;
    case RecordingFailed: statusShown = true; break;
    }
    {
        // setImage reads it on the converter thread.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_recordingShown = recordingShown;
    }
    m_recordingStatusBar->setVisible(recordingShown);
    m_statusBar->setVisible(statusShown);
}

void ImageWindow::updateRecordingStatus(uint64_t recorded, uint64_t used, uint64_t capacity, uint64_t dropped,
                                        ERecordingState state)
{
    // Kept in a member so the bar can be handed a pointer to a record that outlives the call.
    m_recordingInfo.recordedImages = recorded;
    m_recordingInfo.bufferUsed = used;
    m_recordingInfo.bufferCapacity = capacity;
    m_recordingInfo.droppedImages = dropped;
    m_recordingInfo.state = state;
    m_recordingStatusBar->update(&m_recordingInfo);
}

QPaintEngine* ImageWindow::paintEngine() const
{
    return nullptr;
}

bool ImageWindow::saveImage(const QString& fileName)
{
    // The lock is held for the whole save, so the converter thread cannot replace the image while
    // it is written out.
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_image.isValid()) {
        showWarningMessage("Warning", "Save Image", "Failed to save image. The current image is not valid.", nullptr);
        return false;
    }
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    try {
        // BMP goes through the converted QImage; the other formats write the raw stream buffer.
        if (suffix == "bmp") {
            if (!m_image.qImage().save(fileName, "BMP")) {
                showWarningMessage("Warning", "Save Image", "Failed to save image " + fileName, nullptr);
                return false;
            }
            return true;
        }
        Nimbo::EImageFileFormat format;
        // The suffix is matched by containment: "tif" and "tiff" both give TIFF, while "jpeg"
        // matches none and is refused.
        if (suffix.contains("tif"))
            format = Nimbo::ImageFileFormat_Tiff;
        else if (suffix.contains("png"))
            format = Nimbo::ImageFileFormat_Png;
        else if (suffix.contains("jpg"))
            format = Nimbo::ImageFileFormat_Jpeg;
        else {
            showWarningMessage("Warning", "Save Image", "Unsupported file format.", nullptr);
            return false;
        }
        const Lorvish::StreamBuffer* buffer = m_image.streamBuffer();
        if (!buffer) {
            showWarningMessage("Warning", "Save Image", "Failed to save image. The current image is not valid.",
                               nullptr);
            return false;
        }
        // The buffer size is computed from format, dimensions and padding, as the raw data is
        // saved with no size of its own.
        const size_t size = Nimbo::ComputeBufferSize(buffer->imageFormat(), buffer->imageWidth(), buffer->imageHeight(),
                                                     buffer->paddingX());
        // The buffer is passed with its own format and padding, so the file keeps the camera's
        // pixel layout.
        Nimbo::CImagePersistence::Save(format, GenICam::gcstring(fileName.toUtf8().constData()), buffer->rawData(),
                                       size, buffer->imageFormat(), buffer->imageWidth(), buffer->imageHeight(),
                                       buffer->paddingX(), Nimbo::ImageOrientation_TopDown);
        return true;
    } catch (...) {
        // Failures are reported and turned into a false result instead of leaving the function.
        reportCaughtException("ImageWindow::saveImage", "Failed to save image");
    }
    return false;
}

void ImageWindow::closeEvent(QCloseEvent* event)
{
    {
        // Shut down, the window goes with its camera: the recording it showed has ended (or is being
        // written out by the engine), and there is no context left to tell.
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_shutDown) {
            event->accept();
            return;
        }
    }
    // A recording still shown lets the user refuse the close; answering Yes lets it close and
    // emits closed().
    if (m_recordingShown) {
        const auto answer = QMessageBox::warning(
            this, tr("Recording active"),
            tr("Camera is still recording or writing images remaining in buffer.\nDo you want to stop the recording?"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::No) {
            event->ignore();
            return;
        }
    }
    event->accept();
    emit closed();
}
