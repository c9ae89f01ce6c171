// Camera configuration (see CameraConfiguration.h).
#include "CameraConfiguration.h"

#include "Camera.h"
#include "SafeNodeAccess.h"

#include <QSettings>

#include <algorithm>

namespace CameraConfiguration {

namespace {

constexpr int kNearest = 3;

// The node map to configure, with its cached values dropped; null without an open device.
grab::GrabNodeMap* freshNodeMap(Camera& camera, bool* sfnc2)
{
    grab::GrabNodeMap* map = camera.isOpen() ? camera.getFeatures() : nullptr;
    // Cached values are dropped so that reads below, such as getIntMax and getStringValue, fetch
    // what the camera holds now rather than values cached earlier.
    if (map)
        map->invalidateNodes();
    // The flag is set even when the map is null. It chooses between the two sets of feature names
    // used below, for example AutoFunctionROIUseBrightness against AutoFunctionROIUsageIntensity.
    grab::GrabDevice* device = camera.getDevice();
    *sfnc2 = device && device->isSfnc2();
    return map;
}

// Selects one auto-function area, spreads it over the whole range the camera allows, and marks
// which auto functions use it, under the feature names of the camera's naming.
void setAutoFunctionArea(grab::GrabNodeMap* map, const char* selector, bool sfnc2, bool brightness, bool whiteBalance)
{
    using namespace grab;
    setEnumValue(map, "AutoFunctionROISelector", selector);
    setIntValue(map, "AutoFunctionROIOffsetX", 0, kNearest);
    setIntValue(map, "AutoFunctionROIOffsetY", 0, kNearest);
    // The offsets are already 0, so the maximum read here spans the full sensor; a missing node
    // gives 0.
    setIntValue(map, "AutoFunctionROIWidth", getIntMax(map, "AutoFunctionROIWidth", 0), kNearest);
    setIntValue(map, "AutoFunctionROIHeight", getIntMax(map, "AutoFunctionROIHeight", 0), kNearest);
    if (sfnc2) {
        setBoolValue(map, "AutoFunctionROIUseBrightness", brightness);
        setBoolValue(map, "AutoFunctionROIUseWhiteBalance", whiteBalance);
    } else {
        setBoolValue(map, "AutoFunctionROIUsageIntensity", brightness);
        setBoolValue(map, "AutoFunctionROIUsageWhiteBalance", whiteBalance);
    }
}

} // namespace

void applyDefaultConfiguration(Camera& camera)
{
    using namespace grab;
    bool sfnc2 = false;
    GrabNodeMap* map = freshNodeMap(camera, &sfnc2);
    // Without an open camera nothing is configured and the stored settings are not read.
    if (!map)
        return;

    setEnumValue(map, "SequencerMode", "Off");
    setBoolValue(map, "SequenceEnable", false);

    setIntValue(map, "OffsetX", 0, kNearest);
    setIntValue(map, "OffsetY", 0, kNearest);
    // This follows the offsets going to 0, so the width and height maxima read here cover the full
    // sensor rather than what is left beside an earlier offset.
    setIntValue(map, "Width", getIntMax(map, "Width", 0), kNearest);
    setIntValue(map, "Height", getIntMax(map, "Height", 0), kNearest);

    // Each selector entry the camera offers is selected in turn and switched off, so no trigger
    // type stays armed. Unavailable entries are skipped, since a rejected value throws. The
    // selector is left on the last entry tried; disableTrigger and enableTrigger select FrameStart
    // themselves.
    if (isAvailable(map, "TriggerSelector") && map->kind("TriggerSelector") == NodeKind::Enumeration) {
        for (const std::string& entry : map->enumEntries("TriggerSelector")) {
            if (!isAvailableMode(map->enumEntryAccessMode("TriggerSelector", entry)))
                continue;
            setEnumValue(map, "TriggerSelector", entry);
            setEnumValue(map, "TriggerMode", "Off");
        }
    }
    setEnumValue(map, "AcquisitionMode", "Continuous");

    // ROI2 carries white balance and ROI1 brightness; ROI1 goes last, so the area selector is left
    // on ROI1.
    setAutoFunctionArea(map, "ROI2", sfnc2, false, true);
    setAutoFunctionArea(map, "ROI1", sfnc2, true, false);

    setEnumValue(map, "BalanceWhiteAuto", "Off");

    if (sfnc2) {
        setEnumValue(map, "LightSourcePreset", "Daylight5000K");
        setEnumValue(map, "PixelFormat", "Mono8");
        setEnumValue(map, "PixelFormat", "YCbCr422_8");
    } else {
        setEnumValue(map, "LightSourceSelector", "Daylight");
        setEnumValue(map, "PixelFormat", "Mono8");
        setEnumValue(map, "PixelFormat", "YUV422_YUYV_Packed");
    }

    setEnumValue(map, "TestImageSelector", "Off");
    setEnumValue(map, "TestPattern", "Off");

    setBoolValue(map, "ProcessedRawEnable", true);
    setBoolValue(map, "GammaEnable", true);
    setEnumValue(map, "GammaSelector", "sRGB");

    // Limits are read as the node's own type: the older cameras' gain limits are integers.
    if (sfnc2) {
        setNumberValue(map, "AutoTargetBrightness", 0.3);
        setEnumValue(map, "AutoFunctionProfile", "MinimizeGain");
        setNumberValue(map, "AutoGainLowerLimit", getNumberMin(map, "AutoGainLowerLimit", 0.0));
        setNumberValue(map, "AutoGainUpperLimit", getNumberMax(map, "AutoGainUpperLimit", 0.0));
        setNumberValue(map, "AutoExposureTimeLowerLimit", getNumberMin(map, "AutoExposureTimeLowerLimit", 0.0));
        // The upper exposure limit is capped at 1000000. For example, a node maximum of 10000000
        // becomes 1000000, while a maximum of 500000 stays as it is.
        setNumberValue(map, "AutoExposureTimeUpperLimit",
                       std::min(getNumberMax(map, "AutoExposureTimeUpperLimit", 0.0), 1000000.0));
    } else {
        setIntValue(map, "AutoTargetValue", 80, kNearest);
        setEnumValue(map, "AutoFunctionProfile", "GainMinimum");
        setNumberValue(map, "AutoGainRawLowerLimit", getNumberMin(map, "AutoGainRawLowerLimit", 0.0));
        setNumberValue(map, "AutoGainRawUpperLimit", getNumberMax(map, "AutoGainRawUpperLimit", 0.0));
        setNumberValue(map, "AutoExposureTimeAbsLowerLimit", getNumberMin(map, "AutoExposureTimeAbsLowerLimit", 0.0));
        setNumberValue(map, "AutoExposureTimeAbsUpperLimit", getNumberMax(map, "AutoExposureTimeAbsUpperLimit", 0.0));
    }

    setEnumValue(map, "GainSelector", "All");

    // Operator values come from group "Camera", each under the node's own name. A missing key
    // gives the default shown, e.g. ExposureTime 3500 when nothing is stored.
    QSettings settings;
    settings.beginGroup("Camera");
    struct FloatSetting {
        const char* name;
        double defaultValue;
    };
    auto writeFloat = [&](const FloatSetting& s) {
        setFloatValue(map, s.name, settings.value(s.name, s.defaultValue).toDouble(), 1);
    };
    auto writeText = [&](const char* name, const char* defaultValue) {
        setEnumValue(map, name, settings.value(name, defaultValue).toString().toStdString());
    };
    // Both the older and the newer feature name are written; a camera lacking one of them skips
    // it.
    writeFloat({"ExposureTimeAbs", 3500.0});
    writeFloat({"ExposureTime", 3500.0});
    // A stored text the enumeration rejects throws, and the settings after it are then not
    // applied.
    writeText("ExposureAuto", "Off");
    writeFloat({"GainAbs", 0.0});
    writeFloat({"Gain", 0.0});
    writeText("GainAuto", "Off");
    writeFloat({"VlrSaturation", 1.0});
    writeFloat({"VlrContrast", 0.0});
    writeFloat({"VlrBrightness", 0.0});
    writeFloat({"VlrHue", 0.0});
    settings.endGroup();
}

void adjustImageQuality(Camera& camera)
{
    using namespace grab;
    bool sfnc2 = false;
    GrabNodeMap* map = freshNodeMap(camera, &sfnc2);
    if (!map)
        return;
    setEnumValue(map, "GainSelector", "All");
    // A continuous auto setting is left alone, since writing Once would replace Continuous. A
    // camera without the node reads as "", and the write is then skipped as a missing feature.
    if (getStringValue(map, "GainAuto", "") != "Continuous")
        setEnumValue(map, "GainAuto", "Once");
    if (getStringValue(map, "ExposureAuto", "") != "Continuous")
        setEnumValue(map, "ExposureAuto", "Once");
    // White balance has no such check: Once is written whatever it was before.
    setEnumValue(map, "BalanceWhiteAuto", "Once");
}

void setWhiteBalanceArea(Camera& camera, const QRect& rect)
{
    using namespace grab;
    bool sfnc2 = false;
    GrabNodeMap* map = freshNodeMap(camera, &sfnc2);
    if (!map)
        return;
    setEnumValue(map, "AutoFunctionROISelector", "ROI2");
    // Offsets first go to 0 so that any size fits.
    setIntValue(map, "AutoFunctionROIOffsetX", 0, kNearest);
    setIntValue(map, "AutoFunctionROIOffsetY", 0, kNearest);
    // For example, on a sensor 2000 wide with the area at X 1500, a width of 1000 fits only
    // because X is already 0. The picked offsets are written after the size.
    setIntValue(map, "AutoFunctionROIWidth", rect.width(), kNearest);
    setIntValue(map, "AutoFunctionROIHeight", rect.height(), kNearest);
    setIntValue(map, "AutoFunctionROIOffsetX", rect.left(), kNearest);
    setIntValue(map, "AutoFunctionROIOffsetY", rect.top(), kNearest);
    if (sfnc2) {
        setBoolValue(map, "AutoFunctionROIUseBrightness", false);
        setBoolValue(map, "AutoFunctionROIUseWhiteBalance", true);
    } else {
        setBoolValue(map, "AutoFunctionROIUsageIntensity", false);
        setBoolValue(map, "AutoFunctionROIUsageWhiteBalance", true);
    }
    // The one-shot balance runs on the area just set.
    setEnumValue(map, "BalanceWhiteAuto", "Once");
}

void disableTrigger(Camera& camera)
{
    bool sfnc2 = false;
    grab::GrabNodeMap* map = freshNodeMap(camera, &sfnc2);
    if (!map)
        return;
    // The frame-start trigger is the one a trigger port switches on. The selector may show another one by
    // now (picked in the feature tree): switching that one off would leave the camera waiting on the line.
    if (grab::getStringValue(map, "TriggerSelector", "FrameStart") != "FrameStart")
        grab::setEnumValue(map, "TriggerSelector", "FrameStart");
    // Without a TriggerSelector the read yields its default FrameStart, so no selection is
    // attempted and only the mode is switched off.
    grab::setEnumValue(map, "TriggerMode", "Off");
}

bool enableTrigger(Camera& camera, const QString& line)
{
    bool sfnc2 = false;
    grab::GrabNodeMap* map = freshNodeMap(camera, &sfnc2);
    if (!map)
        return false;
    // A camera without a TriggerSelector counts as having the frame-start trigger only; a camera
    // with one must accept FrameStart.
    const bool frameStart =
        !grab::isAvailable(map, "TriggerSelector") || grab::setEnumValue(map, "TriggerSelector", "FrameStart");
    // The source must take the requested line, e.g. "Line3" for trigger port 1; the result of
    // switching the mode on is the answer.
    if (frameStart && grab::setEnumValue(map, "TriggerSource", line.toStdString()))
        return grab::setEnumValue(map, "TriggerMode", "On");
    // Switched on, the trigger would wait on whatever source was set before (software, or the other
    // port's line) and no frame would come from the line asked for: the camera runs free instead.
    grab::setEnumValue(map, "TriggerMode", "Off");
    // Only reached after the mode has been switched off: no frame-start trigger was found on the
    // requested line.
    return false;
}

} // namespace CameraConfiguration
